// The XRS plot canvas on its own: what a plot draws (series, logarithmic axis, levels,
// title), clearing, and which rectangles are measurements.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <limits>

#include "goes_window_support.h"
#include "plot_canvas.h"

using namespace solvanta;
using namespace solvanta::goes;
using namespace solvanta::test;

namespace {

UtcTime at(int h, int m, int s = 0) { return UtcTime::from_civil(2024, 5, 1, h, m, s); }

// Ten one-minute samples from 12:00 with a few values a log axis cannot show.
struct Series {
    std::vector<UtcTime> times;
    std::vector<double> a, b;
    Series() {
        for (int i = 0; i < 10; ++i) {
            times.push_back(at(12, i));
            a.push_back(1e-8 * (i + 1));
            b.push_back(1e-7 * (i + 1));
        }
        a[3] = 0.0;
        a[4] = -1e-9;
        b[5] = std::numeric_limits<double>::quiet_NaN();
    }
};

struct Canvas {
    PlotCanvas canvas;
    std::vector<FlareInfo> reports;
    int no_data = 0;
    Canvas() {
        canvas.resize(800, 500);
        canvas.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&canvas));
        canvas.on_flare_info = [this](const FlareInfo& f) { reports.push_back(f); };
        canvas.on_no_data = [this] { ++no_data; };
    }
    void plot(const Series& s) { canvas.plot_xrs(s.times, s.a, s.b, at(12, 0), at(13, 0), 16); }
};

}  // namespace

TEST(PlotCanvas, DrawsBothChannelsOnALogAxisWithTheFiveLevels) {
    Canvas c;
    const Series s;
    c.plot(s);
    PlotCanvas& p = c.canvas;
    ASSERT_EQ(p.graphCount(), 2);
    EXPECT_EQ(p.graph(0)->name(), "Short (XRS-A)");
    EXPECT_EQ(p.graph(1)->name(), "Long (XRS-B)");
    EXPECT_NE(p.graph(0)->pen().color(), p.graph(1)->pen().color());
    EXPECT_EQ(p.graph(0)->dataCount(), 10);
    // Values that are not positive, and NaN, are gaps.
    EXPECT_TRUE(std::isnan(p.graph(0)->data()->at(3)->value));
    EXPECT_TRUE(std::isnan(p.graph(0)->data()->at(4)->value));
    EXPECT_TRUE(std::isnan(p.graph(1)->data()->at(5)->value));
    EXPECT_EQ(p.graph(1)->data()->at(9)->value, 1e-6);
    EXPECT_EQ(p.graph(0)->data()->at(0)->key, at(12, 0).to_seconds());

    EXPECT_EQ(p.yAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(p.yAxis->label(), "X-ray Flux (W/m²)");
    EXPECT_EQ(p.xAxis->label(), "Time (UTC)");
    EXPECT_EQ(p.title_element()->text(), "GOES-16 XRS X-ray Flux (2024-05-01T12:00:00 — 2024-05-01T13:00:00)");
    EXPECT_NE(p.xAxis->tickLabelRotation(), 0);
    EXPECT_TRUE(p.legend->visible());
    // The levels count for the limits, although the data lie between 1e-8 and 1e-6,
    // and so do their labels: "X1" stays inside the axes.
    EXPECT_LT(p.yAxis->range().lower, 1e-8);
    EXPECT_GT(p.yAxis->range().upper, 1e-4);
    p.replot();
    for (QCPItemText* label : p.level_labels()) {
        EXPECT_GE(label->topLeft->pixelPosition().y(), p.axisRect()->top()) << label->text().toStdString();
        EXPECT_LE(label->bottomRight->pixelPosition().y(), p.axisRect()->bottom()) << label->text().toStdString();
    }

    const char* names[] = {"A1", "B1", "C1", "M1", "X1"};
    ASSERT_EQ(p.level_lines().size(), 5u);
    ASSERT_EQ(p.level_labels().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const double level = std::pow(10.0, -8 + i);
        EXPECT_NEAR(p.level_lines()[i]->point1->coords().y(), level, level * 1e-12);
        EXPECT_EQ(p.level_lines()[i]->point1->coords().y(), p.level_lines()[i]->point2->coords().y());
        EXPECT_EQ(p.level_lines()[i]->pen().style(), Qt::CustomDashLine);
        EXPECT_EQ(p.level_labels()[i]->text(), names[i]);
        EXPECT_NEAR(p.level_labels()[i]->position->coords().y(), 1.15 * level, level * 1e-12);
        EXPECT_EQ(p.level_labels()[i]->position->coords().x(), at(12, 0).to_seconds());
    }

    p.clear_plot();
    EXPECT_EQ(p.graphCount(), 0);
    EXPECT_TRUE(p.level_lines().empty());
    EXPECT_EQ(p.itemCount(), 1);  // the selector's rectangle alone
    EXPECT_FALSE(p.title_element());
    EXPECT_EQ(p.yAxis->label(), "");
    EXPECT_TRUE(p._times && p._times->size() == 10);  // the series stay stored
}

TEST(PlotCanvas, WhichRectanglesAreMeasured) {
    Canvas c;
    PlotCanvas& p = c.canvas;
    // Before any plot a rectangle measures nothing.
    drag(&p, QPointF(200, 150), QPointF(400, 300));
    EXPECT_TRUE(c.reports.empty());

    const Series s;
    c.plot(s);
    const QPointF a = canvas_point(&p, at(12, 2, 30), 1e-7);
    const double one_second_px = p.xAxis->coordToPixel(1) - p.xAxis->coordToPixel(0);
    // A plain click, and a rectangle no wider than 0.864 s, are not selections.
    drag(&p, a, a);
    drag(&p, a, canvas_point(&p, at(12, 2, 30), 1e-5) + QPointF(0.8 * one_second_px, 0));
    EXPECT_TRUE(c.reports.empty());
    EXPECT_FALSE(p.selector->visible());
    // Only the horizontal extent counts: a flat rectangle measures the samples it spans.
    drag(&p, a, canvas_point(&p, at(12, 4, 30), 1.2e-7));
    ASSERT_EQ(c.reports.size(), 1u);
    EXPECT_EQ(*c.reports[0].n, 2u);
    EXPECT_EQ(*c.reports[0].t0, at(12, 3));
    EXPECT_EQ(*c.reports[0].peak_flux, 5e-7);
    EXPECT_EQ(*c.reports[0].class_label, "B5.0");

    // After clear_plot the stored series are not measured; the window is told instead.
    p.clear_plot();
    drag(&p, QPointF(200, 150), QPointF(400, 300));
    EXPECT_EQ(c.reports.size(), 1u);
    EXPECT_EQ(c.no_data, 2);  // the rectangle before the first plot counted too
}
