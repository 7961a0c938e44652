// Which spacecraft a day asks first: the XRS periods of GOES-8 to GOES-19.
#include <gtest/gtest.h>

#include <vector>

#include "spacecraft.h"

using namespace solvanta::goes;

TEST(Spacecraft, ADayAsksItsPrimaryFirstThenTheOthersThatObserved) {
    const struct {
        CivilDate day;
        std::vector<int> order;
    } cases[] = {
        {{2002, 6, 1}, {8, 10}},
        {{2003, 4, 7}, {8, 12, 10}},  // GOES-12 observing before it took over
        {{2003, 4, 8}, {12, 10, 8}},
        {{2005, 1, 20}, {12, 10}},
        {{2008, 6, 1}, {10, 12, 11}},
        {{2010, 6, 1}, {14, 13, 15, 11}},
        {{2011, 2, 16}, {15, 13, 14, 11}},
        {{2011, 6, 7}, {15, 13, 14, 11}},
        {{2015, 11, 4}, {15, 13, 14}},
        {{2018, 8, 19}, {15, 16, 17, 14}},
        {{2020, 3, 4}, {15, 16, 17, 14}},  // the last day of the reprocessed files
        {{2020, 3, 5}, {16, 17}},
        {{2024, 7, 16}, {16, 18}},
        {{2025, 5, 1}, {19, 18, 16}},
        {{1990, 1, 1}, {}},  // before GOES-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.day.year << "-" << c.day.month << "-" << c.day.day);
        EXPECT_EQ(spacecraft_for_day(c.day), c.order);
    }
}

// Every day of the radio archive has exactly one primary spacecraft, and every period
// names a spacecraft the program can fetch.
TEST(Spacecraft, OnePrimaryForEveryDaySince2002) {
    for (const XrsPeriod& p : xrs_periods()) EXPECT_TRUE(known_spacecraft(p.goes_num)) << p.goes_num;
    const std::int64_t first = days_from_civil(2002, 1, 1), last = days_from_civil(2030, 12, 31);
    for (std::int64_t d = first; d <= last; ++d) {
        const CivilDate day = civil_from_days(d);
        const long long k = day.year * 10000LL + day.month * 100 + day.day;
        int primaries = 0;
        for (const XrsPeriod& p : xrs_periods()) {
            const long long a = p.first.year * 10000LL + p.first.month * 100 + p.first.day;
            const long long b = p.last.year * 10000LL + p.last.month * 100 + p.last.day;
            if (p.primary && a <= k && k <= b) ++primaries;
        }
        ASSERT_EQ(primaries, 1) << day.year << "-" << day.month << "-" << day.day;
    }
    EXPECT_FALSE(known_spacecraft(7));
    EXPECT_FALSE(known_spacecraft(20));
    EXPECT_TRUE(reprocessed_series(8) && reprocessed_series(15));
    EXPECT_FALSE(reprocessed_series(16));
}
