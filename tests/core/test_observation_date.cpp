#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>

#include "fits_fixture.h"
#include "spectrogram/observation_date.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

TEST(ObservationDate, DateObsTexts) {
    const struct {
        const char* text;
        QDate expected;  // invalid: refused
    } cases[] = {
        {"2011/06/07", QDate(2011, 6, 7)},
        {"2024-07-16", QDate(2024, 7, 16)},
        {"2024-07-16T13:04:42.954", QDate(2024, 7, 16)},
        {"  2024/07/16 13:04:42", QDate(2024, 7, 16)},
        {"2024-02-29", QDate(2024, 2, 29)},
        {"2023-02-29", QDate()},  // no such day
        {"2024-13-01", QDate()},
        {"2024/07-16", QDate()},  // mixed separators
        {"07/06/11", QDate()},    // the old two-digit form is left to the file name
        {"2024-07-16X", QDate()},
        {"", QDate()},
    };
    for (const auto& c : cases) {
        const auto d = parse_date_obs(c.text);
        if (c.expected.isValid()) {
            ASSERT_TRUE(d) << c.text;
            EXPECT_EQ(*d, c.expected) << c.text;
        } else {
            EXPECT_FALSE(d) << c.text;
        }
    }
}

TEST(ObservationDate, RealFilesPlainAndCompressed) {
    EXPECT_EQ(read_date_obs(data_file("callisto/BIR_20110607_062400_10.fit")), QDate(2011, 6, 7));
    EXPECT_EQ(read_date_obs(data_file("callisto/GREENLAND_20240716_130442_62.fit.gz")), QDate(2024, 7, 16));
    EXPECT_EQ(read_date_obs(data_file("callisto/GAURI_20151104_033000_59.fit")), QDate(2015, 11, 4));
}

TEST(ObservationDate, HeaderFirstThenName) {
    TempDir dir;
    FixtureSpec spec = default_spec(3, 4);
    // The header's day wins over the name's (a file renamed by hand keeps its day).
    spec.date_obs = "2019/01/02";
    const std::string with_header = write_fixture(dir.file("ABC_20200101_120000_01.fit"), spec);
    EXPECT_EQ(observation_date(with_header), QDate(2019, 1, 2));
    // Without DATE-OBS, or with an unreadable one, the name's day.
    spec.date_obs.reset();
    EXPECT_EQ(observation_date(write_fixture(dir.file("ABC_20200101_120000_02.fit"), spec)), QDate(2020, 1, 1));
    spec.date_obs = "yesterday";
    EXPECT_EQ(observation_date(write_fixture(dir.file("ABC_20200101_120000_03.fit"), spec)), QDate(2020, 1, 1));
    // Neither: no day. A name with an impossible date gives none either.
    EXPECT_FALSE(observation_date(write_fixture(dir.file("no_date_here.fit"), spec)));
    EXPECT_FALSE(date_from_callisto_name("ABC_20201341_120000_01.fit"));
    EXPECT_EQ(observation_date(dir.file("missing_20200101_.fit")), QDate(2020, 1, 1));
}

TEST(ObservationDate, OnlyTheHeaderIsRead) {
    // A compressed stream whose header never ends is given up after a bounded read, and
    // a file that is not FITS at all gives no day.
    TempDir dir;
    const std::string endless = dir.file("endless.fit.gz");
    gzFile f = gzopen(endless.c_str(), "wb");
    const std::string card = std::string("COMMENT") + std::string(73, ' ');
    for (int i = 0; i < 36 * 200; ++i) gzwrite(f, card.data(), static_cast<unsigned>(card.size()));
    const std::string date = "DATE-OBS= '2020/01/01'" + std::string(58, ' ');
    for (int i = 0; i < 36; ++i) gzwrite(f, date.data(), static_cast<unsigned>(date.size()));
    gzclose(f);
    EXPECT_FALSE(read_date_obs(endless));
    const std::string text = dir.file("notes.fit");
    std::ofstream(text) << "DATE-OBS= '2020/01/01'";
    EXPECT_FALSE(read_date_obs(text));
}
