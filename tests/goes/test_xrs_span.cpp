// The GOES request for a spectrum's time span: where the span lies in UTC, the day file
// and range asked for, and the spacecraft asked for a day.
#include <gtest/gtest.h>

#include "xrs_span.h"

using namespace solvanta::goes;

TEST(SpanRequest, DayAndRangeOfTheSpanCutAtMidnight) {
    const struct {
        const char* what;
        SpectrumSpan span;
        CivilDate file_day;
        const char* start;
        const char* end;
    } cases[] = {
        {"a quarter hour", {{2011, 6, 7}, 6 * 3600 + 24 * 60 + 0.213, 0, 899.75}, {2011, 6, 7},
         "2011-06-07 06:24:00.213000", "2011-06-07 06:38:59.963000"},
        {"a first sample after the start", {{2024, 7, 16}, 13 * 3600, 60, 120}, {2024, 7, 16},
         "2024-07-16 13:01:00", "2024-07-16 13:02:00"},
        {"past midnight: the first day's part", {{2015, 12, 31}, 23 * 3600 + 50 * 60, 0, 1800}, {2015, 12, 31},
         "2015-12-31 23:50:00", "2015-12-31 23:59:59.999999"},
        {"a start written past 24 h belongs to the next day", {{2020, 2, 28}, 86400 + 60, 0, 60}, {2020, 2, 29},
         "2020-02-29 00:01:00", "2020-02-29 00:02:00"},
    };
    for (const auto& c : cases) {
        const XrsRequest r = span_request(15, c.span);
        EXPECT_EQ(r.goes_num, 15) << c.what;
        EXPECT_EQ(r.year, c.file_day.year) << c.what;
        EXPECT_EQ(r.month, c.file_day.month) << c.what;
        EXPECT_EQ(r.day, c.file_day.day) << c.what;
        EXPECT_EQ(format_time(r.start_dt), c.start) << c.what;
        EXPECT_EQ(format_time(r.end_dt), c.end) << c.what;
    }
    // The origin is the spectrum's time 0, to the microsecond.
    EXPECT_EQ(format_time(span_origin({{2011, 6, 7}, 23040.213, 5, 10})), "2011-06-07 06:24:00.213000");
}
