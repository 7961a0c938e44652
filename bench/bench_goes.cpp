// GOES X-ray flux plotter workloads, offscreen: plotting a one-second-cadence day
// (86,400 samples of each channel, generated) on the real canvas, and the redraw of a
// rectangle being dragged across it; the day's flare list of the same day. Targets: a
// plot within 100 ms, a drag step within 16 ms (one frame at 60 Hz), the flare list
// within 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <random>
#include <vector>

#include "flare.h"
#include "plot_canvas.h"
#include "bench_main.h"

using namespace solvanta::goes;

namespace {

// A quiet day with a flare at 13:00, one sample per second.
struct Day {
    std::vector<UtcTime> times;
    std::vector<double> xrsa, xrsb;
    Day() {
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 0.05);
        const UtcTime start = UtcTime::from_civil(2024, 5, 1);
        for (int i = 0; i < 86400; ++i) {
            times.push_back(UtcTime{start.us + std::int64_t(i) * UtcTime::kSecond});
            const double flare = std::exp(-std::pow((i - 46800) / 900.0, 2));
            xrsb.push_back(2e-7 * (1 + 200 * flare) * std::exp(noise(rng)));
            xrsa.push_back(1e-8 * (1 + 500 * flare) * std::exp(noise(rng)));
        }
    }
};

const Day& day() {
    static const Day d;
    return d;
}

// The canvas as the window shows it (its plot area at the window's initial size).
void show(PlotCanvas& canvas) {
    canvas.resize(1226, 520);
    canvas.show();
    QCoreApplication::processEvents();
}

void send(PlotCanvas& canvas, QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, canvas.mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &e);
}

}  // namespace

static void goes_plot_one_second_day(benchmark::State& state) {
    PlotCanvas canvas;
    show(canvas);
    const Day& d = day();
    const UtcTime start = UtcTime::from_civil(2024, 5, 1), end = UtcTime::from_civil(2024, 5, 1, 23, 59);
    for (auto _ : state) {
        canvas.plot_xrs(d.times, d.xrsa, d.xrsb, start, end, 16);
        canvas.draw();  // the whole figure painted
    }
    state.counters["samples"] = double(d.times.size());
}
BENCHMARK(goes_plot_one_second_day)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void goes_rectangle_drag_step(benchmark::State& state) {
    PlotCanvas canvas;
    show(canvas);
    const Day& d = day();
    canvas.plot_xrs(d.times, d.xrsa, d.xrsb, UtcTime::from_civil(2024, 5, 1), UtcTime::from_civil(2024, 5, 1, 23, 59),
                    16);
    canvas.draw();
    const QRect r = canvas.ax->rect();
    const QPointF press(r.left() + 0.4 * r.width(), r.top() + 0.2 * r.height());
    send(canvas, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    for (auto _ : state) {
        // One pointer move during the drag, and the widget repainted with it.
        const QPointF p(press.x() + 20 + (step++ % 200), r.top() + 0.7 * r.height());
        send(canvas, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        canvas.repaint();
    }
    send(canvas, QEvent::MouseButtonRelease, press + QPointF(300, 200), Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(goes_rectangle_drag_step)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void goes_flare_list_one_second_day(benchmark::State& state) {
    const Day& d = day();
    std::size_t flares = 0;
    for (auto _ : state) {
        const auto list = list_flares(d.times, d.xrsb);
        flares = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["flares"] = double(flares);
}
BENCHMARK(goes_flare_list_one_second_day)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return run_benchmarks<QApplication>(argc, argv);
}
