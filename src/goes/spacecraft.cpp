#include "spacecraft.h"

#include <algorithm>

namespace solvanta::goes {

namespace {

constexpr CivilDate kOpen{9999, 12, 31};  // still observing

long long key(const CivilDate& d) { return d.year * 10000LL + d.month * 100 + d.day; }

}  // namespace

bool known_spacecraft(int goes_num) { return goes_num >= kFirstSpacecraft && goes_num <= kLastSpacecraft; }

bool reprocessed_series(int goes_num) {
    return goes_num >= kFirstSpacecraft && goes_num <= kLastReprocessedSpacecraft;
}

const std::vector<XrsPeriod>& xrs_periods() {
    static const std::vector<XrsPeriod> periods = {
        // The primary XRS source, one after the other.
        {8, {1995, 3, 1}, {2003, 4, 7}, true},
        {12, {2003, 4, 8}, {2007, 4, 11}, true},
        {11, {2007, 4, 12}, {2008, 2, 9}, true},
        {10, {2008, 2, 10}, {2009, 11, 30}, true},
        {14, {2009, 12, 1}, {2010, 10, 27}, true},
        {15, {2010, 10, 28}, {2020, 3, 4}, true},
        {16, {2020, 3, 5}, {2025, 4, 6}, true},
        {19, {2025, 4, 7}, kOpen, true},
        // Secondary, backup and stored spacecraft whose XRS observed meanwhile, in the
        // order they are asked after the primary: the newer series first, and within it
        // the spacecraft with the fuller record.
        {13, {2010, 4, 14}, {2017, 12, 14}, false},
        {16, {2017, 2, 7}, {2020, 3, 4}, false},
        {17, {2018, 6, 1}, {2023, 1, 10}, false},
        {14, {2010, 10, 28}, {2020, 3, 4}, false},
        {18, {2022, 9, 2}, kOpen, false},
        {19, {2024, 10, 1}, {2025, 4, 6}, false},
        {16, {2025, 4, 7}, {2025, 6, 30}, false},
        {15, {2010, 4, 7}, {2010, 10, 27}, false},
        {12, {2002, 12, 13}, {2003, 4, 7}, false},
        {12, {2007, 4, 12}, {2010, 4, 14}, false},
        {11, {2006, 6, 20}, {2007, 4, 11}, false},
        {11, {2008, 2, 10}, {2011, 12, 6}, false},
        {10, {1998, 7, 10}, {2008, 2, 9}, false},
        {8, {2003, 4, 8}, {2003, 6, 16}, false},
        {9, {1996, 4, 1}, {1998, 7, 28}, false},
    };
    return periods;
}

std::vector<int> spacecraft_for_day(const CivilDate& day) {
    const long long k = key(day);
    std::vector<int> order;
    // The primary periods come first in the table, so its order is the asking order.
    for (const XrsPeriod& p : xrs_periods()) {
        if (k < key(p.first) || k > key(p.last)) continue;
        if (std::find(order.begin(), order.end(), p.goes_num) == order.end()) order.push_back(p.goes_num);
    }
    return order;
}

}  // namespace solvanta::goes
