#pragma once
// GoesXrsWindow: the GOES X-ray flux plotter. The user picks a UTC range inside one day
// and a spacecraft; a DataWorker, run as a job of the window's Jobs, fetches and slices
// the day's XRS file off the GUI thread, the canvas plots both channels, and a rectangle
// across a flare fills the flare information box. The plot can be saved as an image and
// the data as CSV.
//
// Top-level window without parent, GUI thread only. Its Jobs cancels and waits for a
// running request when the window is destroyed, so no worker thread outlives it.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

#include "flare.h"
#include "plot_canvas.h"
#include "util/job.h"
#include "xrs_request.h"

namespace solvanta::goes {

// Hour ("00"…"23") and minute ("00"…"59" in steps of minute_step) combo boxes, each item
// carrying its number as data, both at their first item. Owned by the caller.
std::pair<QComboBox*, QComboBox*> _build_time_combo(int minute_step = 1);
// The date edit's date with the two combos' hour and minute, 0 seconds, read as UTC.
UtcTime _get_dt(const QDateEdit* date_edit, const QComboBox* hour_cb, const QComboBox* minute_cb);

class GoesXrsWindow : public QMainWindow {
    Q_OBJECT
public:
    GoesXrsWindow();
    ~GoesXrsWindow() override;

    // The range and spacecraft of the latest request that passed validation.
    std::optional<UtcTime> current_start_dt, current_end_dt;
    int current_goes_num = 16;

    // Where requests go and how patiently they wait (archive host, time-out per wait,
    // cache folder); the default reads the host setting once, when the window is made.
    Settings settings;

    QDateEdit* start_date;
    QDateEdit* end_date;
    QComboBox* start_hour;
    QComboBox* start_min;
    QComboBox* end_hour;
    QComboBox* end_min;
    QComboBox* spacecraft_cb;
    QComboBox* preset_cb;
    QPushButton* apply_btn;
    QPushButton* plot_btn;
    QPushButton* save_plot_btn;
    QPushButton* save_data_btn;
    QPushButton* reset_btn;
    // Shown while a request runs: ends it at once, keeping nothing of it.
    QPushButton* cancel_btn;
    // Draws the samples the instrument flags as bad, dimmed (off: gaps). The measurement
    // and the flare list leave them out either way.
    QCheckBox* show_flagged_cb;
    QLabel* info_selection;
    QLabel* info_peak_flux;
    QLabel* info_peak_time;
    QLabel* info_rise_time;
    QLabel* info_decay_time;
    QLabel* info_flare_time;
    QLabel* info_class;
    // The plotted range's flares (start, peak, end, class, peak flux); choosing one marks
    // and measures it.
    QTableWidget* flare_table;
    std::vector<solvanta::goes::FlareEvent> flares;
    PlotCanvas* canvas;
    QStatusBar* sb;
    QProgressBar* progress;

    // The series shown by the current plot; absent before the first plot and after a
    // request that found no samples.
    const std::optional<XrsSeries>& plotted_series() const { return _series; }
    // Whether a request is running (until its outcome has been handled).
    bool busy() const { return jobs_.busy(); }
    // Whether the spacecraft is the window's choice for the start day: the first of
    // spacecraft_for_day, with the others asked in turn when the archive lacks the day.
    // Set by preset_range; a spacecraft chosen in the box stays as chosen.
    bool spacecraft_follows_day() const { return _follow_day; }

public slots:
    void start_progress(const QString& text = QString(), bool indeterminate = true);
    void progress_report(const QVariant& value, const QString& text);
    void finish_progress(const QString& text = QStringLiteral("Done."));
    void apply_preset();
    // Sets the date edits to `day` and the times to start_minute and end_minute (minutes
    // after 00:00, 0…1439, start before end) without starting a request. From then on the
    // spacecraft follows the day (spacecraft_for_day) until the user chooses one.
    void preset_range(const QDate& day, int start_minute, int end_minute);
    void on_plot_clicked();
    void on_save_plot();
    void on_save_data();
    void on_reset();
    void _re_enable_buttons();
    void update_flare_info(const solvanta::goes::FlareInfo& info);

public:
    // A request's result and failure (the failure's kind chooses the message box).
    void _on_worker_finished(const XrsResult& result);
    // Lists the series's flares in the table (none without a series).
    void _fill_flare_table(const solvanta::goes::XrsSeries* series);
    void _on_worker_failed(FailureKind kind, const QString& report);

private:
    void _on_request_done(Outcome<XrsResult> outcome);
    void _set_buttons_enabled(bool enabled);
    // The preset that the time fields show, or "Custom".
    void _sync_preset();
    // The box at the first spacecraft for the start day, when it follows the day.
    void _follow_start_day();
    QString _default_name(const QString& extension) const;
    bool _check_something_to_save();

    // The start date moves the end date with it (the range keeps its days).
    void _start_date_changed(const QDate& start);

    std::optional<XrsSeries> _series;
    bool _follow_day = false;
    QDate _start_date_shown;
    QTimer _hide_progress_timer;
    Jobs jobs_;  // last member: destroyed first, before any widget
};

}  // namespace solvanta::goes
