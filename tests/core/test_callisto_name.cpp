/*
 * Checks how recording file names are read: a lenient split of the base name that takes its first
 * four underscore-separated pieces, a strict pattern anchored at the first character, the
 * published station list with the aliases drawn from it, the station text ahead of the date, and
 * the HHMMSS clock reader. Each test walks a table of inputs and prints the input beside any
 * failed expectation.
 */
#include <gtest/gtest.h>

#include "spectrogram/callisto_name.h"
#include "util/text.h"
#include "error.h"

using namespace solvanta;

// The directory and the .fit or .fit.gz ending are dropped before splitting, so an underscore
// inside a station name shifts every field, a suffix such as " (1)" stays in the focus, and pieces
// need not be digits.
TEST(ParseFilename, LenientReadingTakesTheFirstFourPieces) {
    const struct {
        const char* path;
        const char *station, *date, *time, *focus;
    } cases[] = {
        {"/data/GLASGOW_20240510_120000_01.fit.gz", "GLASGOW", "20240510", "120000", "01"},
        {"Malaysia_Banting_20240510_120000_01.fit", "Malaysia", "Banting", "20240510", "120000"},
        {"ALASKA-COHOE_20180401_000000_01.fit.gz", "ALASKA-COHOE", "20180401", "000000", "01"},
        {"BIR_20151104_120000_02 (1).fit.gz", "BIR", "20151104", "120000", "02 (1)"},
        {"S_1_2_3", "S", "1", "2", "3"},
    };
    for (const auto& c : cases) {
        const CallistoName n = parse_filename(c.path);
        EXPECT_EQ(n.station, c.station) << c.path;
        EXPECT_EQ(n.date, c.date) << c.path;
        EXPECT_EQ(n.time, c.time) << c.path;
        EXPECT_EQ(n.focus, c.focus) << c.path;
    }
}

TEST(ParseFilename, FewerThanFourPiecesNamesTheBaseName) {
    try {
        parse_filename("/some/dir/GLASGOW_20240510.fit");
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message names the base name, without its directory.
        EXPECT_STREQ(e.what(), "Invalid CALLISTO filename format: GLASGOW_20240510.fit");
    }
}

// The station may itself hold underscores or be empty; an eight-digit date, a six-digit time and a
// receiver number must follow, then a lower-case .fit.
TEST(MatchCallistoName, StrictPatternFromTheFirstCharacter) {
    const struct {
        const char* base;
        bool ok;
        const char* station;
        const char* focus;
    } cases[] = {
        {"S_20240101_120000_01.fit", true, "S", "01"},
        {"S_20240101_120000_02.fit.gz", true, "S", "02"},
        {"Malaysia_Banting_20240101_120000_1.fit", true, "Malaysia_Banting", "1"},
        {"S_20240101_120000_01.fit.bak", true, "S", "01"},  // the rest is not examined
        {"S_20240101_120000_01.FIT", false, "", ""},         // letter case counts
        {"S_20240101_120000.fit", false, "", ""},            // no receiver ID
        {"S_2024010_120000_01.fit", false, "", ""},          // seven-digit date
        {"S_20240101_1200000_01.fit", false, "", ""},
        {"_20240101_120000_01.fit", true, "", "01"},
    };
    for (const auto& c : cases) {
        const auto m = match_callisto_name(c.base);
        EXPECT_EQ(m.has_value(), c.ok) << c.base;
        // Fields are compared only when both the match and the expectation say yes, so a
        // disagreement is reported once.
        if (m && c.ok) {
            EXPECT_EQ(m->station, c.station) << c.base;
            EXPECT_EQ(m->focus, c.focus) << c.base;
        }
    }
}

TEST(StationNames, PublishedOrderAndCase) {
    const auto& s = station_names();
    // The list holds 79 names in a fixed order, with their letter case kept.
    ASSERT_EQ(s.size(), 79u);
    EXPECT_EQ(s.front(), "ALASKA-ANCHORAGE");
    EXPECT_EQ(s[12], "BIR");
    EXPECT_EQ(s[46], "Malaysia_Banting");
    EXPECT_EQ(s.back(), "UZBEKISTAN");
}

TEST(StationNames, AliasesAreTheLastPartOfAListedName) {
    const std::pair<const char*, const char*> cases[] = {
        {"INDIA-GAURI", "GAURI"},
        {"india-ooty", "OOTY"},        // letter case of the question ignored
        {"GERMANY-ESSEN", "ESSEN"},
        {"NORWAY-NY-AALESUND", "AALESUND"},
        {"MEXICO-ENSENADA-UNAM", nullptr},  // UNAM is a station of its own
        {"MEXICO-LANCE-A", nullptr},        // "A" is too short to stand for a station
        {"BIR", nullptr},                   // no "-"
        {"GAURI", nullptr},                 // not a name of the list
    };
    for (const auto& [station, alias] : cases) {
        const std::optional<std::string> found = station_alias(station);
        EXPECT_EQ(found.has_value(), alias != nullptr) << station;
        if (found && alias) {
            EXPECT_EQ(*found, alias) << station;
        }
    }
    // Every alias stands for one station only.
    std::vector<std::string> aliases;
    // Aliases are lowercased, sorted and scanned for equal neighbours, so two stations sharing an
    // alias in any letter case fail.
    for (const std::string& s : station_names())
        if (const auto a = station_alias(s)) aliases.push_back(to_lower(*a));
    std::sort(aliases.begin(), aliases.end());
    EXPECT_EQ(std::adjacent_find(aliases.begin(), aliases.end()), aliases.end());
}

TEST(StationNames, TheStationFieldIsTheTextBeforeTheDate) {
    // The eight digits need not form a date: 20241399 still ends the station field.
    const std::pair<const char*, const char*> cases[] = {
        {"GAURI_20151104_033000_59.fit", "GAURI"},
        {"Malaysia_Banting_20191005_000000_01.fit.gz", "Malaysia_Banting"},
        {"NORWAY-NY-AALESUND_20191005_000000_01.fit", "NORWAY-NY-AALESUND"},
        {"X_2024010_Y_20241399_Z", "X_2024010_Y"},  // the first "_" with eight digits and another "_"
        {"_20191005_000000_01.fit", nullptr},       // nothing before the date
        {"readme.txt", nullptr},
    };
    for (const auto& [name, field] : cases) {
        const std::optional<std::string> found = station_field(name);
        EXPECT_EQ(found.has_value(), field != nullptr) << name;
        if (found && field) {
            EXPECT_EQ(*found, field) << name;
        }
    }
}

TEST(ParseClock, HhmmssAsAClockReadsIt) {
    // Hours, minutes and seconds combine as h·3600 + m·60 + s, so 080004 is 28804 s.
    EXPECT_EQ(parse_clock_hhmmss("080004"), 8 * 3600 + 4);
    EXPECT_EQ(parse_clock_hhmmss("235959"), 86399);
    EXPECT_EQ(parse_clock_hhmmss("000000"), 0);
    // Hour 24, minute 61, a letter and seven digits are all refused.
    for (const char* bad : {"246000", "126100", "12000a", "", "1200000"}) {
        EXPECT_THROW(parse_clock_hhmmss(bad), Error) << bad;
    }
}
