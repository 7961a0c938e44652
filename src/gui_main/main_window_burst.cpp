// MainWindow: burst isolation with a lasso, Reset Selection, the drift-rate tool and the
// maximum-intensity road.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>

#include <cmath>
#include <iostream>

#include "analysis/lasso_mask.h"
#include "analysis/max_intensity.h"
#include "main_window.h"
#include "max_intensity_dialog.h"
#include "util/text.h"

namespace solvanta {

// Removing the selector always happens; the pan handlers and the title come back only while a
// lasso is active. The title is put back only if it still reads the lasso prompt, so a title set
// since then is kept. After on_lasso_select has run, lasso_active is already false and this only
// clears the pointer.
void MainWindow::_end_lasso() {
    if (lasso) delete lasso.data();
    if (lasso_active) {
        connect_pan_handlers();
        lasso_active = false;
        if (current_plot.title && current_plot.title->text() == QLatin1String("Draw around the burst")) {
            current_plot.title->setText(_title_before_lasso);
            ui.canvas->draw();
        }
    }
}

// Escape first ends a lasso in progress, then tries to cancel running work; other keys, and an
// Escape with neither to do, go on to QMainWindow's handler.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (lasso_active) {
            _end_lasso();
            event->accept();
            return;
        }
        if (cancel_running_work()) {
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// A burst can only be cut from the noise-reduced array, so without it the user is warned and
// nothing changes.
void MainWindow::activate_lasso() {
    if (!session_.noise_reduced_data) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Error"),
                     QStringLiteral("Please apply noise reduction before isolating a burst."));
        return;
    }
    // The title is saved only on the first activation; calling this again while a lasso is active
    // would otherwise save the prompt itself as the title to restore.
    if (!lasso_active) {
        disconnect_pan_handlers();
        _title_before_lasso = current_plot.title ? current_plot.title->text() : QString();
    }
    lasso_active = true;
    // A selector already on the canvas is replaced, not stacked.
    if (lasso) delete lasso.data();
    if (current_plot.title) current_plot.title->setText(QStringLiteral("Draw around the burst"));
    ui.canvas->draw();
    lasso = new LassoSelector(ui.canvas, ui.canvas->ax, [this](const LassoSelector::Vertices& v) { on_lasso_select(v); });
}

// Called by the selector once its outline is closed, with the vertices in data coordinates (time,
// frequency).
void MainWindow::on_lasso_select(const std::vector<std::pair<double, double>>& vertices) {
    if (!session_.noise_reduced_data) {
        print_diagnostic(QStringLiteral("Lasso used before data was prepared. Ignoring."));
        return;
    }
    // Every sample is tested where it is drawn: at its own frequency and time.
    const std::shared_ptr<const AxisBands> rows = bands_of(session_.freqs), cols = bands_of(session_.time);
    const Polygon polygon(vertices.begin(), vertices.end());
    const Matrix mask = solvanta::lasso_mask(*rows, *cols, polygon);
    // The recipe keeps its own references to the bands and the polygon, so the same mask can be
    // rebuilt later without this session.
    const DerivedArray::Recipe recipe = [rows, cols, polygon] { return solvanta::lasso_mask(*rows, *cols, polygon); };
    // The selector is inside its own release handler: let it return before it goes.
    if (lasso) lasso->deleteLater();
    lasso = nullptr;
    connect_pan_handlers();
    lasso_active = false;
    // The isolation and its redraw run from the event loop, after the selector's release handler
    // has returned.
    QTimer::singleShot(0, this, [this, mask, recipe] { _plot_isolated_burst(mask, recipe); });
}

// If with_isolation throws, nothing changes: no undo step is pushed and the session and canvas
// stay as they were.
void MainWindow::_plot_isolated_burst(const Matrix& mask, const DerivedArray::Recipe& mask_recipe) {
    SpectrumSession next;
    try {
        next = with_isolation(session_, mask, mask_recipe);
    } catch (const std::exception& e) {
        print_error(QStringLiteral("Isolation skipped: ") + error_text(e));
        return;
    }
    // The snapshot is taken before set_session, so Undo returns to the view before isolation.
    _push_undo_state();
    set_session(std::move(next));
    const SpectrumSession& s = session_;
    SpectrumSettings settings = spectrum_settings();
    settings.stored_in_db = true;  // cut from the noise-reduced array
    // When both noise thresholds are set, the colour scale is fixed to them; otherwise the session
    // settings' own limits stand.
    if (s.noise_vmin && s.noise_vmax) settings.color_limits = std::make_pair(*s.noise_vmin, *s.noise_vmax);
    _colorbar_label_text = colorbar_label(s.use_db);
    current_plot = draw_spectrum(ui.canvas, s.noise_reduced_data, s.freqs, s.time, settings,
                                 QStringLiteral("Isolated Burst"), _colorbar_label_text,
                                 points_to_pixels(12, ui.canvas->dpi()));
    _attach_goes_strip();
    // Readouts now read the noise-reduced samples, stored in dB and shown in the session's unit.
    current_display_data = DisplayArray{s.noise_reduced_data, true, s.use_db};
    isolated_view_ = true;
    format_axes();
    // The side panel's font boxes and styles, as for every other picture.
    apply_graph_properties_live();
    ui.canvas->draw();
    ui.cursor_label->clear();
    statusBar()->showMessage(QStringLiteral("Burst isolated using lasso"), 4000);
    ++render_count_;
    emit rendered();
}

// Brings back the noise-reduced array as it was before any isolation and redraws it.
void MainWindow::reset_selection() {
    _push_undo_state();
    if (!session_.noise_reduced_original) {
        print_diagnostic(QStringLiteral("No noise-reduced backup found. Reset skipped."));
        return;
    }
    set_session(with_selection_reset(session_));
    // Redrawing needs both axes; without them only the session changes.
    if (session_.time && session_.freqs) plot_data(session_.noise_reduced_data, QStringLiteral("Noise Reduced"));
    _end_lasso();
    statusBar()->showMessage(QStringLiteral("Selection Reset"), 4000);
    print_diagnostic(QStringLiteral("Lasso selection reset. Original noise-reduced data restored."));
}

// Earlier drift connections are dropped before reconnecting, so a repeated activation never
// delivers one click twice.
void MainWindow::activate_drift_tool() {
    statusBar()->showMessage(
        QStringLiteral("Click multiple points along the burst. Right-click or double-click to finish."), 8000);
    drift_points.clear();
    disconnect(drift_click_cid);
    disconnect(drift_double_click_cid);
    drift_click_cid = connect(ui.canvas, &QCustomPlot::mousePress, this, &MainWindow::on_drift_point_click);
    // The second press of a double-click arrives as a double-click event.
    drift_double_click_cid = connect(ui.canvas, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* e) {
        if (inside_spectrum_axes(e->position())) finish_drift_estimation();
    });
}

// A right-click inside the axes ends the tool; clicks outside the spectrum axes are ignored.
void MainWindow::on_drift_point_click(QMouseEvent* event) {
    if (!inside_spectrum_axes(event->position())) return;
    if (event->button() == Qt::RightButton) {
        finish_drift_estimation();
        return;
    }
    // A point is the sample under the pointer, at its channel's frequency and its
    // column's time, as the readout shows it.
    const auto sample = sample_at(data_position(event->position()));
    if (!sample) {
        statusBar()->showMessage(QStringLiteral("No sample here: click on the spectrum, not on an empty band."), 4000);
        return;
    }
    // sample_at gives (row, column); the point takes time from the column and frequency from the
    // row. Two clicks on the same sample therefore give identical points.
    const QPointF p((*session_.time)[sample->second], (*session_.freqs)[sample->first]);
    drift_points.emplace_back(p.x(), p.y());
    // Each point gets its own white star graph, kept out of the legend.
    auto* marker = new QCPGraph(ui.canvas->ax->axis(QCPAxis::atBottom), ui.canvas->ax->axis(QCPAxis::atLeft));
    marker->setLineStyle(QCPGraph::lsNone);
    marker->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssStar, QColor(Qt::white), 8));
    marker->setData({p.x()}, {p.y()});
    marker->removeFromLegend();
    ui.canvas->draw();
}

// Both connections are dropped first, so the tool ends even when there are too few points to give
// a rate.
void MainWindow::finish_drift_estimation() {
    disconnect(drift_click_cid);
    disconnect(drift_double_click_cid);
    if (drift_points.size() < 2) {
        statusBar()->showMessage(QStringLiteral("Need at least two points to estimate drift."), 4000);
        return;
    }
    double sum = 0;
    int counted = 0, dropped = 0;
    QCPGraph* first_segment = nullptr;
    // The result is the mean of the segment slopes, not the slope from first to last point. For
    // example, points (0 s, 100), (2 s, 90), (2 s, 80), (6 s, 60) give slopes -5 and -5 with one
    // segment dropped, so the mean is -5.
    for (std::size_t i = 0; i + 1 < drift_points.size(); ++i) {
        const auto [t1, f1] = drift_points[i];
        const auto [t2, f2] = drift_points[i + 1];
        auto* seg = new QCPGraph(ui.canvas->ax->axis(QCPAxis::atBottom), ui.canvas->ax->axis(QCPAxis::atLeft));
        QPen pen(QColor(0, 255, 0), 1.5, Qt::DashLine);
        seg->setPen(pen);
        seg->setData({t1, t2}, {f1, f2}, true);
        seg->removeFromLegend();
        if (!first_segment) first_segment = seg;
        // Equal times would divide by zero. The segment is still drawn but left out of the mean.
        if (t2 == t1) {
            ++dropped;  // no finite rate: a segment without duration says nothing about drift
            continue;
        }
        sum += (f2 - f1) / (t2 - t1);
        ++counted;
    }
    FigureCanvas* canvas = ui.canvas;
    // The legend is created once, in the axes' top-right corner, and reused by later estimations.
    if (!canvas->legend) {
        canvas->legend = new QCPLegend;
        canvas->ax->insetLayout()->addElement(canvas->legend, Qt::AlignRight | Qt::AlignTop);
        canvas->legend->setLayer(QStringLiteral("legend"));
    }
    canvas->legend->setVisible(true);
    // Only the first segment is named, so the legend shows one "Drift Segments" entry however many
    // segments there are.
    if (first_segment) {
        first_segment->setName(QStringLiteral("Drift Segments"));
        first_segment->addToLegend(canvas->legend);
    }
    canvas->draw();
    // The message has no timeout and stays until replaced, like the result below.
    if (counted == 0) {
        statusBar()->showMessage(QStringLiteral("No drift rate: every segment has zero duration."));
        return;
    }
    const double avg = sum / counted;
    const auto [t_start, f_start] = drift_points.front();
    const auto [t_end, f_end] = drift_points.back();
    // Non-negative values get a leading space so they line up with negative ones; signbit treats
    // -0.0 as negative.
    auto signed3 = [](double v) { return (v < 0 || std::signbit(v) ? QString() : QStringLiteral(" ")) + QString::fromStdString(format_fixed(v, 3)); };
    QString text = QStringLiteral("Average Drift Rate: %1 MHz/s, Start Frequency: %2, End Frequency: %3, Duration: %4 s")
                       .arg(QString::fromStdString(format_fixed(avg, 4)), signed3(f_start), signed3(f_end),
                            signed3(t_end - t_start));
    if (dropped > 0) {
        text += QStringLiteral(" (%1 segment%2 of zero duration left out)").arg(dropped).arg(dropped == 1 ? "" : "s");
    }
    statusBar()->showMessage(text);
}

// Works on the array shown, isolated or not; a lasso in progress is dropped first.
void MainWindow::plot_max_intensities() {
    _end_lasso();
    if (!session_.noise_reduced_data) {
        print_diagnostic(QStringLiteral("No burst-isolated data available."));
        return;
    }
    // The data, axes and name are captured at start, so the worker never reads the session and
    // later changes do not reach it.
    const Matrix data = session_.noise_reduced_data;
    const Axis freqs = session_.freqs, time = session_.time;
    const QString name = session_.filename;
    jobs_->start(
        {QStringLiteral("Finding the maximum intensities …"), QStringLiteral("max")},
        [data, freqs, time](const ProgressFn&, const CancelToken&) {
            return extract_max_intensities(data, *freqs, *time);
        },
        [this, name](Outcome<MaxIntensityPoints> outcome) {
            // Both a cancel and a failure end in _abandoned, which emits work_abandoned with no
            // session change.
            if (outcome.cancelled()) return _abandoned(QStringLiteral("Cancelled"));
            if (!outcome.ok()) {
                print_diagnostic(QStringLiteral("❌ Error showing MaxIntensityPlotDialog: ") + outcome.error_text());
                return _abandoned(QString());
            }
            QStringList screens;
            for (QScreen* s : QGuiApplication::screens()) screens << s->name();
            print_diagnostic(QStringLiteral("🖥️ Screens: [") + screens.join(QStringLiteral(", ")) + QStringLiteral("]"));
            print_diagnostic(QStringLiteral("🎯 Creating MaxIntensityPlotDialog..."));
            // The dialog is a child of this window, deleted when closed, and shown modally.
            auto* dialog = new MaxIntensityPlotDialog(outcome.take(), name, this);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->exec();
        });
}

}  // namespace solvanta
