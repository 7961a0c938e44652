// Reductions that pass over NaN, and sums in the order numerical libraries take them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/numeric.h"

using namespace solvanta;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(Numeric, NanAwareExtremesAndArgMax) {
    struct Case {
        std::vector<double> v;
        std::optional<double> min, max;
        std::optional<std::size_t> argmax;
    };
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
    EXPECT_DOUBLE_EQ(population_std({1, 2, 3, 4}), std::sqrt(1.25));
    EXPECT_TRUE(std::isnan(mean({})));
}
