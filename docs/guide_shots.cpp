// The user guide's screenshots: drives the real windows on real e-CALLISTO files and
// saves what they show as PNG files. Run by screenshots.sh under a virtual display.
//   solvanta-guide-shots DATA_FOLDER OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "analyze_dialog.h"
#include "main_window.h"
#include "max_intensity_dialog.h"

using namespace solvanta;

namespace {

QString out_dir;
int failures = 0;

// Lets the event loop run until `done` holds; false after `ms` milliseconds.
bool wait_until(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

bool rendered_after(MainWindow& w, int count) {
    return wait_until([&] { return w.render_count() > count; });
}

void save(QWidget* widget, const char* name) {
    QCoreApplication::processEvents();
    const QString path = out_dir + QLatin1Char('/') + QLatin1String(name);
    if (widget->grab().save(path)) {
        std::printf("wrote %s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
    }
}

void step(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "screenshot step failed: %s\n", what);
    ++failures;
}

// Calls `on_dialog` with the next modal dialog once it is shown.
void when_modal(const std::function<void(QWidget*)>& on_dialog) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, [poll, on_dialog] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        on_dialog(modal);
    });
    poll->start();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: solvanta-guide-shots DATA_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const QString data = QFile::decodeName(argv[1]) + QStringLiteral("/callisto/");
    out_dir = QFile::decodeName(argv[2]);
    QDir().mkpath(out_dir);

    MainWindow w;
    w.resize(1400, 860);
    w.show();

    // One file, as File > Open or `solvanta FILE` shows it.
    w.open_files({data + QStringLiteral("BIR_20110607_062400_10.fit")});
    step(rendered_after(w, 0), "open one file");
    save(&w, "open-file.png");

    // Noise reduction with the two thresholds.
    int renders = w.render_count();
    w.ui.lower_slider->setValue(-5);
    w.ui.upper_slider->setValue(20);
    step(wait_until([&] { return w.session().current_plot_type == QLatin1String("Noise Reduced") && w.render_count() > renders; }),
         "noise reduction");
    save(&w, "noise-reduction.png");

    // The burst isolated by a lasso (time in seconds, frequency in MHz).
    renders = w.render_count();
    w.activate_lasso();
    w.on_lasso_select({{395, 92}, {445, 92}, {525, 52}, {525, 40}, {490, 40}, {395, 80}, {395, 92}});
    step(rendered_after(w, renders), "isolate the burst");
    save(&w, "isolated-burst.png");

    // Maximum intensities, then the fit in the analyser.
    when_modal([&](QWidget* dialog) {
        auto* points = qobject_cast<MaxIntensityPlotDialog*>(dialog);
        if (!points) {
            step(false, "maximum-intensity dialog");
            dialog->close();
            return;
        }
        // Time columns outside the lasso fall on the top channel: drawn around and removed
        // (time channels of 0.25 s, frequency in MHz).
        points->activate_lasso();
        points->on_lasso_select({{-100, 91.0}, {4000, 91.0}, {4000, 95.0}, {-100, 95.0}, {-100, 91.0}});
        points->remove_selected_outliers();
        QTimer::singleShot(300, dialog, [&, dialog, points] {
            save(dialog, "max-intensities.png");
            when_modal([&](QWidget* analyser) {
                auto* fit = qobject_cast<AnalyzeDialog*>(analyser);
                analyser->resize(1320, 760);
                if (fit) fit->plot_fit();
                QTimer::singleShot(300, analyser, [analyser, fit] {
                    save(analyser, "best-fit.png");
                    if (!fit) {
                        analyser->close();
                        return;
                    }
                    // Another density model, and its shock speeds over their heights.
                    fit->density_model_combo->setCurrentText(QStringLiteral("Saito"));
                    fit->extra_plot_combo->setCurrentText(QStringLiteral("Shock Speed vs Shock Height"));
                    fit->plot_extra();
                    QTimer::singleShot(300, analyser, [analyser] {
                        save(analyser, "density-models.png");
                        analyser->close();
                    });
                });
            });
            points->open_analyze_window(false);
            points->close();
        });
    });
    w.plot_max_intensities();
    // The search runs off the GUI thread; its dialogs open (and are answered) when it ends.
    step(wait_until([&] { return !w.jobs().busy(); }), "maximum intensities");

    // Three consecutive files of one receiver, joined in time.
    renders = w.render_count();
    w.open_files({data + QStringLiteral("GAURI_20151104_033000_59.fit"), data + QStringLiteral("GAURI_20151104_034500_59.fit"),
                  data + QStringLiteral("GAURI_20151104_035959_59.fit")});
    step(rendered_after(w, renders), "time combination");
    save(&w, "time-combination.png");

    // Three receivers of one station at one time, stacked in frequency.
    renders = w.render_count();
    w.open_files({data + QStringLiteral("MRO_20180819_024000_59.fit.gz"), data + QStringLiteral("MRO_20180819_024000_60.fit.gz"),
                  data + QStringLiteral("MRO_20180819_024000_61.fit.gz")});
    step(rendered_after(w, renders), "frequency combination");
    save(&w, "frequency-combination.png");

    return failures == 0 ? 0 : 1;
}
