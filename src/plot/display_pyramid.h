#pragma once
// DisplayPyramid: what the spectrum image needs to pool many samples into one pixel
// quickly. For every row it keeps, over groups of 32, 512, 8192, ... consecutive
// columns, the sum of the numbers, how many numbers there were (when the array can
// hold NaN) and their largest value, in single precision (display only). Pooling a
// column range then reads a few groups of the coarsest fitting level and the samples
// at its ends.
//
// Built once per array (one pass over it) and shared through of(); the burst tools never
// see it: they read the array's own doubles. Immutable once built; of() is thread-safe.
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "matrix.h"

namespace solvanta {

class DisplayPyramid {
public:
    explicit DisplayPyramid(const Matrix& data);

    // Running pool of samples: sum and count of the numbers and their maximum.
    struct Pool {
        double sum = 0.0;
        double count = 0.0;
        double max = -std::numeric_limits<double>::infinity();
        void add(double v) {
            if (v != v) return;
            sum += v;
            count += 1.0;
            max = v > max ? v : max;
        }
    };
    // Adds the samples of row r in columns [a, b) of `data` (the array the pyramid was
    // built from) to the pool.
    void pool(const Matrix& data, std::size_t r, std::size_t a, std::size_t b, Pool& acc) const;
    // The same for n consecutive ranges of one row at once: acc[i] takes bins[i].
    void pool_bins(const Matrix& data, std::size_t r, const std::pair<std::size_t, std::size_t>* bins, std::size_t n,
                   Pool* acc) const;

    // Smallest and largest number of the array; absent (NaN) when it holds none.
    double min() const { return min_; }
    double max() const { return max_; }

    // The pyramid of an array, built on first request; the last two are remembered
    // while their arrays live (the pyramid does not keep its array alive).
    static std::shared_ptr<const DisplayPyramid> of(const Matrix& data);

private:
public:
    // Values of one level, in a large buffer of huge pages where possible.
    struct Floats {
        std::shared_ptr<float> owner;
        float& operator[](std::size_t i) const { return owner.get()[i]; }
        explicit operator bool() const { return static_cast<bool>(owner); }
        void reset() { owner.reset(); }
    };

private:
    struct Level {
        std::size_t group = 0;   // columns per group
        std::size_t groups = 0;  // groups per row
        Floats sum, max, count;  // rows x groups; no count when no NaN
    };
    void pool_samples(const Matrix& data, std::size_t r, std::size_t a, std::size_t b, Pool& acc) const;
    void pool_level(const Matrix& data, std::size_t level, std::size_t r, std::size_t a, std::size_t b,
                    Pool& acc) const;

    std::size_t rows_ = 0, cols_ = 0;
    std::vector<char> monotone_;  // per row of a coded array: its table never decreases
    std::vector<Level> levels_;
    double min_, max_;
};

}  // namespace solvanta
