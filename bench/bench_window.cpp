// What the user waits for, in a shown main window of 1920 x 1080 (under Xvfb in
// `make bench`): a threshold step on the generated day from the slider's change to the
// finished paint, zoom and pan steps from the change of the view to the finished paint
// (each with the mean and the peak overview), opening a station's day of 96 .fit.gz
// files, and the memory the process holds with the noise-reduced day shown.
//
// How long the window stops answering is reported as the counter gui_busy_max_ms: the
// longest time the GUI thread spent delivering one event (a timer, a queued result, a
// paint, input) before it could take the next one, during a 20-step threshold drag,
// the 96-file open and an import from a stalled server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <random>

#include "bench_support.h"
#if SOLVANTA_BENCH_HTTP
#include "local_http_server.h"
#endif
#include "main_window.h"
#include "bench_main.h"

using namespace solvanta;
using namespace solvanta::bench;

namespace {

// The application, timing every event it delivers on the GUI thread (outermost
// deliveries only: an event handled inside another's handling counts with it).
class MeteredApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread() || depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        if (clock.nsecsElapsed() > 15000000 && qEnvironmentVariableIsSet("SOLVANTA_BENCH_BUSY_TRACE")) {
            std::fprintf(stderr, "busy %.1f ms: %s event %d\n", clock.nsecsElapsed() / 1e6,
                         receiver->metaObject()->className(), int(event->type()));
        }
        longest_ns_ = std::max(longest_ns_, clock.nsecsElapsed());
        --depth_;
        return handled;
    }
    // The longest delivery since the last reset, in milliseconds.
    static double longest_ms() { return double(longest_ns_) / 1e6; }
    static void reset() {
        longest_ns_ = 0;
        if (qEnvironmentVariableIsSet("SOLVANTA_BENCH_BUSY_TRACE")) std::fprintf(stderr, "-- reset\n");
    }

private:
    static inline qint64 longest_ns_ = 0;
    static inline int depth_ = 0;
};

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
    // The paints counted when the last render finished: a paint after it shows it.
    int paints_at_render = 0;
    explicit ShownDay(Overview overview = Overview::Mean) {
        w.resize(1920, 1080);
        w.show();
        w.ui.canvas->installEventFilter(&counter);
        QObject::connect(&w, &MainWindow::rendered, [this] { paints_at_render = counter.paints; });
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
        wait([&] { return counter.paints > paints_at_render; });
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

// A drag of the lower threshold over 20 steps, one every 15 ms as a hand moves it: from
// the first step to the settled picture of the last (the steps in between supersede
// each other), and the longest the GUI thread was busy meanwhile.
static void window_threshold_drag_day(benchmark::State& state) {
    ShownDay s;
    s.threshold_step(-5);
    double busy = 0;
    int round = 0;
    for (auto _ : state) {
        MeteredApplication::reset();
        // Down from -6 to -25, then back up, and so on.
        const bool down = round++ % 2 == 0;
        const int renders = s.w.render_count();
        for (int k = 0; k < 20; ++k) {
            s.w.ui.lower_slider->setValue(down ? -6 - k : -25 + k);
            QElapsedTimer pause;
            pause.start();
            s.wait([&] { return pause.elapsed() >= 15; });
        }
        const int last = s.w.ui.lower_slider->value();
        s.wait([&] { return s.w.render_count() > renders && s.w.session().lower_threshold == last && !s.w.jobs().busy(); });
        s.wait([&] { return s.counter.paints > s.paints_at_render; });
        busy = std::max(busy, MeteredApplication::longest_ms());
    }
    state.counters["gui_busy_max_ms"] = busy;
}
BENCHMARK(window_threshold_drag_day)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// Opening a station's day of 96 .fit.gz files (File > Open's road, after the dialog) in
// a shown window: to the finished paint of the day, and the GUI thread's longest busy
// stretch meanwhile.
static void window_open_day_gz_96(benchmark::State& state) {
    const std::vector<std::string>& files = day_gz_files();
    QStringList paths;
    for (const std::string& f : files) paths << QString::fromStdString(f);
    double busy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<MainWindow>();
        PaintCounter counter;
        int paints_at_render = 0;
        w->resize(1920, 1080);
        w->show();
        w->ui.canvas->installEventFilter(&counter);
        QObject::connect(w.get(), &MainWindow::rendered, [&] { paints_at_render = counter.paints; });
        auto spin = [](auto done) {
            while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        };
        spin([&] { return counter.paints > 0; });
        MeteredApplication::reset();
        state.ResumeTiming();
        w->open_files(paths);
        spin([&] { return w->render_count() > 0; });
        spin([&] { return counter.paints > paints_at_render; });
        state.PauseTiming();
        busy = std::max(busy, MeteredApplication::longest_ms());
        w.reset();
        state.ResumeTiming();
    }
    state.counters["gui_busy_max_ms"] = busy;
}
BENCHMARK(window_open_day_gz_96)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

#if SOLVANTA_BENCH_HTTP
// An import from an archive server that never answers: two seconds of waiting with the
// window shown, then Esc; the GUI thread's longest busy stretch over all of it.
static void window_import_stalled_server(benchmark::State& state) {
    solvanta::test::LocalHttpServer server;
    server.stall("/day/BENCH_20240101_000000_01.fit");
    ShownDay s;
    double busy = 0;
    for (auto _ : state) {
        MeteredApplication::reset();
        s.w.process_imported_files({server.url("/day/BENCH_20240101_000000_01.fit")});
        QElapsedTimer waited;
        waited.start();
        s.wait([&] { return waited.elapsed() >= 2000; });
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&s.w, &esc);
        s.wait([&] { return !s.w.jobs().busy(); });
        busy = std::max(busy, MeteredApplication::longest_ms());
    }
    state.counters["gui_busy_max_ms"] = busy;
}
BENCHMARK(window_import_stalled_server)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

int main(int argc, char** argv) {
    // A real window: on the display given (Xvfb under `make bench`), else offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    return run_benchmarks<MeteredApplication>(argc, argv);
}
