// Rendering workloads, offscreen: opening and first paint, the whole-day view, zoom and
// pan redraws, the slider-to-picture path, undo memory, and the command-line render.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <random>

#include "bench_support.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/noise.h"
#include "display_pyramid.h"
#include "main_window.h"
#include "figure_canvas.h"
#include "spectrum_figure.h"
#include "bench_main.h"

using namespace solvanta;
using namespace solvanta::bench;

namespace {

void paint(FigureCanvas& canvas) { canvas.replot(QCustomPlot::rpImmediateRefresh); }

void draw(FigureCanvas& canvas, const Matrix& data, const Axis& f, const Axis& t) {
    draw_main_figure(&canvas, data, f, t, SpectrumSettings{}, QStringLiteral("bench.fit"), QStringLiteral("Raw Data"),
                     TextAppearance{}, QString());
    paint(canvas);
}

void settle_events() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Until the window's background work has delivered its result, then its deferred render.
void settle(MainWindow& w) {
    while (w.jobs().busy()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    settle_events();
}

}  // namespace

static void open_and_paint_file(benchmark::State& state) {
    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(1000, 600);
    const std::string path = shared_file("callisto/BIR_20110607_062400_10.fit");
    for (auto _ : state) {
        const CallistoFile f = read_callisto_file(path);
        draw(canvas, f.spectrum.data, f.spectrum.freqs, f.spectrum.time);
    }
}
BENCHMARK(open_and_paint_file)->Unit(benchmark::kMillisecond);

static void first_full_view(benchmark::State& state, const CombinedSpectrogram& d) {
    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(1000, 600);
    for (auto _ : state) draw(canvas, d.data, d.freqs, d.time);
}
static void day_first_full_view(benchmark::State& state) { first_full_view(state, day()); }
BENCHMARK(day_first_full_view)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The same with 95 gaps of 150 s, every file at its true time.
static void day_with_gaps_first_full_view(benchmark::State& state) { first_full_view(state, day_with_gaps()); }
BENCHMARK(day_with_gaps_first_full_view)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void zoom_pan_redraw(benchmark::State& state, const CombinedSpectrogram& d) {
    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(1000, 600);
    draw(canvas, d.data, d.freqs, d.time);
    std::mt19937 rng(5);
    const double t_last = d.time->back();
    QCPAxis* x = canvas.ax->axis(QCPAxis::atBottom);
    QCPAxis* y = canvas.ax->axis(QCPAxis::atLeft);
    for (auto _ : state) {
        // A zoom or pan anywhere between the whole day and a few minutes.
        const double width = t_last * std::pow(10.0, -3.0 * (rng() % 1000) / 1000.0);
        const double left = (t_last - width) * (rng() % 1000) / 1000.0;
        x->setRange(left, left + width);
        const double fh = 45 + 400 * (rng() % 1000) / 1000.0;
        y->setRange(fh - 40, fh + 400);
        paint(canvas);
    }
}
static void day_zoom_pan_redraw(benchmark::State& state) { zoom_pan_redraw(state, day()); }
BENCHMARK(day_zoom_pan_redraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
static void day_with_gaps_zoom_pan_redraw(benchmark::State& state) { zoom_pan_redraw(state, day_with_gaps()); }
BENCHMARK(day_with_gaps_zoom_pan_redraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void slider_to_picture(benchmark::State& state, const std::vector<std::string>& files) {
    MainWindow w;
    w.resize(1400, 900);
    if (files.size() == 1) {
        w.open_files({QString::fromStdString(files.front())});
    } else {
        const CombinedSpectrogram& d = day();
        w.load_combined_into_main(d);
    }
    settle(w);
    int step = 0;
    for (auto _ : state) {
        w.ui.lower_slider->blockSignals(true);
        w.ui.lower_slider->setValue(-5 - (step++ % 3));
        w.ui.upper_slider->setValue(20);
        w.ui.lower_slider->blockSignals(false);
        w.update_noise_live();  // what the debounce timer starts
        settle(w);              // the step off the GUI thread, then the deferred render
        paint(*w.ui.canvas);
    }
}

static void slider_to_picture_file(benchmark::State& state) {
    slider_to_picture(state, {shared_file("callisto/BIR_20110607_062400_10.fit")});
}
BENCHMARK(slider_to_picture_file)->Unit(benchmark::kMillisecond);

static void slider_to_picture_day(benchmark::State& state) { slider_to_picture(state, {}); }
BENCHMARK(slider_to_picture_day)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The work behind a threshold step on the day, off the GUI thread: the noise reduction
// and the display pyramid of its result.
static void noise_step_work_day(benchmark::State& state) {
    const CombinedSpectrogram& d = day();
    const NoiseBasis basis = noise_basis(d.data);
    int step = 0;
    for (auto _ : state) {
        const NoiseReduction r = compute_noise_reduction(d.data, -5 - (step++ % 3), 20, &basis);
        const DisplayPyramid pyramid(r.data);
        benchmark::DoNotOptimize(pyramid.max());
    }
}
BENCHMARK(noise_step_work_day)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Resident memory with the day displayed, against the 350 MB budget.
static void day_displayed_memory(benchmark::State& state) {
    double mb = 0;
    for (auto _ : state) {
        FigureCanvas canvas(nullptr, 10, 6, 100);
        canvas.resize(1000, 600);
        const CombinedSpectrogram& d = day();
        draw(canvas, d.data, d.freqs, d.time);
        mb = double(resident_bytes()) / 1e6;
    }
    state.counters["resident_MB"] = mb;
}
BENCHMARK(day_displayed_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Thirty undo snapshots of noise-reduced days (thirty slider moves), against the
// process's memory. The first move also brings the display's second noise-reduced
// array and its pyramid into being, once, whatever the history holds; it is reported
// on its own (first_move_MB), and the snapshots are counted from after it.
static void undo_snapshots_memory(benchmark::State& state) {
    double ratio = 0, first_move = 0;
    const auto move_slider = [](MainWindow& w, int value) {
        // A slider move (each noise update pushes a snapshot holding the previous result).
        w.ui.lower_slider->blockSignals(true);
        w.ui.lower_slider->setValue(value);
        w.ui.lower_slider->blockSignals(false);
        w.update_noise_live();
        settle(w);
    };
    for (auto _ : state) {
        MainWindow w;
        w.load_combined_into_main(day());
        settle(w);
        w.update_noise_live();
        settle(w);
        const double start = double(resident_bytes());
        move_slider(w, -1);
        const double before = double(resident_bytes());
        first_move = (before - start) / 1e6;
        for (int i = 0; i < 30; ++i) move_slider(w, -2 - i);
        ratio = (double(resident_bytes()) - before) / before;
    }
    state.counters["added_fraction"] = ratio;
    state.counters["first_move_MB"] = first_move;
}
BENCHMARK(undo_snapshots_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return run_benchmarks<QApplication>(argc, argv);
}
