// Reading XRS files: CF time units, the real GOES-15 and GOES-16 files, and small
// generated files for the variable choice, packing, text attributes and failures.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <QFile>

#include <cmath>
#include <fstream>
#include <limits>

#include "flare.h"
#include "nc_fixture.h"
#include "test_paths.h"
#include "xrs_file.h"

using namespace solvanta;
using namespace solvanta::goes;
using namespace solvanta::test;

namespace {

// Paths under the test data folder, resolved through data_file.
const char* kG15 = "goes/sci_xrsf-l2-avg1m_g15_d20190102_truncated.nc";
const char* kG16 = "goes/sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc";

// Missing parts default to midnight and zero microseconds.
UtcTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
    return UtcTime::from_civil(y, mo, d, h, mi, s, us);
}

// A variable read by name straight through netCDF-C, as float.
std::vector<float> read_by_name(const std::string& path, const char* name) {
    // A reference read that bypasses the code under test, used to check the loader's fluxes
    // against the file.
    int nc = -1, id = -1;
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &nc), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(nc, name, &id), NC_NOERR);
    // The length of the variable's first dimension, which for the one-dimensional flux variables
    // read here is the sample count.
    int dim = -1;
    std::size_t n = 0;
    nc_inq_vardimid(nc, id, &dim);
    nc_inq_dimlen(nc, dim, &n);
    std::vector<float> v(n);
    // netCDF-C converts to float, and the loader's values are compared with these widened back to
    // double, so they must be the file's float values exactly.
    EXPECT_EQ(nc_get_var_float(nc, id, v.data()), NC_NOERR);
    nc_close(nc);
    return v;
}

// Reads the whole time range and returns "kind: message" of the failure, or "no failure" if the
// read succeeds.
std::string kind_of_failure(const std::string& path) {
    try {
        load_and_slice(path, UtcTime::min(), UtcTime::max());
    } catch (const GoesError& e) {
        // Every failure of reading a file is of one kind; the name tells them apart.
        EXPECT_EQ(e.kind(), FailureKind::Unreadable) << e.what();
        return e.kind_name() + ": " + e.what();
    }
    return "no failure";
}

// Fluxes are stored as NC_FLOAT unless a type is given, so the values read back are float-rounded.
NcVar flux(const std::string& name, std::vector<double> values, nc_type type = NC_FLOAT) {
    NcVar v;
    v.name = name;
    v.type = type;
    v.values = std::move(values);
    return v;
}

}  // namespace

// Each case covers a unit spelling, a reference format or a zone. For example, -0.5 s before noon
// gives 11:59:59.500000, 1e-6 s after .25 s gives microsecond 250001, and a reference at +05:30
// moves local midnight to 18:30 UTC of the day before.
TEST(TimeUnits, DecodeUnitNamesReferencesAndZones) {
    const struct {
        const char* units;
        double value;
        UtcTime expected;
    } cases[] = {
        {"seconds since 2000-01-01 12:00:00", 599659200, at(2019, 1, 2)},
        {"seconds since 2000-01-01T12:00:00", 662811600, at(2021, 1, 1, 22, 20)},
        {"Seconds Since 2000-01-01 12:00:00 UTC", -0.5, at(2000, 1, 1, 11, 59, 59, 500000)},
        {"sec since 2000-01-01 12:00:00.25", 1e-6, at(2000, 1, 1, 12, 0, 0, 250001)},
        {"s since 1970-1-1 0:0", 86400, at(1970, 1, 2)},
        {"minutes since 1970-01-01", 1.5, at(1970, 1, 1, 0, 1, 30)},
        {"min since 1970-01-01 00:00:00Z", 1440, at(1970, 1, 2)},
        {"hours since 2020-02-29 23:00", 1, at(2020, 3, 1)},
        {"hrs since 2000-01-01 00:00:00.5", 2, at(2000, 1, 1, 2, 0, 0, 500000)},
        {"h since 2000-01-01 00:00:00 +05:30", 0, at(1999, 12, 31, 18, 30)},
        {"days since 1970-01-01 00:00:00 -0800", 1, at(1970, 1, 2, 8)},
        {"day since 1970-01-01", 0.25, at(1970, 1, 1, 6)},
        {"d since 2000-03-01", -1, at(2000, 2, 29)},
        // The standard calendar: Julian before 1582-10-15, so the day after the 4th is the 15th.
        {"days since 1582-10-04", 1, at(1582, 10, 15)},
    };
    for (const auto& c : cases) {
        const TimeUnits tu = parse_time_units(c.units);
        EXPECT_EQ(decode_time(c.value, tu), c.expected) << c.units << " / " << c.value << " -> "
                                                        << format_time(decode_time(c.value, tu));
    }
    // The integer overload must decode the same way as the double overload.
    EXPECT_EQ(decode_time(86400LL, parse_time_units("seconds since 1970-01-01")), at(1970, 1, 2));
}

TEST(TimeUnits, RejectedUnitsAndValues) {
    for (const char* units : {"", "seconds", "fortnights since 2000-01-01", "seconds after 2000-01-01",
                              "seconds since", "seconds since 2000-13-01", "seconds since 2000-02-30",
                              "seconds since 2000-01-01 25:00:00", "seconds since 2000-01-01 12:00:00 nonsense",
                              "days since 1582-10-10" /* not a day of the standard calendar */}) {
        EXPECT_THROW(parse_time_units(units), GoesError) << units;
    }
    const TimeUnits tu = parse_time_units("days since 2000-01-01");
    // NaN, infinity and 1e300 days have no time, and the same holds for the largest long long
    // below.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_THROW(decode_time(v, tu), GoesError) << v;
    }
    EXPECT_THROW(decode_time(std::numeric_limits<long long>::max(), tu), GoesError);
}

// Both real files must give the fluxes exactly as stored, one minute apart.
TEST(LoadAndSlice, RealFilesGiveTheProductFluxesAtWholeMinutes) {
    const struct {
        const char* file;
        std::size_t samples;
        UtcTime first, last;
    } cases[] = {
        {kG15, 51, at(2019, 1, 2, 0, 0), at(2019, 1, 2, 0, 50)},
        // Here "xrsa1_flux" and the two-dimensional "corrected_current_xrsb2" come before
        // the product variables.
        {kG16, 100, at(2021, 1, 1, 22, 20), at(2021, 1, 1, 23, 59)},
    };
    for (const auto& c : cases) {
        const std::string path = data_file(c.file);
        std::vector<int> reports;
        const XrsSeries s = load_and_slice(path, UtcTime::min(), UtcTime::max(), [&](const JobProgress& p) {
            // Records a report without a fraction as -1, so an indeterminate report would change
            // the list.
            reports.push_back(p.fraction ? static_cast<int>(std::lround(*p.fraction * 100)) : -1);
        });
        // Exactly two reports, both determinate: 80 and 88 percent.
        EXPECT_EQ(reports, (std::vector<int>{80, 88}));
        ASSERT_EQ(s.times.size(), c.samples) << c.file;
        ASSERT_EQ(s.xrsa.size(), c.samples);
        ASSERT_EQ(s.xrsb.size(), c.samples);
        EXPECT_EQ(s.times.front(), c.first);
        EXPECT_EQ(s.times.back(), c.last);
        // Times are in microseconds, so consecutive samples must differ by exactly 60 * kSecond.
        for (std::size_t i = 1; i < s.times.size(); ++i) EXPECT_EQ(s.times[i].us - s.times[i - 1].us, 60 * UtcTime::kSecond);
        const std::vector<float> a = read_by_name(path, "xrsa_flux"), b = read_by_name(path, "xrsb_flux");
        for (std::size_t i = 0; i < c.samples; ++i) {
            EXPECT_EQ(s.xrsa[i], static_cast<double>(a[i])) << c.file << " sample " << i;
            EXPECT_EQ(s.xrsb[i], static_cast<double>(b[i])) << c.file << " sample " << i;
        }
    }
}

TEST(LoadAndSlice, BothEndsInclusiveAndEmptyRangeIsNoFailure) {
    TempDir dir;
    const std::string path = dir.file("day.nc");
    // A complete day stamped at whole minutes (seconds since 2000-01-01 12:00:00).
    const double day0 = 24 * 3600.0 * 8766 - 12 * 3600.0;  // 2024-01-01 00:00:00
    std::vector<double> t, a, b;
    for (int i = 0; i < 1440; ++i) {
        t.push_back(day0 + 60.0 * i);
        // Each value encodes its index. The sample at minute 10 is index 10, so its XRS-B value is
        // 1e-7 * 11.
        a.push_back(1e-8 * (i + 1));
        b.push_back(1e-7 * (i + 1));
    }
    write_nc(path, 1440, {time_var(t), flux("xrsa_flux", a), flux("xrsb_flux", b)});

    // Both ends are inclusive, so the whole day gives all 1440 samples.
    EXPECT_EQ(load_and_slice(path, at(2024, 1, 1, 0, 0), at(2024, 1, 1, 23, 59)).times.size(), 1440u);
    const XrsSeries part = load_and_slice(path, at(2024, 1, 1, 0, 10), at(2024, 1, 1, 0, 20));
    // Minutes 10 through 20, both included, make 11 samples.
    ASSERT_EQ(part.times.size(), 11u);
    EXPECT_EQ(part.times.front(), at(2024, 1, 1, 0, 10));
    EXPECT_EQ(part.times.back(), at(2024, 1, 1, 0, 20));
    // The fluxes were stored as float, so the expected value is rounded to float first.
    EXPECT_EQ(part.xrsb.front(), static_cast<double>(static_cast<float>(1e-7 * 11)));
    // A range with no samples gives empty arrays, not a failure.
    const XrsSeries none = load_and_slice(path, at(2024, 1, 2, 0, 0), at(2024, 1, 2, 23, 59));
    EXPECT_TRUE(none.times.empty() && none.xrsa.empty() && none.xrsb.empty());
}

// The cases fix the order of choice. The product names xrsa_flux and xrsb_flux win wherever they
// stand and in any letter case. Next come a_flux and b_flux, even over xrsa_quality. Last comes
// the first name containing xrsa or xrsb, in any case, that is laid out along time only; that is
// why the two-dimensional diode_xrsa is passed over for Xrsa_ch1.
TEST(LoadAndSlice, WhichVariablesAreTheFluxes) {
    // Each case: the variables in file order, each filled with its own marker value; the
    // markers expected for XRS-A and XRS-B.
    struct Var {
        const char* name;
        double marker;
        int width;
    };
    const struct {
        const char* what;
        std::vector<Var> vars;
        double a, b;
    } cases[] = {
        {"product names win over earlier look-alikes",
         {{"xrsa1_flux", 1, 0}, {"corrected_current_xrsb2", 2, 4}, {"xrsb2_flux", 3, 0}, {"xrsa_flux", 4, 0},
          {"xrsb_flux", 5, 0}},
         4, 5},
        {"upper-case product names", {{"XRSA_FLUX", 6, 0}, {"XRSB_Flux", 7, 0}}, 6, 7},
        {"older a_flux and b_flux", {{"xrsa_quality", 8, 0}, {"b_flux", 9, 0}, {"a_flux", 10, 0}}, 10, 9},
        {"first name containing xrsa/xrsb along time only",
         {{"diode_xrsa", 11, 3}, {"Xrsa_ch1", 12, 0}, {"xrsb_ch2", 13, 0}, {"xrsa_ch2", 14, 0}}, 12, 13},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("vars.nc");
        std::vector<NcVar> vars = {time_var({0, 60, 120})};
        for (const Var& v : c.vars) {
            // Width 0 means one value per time; a width above 0 gives each time that many values.
            NcVar nv = flux(v.name, std::vector<double>(3 * std::max(1, v.width), v.marker));
            nv.width = v.width;
            vars.push_back(nv);
        }
        write_nc(path, 3, vars);
        const XrsSeries s = load_and_slice(path, UtcTime::min(), UtcTime::max());
        ASSERT_EQ(s.xrsa.size(), 3u) << c.what;
        EXPECT_EQ(s.xrsa[0], c.a) << c.what;
        EXPECT_EQ(s.xrsb[0], c.b) << c.what;
    }
}

// A classic (not netCDF-4) file with integer minutes for time, a packed short XRS-A and a double
// XRS-B, each with a fill value.
TEST(LoadAndSlice, CharacterUnitsPackingAndFillValuesInAClassicFile) {
    TempDir dir;
    const std::string path = dir.file("packed.nc");
    NcVar t;
    t.name = "time";
    t.type = NC_INT;
    t.values = {0, 1, 2};
    t.text_attrs = {{"units", "minutes since 2024-05-01 12:00:00"}, {"calendar", "noleap"}};  // calendar not consulted
    NcVar a = flux("xrsa_flux", {100, -9999, 300}, NC_SHORT);
    a.number_attrs = {{"scale_factor", 1e-9}, {"add_offset", 1e-8}, {"_FillValue", -9999}};
    NcVar b = flux("xrsb_flux", {-9999, 2e-6, 3e-6}, NC_DOUBLE);
    b.number_attrs = {{"_FillValue", -9999}};
    write_nc(path, 3, {t, a, b}, /*netcdf4=*/false);

    const XrsSeries s = load_and_slice(path, UtcTime::min(), UtcTime::max());
    ASSERT_EQ(s.times.size(), 3u);
    EXPECT_EQ(s.times[2], at(2024, 5, 1, 12, 2));
    // Unpacking is value * scale_factor + add_offset: 100 * 1e-9 + 1e-8 = 1.1e-7.
    EXPECT_EQ(s.xrsa[0], 100 * 1e-9 + 1e-8);
    EXPECT_EQ(s.xrsa[1], -9999 * 1e-9 + 1e-8);  // fill values are unpacked and kept, not removed
    // A double variable is not packed, so its fill value -9999 comes through unchanged.
    EXPECT_EQ(s.xrsb[0], -9999.0);
    EXPECT_EQ(s.xrsb[2], 3e-6);
}

TEST(LoadAndSlice, FailuresSayWhatIsMissing) {
    TempDir dir;
    const std::string no_time = dir.file("no_time.nc"), no_units = dir.file("no_units.nc"),
                      no_xrs = dir.file("no_xrs.nc"), bad_units = dir.file("bad_units.nc"),
                      not_nc = dir.file("not.nc");
    write_nc(no_time, 2, {flux("xrsa_flux", {1, 2}), flux("xrsb_flux", {1, 2})});
    NcVar bare = time_var({0, 1});
    // Removes the units attribute that time_var adds.
    bare.string_attrs.clear();
    write_nc(no_units, 2, {bare, flux("xrsa_flux", {1, 2}), flux("xrsb_flux", {1, 2})});
    // b_flux_2d is not taken for XRS-B, so the file has only an XRS-A flux.
    write_nc(no_xrs, 2, {time_var({0, 1}), flux("xrsa_flux", {1, 2}), flux("b_flux_2d", {1, 2, 3, 4})});
    write_nc(bad_units, 2, {time_var({0, 1}, "seconds since yesterday"), flux("xrsa_flux", {1, 2}),
                            flux("xrsb_flux", {1, 2})});
    // A text file is no netCDF file and cannot be opened as one.
    std::ofstream(not_nc) << "time,xrsa,xrsb\n";

    EXPECT_EQ(kind_of_failure(no_time), "KeyError: No variable named 'time' in file.");
    EXPECT_EQ(kind_of_failure(no_units), "KeyError: The variable 'time' has no 'units' attribute.");
    EXPECT_EQ(kind_of_failure(no_xrs), "ValueError: Cannot find XRS variables (xrsa/xrsb) in file.");
    EXPECT_EQ(kind_of_failure(bad_units), "ValueError: Cannot decode the time units 'seconds since yesterday'.");
    // Only the start is fixed, because the message goes on after the path.
    EXPECT_EQ(kind_of_failure(not_nc).rfind("OSError: Cannot open " + not_nc, 0), 0u) << kind_of_failure(not_nc);
    EXPECT_EQ(kind_of_failure(dir.file("missing.nc")).rfind("OSError: Cannot open", 0), 0u);
}

// Records end in CRLF and numbers are printed in %e with six digits. Sub-second parts are cut off,
// so 00:01:02.999999 prints as 00:01:02. NaN, -infinity and -0 are printed as such.
TEST(XrsCsv, HeaderRecordsAndNumberFormat) {
    XrsSeries s;
    s.times = {at(2024, 5, 1, 0, 0), at(2024, 5, 1, 0, 1, 2, 999999)};
    s.xrsa = {1.2345678e-07, std::numeric_limits<double>::quiet_NaN()};
    s.xrsb = {-0.0, -std::numeric_limits<double>::infinity()};
    EXPECT_EQ(xrs_csv_text(s),
              "time_utc,xrsa_Wm2,xrsb_Wm2\r\n"
              "2024-05-01 00:00:00,1.234568e-07,-0.000000e+00\r\n"
              "2024-05-01 00:01:02,nan,-inf\r\n");
}

TEST(QualityFlags, ReadByAnyOfTheirNamesAndKeptThroughTheSlice) {
    // Flags of XRS-A {0, 1, 0} and XRS-B {0, 0, 4} under the names of each product
    // generation; look-alikes are no flags.
    const struct {
        const char* what;
        const char* a;
        const char* b;
        bool has_a, has_b;
    } cases[] = {
        {"GOES-R names", "xrsa_flag", "xrsb_flag", true, true},
        {"plural, upper case", "XRSA_FLAGS", "xrsb_flags", true, true},
        {"older names", "a_flags", "b_flags", true, true},
        {"excluded-sample counts are no flags", "xrsa_flag_excluded", "xrsb_flag_excluded", false, false},
        {"one channel only", "xrsa_quality", "xrsb_flag", false, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("flags.nc");
        write_nc(path, 3,
                 {time_var({0, 60, 120}), flux("xrsa_flux", {1e-8, 2e-8, 3e-8}), flux("xrsb_flux", {1e-7, 1e-3, 3e-7}),
                  flux(c.a, {0, 1, 0}, NC_UBYTE), flux(c.b, {0, 0, 4}, NC_USHORT)});
        const XrsSeries s = load_and_slice(path, UtcTime::min(), UtcTime::max());
        // A channel whose flag variable is not recognized gets an empty flag vector, not zeros.
        EXPECT_EQ(s.xrsa_flag, c.has_a ? std::vector<std::uint32_t>({0, 1, 0}) : std::vector<std::uint32_t>()) << c.what;
        EXPECT_EQ(s.xrsb_flag, c.has_b ? std::vector<std::uint32_t>({0, 0, 4}) : std::vector<std::uint32_t>()) << c.what;
        // Without CF attributes any non-zero flag marks its sample.
        EXPECT_EQ(s.xrsa_flagged(1), c.has_a) << c.what;
        EXPECT_EQ(s.xrsb_flagged(2), c.has_b) << c.what;
        EXPECT_FALSE(s.xrsa_flagged(0) || s.xrsb_flagged(0) || s.xrsb_flagged(1)) << c.what;
        // A slice keeps each sample's flags with it.
        const XrsSeries tail = load_and_slice(path, UtcTime{946728060 * UtcTime::kSecond}, UtcTime::max());
        ASSERT_EQ(tail.times.size(), 2u) << c.what;
        EXPECT_EQ(tail.xrsb_flag, c.has_b ? std::vector<std::uint32_t>({0, 4}) : std::vector<std::uint32_t>()) << c.what;
    }
}

// The bad bits are the good_data mask 3. So 8 (bit 3 only) is good, while 2 and 9 (8 | 1) each set
// a bit under the mask and are bad.
TEST(QualityFlags, CfAttributesSayWhichBitsMarkABadSample) {
    // "good_data" is the value 0 under the mask 3: bit 3 (say, an electron correction)
    // describes a good sample, bits 0 and 1 a bad one.
    TempDir dir;
    const std::string path = dir.file("cf_flags.nc");
    NcVar flags = flux("xrsb_flag", {0, 8, 2, 9}, NC_UBYTE);
    flags.text_attrs = {{"flag_meanings", "good_data"}};
    flags.number_attrs = {{"flag_masks", 3}, {"flag_values", 0}};
    write_nc(path, 4, {time_var({0, 60, 120, 180}), flux("xrsa_flux", {1, 1, 1, 1}), flux("xrsb_flux", {1, 1, 1, 1}), flags});
    const XrsSeries s = load_and_slice(path, UtcTime::min(), UtcTime::max());
    EXPECT_EQ(s.xrsb_bad_bits, 3u);
    EXPECT_EQ((std::vector<bool>{s.xrsb_flagged(0), s.xrsb_flagged(1), s.xrsb_flagged(2), s.xrsb_flagged(3)}),
              (std::vector<bool>{false, false, true, true}));

    // The real files: GOES-15 marks every sample 16 (electron correction) under the mask 7
    // of good_data, GOES-16 its XRS-A samples 4 under the mask 3; none is a bad sample.
    for (const char* file : {kG15, kG16}) {
        // Both real files carry flags for every sample, and none of those flags marks a bad
        // sample.
        const XrsSeries real = load_and_slice(data_file(file), UtcTime::min(), UtcTime::max());
        EXPECT_EQ(real.xrsa_flag.size(), real.times.size()) << file;
        EXPECT_EQ(real.xrsb_flag.size(), real.times.size()) << file;
        EXPECT_EQ(real.flagged_count(), 0u) << file;
    }
    EXPECT_EQ(load_and_slice(data_file(kG15), UtcTime::min(), UtcTime::max()).xrsb_flag.front(), 16u);
}

TEST(QualityFlags, FloatingPointFlagsOfTheGoes13EraCountAsFlags) {
    // GOES-13-style flags: doubles named a_flags / b_flags, "good_data" under the mask
    // 1023 and one bit per kind of bad data (128: unknown_bad_data), without flag_values.
    // A flag that is no whole number from 0 to 2^32-1 marks its sample too; bits outside
    // the mask (1024) do not.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sample by sample: 0 is good; 128 is under mask 1023 and so bad; 1024 lies outside the mask
    // and is good; NaN, -1, 2.5 and 5e9 are no whole numbers from 0 to 2^32-1, so each is flagged.
    // That makes 5 flagged samples.
    const std::vector<double> b_flags = {0, 128, 1024, nan, -1, 2.5, 5e9, 0};
    const std::vector<bool> flagged = {false, true, false, true, true, true, true, false};
    TempDir dir;
    const std::string path = dir.file("sci_xrsf-l2-avg1m_g13_d20130514_v1-0-0.nc");
    auto flag_var = [](const char* name, std::vector<double> values) {
        NcVar v = flux(name, std::move(values), NC_DOUBLE);
        v.text_attrs = {{"flag_meanings", "good_data calibration eclipse ingress_egress data_gap spike "
                                          "unknown_bad_data saturated gain_state_change"}};
        // flag_masks comes as a list here; its first entry, the good_data mask 1023, becomes the
        // bad-bits mask.
        v.int_list_attrs = {{"flag_masks", {1023, 1, 2, 4, 8, 16, 32, 128, 256, 512}}};
        return v;
    };
    std::vector<double> seconds, xrsb;
    for (int m = 0; m < 8; ++m) {
        seconds.push_back(60.0 * m);
        xrsb.push_back(m == 1 ? 1e-3 : 1e-6);  // the sample flagged 128 holds a false X10 spike
    }
    write_nc(path, 8,
             {time_var(seconds), flux("a_flux", std::vector<double>(8, 1e-8), NC_DOUBLE), flux("b_flux", xrsb, NC_DOUBLE),
              flag_var("a_flags", std::vector<double>(8, 0.0)), flag_var("b_flags", b_flags)});
    const XrsSeries s = load_and_slice(path, UtcTime::min(), UtcTime::max());
    EXPECT_EQ(s.xrsb_bad_bits, 1023u);
    ASSERT_EQ(s.xrsb_flag.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s.xrsb_flagged(i), flagged[i]) << "sample " << i;
    EXPECT_EQ(s.flagged_count(), 5u);

    // The sample flagged 128 is left out: the peak over the first minutes is 1e-6 W/m²,
    // and the false spike makes no flare of the list.
    const std::optional<FlareInfo> f = measure_flare(s, s.times[0], s.times[2]);
    ASSERT_TRUE(f && f->peak_flux);
    EXPECT_EQ(*f->peak_flux, 1e-6);
    EXPECT_TRUE(list_flares(s).empty());

    // The CSV has the flag columns, the flags as read (a flag that is no whole number as
    // 4294967295).
    const std::string csv = xrs_csv_text(s);
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "time_utc,xrsa_Wm2,xrsb_Wm2,xrsa_flag,xrsb_flag");
    EXPECT_NE(csv.find(",1.000000e-03,0,128\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",1.000000e-06,0,4294967295\r\n"), std::string::npos) << csv;
}

// The XRS-A flag column is written as 0 when that channel has no flags, as long as XRS-B has them.
TEST(XrsCsv, FlagColumnsOnlyWhenTheFileHasFlags) {
    XrsSeries s;
    s.times = {at(2024, 5, 1, 0, 0), at(2024, 5, 1, 0, 1)};
    s.xrsa = {1e-8, 2e-8};
    s.xrsb = {1e-7, 1e-3};
    s.xrsb_flag = {0, 5};
    EXPECT_EQ(xrs_csv_text(s),
              "time_utc,xrsa_Wm2,xrsb_Wm2,xrsa_flag,xrsb_flag\r\n"
              "2024-05-01 00:00:00,1.000000e-08,1.000000e-07,0,0\r\n"
              "2024-05-01 00:01:00,2.000000e-08,1.000000e-03,0,5\r\n");
    s.xrsb_flag.clear();
    // The header without flag columns is 26 characters; with CRLF it is 28, and the 29th character
    // is the "2" that starts the first record.
    EXPECT_EQ(xrs_csv_text(s).substr(0, 29), "time_utc,xrsa_Wm2,xrsb_Wm2\r\n2");
}
