#pragma once
// CALLISTO file names: STATION_YYYYMMDD_HHMMSS_FOCUS.fit[.gz], and the station list.
#include <optional>
#include <string>
#include <vector>

namespace solvanta {

struct CallistoName {
    std::string station;
    std::string date;
    std::string time;
    std::string focus;
};

// Lenient reading: the base name cut at every "_"; the first four pieces are station,
// date, time and focus (the focus cut at its first "."). Throws Error
// "Invalid CALLISTO filename format: {base}" when there are fewer than four pieces.
CallistoName parse_filename(const std::string& path);

// Strict reading of a base name against STATION_(8 digits)_(6 digits)_(digits).fit[.gz]
// from its first character on (whatever follows .fit/.fit.gz is not examined); the
// station is the longest text that lets the rest match, so it may contain "_".
// Absent when the name does not match.
std::optional<CallistoName> match_callisto_name(const std::string& base);

// The 79 e-CALLISTO station names in their published order and letter case.
const std::vector<std::string>& station_names();

// The file prefix a station of the list may give its files instead of its name: the part
// after the name's last "-" (INDIA-GAURI: GAURI, INDIA-OOTY: OOTY, GERMANY-ESSEN: ESSEN),
// when it has at least three characters and is no name of the list itself; absent for
// other names. `station` is matched without regard to letter case.
std::optional<std::string> station_alias(const std::string& station);

// The station a name begins with: the first name of the station list whose lower-cased
// form starts the lower-cased name, else the first whose alias followed by "_" does
// (GAURI_20151104_033000_59: INDIA-GAURI); spelled as the list spells it; absent
// without one.
std::optional<std::string> known_station_prefix(const std::string& name);

// The date field of a name: the eight digits of the first "_" followed by eight digits
// and another "_"; absent without one.
std::optional<std::string> date_field(const std::string& name);

// The station field of a file name as the archive's day pages group files: the text
// before the date field's "_" (Malaysia_Banting_20191005_000000_01.fit:
// Malaysia_Banting); absent when the name has no date field or nothing before it.
std::optional<std::string> station_field(const std::string& name);

// An HHMMSS time field read as a clock time, in seconds after 00:00; throws Error when
// the text is not such a time.
int parse_clock_hhmmss(const std::string& field);

}  // namespace solvanta
