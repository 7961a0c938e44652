/*
 * Checks the text helpers on fixed cases. format_real gives the shortest text that reads back as
 * the same double, keeps ".0" on whole numbers, and prints nan and -inf; parse_int and parse_real
 * accept spaces and leading zeros but refuse empty text, trailing letters, commas and hex.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/text.h"

using namespace solvanta;

// Exponent form appears from 1e16 up (1e15 is written in full) and below 0.0001 (1e-05).
TEST(FormatReal, ShortestRoundTripWithWholeNumbersKeepingPointZero) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},         {0.25, "0.25"},     {870.0, "870.0"},      {45.375, "45.375"},
        {-0.5, "-0.5"},       {0.1, "0.1"},       {1e-05, "1e-05"},      {0.0001, "0.0001"},
        {1e16, "1e+16"},      {123456789012345678.0, "1.2345678901234568e+17"},
        {1e15, "1000000000000000.0"}, {92.93800354, "92.93800354"},   {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},  {-INFINITY, "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_real(c.v), c.text) << c.v;
}

TEST(ParseNumbers, AcceptWhatAClockReadingHolds) {
    EXPECT_EQ(parse_int("08"), 8);
    EXPECT_EQ(parse_int(" -3 "), -3);
    // A fraction is refused rather than cut to 8.
    EXPECT_FALSE(parse_int("8.0"));
    EXPECT_FALSE(parse_int(""));
    EXPECT_FALSE(parse_int("1a"));
    EXPECT_DOUBLE_EQ(*parse_real("30.250"), 30.25);
    EXPECT_DOUBLE_EQ(*parse_real("1e1"), 10.0);
    EXPECT_FALSE(parse_real("30,25"));
    EXPECT_FALSE(parse_real(""));
    EXPECT_FALSE(parse_real("0x10"));
}
