// Reductions that pass over NaN, sums in the order numerical libraries take them, and
// row-wise work split over threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "util/numeric.h"
#include "util/parallel.h"

using namespace solvanta;

namespace {
// A quiet NaN for the cases below, which the reductions must skip.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(Numeric, NanAwareExtremesAndArgMax) {
    struct Case {
        std::vector<double> v;
        std::optional<double> min, max;
        std::optional<std::size_t> argmax;
    };
    // Empty and all-NaN inputs give no result. The argmax is the first index of the maximum, as in
    // 3 at index 1 before index 3 and 7 at index 1. -INFINITY counts as a number.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, std::nullopt},
        {{kNaN, kNaN}, std::nullopt, std::nullopt, std::nullopt},
        {{kNaN, 3, -1, 3, kNaN}, -1.0, 3.0, 1},
        {{2, kNaN, 5}, 2.0, 5.0, 2},
        {{-INFINITY, 7, 7}, -INFINITY, 7.0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nan_min(c.v), c.min);
        EXPECT_EQ(nan_max(c.v), c.max);
        EXPECT_EQ(nan_argmax(c.v), c.argmax);
    }
}

TEST(Numeric, PairwiseSumsKeepSmallTermsThatAPlainLoopLoses) {
    // 1 followed by many terms each below half an ulp of 1: a running sum never moves,
    // the pairwise sum keeps them.
    std::vector<double> v(1025, 1e-16);
    v[0] = 1.0;
    double plain = 0.0;
    for (double x : v) plain += x;
    EXPECT_EQ(plain, 1.0);
    EXPECT_NEAR(reduce_sum(v), 1.0 + 1024e-16, 1e-18);
    EXPECT_DOUBLE_EQ(mean({1, 2, 3, 4}), 2.5);
    // The population form divides by n: the squared deviations 2.25, 0.25, 0.25 and 2.25 average
    // 1.25.
    EXPECT_DOUBLE_EQ(population_std({1, 2, 3, 4}), std::sqrt(1.25));
    // The mean of an empty input is NaN rather than an error.
    EXPECT_TRUE(std::isnan(mean({})));
}

TEST(RowsInParallel, LargeWorkIsSplitOverThreadsAndSmallWorkStaysOnTheCallingThread) {
    const bool several_cores = std::thread::hardware_concurrency() > 1;
    struct Case {
        const char* what;
        std::size_t rows, work;
        bool split;
    };
    // Work is split from 1 << 20 units up, but only over more than one row. A single row always
    // stays on the calling thread.
    const Case cases[] = {
        {"just below the threshold", 400, (std::size_t(1) << 20) - 1, false},
        {"at the threshold", 400, std::size_t(1) << 20, true},
        {"few rows, much work", 3, std::size_t(1) << 22, true},
        {"one row", 1, std::size_t(1) << 22, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex m;
        std::set<std::thread::id> threads;
        std::vector<int> visits(c.rows, 0);
        for_rows_parallel(c.rows, c.work, [&](std::size_t begin, std::size_t end) {
            // The lock is needed because the chunks may run concurrently on several threads.
            const std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
            for (std::size_t r = begin; r < end; ++r) ++visits[r];
        });
        EXPECT_EQ(visits, std::vector<int>(c.rows, 1)) << "every row exactly once";
        EXPECT_TRUE(threads.count(std::this_thread::get_id())) << "the calling thread takes a share";
        // A split can only be seen on a machine with more than one core.
        EXPECT_EQ(threads.size() > 1, c.split && several_cores) << threads.size() << " threads";
    }
}
