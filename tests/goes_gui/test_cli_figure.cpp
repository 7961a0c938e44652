// solvanta-cli goes --png draws the plotter's figure: the image it writes is the one the
// window's canvas saves for the same series and range, pixel for pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "figure_export.h"
#include "plot_canvas.h"
#include "test_paths.h"
#include "xrs_file.h"

using namespace solvanta;
using namespace solvanta::goes;
using namespace solvanta::test;

TEST(CliFigure, GoesPngIsTheCanvasFigure) {
    TempDir dir;
    const std::string nc = data_file("goes/sci_xrsf-l2-avg1m_g16_d20210101_truncated.nc");
    struct Case {
        const char* what;
        QStringList range;  // --start and --end, or none (every sample)
        UtcTime start, end;
    } cases[] = {
        {"every sample", {}, UtcTime::min(), UtcTime::max()},
        {"a range", {"--start", "22:30", "--end", "23:30"}, UtcTime::from_civil(2021, 1, 1, 22, 30),
         UtcTime::from_civil(2021, 1, 1, 23, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // File names come from the case, e.g. "a range-cli.png", so the two cases never overwrite
        // each other's images.
        const QString from_cli = QString::fromStdString(dir.file(std::string(c.what) + "-cli.png"));
        QProcess cli;
        // The command line is goes --file <nc>, then --start 22:30 --end 23:30 when a range is
        // given, then --png <path>.
        cli.start(SOLVANTA_CLI, QStringList{"goes", "--file", QString::fromStdString(nc)} + c.range +
                                    QStringList{"--png", from_cli});
        // The case stops here if the command line runs past 60 s or exits non-zero; the failure
        // message shows its standard error.
        ASSERT_TRUE(cli.waitForFinished(60000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

        // With UtcTime::min() and max() as bounds, the slice keeps every sample of the file.
        const XrsSeries s = load_and_slice(nc, c.start, c.end);
        ASSERT_FALSE(s.times.empty());
        PlotCanvas canvas;
        // Without a range, the x limits are the first and last samples; otherwise they are the
        // requested 22:30 and 23:30.
        canvas.plot_xrs(s.times, s.xrsa, s.xrsb, c.range.isEmpty() ? s.times.front() : c.start,
                        c.range.isEmpty() ? s.times.back() : c.end, 16);
        const QString from_canvas = QString::fromStdString(dir.file(std::string(c.what) + "-canvas.png"));
        save_figure(&canvas, from_canvas, "png", 150, canvas.dpi());

        const QImage a(from_cli, "png"), b(from_canvas, "png");
        ASSERT_FALSE(a.isNull());
        // Sizes are checked on their own so that a mismatch reports both sizes; QImage equality
        // then compares every pixel.
        EXPECT_EQ(a.size(), b.size());
        EXPECT_TRUE(a == b) << "the command line drew another figure";
    }
}
