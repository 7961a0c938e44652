#pragma once
// Matrix: an immutable 2-D sample array shared between owners.
//
// Rows are frequency channels, columns time samples, stored row by row. The samples
// keep the numeric type they had in the file where that is exact (8-bit detector
// counts stay 8 bits), so a day of raw data costs one byte per sample. Once built a
// Matrix never changes; copies share the buffer, which makes undo snapshots and
// hand-overs between windows free. Build new data with MatrixBuffer and publish it.
//
// A coded matrix (SampleType::Coded8) holds one byte per sample and, per row, a table
// of 256 values: sample (r, c) is table[r * 256 + byte(r, c)]. The noise reduction of
// 8-bit data is such a matrix over the raw bytes themselves, so it costs a table per
// row instead of eight bytes per sample. visit() refuses coded matrices (their bytes
// are not their values); read them through at(), row_values() or decoded().
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "big_buffer.h"
#include "checked_size.h"
#include "error.h"

namespace solvanta {

enum class SampleType : std::uint8_t { U8, I16, U16, I32, F32, F64, Coded8 };

std::size_t sample_size(SampleType type);
const char* sample_type_name(SampleType type);

template <class T> struct SampleTypeOf;
template <> struct SampleTypeOf<std::uint8_t> { static constexpr SampleType value = SampleType::U8; };
template <> struct SampleTypeOf<std::int16_t> { static constexpr SampleType value = SampleType::I16; };
template <> struct SampleTypeOf<std::uint16_t> { static constexpr SampleType value = SampleType::U16; };
template <> struct SampleTypeOf<std::int32_t> { static constexpr SampleType value = SampleType::I32; };
template <> struct SampleTypeOf<float> { static constexpr SampleType value = SampleType::F32; };
template <> struct SampleTypeOf<double> { static constexpr SampleType value = SampleType::F64; };

// How a row's table was made, when it is a clipped line: table[v] = scale * clamp(v -
// offset, low, high) (the noise reduction's tables). Lets readers that only need sums
// and extremes (the display) work on the bytes without looking each one up.
struct ClippedLine {
    double offset = 0, low = 0, high = 0, scale = 1;
};

// The storage of a coded matrix: the bytes (often shared with the array they were
// coded from) and rows x 256 values; `lines` (one per row, or empty) says how the
// tables were made when they are clipped lines.
struct CodedSamples {
    std::shared_ptr<const void> bytes;
    std::vector<double> table;
    std::vector<ClippedLine> lines;
};

class Matrix {
public:
    Matrix() = default;
    Matrix(std::size_t rows, std::size_t cols, SampleType type, std::shared_ptr<const void> data)
        : rows_(rows), cols_(cols), type_(type), data_(std::move(data)) {}

    bool empty() const { return !data_ || rows_ == 0 || cols_ == 0; }
    explicit operator bool() const { return static_cast<bool>(data_); }
    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    std::size_t size() const { return rows_ * cols_; }
    SampleType type() const { return type_; }
    std::size_t bytes() const { return size() * sample_size(type_); }
    // The sample buffer (for a coded matrix: its bytes).
    const void* raw() const {
        return type_ == SampleType::Coded8 ? coded()->bytes.get() : data_.get();
    }
    // The storage of a coded matrix, or nullptr.
    const CodedSamples* coded() const {
        return type_ == SampleType::Coded8 ? static_cast<const CodedSamples*>(data_.get()) : nullptr;
    }
    static Matrix from_coded(std::size_t rows, std::size_t cols, std::shared_ptr<const CodedSamples> coded) {
        return Matrix(rows, cols, SampleType::Coded8, std::shared_ptr<const void>(std::move(coded)));
    }
    // The shared buffer itself (to code another matrix over the same samples).
    const std::shared_ptr<const void>& buffer() const { return data_; }
    // True when both share the same buffer (cheap identity test).
    bool shares(const Matrix& other) const { return data_ == other.data_; }
    // A non-owning reference to the buffer, for caches that must not keep it alive.
    std::weak_ptr<const void> weak_buffer() const { return data_; }
    static Matrix from_weak(std::size_t rows, std::size_t cols, SampleType type, const std::weak_ptr<const void>& w) {
        return Matrix(rows, cols, type, w.lock());
    }

    // Smallest and largest sample, when the producer of the matrix already knows them.
    const std::pair<double, double>* known_extremes() const { return extremes_.get(); }
    Matrix with_extremes(double lo, double hi) const {
        Matrix m = *this;
        m.extremes_ = std::make_shared<const std::pair<double, double>>(lo, hi);
        return m;
    }

    template <class T>
    const T* ptr() const {
        if (SampleTypeOf<T>::value != type_) throw Error("internal: matrix sample type mismatch");
        return static_cast<const T*>(data_.get());
    }

    // Calls f with a typed pointer to the samples: f(const uint8_t*), f(const double*), ...
    // Throws for a coded matrix.
    template <class F>
    decltype(auto) visit(F&& f) const {
        switch (type_) {
        case SampleType::Coded8: throw Error("internal: a coded matrix has no typed samples; decode it first");
        case SampleType::U8: return f(static_cast<const std::uint8_t*>(data_.get()));
        case SampleType::I16: return f(static_cast<const std::int16_t*>(data_.get()));
        case SampleType::U16: return f(static_cast<const std::uint16_t*>(data_.get()));
        case SampleType::I32: return f(static_cast<const std::int32_t*>(data_.get()));
        case SampleType::F32: return f(static_cast<const float*>(data_.get()));
        case SampleType::F64: break;
        }
        return f(static_cast<const double*>(data_.get()));
    }

    double at(std::size_t r, std::size_t c) const {
        if (const CodedSamples* k = coded())
            return k->table[r * 256 + static_cast<const std::uint8_t*>(k->bytes.get())[r * cols_ + c]];
        return visit([&](auto p) { return static_cast<double>(p[r * cols_ + c]); });
    }
    // Row r's values as doubles, into out[0 .. cols).
    void row_values(std::size_t r, double* out) const;
    // The same values as a matrix of doubles (this matrix itself unless it is coded).
    Matrix decoded() const;

private:
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    SampleType type_ = SampleType::F64;
    std::shared_ptr<const void> data_;
    std::shared_ptr<const std::pair<double, double>> extremes_;
};

// A derived array that a history can drop and compute again: it remembers the array
// without keeping it alive, and how to compute it. get() returns the array while anyone
// still holds it, else recomputes it (the recipe is deterministic, so the result is
// identical sample for sample).
class DerivedArray {
public:
    using Recipe = std::function<Matrix()>;
    DerivedArray() = default;
    DerivedArray(const Matrix& value, Recipe recipe)
        : rows_(value.rows()), cols_(value.cols()), type_(value.type()), cached_(value.weak_buffer()),
          extremes_(value.known_extremes() ? std::optional<std::pair<double, double>>(*value.known_extremes())
                                           : std::nullopt),
          recipe_(std::move(recipe)) {}
    explicit operator bool() const { return static_cast<bool>(recipe_); }
    const Recipe& recipe() const { return recipe_; }
    // Whether both remembered the same buffer.
    bool same_buffer(const DerivedArray& o) const {
        return !cached_.owner_before(o.cached_) && !o.cached_.owner_before(cached_);
    }
    Matrix get() const {
        if (!recipe_) return Matrix();
        Matrix m = Matrix::from_weak(rows_, cols_, type_, cached_);
        if (!m) return recipe_();
        return extremes_ ? m.with_extremes(extremes_->first, extremes_->second) : m;
    }

private:
    std::size_t rows_ = 0, cols_ = 0;
    SampleType type_ = SampleType::F64;
    std::weak_ptr<const void> cached_;
    std::optional<std::pair<double, double>> extremes_;
    Recipe recipe_;
};

// Writable storage for a matrix under construction; publish() hands it over as an
// immutable Matrix (the builder is empty afterwards). Throws Error when rows x cols
// samples exceed the address space, std::bad_alloc when the memory cannot be had.
template <class T>
class MatrixBuffer {
public:
    MatrixBuffer(std::size_t rows, std::size_t cols)
        : rows_(rows), cols_(cols), data_(allocate_array<T>(sample_count(rows, cols))) {}
    T* data() { return data_.get(); }
    T* row(std::size_t r) { return data_.get() + r * cols_; }
    std::size_t rows() const { return rows_; }
    std::size_t cols() const { return cols_; }
    Matrix publish() && {
        return Matrix(rows_, cols_, SampleTypeOf<T>::value, std::shared_ptr<const void>(std::move(data_)));
    }

private:
    static std::size_t sample_count(std::size_t rows, std::size_t cols) {
        const std::optional<std::size_t> n = checked_mul(rows, cols);
        if (!n) {
            throw Error("a matrix of " + std::to_string(rows) + " x " + std::to_string(cols) +
                        " samples is larger than the address space");
        }
        return *n;
    }

    std::size_t rows_, cols_;
    std::shared_ptr<T> data_;
};

// A 1-D axis (frequencies in MHz, times in seconds), shared and immutable.
using Axis = std::shared_ptr<const std::vector<double>>;

inline Axis make_axis(std::vector<double> values) {
    return std::make_shared<const std::vector<double>>(std::move(values));
}

// Smallest and largest sample, ignoring NaN (NaN when there is no number).
struct MinMax {
    double min = 0.0;
    double max = 0.0;
};
MinMax min_max(const Matrix& m);

// Element-wise equality of shape, type and samples (coded matrices: of their values).
bool same_samples(const Matrix& a, const Matrix& b);

}  // namespace solvanta
