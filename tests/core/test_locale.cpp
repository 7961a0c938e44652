// Numbers in files, texts and tables under a decimal-comma locale: the C library then
// writes "1,50" for "%.2f" and strtod stops at the '.' of "30.250", but every number
// the program reads or writes keeps '.' as its decimal point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "analysis/burst_fit.h"
#include "analysis/max_intensity.h"
#include "analysis/results_export.h"
#include "comma_locale.h"
#include "spectrogram/fits_io.h"
#include "test_paths.h"
#include "util/text.h"

using namespace solvanta;
using solvanta::test::CommaLocale;
using solvanta::test::PlainCLocale;
using solvanta::test::data_file;

namespace {

// What the analyser writes for a burst: every label and cell of its results row (one
// per line), then the maximum-intensity CSV.
struct BurstOutputs {
    // Each label on its own line, then one line per results cell as "text|number", with "-" for
    // cells without a number.
    std::string texts;
    std::string csv;
};

// A 40-point burst with t = 0.25 to 10 s and a frequency falling as a power law plus a small sine
// ripple, so every fitted value and label carries a fraction whose decimal mark depends on the
// locale.
BurstOutputs burst_outputs() {
    std::vector<double> t, f;
    for (int i = 1; i <= 40; ++i) {
        t.push_back(0.25 * i);
        f.push_back(300.0 * std::pow(0.25 * i, -0.37) + 0.8 * std::sin(i * 1.7));
    }
    const BurstAnalysis r = analyze_burst(t, f, false);
    const BurstLabels l = burst_labels(r);
    BurstOutputs out;
    for (const QString& s : {l.equation, l.r2, l.rmse, l.avg_freq, l.drift, l.start_freq, l.initial_shock_speed,
                             l.initial_shock_height, l.avg_shock_speed, l.avg_shock_height})
        out.texts += s.toStdString() + "\n";
    for (const ResultCell& c : results_row(QStringLiteral("BIR_20240101_120000_01"), l))
        out.texts += c.text.toStdString() + "|" + (c.number ? format_real(*c.number) : std::string("-")) + "\n";
    std::vector<double> channels;
    // Dividing by the 0.25 s step gives channel numbers 1 to 40.
    for (double x : t) channels.push_back(x / 0.25);
    out.csv = max_intensity_csv(MaxIntensityPoints{channels, f, t});
    return out;
}

}  // namespace

TEST(DecimalCommaLocale, NumberTextsKeepThePoint) {
    CommaLocale comma;
    SOLVANTA_REQUIRE_COMMA_LOCALE(comma);
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    // The probe confirms that the C library really writes a comma, so the checks below exercise
    // the decimal-comma case rather than passing trivially.
    ASSERT_STREQ(probe, "1,50") << "the C library is not in a decimal-comma locale";

    // The cases pin the rounding: 2.675 is stored just below the tie and gives 2.67, the exact tie
    // 2.5 goes to the even digit, -1e-9 keeps its minus sign, and 1e20 is written in full without
    // an exponent.
    const struct {
        double v;
        int decimals;
        const char* text;
    } fixed[] = {
        {1084.7349, 2, "1084.73"}, {0.99991, 4, "0.9999"}, {-0.5, 4, "-0.5000"}, {1.2448, 3, "1.245"},
        {2.675, 2, "2.67"},        {2.5, 0, "2"},          {-1e-9, 2, "-0.00"},  {1e20, 1, "100000000000000000000.0"},
    };
    for (const auto& c : fixed) EXPECT_EQ(format_fixed(c.v, c.decimals), c.text) << c.v;
    EXPECT_EQ(format_real(43290.25), "43290.25");

    // Surrounding spaces, a leading '+', exponents, ".5" and "5." are accepted. A comma, a second
    // point, a double sign, a lone sign, a bare exponent and hex are refused. Overflow gives
    // ±infinity rather than a refusal, underflow gives 0, and -0.0 keeps its sign.
    const struct {
        const char* text;
        std::optional<double> value;
    } reals[] = {
        {"30.250", 30.25}, {" -0.125 ", -0.125}, {"+2.5", 2.5},  {"1e3", 1000.0},   {"1E-3", 0.001},
        {".5", 0.5},       {"5.", 5.0},          {"30,25", {}},  {"1.5.0", {}},     {"+-1", {}},
        {"-", {}},         {"1e", {}},           {"0x10", {}},   {"1e400", INFINITY}, {"-1e400", -INFINITY},
        {"1e-400", 0.0},   {"-0.0", -0.0},
    };
    for (const auto& c : reals) {
        const std::optional<double> got = parse_real(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, *c.value) << c.text;
            // signbit is compared separately because == cannot tell -0.0 from 0.0.
            EXPECT_EQ(std::signbit(*got), std::signbit(*c.value)) << c.text;
        }
    }
    // NaN is checked on its own because it never compares equal to itself.
    EXPECT_TRUE(std::isnan(*parse_real("nan")));
    // 12·3600 + 1·60 + 30.25 = 43290.25 seconds.
    EXPECT_EQ(parse_time_obs("12:01:30.250"), 43290.25);
}

TEST(DecimalCommaLocale, RealFilesAndAnalysisOutputsAsUnderC) {
    const std::vector<std::string> files = {"callisto/BIR_20110607_062400_10.fit",
                                            "callisto/GREENLAND_20240716_130442_62.fit.gz",
                                            "callisto/GAURI_20151104_033000_59.fit"};
    // The reference values are computed under the plain C locale, then everything is redone under
    // the comma locale and compared.
    std::vector<double> starts_c;
    BurstOutputs outputs_c;
    {
        PlainCLocale plain;
        for (const std::string& f : files) starts_c.push_back(read_ut_start_sec(data_file(f)));
        outputs_c = burst_outputs();
    }

    CommaLocale comma;
    SOLVANTA_REQUIRE_COMMA_LOCALE(comma);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read_ut_start_sec(data_file(files[i])), starts_c[i]) << files[i];
        // Each file's start has a fraction of a second, so a reader that stopped at the '.' would
        // give a different value.
        EXPECT_NE(std::floor(starts_c[i]), starts_c[i]) << files[i] << ": a start with a fraction of a second";
    }
    const BurstOutputs outputs_comma = burst_outputs();
    EXPECT_EQ(outputs_comma.texts, outputs_c.texts);
    EXPECT_EQ(outputs_comma.csv, outputs_c.csv);
    // No digit-comma-digit sequence may appear in the texts.
    EXPECT_FALSE(std::regex_search(outputs_comma.texts, std::regex("[0-9],[0-9]"))) << outputs_comma.texts;
    EXPECT_TRUE(std::regex_search(outputs_comma.csv, std::regex("\r\n0\.25,[0-9]+\.[0-9]+\r\n"))) << outputs_comma.csv;
}
