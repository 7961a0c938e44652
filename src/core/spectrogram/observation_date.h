#pragma once
// The day a spectrum was observed: DATE-OBS of its file's primary header, or else the
// date field of its CALLISTO name. Used to open the flare and CME windows on the day of
// the spectrum shown.
#include <optional>
#include <string>

#include <QDate>

namespace solvanta {

// "YYYY-MM-DD", "YYYY/MM/DD", either optionally followed by "T" or a space and a time;
// absent for anything else or an impossible date.
std::optional<QDate> parse_date_obs(const std::string& text);

// DATE-OBS of the primary header of a FITS file, plain or gzip-compressed. Only the
// header is read (at most a bounded number of blocks), so a large or crafted file costs
// nothing more. Absent when the file cannot be read or holds no valid DATE-OBS.
std::optional<QDate> read_date_obs(const std::string& path);

// The eight-digit date field of a CALLISTO name ("BIR_20110607_062400_10.fit") as a
// date; absent without a valid one.
std::optional<QDate> date_from_callisto_name(const std::string& name);

// read_date_obs of the file, else the date of its base name.
std::optional<QDate> observation_date(const std::string& path);

}  // namespace solvanta
