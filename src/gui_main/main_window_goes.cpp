// MainWindow: the GOES X-ray light curve under the spectrum. The flux of the spectrum's
// time span is fetched through the GOES data layer as a job of its own lane (a newer
// spectrum's fetch supersedes an older one) and drawn as a strip of axes under the
// spectrum that shares its time axis. The strip's data belong to one span: every render
// puts them under the new picture, and a spectrum with another span fetches anew.
#include <QStatusBar>

#include "main_window.h"
#include "spacecraft.h"

namespace solvanta {

namespace {

const QString kGoesStripLane = QStringLiteral("goes-strip");

QString status_of_failure(const Outcome<goes::XrsResult>& outcome) {
    if (outcome.cancelled()) return QStringLiteral("cancelled");
    if (const auto* f = outcome.error_as<goes::RequestFailure>()) return f->last_line();
    return outcome.error_text();
}

// Why the light curve is not shown, under the canvas until it is shown, switched off or
// asked again (empty: nothing to say).
void show_strip_note(QLabel* note, const QString& text) {
    note->setText(text.isEmpty() ? QString() : QStringLiteral("GOES light curve: ") + text);
    note->setVisible(!text.isEmpty());
}

}  // namespace

std::optional<goes::SpectrumSpan> MainWindow::goes_span() const {
    const SpectrumSession& s = session_;
    if (!s.loaded() || !s.observation_day || !s.ut_start_sec || !s.time || s.time->empty()) return std::nullopt;
    const QDate& d = *s.observation_day;
    return goes::SpectrumSpan{{d.year(), d.month(), d.day()}, *s.ut_start_sec, s.time->front(), s.time->back()};
}

void MainWindow::show_goes_strip(bool shown) {
    if (ui.goes_strip_action->isChecked() != shown) {
        // Called directly: the menu item follows (its handler brings us back here).
        ui.goes_strip_action->setChecked(shown);
        return;
    }
    if (!shown) {
        _forget_goes_strip();
        ui.canvas->draw_idle();
        return;
    }
    // Asked again after a failure: try again.
    _forget_goes_strip();
    if (!session_.loaded()) {
        statusBar()->showMessage(QStringLiteral("GOES light curve: shown under the next spectrum opened"), 5000);
        return;
    }
    _attach_goes_strip();
    ui.canvas->draw_idle();
}

void MainWindow::_forget_goes_strip() {
    jobs_->cancel_lane(kGoesStripLane);
    goes_strip_span_.reset();
    goes_strip_data_.reset();
    goes_strip_unplaced_told_ = false;
    show_strip_note(ui.goes_strip_note, QString());
    if (current_plot.strip) remove_xrs_strip(ui.canvas, current_plot);
}

void MainWindow::_attach_goes_strip() {
    if (!ui.goes_strip_action->isChecked()) return;
    const std::optional<goes::SpectrumSpan> span = goes_span();
    if (!span) {
        // A spectrum without a start time or day: nothing to place the flux against.
        jobs_->cancel_lane(kGoesStripLane);
        goes_strip_span_.reset();
        goes_strip_data_.reset();
        if (!goes_strip_unplaced_told_) {
            show_strip_note(ui.goes_strip_note, QStringLiteral("the spectrum's observation day or start time is unknown"));
            goes_strip_unplaced_told_ = true;
        }
        return;
    }
    if (goes_strip_unplaced_told_) show_strip_note(ui.goes_strip_note, QString());
    goes_strip_unplaced_told_ = false;
    if (goes_strip_span_ != span) return _fetch_goes_strip(*span);
    // This span's data (or its fetch still running, or its failure told already).
    if (goes_strip_data_ && current_plot.ax && !current_plot.strip)
        add_xrs_strip(ui.canvas, current_plot, *goes_strip_data_);
}

void MainWindow::_fetch_goes_strip(const goes::SpectrumSpan& span) {
    goes_strip_span_ = span;
    goes_strip_data_.reset();
    show_strip_note(ui.goes_strip_note, QString());
    if (current_plot.strip) remove_xrs_strip(ui.canvas, current_plot);
    // The spacecraft that observed the day, the next one when the archive lacks its file.
    const std::vector<int> spacecraft = goes::spacecraft_for_day(span.day);
    if (spacecraft.empty()) {
        show_strip_note(ui.goes_strip_note, QStringLiteral("no GOES spacecraft observed X-rays on %1-%2-%3")
                                                .arg(span.day.year, 4, 10, QLatin1Char('0'))
                                                .arg(span.day.month, 2, 10, QLatin1Char('0'))
                                                .arg(span.day.day, 2, 10, QLatin1Char('0')));
        return;
    }
    const goes::XrsRequest request = goes::span_request(spacecraft.front(), span);
    jobs_->start(
        {QStringLiteral("GOES light curve …"), kGoesStripLane},
        [spacecraft, request, settings = goes_settings](const ProgressFn& progress, const CancelToken& cancel) {
            return goes::run_xrs_request_any(spacecraft, request, settings, progress, &cancel);
        },
        [this, span](Outcome<goes::XrsResult> outcome) { _take_goes_strip(span, std::move(outcome)); });
}

void MainWindow::_take_goes_strip(const goes::SpectrumSpan& span, Outcome<goes::XrsResult> outcome) {
    // Meant for a spectrum no longer shown, or a strip no longer wanted.
    if (goes_strip_span_ != span || !ui.goes_strip_action->isChecked()) return;
    if (!outcome.ok()) {
        // The span keeps its failure until the item is chosen again; the note says it
        // whole meanwhile.
        show_strip_note(ui.goes_strip_note, status_of_failure(outcome));
        return;
    }
    goes::XrsResult result = outcome.take();
    const goes::XrsSeries& series = result.series;
    if (series.times.empty()) {
        const goes::XrsRequest request = goes::span_request(result.goes_num, span);
        show_strip_note(ui.goes_strip_note, QStringLiteral("GOES-%1 has no samples from %2 to %3")
                                                .arg(result.goes_num)
                                                .arg(QString::fromStdString(goes::format_time(request.start_dt)),
                                                     QString::fromStdString(goes::format_time(request.end_dt))));
        return;
    }
    auto data = std::make_shared<XrsStripData>();
    data->goes_num = result.goes_num;
    data->origin_s = goes::span_origin(span).to_seconds();
    // Flagged samples are gaps, as in the GOES window.
    data->series = {series.seconds(), series.xrsa, series.xrsb, series.xrsa_flagged_mask(), series.xrsb_flagged_mask()};
    goes_strip_data_ = std::move(data);
    if (current_plot.ax && !current_plot.strip) {
        add_xrs_strip(ui.canvas, current_plot, *goes_strip_data_);
        ui.canvas->draw_idle();
    }
    statusBar()->showMessage(
        QStringLiteral("GOES light curve: GOES-%1, %2 samples").arg(result.goes_num).arg(series.times.size()), 5000);
}

}  // namespace solvanta
