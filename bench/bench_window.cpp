// What the user waits for, in a shown main window of 1920 x 1080 (under Xvfb in
// `make bench`): a threshold step on the generated day from the slider's change to the
// finished paint, zoom and pan steps from the change of the view to the finished paint
// (each with the mean and the peak overview), and the memory the process holds with the
// noise-reduced day shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <random>

#include "bench_support.h"
#include "main_window.h"
#include "bench_main.h"

using namespace solvanta;
using namespace solvanta::bench;

namespace {

// Counts the paint events the canvas receives; a paint counted here is finished once
// the event loop has returned from delivering it.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A shown window holding the day, its first picture painted.
struct ShownDay {
    MainWindow w;
    PaintCounter counter;
    explicit ShownDay(Overview overview = Overview::Mean) {
        w.resize(1920, 1080);
        w.show();
        w.ui.canvas->installEventFilter(&counter);
        if (overview == Overview::Peak) w.ui.overview_peak_action->trigger();
        const int renders = w.render_count();
        w.load_combined_into_main(day());
        wait([&] { return w.render_count() > renders; });
        wait_for_paint();
    }
    template <class Cond>
    void wait(Cond done) {
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    // Until the canvas has been painted after this call.
    void wait_for_paint() {
        const int mark = counter.paints;
        w.ui.canvas->update();
        wait([&] { return counter.paints > mark; });
    }
    // A threshold step as the slider makes it: the change, the 40 ms debounce, the noise
    // update, the render and the paint.
    void threshold_step(int lower) {
        const int renders = w.render_count();
        w.ui.lower_slider->setValue(lower);
        wait([&] { return w.render_count() > renders; });
        const int mark = counter.paints;
        wait([&] { return counter.paints > mark; });
    }
};

}  // namespace

// Resident memory with the noise-reduced day shown, against the 350 MB budget.
static void window_day_noise_reduced_memory(benchmark::State& state) {
    double mb = 0;
    for (auto _ : state) {
        ShownDay s;
        s.threshold_step(-5);
        mb = double(resident_bytes()) / 1e6;
    }
    state.counters["resident_MB"] = mb;
}
BENCHMARK(window_day_noise_reduced_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One threshold step on the day: slider change to finished paint (0 mean, 1 peak).
static void window_threshold_step_day(benchmark::State& state) {
    ShownDay s(state.range(0) ? Overview::Peak : Overview::Mean);
    s.threshold_step(-5);
    int step = 0;
    for (auto _ : state) s.threshold_step(-6 - (step++ % 5));
}
BENCHMARK(window_threshold_step_day)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One zoom or pan step on the noise-reduced day anywhere between the whole day and a
// few minutes: change of the view to finished paint (0 mean, 1 peak).
static void window_zoom_pan_day(benchmark::State& state) {
    ShownDay s(state.range(0) ? Overview::Peak : Overview::Mean);
    s.threshold_step(-5);
    std::mt19937 rng(5);
    const double t_last = day().time->back();
    QCPAxis* x = s.w.ui.canvas->ax->axis(QCPAxis::atBottom);
    QCPAxis* y = s.w.ui.canvas->ax->axis(QCPAxis::atLeft);
    for (auto _ : state) {
        const double width = t_last * std::pow(10.0, -3.0 * double(rng() % 1000) / 1000.0);
        const double left = (t_last - width) * double(rng() % 1000) / 1000.0;
        const double fh = 45 + 400 * double(rng() % 1000) / 1000.0;
        const int mark = s.counter.paints;
        x->setRange(left, left + width);
        y->setRange(fh - 40, fh + 400);
        s.w.ui.canvas->draw_idle();  // what the wheel and the drag ask for
        s.wait([&] { return s.counter.paints > mark; });
    }
}
BENCHMARK(window_zoom_pan_day)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) {
    // A real window: on the display given (Xvfb under `make bench`), else offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    return run_benchmarks<QApplication>(argc, argv);
}
