#pragma once
// Which GOES spacecraft measured the X-ray flux on a day: the XRS periods of GOES-8 to
// GOES-19, and the order in which to ask the archive for a day. Pure data; safe on any
// thread.
//
// The periods follow NOAA's record of which spacecraft was the primary XRS source and
// which others were observing at the same time (secondary, backup or in storage with the
// XRS on). The archive has the last word: a spacecraft listed for a day may lack its file,
// which is why a day gives a list, not one spacecraft.
#include <vector>

#include "utc_time.h"

namespace solvanta::goes {

// The spacecraft the program can fetch: GOES-8 to GOES-15 from NOAA's reprocessed science
// files, GOES-16 to GOES-19 from the GOES-R series' science files.
inline constexpr int kFirstSpacecraft = 8;
inline constexpr int kLastSpacecraft = 19;
inline constexpr int kLastReprocessedSpacecraft = 15;
bool known_spacecraft(int goes_num);
// GOES-8 to GOES-15: the reprocessed files of NCEI's archive.
bool reprocessed_series(int goes_num);

// One period during which a spacecraft's XRS observed, both days inclusive; `primary`
// when it was the operational source of the X-ray flux.
struct XrsPeriod {
    int goes_num;
    CivilDate first, last;
    bool primary;
};

// Every period, the primary ones first in time, then the others.
const std::vector<XrsPeriod>& xrs_periods();

// The spacecraft to ask for a day, in order: the primary of that day, then the others
// that observed it, each once. Empty for a day that no spacecraft of 8 to 19 observed.
std::vector<int> spacecraft_for_day(const CivilDate& day);

}  // namespace solvanta::goes
