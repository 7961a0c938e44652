/*
 * Reads CALLISTO-style file names and matches station names against a fixed station list.
 * parse_filename splits a name leniently, while match_callisto_name tests it against a regular
 * expression. station_alias and known_station_prefix compare names against station_names without
 * regard to case. date_field and station_field both locate the first "_" plus eight digits plus
 * "_" by a character scan, and parse_clock_hhmmss turns a time field into seconds. The regular
 * expressions and the list are function-local statics, built once on first use.
 */
#include "callisto_name.h"

#include <cctype>
#include <regex>

#include "../error.h"
#include "../util/text.h"

namespace solvanta {

// The folder is stripped before splitting. For "BIR_20220101_120000_01.fit" the fourth piece
// "01.fit" is cut to "01". A piece without "." is kept whole, and any pieces after the fourth are
// ignored.
CallistoName parse_filename(const std::string& path) {
    const std::string base = base_name(path);
    const std::vector<std::string> pieces = split(base, '_');
    if (pieces.size() < 4) throw Error("Invalid CALLISTO filename format: " + base);
    CallistoName n;
    n.station = pieces[0];
    n.date = pieces[1];
    n.time = pieces[2];
    n.focus = pieces[3].substr(0, pieces[3].find('.'));
    return n;
}

// match_continuous anchors the match at the first character, and since the pattern has no end
// anchor, trailing text is accepted. "Malaysia_Banting_20191005_000000_01.fit" gives the station
// "Malaysia_Banting".
std::optional<CallistoName> match_callisto_name(const std::string& base) {
    // Greedy (.*) makes the station the longest text that still lets the rest match.
    static const std::regex pattern(R"(^(.*)_(\d{8})_(\d{6})_(\d+)\.fit(?:\.gz)?)");
    std::smatch m;
    if (!std::regex_search(base, m, pattern, std::regex_constants::match_continuous)) return std::nullopt;
    return CallistoName{m[1].str(), m[2].str(), m[3].str(), m[4].str()};
}

// The order matters: known_station_prefix returns the first entry that matches.
const std::vector<std::string>& station_names() {
    static const std::vector<std::string> names = {
        "ALASKA-ANCHORAGE", "ALASKA-COHOE", "ALASKA-HAARP", "ALGERIA-CRAAG", "ALMATY", "Arecibo-observatory",
        "AUSTRIA-Krumbach", "AUSTRIA-MICHELBACH", "AUSTRIA-OE3FLB", "AUSTRIA-UNIGRAZ", "Australia-ASSA", "BRAZIL",
        "BIR", "Croatia-Visnjan", "DENMARK", "EGYPT-Alexandria", "EGYPT-SpaceAgency", "ETHIOPIA", "FINLAND-Siuntio",
        "FINLAND-Kempele", "GERMANY-ESSEN", "GERMANY-DLR", "GLASGOW", "GREENLAND", "HUMAIN", "HURBANOVO",
        "INDIA-GAURI", "INDIA-Nashik", "INDIA-OOTY", "INDIA-UDAIPUR", "INDONESIA", "ITALY-Strassolt",
        "JAPAN-IBARAKI", "KASI", "KRIM", "MEXART", "MEXICO-ENSENADA-UNAM", "MEXICO-FCFM-UANL", "MEXICO-FCFM-UNACH",
        "MEXICO-LANCE-A", "MEXICO-LANCE-B", "MEXICO-UANL-INFIERNILLO", "MONGOLIA-UB", "MRO", "MRT1", "MRT3",
        "Malaysia_Banting", "NASA-GSFC", "NORWAY-EGERSUND", "NORWAY-NY-AALESUND", "NORWAY-RANDABERG", "PARAGUAY",
        "POLAND-BALDY", "POLAND-Grotniki", "ROMANIA", "ROSWELL-NM", "RWANDA", "SOUTHAFRICA-SANSA", "SPAIN-ALCALA",
        "SPAIN-PERALEJOS", "SPAIN-SIGUENZA", "SRI-Lanka", "SSRT", "SWISS-CalU", "SWISS-FM", "SWISS-HB9SCT",
        "SWISS-HEITERSWIL", "SWISS-IRSOL", "SWISS-Landschlacht", "SWISS-MUHEN", "TAIWAN-NCU",
        "THAILAND-Pathumthani", "TRIEST", "TURKEY", "UNAM", "URUGUAY", "USA-ARIZONA-ERAU", "USA-BOSTON",
        "UZBEKISTAN"};
    return names;
}

// Stops at the first entry equal to station ignoring case. A name without "-", such as BIR, has no
// alias, and neither does an alias of one or two characters or one that is itself a station name.
std::optional<std::string> station_alias(const std::string& station) {
    const std::string lower = to_lower(station);
    for (const std::string& known : station_names()) {
        if (to_lower(known) != lower) continue;
        const std::size_t dash = known.rfind('-');
        if (dash == std::string::npos) return std::nullopt;
        const std::string last = known.substr(dash + 1);
        if (last.size() < 3) return std::nullopt;
        for (const std::string& other : station_names())
            if (to_lower(other) == to_lower(last)) return std::nullopt;
        return last;
    }
    return std::nullopt;
}

// The first pass does not require "_" after the station, so any name that starts with a list entry
// matches it. Only the alias pass demands the "_".
std::optional<std::string> known_station_prefix(const std::string& name) {
    const std::string lower = to_lower(name);
    for (const std::string& station : station_names())
        if (starts_with(lower, to_lower(station))) return station;
    for (const std::string& station : station_names()) {
        const std::optional<std::string> alias = station_alias(station);
        if (alias && starts_with(lower, to_lower(*alias) + "_")) return station;
    }
    return std::nullopt;
}

namespace {

// Where the first "_" followed by eight digits and another "_" stands; npos without one.
std::size_t date_field_at(const std::string& name) {
    // The bound i + 10 <= size keeps index i + 9 in range. In "BIR_20220101_..." the field is
    // found at 3.
    for (std::size_t i = 0; i + 10 <= name.size(); ++i) {
        if (name[i] != '_' || name[i + 9] != '_') continue;
        bool digits = true;
        for (std::size_t k = i + 1; k <= i + 8; ++k) digits = digits && std::isdigit(static_cast<unsigned char>(name[k]));
        if (digits) return i;
    }
    return std::string::npos;
}

}  // namespace

std::optional<std::string> date_field(const std::string& name) {
    const std::size_t at = date_field_at(name);
    if (at == std::string::npos) return std::nullopt;
    return name.substr(at + 1, 8);
}

std::optional<std::string> station_field(const std::string& name) {
    const std::size_t at = date_field_at(name);
    // A date field at position 0 leaves no station text, so the result is absent.
    if (at == std::string::npos || at == 0) return std::nullopt;
    return name.substr(0, at);
}

int parse_clock_hhmmss(const std::string& field) {
    // Hours, minutes and seconds of one or two digits each, as a clock reads them.
    static const std::regex clock(R"(^(2[0-3]|[0-1]\d|\d)([0-5]\d|\d)([0-5]\d|\d)$)");
    std::smatch m;
    if (!std::regex_match(field, m, clock)) {
        throw Error("time field '" + field + "' is not a clock time HHMMSS");
    }
    // The groups hold only digits, so stoi cannot fail here. "120000" gives 43200 and "93000"
    // gives 34200.
    return std::stoi(m[1].str()) * 3600 + std::stoi(m[2].str()) * 60 + std::stoi(m[3].str());
}

}  // namespace solvanta
