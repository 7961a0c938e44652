/*
 * Builds the GOES XRS plotting window and drives one request at a time through it. on_plot_clicked
 * checks the chosen range, builds a DataWorker and starts it on jobs_. The job's outcome returns
 * to _on_request_done, which hands it to _on_worker_finished or _on_worker_failed. The plotted
 * series is kept in _series, which the save actions, the flare table and the default file names
 * read. current_goes_num, current_start_dt and current_end_dt record the last request. Signals
 * from the date, hour and minute fields keep the preset box, the end date and the suggested
 * spacecraft in step, and _follow_day decides whether the spacecraft follows the start day.
 */
#include "goes_xrs_window.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "export_picker.h"
#include "figure_export.h"
#include "messages.h"
#include "spacecraft.h"
#include "util/csv.h"
#include "xrs_file.h"

namespace solvanta::goes {

namespace {

// Shown in every flare information field that has no measured value.
const QString kDash = QStringLiteral("—");

// Zero-padded to two digits: 7 gives "07".
QString two_digits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString text_of(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Each item carries its number as item data, which _get_dt and the preset code read instead of the
// text. A step below 1 counts as 1, and a step of 15 gives 00, 15, 30, 45. With step 1 an item's
// index equals its value, which the index-based presets rely on.
std::pair<QComboBox*, QComboBox*> _build_time_combo(int minute_step) {
    auto* hours = new QComboBox;
    for (int h = 0; h < 24; ++h) hours->addItem(two_digits(h), h);
    auto* minutes = new QComboBox;
    for (int m = 0; m < 60; m += std::max(1, minute_step)) minutes->addItem(two_digits(m), m);
    hours->setCurrentIndex(0);
    minutes->setCurrentIndex(0);
    return {hours, minutes};
}

// Seconds are always 0, so a minute is the finest time the fields can express.
UtcTime _get_dt(const QDateEdit* date_edit, const QComboBox* hour_cb, const QComboBox* minute_cb) {
    const QDate d = date_edit->date();
    return UtcTime::from_civil(d.year(), d.month(), d.day(), hour_cb->currentData().toInt(),
                               minute_cb->currentData().toInt(), 0);
}

GoesXrsWindow::GoesXrsWindow() {
    setWindowTitle(QStringLiteral("GOES XRS Plotter"));
    resize(1250, 760);
    // The selector matches top_panel's object name, set below, so only that panel gets the grey
    // background.
    setStyleSheet(QStringLiteral("#top_panel { background: #f7f7f7; }"));

    auto* central = new QWidget;
    auto* root = new QVBoxLayout(central);
    root->setSpacing(0);

    // Top panel: the controls and the flare information box.
    auto* top_panel = new QWidget;
    top_panel->setObjectName(QStringLiteral("top_panel"));
    auto* top = new QHBoxLayout(top_panel);
    top->setContentsMargins(12, 12, 12, 12);
    top->setSpacing(16);

    auto* controls = new QVBoxLayout;
    controls->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Select the time range to plot"));
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    controls->addWidget(heading);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // An empty cell keeps the header row aligned with the Start and End labels in column 0.
    grid->addWidget(new QLabel(QString()), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Date")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hour")), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Minute")), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Spacecraft")), 0, 4);

    auto make_date = [] {
        auto* edit = new QDateEdit;
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDate(QDate::currentDate());
        return edit;
    };
    auto* start_label = new QLabel(QStringLiteral("Start:"));
    start_label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    auto* end_label = new QLabel(QStringLiteral("End:"));
    end_label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    start_date = make_date();
    end_date = make_date();
    std::tie(start_hour, start_min) = _build_time_combo(1);
    std::tie(end_hour, end_min) = _build_time_combo(1);
    // Indices 23 and 59 mean 23:59 because the combos step by one, so the fields start as today's
    // whole day.
    end_hour->setCurrentIndex(23);
    end_min->setCurrentIndex(59);
    auto* use_label = new QLabel(QStringLiteral("Use:"));
    use_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spacecraft_cb = new QComboBox;
    for (int n = kFirstSpacecraft; n <= kLastSpacecraft; ++n) spacecraft_cb->addItem(QStringLiteral("GOES-%1").arg(n), n);
    // findData gives -1 when 16 is not among the items, which leaves the box with no selection.
    spacecraft_cb->setCurrentIndex(spacecraft_cb->findData(16));
    spacecraft_cb->setToolTip(QStringLiteral("GOES-8 to GOES-15: NOAA's reprocessed science files (to 2020-03-04); "
                                             "GOES-16 on: the GOES-R series"));

    grid->addWidget(start_label, 1, 0);
    grid->addWidget(start_date, 1, 1);
    grid->addWidget(start_hour, 1, 2);
    grid->addWidget(start_min, 1, 3);
    grid->addWidget(use_label, 1, 4);
    grid->addWidget(spacecraft_cb, 1, 5);
    grid->addWidget(end_label, 2, 0);
    grid->addWidget(end_date, 2, 1);
    grid->addWidget(end_hour, 2, 2);
    grid->addWidget(end_min, 2, 3);
    controls->addLayout(grid);

    auto* preset_row = new QHBoxLayout;
    preset_row->addWidget(new QLabel(QStringLiteral("Preset:")));
    preset_cb = new QComboBox;
    preset_cb->addItem(QStringLiteral("Whole day (00:00–23:59)"));
    // Shown when the fields hold no preset; not a choice of its own.
    preset_cb->addItem(QStringLiteral("Custom"));
    // Disabled so the user cannot pick Custom; _sync_preset still selects it in code.
    if (auto* model = qobject_cast<QStandardItemModel*>(preset_cb->model())) model->item(1)->setEnabled(false);
    preset_row->addWidget(preset_cb, 1);
    apply_btn = new QPushButton(QStringLiteral("Apply"));
    preset_row->addWidget(apply_btn);
    controls->addLayout(preset_row);

    auto* button_row = new QHBoxLayout;
    plot_btn = new QPushButton(QStringLiteral("Plot XRS Data"));
    save_plot_btn = new QPushButton(QStringLiteral("Save Plot"));
    save_data_btn = new QPushButton(QStringLiteral("Save Data"));
    reset_btn = new QPushButton(QStringLiteral("Reset"));
    cancel_btn = new QPushButton(QStringLiteral("Cancel"));
    cancel_btn->setToolTip(QStringLiteral("Stop the request; nothing of it is kept"));
    cancel_btn->hide();
    for (QPushButton* b : {plot_btn, cancel_btn, save_plot_btn, save_data_btn, reset_btn}) b->setFixedHeight(32);
    button_row->addWidget(plot_btn);
    button_row->addWidget(cancel_btn);
    button_row->addSpacing(8);
    button_row->addWidget(save_plot_btn);
    button_row->addWidget(save_data_btn);
    button_row->addWidget(reset_btn);
    button_row->addSpacing(8);
    show_flagged_cb = new QCheckBox(QStringLiteral("Show flagged samples"));
    show_flagged_cb->setToolTip(
        QStringLiteral("Draw the samples the instrument flags as bad, dimmed; they stay out of the measurement"));
    button_row->addWidget(show_flagged_cb);
    button_row->addStretch();
    controls->addLayout(button_row);

    auto* info_box = new QGroupBox(QStringLiteral("Flare Information"));
    auto* form = new QFormLayout(info_box);
    form->setLabelAlignment(Qt::AlignLeft);
    auto value_label = [] { return new QLabel(QStringLiteral("—")); };
    info_selection = value_label();
    info_peak_flux = value_label();
    info_peak_time = value_label();
    info_rise_time = value_label();
    info_decay_time = value_label();
    info_flare_time = value_label();
    info_class = value_label();
    form->addRow(QStringLiteral("Selection window:"), info_selection);
    form->addRow(QStringLiteral("Peak X-ray Flux (W/m²):"), info_peak_flux);
    form->addRow(QStringLiteral("Peak Time (UTC):"), info_peak_time);
    form->addRow(QStringLiteral("Rise Time:"), info_rise_time);
    form->addRow(QStringLiteral("Decay Time:"), info_decay_time);
    form->addRow(QStringLiteral("Flare Duration:"), info_flare_time);
    form->addRow(QStringLiteral("GOES Class:"), info_class);

    flare_table = new QTableWidget(0, 5);
    flare_table->setHorizontalHeaderLabels({QStringLiteral("Start"), QStringLiteral("Peak"), QStringLiteral("End"),
                                            QStringLiteral("Class"), QStringLiteral("Peak Flux (W/m²)")});
    flare_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    flare_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    flare_table->setSelectionMode(QAbstractItemView::SingleSelection);
    flare_table->verticalHeader()->hide();
    flare_table->horizontalHeader()->setStretchLastSection(true);
    flare_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    flare_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    flare_table->setToolTip(QStringLiteral("The flares of the plotted range by NOAA's event rules; choose one to mark it"));
    {
        // Wide enough for every column (Class and Peak Flux included) from the start.
        ensurePolished();
        QHeaderView* header = flare_table->horizontalHeader();
        // Starts from the frame on both sides, the vertical scroll bar's width and a small margin,
        // then adds the columns.
        int width = 2 * flare_table->frameWidth() +
                    flare_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, flare_table) + 4;
        const QString widest_cells[] = {QStringLiteral("00:00"), QStringLiteral("00:00"), QStringLiteral("00:00"),
                                        QStringLiteral("X10.0"), QStringLiteral("1.00e-04")};
        for (int c = 0; c < flare_table->columnCount(); ++c) {
            // Each column gets the larger of its header's size hint and its widest expected cell
            // plus 16 pixels of padding.
            const int cell = flare_table->fontMetrics().horizontalAdvance(widest_cells[c]) + 16;
            width += std::max(header->sectionSizeHint(c), cell);
        }
        flare_table->setMinimumWidth(width);
    }

    // Stretch factors 3:2:2 share the panel's width between the controls, the information box and
    // the flare table.
    top->addLayout(controls, 3);
    top->addWidget(info_box, 2);
    top->addWidget(flare_table, 2);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("background:#ffffff; min-height:2px; max-height:2px;"));

    auto* plot_area = new QWidget;
    auto* plot_layout = new QVBoxLayout(plot_area);
    plot_layout->setContentsMargins(12, 12, 12, 12);
    plot_layout->setSpacing(8);
    canvas = new PlotCanvas;
    plot_layout->addWidget(canvas, 1);

    root->addWidget(top_panel, 0);
    root->addWidget(divider);
    root->addWidget(plot_area, 1);
    setCentralWidget(central);

    sb = statusBar();
    sb->showMessage(QStringLiteral("Ready"));
    progress = new QProgressBar;
    progress->setTextVisible(true);
    progress->setFormat(QStringLiteral("%p%"));
    // A bar of its own width: the status text beside it stays readable.
    progress->setFixedWidth(220);
    sb->addPermanentWidget(progress, 0);
    progress->hide();

    // One timer hides the bar after a request; a new request stops it, so the bar of
    // the new request is never hidden by the end of the previous one.
    _hide_progress_timer.setSingleShot(true);
    _hide_progress_timer.setInterval(600);
    connect(&_hide_progress_timer, &QTimer::timeout, progress, &QWidget::hide);

    connect(apply_btn, &QPushButton::clicked, this, &GoesXrsWindow::apply_preset);
    // Choosing a preset applies it; the box names the preset the fields hold.
    connect(preset_cb, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // Only index 0 is a preset; index 1, Custom, is disabled and never applied.
        if (index == 0) apply_preset();
    });
    for (QComboBox* cb : {start_hour, start_min, end_hour, end_min}) {
        // Every change to a time field re-checks whether the fields still hold the whole-day
        // preset.
        connect(cb, qOverload<int>(&QComboBox::currentIndexChanged), this, &GoesXrsWindow::_sync_preset);
    }
    for (QDateEdit* edit : {start_date, end_date}) connect(edit, &QDateEdit::dateChanged, this, &GoesXrsWindow::_sync_preset);
    // Set before the connection below, so the first date change measures its shift from the date
    // shown now.
    _start_date_shown = start_date->date();
    // These are connected after _sync_preset. On a start date change Qt calls _sync_preset first,
    // then _start_date_changed, which moves the end date and re-syncs through end_date's signal,
    // then _follow_start_day.
    connect(start_date, &QDateEdit::dateChanged, this, &GoesXrsWindow::_start_date_changed);
    connect(start_date, &QDateEdit::dateChanged, this, &GoesXrsWindow::_follow_start_day);
    // A spacecraft the user picks stays picked.
    connect(spacecraft_cb, qOverload<int>(&QComboBox::activated), this, [this] { _follow_day = false; });
    // Brings the preset box in line with the fields' initial values.
    _sync_preset();
    connect(plot_btn, &QPushButton::clicked, this, &GoesXrsWindow::on_plot_clicked);
    connect(cancel_btn, &QPushButton::clicked, this, [this] {
        // Disabled at once so a second click cannot cancel again while the jobs wind down; the
        // job's outcome brings the buttons back.
        cancel_btn->setEnabled(false);
        sb->showMessage(QStringLiteral("Cancelling…"));
        jobs_.cancel_all();
    });
    connect(save_plot_btn, &QPushButton::clicked, this, &GoesXrsWindow::on_save_plot);
    connect(save_data_btn, &QPushButton::clicked, this, &GoesXrsWindow::on_save_data);
    connect(reset_btn, &QPushButton::clicked, this, &GoesXrsWindow::on_reset);
    connect(show_flagged_cb, &QCheckBox::toggled, this, [this](bool on) { canvas->set_show_flagged(on); });
    canvas->on_flare_info = [this](const FlareInfo& info) { update_flare_info(info); };
    canvas->on_no_data = [this] { sb->showMessage(QStringLiteral("Please plot some data first.")); };
    connect(flare_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetSelectionRange> ranges = flare_table->selectedRanges();
        if (ranges.isEmpty()) return;
        const int row = ranges.front().topRow();
        // The row indexes flares, which _fill_flare_table keeps in step with the table's rows.
        if (row < 0 || row >= int(flares.size())) return;
        // The selected span runs 59 s past the flare's end time, so an end of 10:42:00 selects up
        // to 10:42:59.
        const FlareEvent& f = flares[std::size_t(row)];
        // The flare's minutes, its end minute included.
        canvas->select_span(f.start, UtcTime{f.end.us + 59'000'000});
    });
}

void GoesXrsWindow::_fill_flare_table(const XrsSeries* series) {
    // A null series empties both flares and the table, as after a request that found no samples.
    flares = series ? list_flares(*series) : std::vector<FlareEvent>{};
    // Blocked so that clearing and refilling do not emit itemSelectionChanged, which would select
    // a span on the canvas.
    const QSignalBlocker quiet(flare_table);
    flare_table->clearSelection();
    flare_table->setRowCount(int(flares.size()));
    auto clock = [](const UtcTime& t) { return QString::fromStdString(format_time_pattern(t, "%H:%M")); };
    for (int r = 0; r < int(flares.size()); ++r) {
        const FlareEvent& f = flares[std::size_t(r)];
        const QString cells[] = {clock(f.start), clock(f.peak), clock(f.end), QString::fromStdString(f.class_label),
                                 QString::fromStdString(format_exponent(f.peak_flux, 2))};
        for (int c = 0; c < 5; ++c) flare_table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

GoesXrsWindow::~GoesXrsWindow() = default;  // jobs_, the last member, cancels and waits first

void GoesXrsWindow::start_progress(const QString& text, bool indeterminate) {
    _hide_progress_timer.stop();
    sb->showMessage(text);
    progress->show();
    if (indeterminate) {
        // A range of 0 to 0 shows a busy bar until the first percentage arrives.
        progress->setRange(0, 0);
    } else {
        progress->setRange(0, 100);
        progress->setValue(0);
    }
}

void GoesXrsWindow::progress_report(const QVariant& value, const QString& text) {
    if (!text.isEmpty()) sb->showMessage(text);
    if (!value.isValid() || value.isNull()) return;  // no new percentage: the bar stays as it is
    // A maximum of 0 means the bar is still a busy bar, so the first percentage turns it into a
    // 0–100 bar.
    if (progress->maximum() == 0) progress->setRange(0, 100);
    // The value is truncated to an int and kept within 0 to 100, so 98 shows as 98 and 130 as 100.
    progress->setValue(std::clamp(static_cast<int>(value.toDouble()), 0, 100));
}

void GoesXrsWindow::finish_progress(const QString& text) {
    progress->setRange(0, 100);
    progress->setValue(100);
    sb->showMessage(text);
    // The full bar stays visible for the timer's 600 ms before it hides.
    _hide_progress_timer.start();
}

void GoesXrsWindow::apply_preset() {
    // Each change fires _sync_preset through the fields' signals, so the box ends on the whole-day
    // entry.
    end_date->setDate(start_date->date());
    start_hour->setCurrentIndex(0);
    start_min->setCurrentIndex(0);
    end_hour->setCurrentIndex(23);
    end_min->setCurrentIndex(59);
    sb->showMessage(QStringLiteral("Preset applied: Whole day 00:00–23:59"));
}

void GoesXrsWindow::_sync_preset() {
    // Whole day means the same date from 00:00 to 23:59; any other combination shows Custom.
    const bool whole_day = start_date->date() == end_date->date() && start_hour->currentData().toInt() == 0 &&
                           start_min->currentData().toInt() == 0 && end_hour->currentData().toInt() == 23 &&
                           end_min->currentData().toInt() == 59;
    // The blocker keeps this change made in code from emitting preset_cb's signals.
    const QSignalBlocker quiet(preset_cb);
    preset_cb->setCurrentIndex(whole_day ? 0 : 1);
}

void GoesXrsWindow::_start_date_changed(const QDate& start) {
    // An invalid previous date counts as no shift. Moving the start two days later gives days = 2
    // and moves the end two days later as well, so the range keeps its length.
    const qint64 days = _start_date_shown.isValid() ? _start_date_shown.daysTo(start) : 0;
    _start_date_shown = start;
    if (days != 0) end_date->setDate(end_date->date().addDays(days));
}

void GoesXrsWindow::_follow_start_day() {
    // Acts only while following the day. Once the user picks a spacecraft, that pick stays until
    // preset_range turns following on again.
    if (!_follow_day) return;
    const QDate d = start_date->date();
    const std::vector<int> order = spacecraft_for_day(CivilDate{d.year(), d.month(), d.day()});
    // A day with no listed spacecraft keeps the current choice.
    if (order.empty()) return;
    const QSignalBlocker quiet(spacecraft_cb);
    spacecraft_cb->setCurrentIndex(spacecraft_cb->findData(order.front()));
}

void GoesXrsWindow::preset_range(const QDate& day, int start_minute, int end_minute) {
    // Set first so that the start date's dateChanged signal lets _follow_start_day act.
    _follow_day = true;
    start_date->setDate(day);
    end_date->setDate(day);
    // The minute of the day is split into an hour and a minute: 615 gives 10 and 15. A value
    // outside 0–1439 finds no item and clears the box.
    start_hour->setCurrentIndex(start_hour->findData(start_minute / 60));
    start_min->setCurrentIndex(start_min->findData(start_minute % 60));
    end_hour->setCurrentIndex(end_hour->findData(end_minute / 60));
    end_min->setCurrentIndex(end_min->findData(end_minute % 60));
    // Called directly because setDate with the date already shown emits no dateChanged, and the
    // spacecraft must still follow the day.
    _follow_start_day();
}

void GoesXrsWindow::_set_buttons_enabled(bool enabled) {
    for (QPushButton* b : {plot_btn, save_plot_btn, save_data_btn, reset_btn}) b->setEnabled(enabled);
    // Cancel is there exactly while a request runs.
    cancel_btn->setVisible(!enabled);
    cancel_btn->setEnabled(!enabled);
}

void GoesXrsWindow::_re_enable_buttons() { _set_buttons_enabled(true); }

void GoesXrsWindow::on_plot_clicked() {
    // started is false when the body did not run to its end, for example when a check below throws
    // an Error.
    const bool started = run_guarded(this, QStringLiteral("Error"), QString(), [&] {
        const UtcTime start = _get_dt(start_date, start_hour, start_min);
        const UtcTime end = _get_dt(end_date, end_hour, end_min);
        // Times have minute resolution: an end equal to the start is rejected, and an end one
        // minute later is accepted.
        if (end <= start) throw Error("End time must be after start time.");
        // A request fetches one day's file, so the start and end must fall on the same UTC day.
        if (start.day_start() != end.day_start()) {
            throw Error("For now, please choose a start and end within the same day.");
        }
        int goes_num = spacecraft_cb->currentData().toInt();
        // Following the day: its first spacecraft, then the others in turn.
        std::vector<int> then_try;
        if (_follow_day) {
            const CivilDate d = start.date();
            const std::vector<int> order = spacecraft_for_day(d);
            if (!order.empty()) {
                goes_num = order.front();
                then_try.assign(order.begin() + 1, order.end());
            }
        }
        // Kept for the plot range, the default save names and the text of a job error that is not
        // a RequestFailure.
        current_goes_num = goes_num;
        current_start_dt = start;
        current_end_dt = end;

        // The buttons go off before the job starts, so no second request can begin while this one
        // runs.
        _set_buttons_enabled(false);
        start_progress(QStringLiteral("Preparing (GOES-%1)…").arg(goes_num), true);

        // day_parts(start) gives start's UTC day, which after the same-day check is also end's
        // day.
        const CivilDate day = day_parts(start);
        DataWorker request(goes_num, day.year, day.month, day.day, start, end, settings);
        request.then_try = then_try;
        // The job's outcome goes to _on_request_done and its progress reports go to
        // progress_report.
        jobs_.start(
            {QStringLiteral("GOES-%1 request").arg(goes_num), QStringLiteral("request")}, request,
            [this](Outcome<XrsResult> outcome) { _on_request_done(std::move(outcome)); },
            [this](const JobProgress& p) {
                // A fraction becomes a rounded percentage, so 0.88 gives 88. A report without a
                // fraction passes an invalid QVariant, so only the text changes.
                progress_report(p.fraction ? QVariant(static_cast<int>(std::lround(*p.fraction * 100.0))) : QVariant(),
                                p.text);
            });
    });
    if (!started) {
        // Undoes what the body may have shown. The buttons come back only when no job is running,
        // since one may have started before the failure.
        progress->hide();
        sb->showMessage(QStringLiteral("Error."));
        if (!jobs_.busy()) _re_enable_buttons();
    }
}

void GoesXrsWindow::_on_request_done(Outcome<XrsResult> outcome) {
    // The buttons come back first: a message box below waits for the user.
    _re_enable_buttons();
    if (outcome.ok()) {
        _on_worker_finished(outcome.take());
    } else if (outcome.cancelled()) {
        // A cancelled request keeps nothing new: the previous plot and series stay as they were.
        _hide_progress_timer.stop();
        progress->hide();
        sb->showMessage(QStringLiteral("Cancelled."));
    } else if (const RequestFailure* failure = outcome.error_as<RequestFailure>()) {
        _on_worker_failed(failure->kind(), failure->report());
    } else {
        // Any other exception gets a report whose last line starts with "Error: ", in the same
        // form as a RequestFailure's report.
        _on_worker_failed(FailureKind::Other, QStringLiteral("GOES-%1 request failed.\nError: %2")
                                                  .arg(current_goes_num)
                                                  .arg(outcome.error_text()));
    }
}

void GoesXrsWindow::_on_worker_finished(const XrsResult& result) {
    const std::vector<UtcTime>& times = result.series.times;
    if (times.empty()) {
        // Dropping the series makes both save actions report that there is nothing to save.
        _series.reset();
        show_message(this, QMessageBox::Information, QStringLiteral("No Data"),
                     QStringLiteral("No samples found in the selected time range."));
        canvas->clear_plot();
        update_flare_info(FlareInfo::cleared());  // it measured the plot that is gone
        _fill_flare_table(nullptr);
        finish_progress(QStringLiteral("No data in range."));
        return;
    }
    progress_report(98, QStringLiteral("Rendering plot…"));
    // The spacecraft that answered, which is not the first asked when the archive lacked
    // the day of those before it.
    current_goes_num = result.goes_num;
    // The box switches to the spacecraft that answered, and the blocker keeps this change from
    // reaching its slots.
    if (spacecraft_cb->currentData().toInt() != result.goes_num) {
        const QSignalBlocker quiet(spacecraft_cb);
        spacecraft_cb->setCurrentIndex(spacecraft_cb->findData(result.goes_num));
    }
    QString answered = QStringLiteral("GOES-%1").arg(result.goes_num);
    // Builds the status part, such as "GOES-16, 3 flagged; no file of GOES-18 for that day".
    if (const std::size_t flagged = result.series.flagged_count()) answered += QStringLiteral(", %1 flagged").arg(flagged);
    if (!result.passed_over.empty()) {
        QStringList missing;
        for (int n : result.passed_over) missing << QStringLiteral("GOES-%1").arg(n);
        answered += QStringLiteral("; no file of %1 for that day").arg(missing.join(QStringLiteral(", ")));
    }
    // The window keeps its own copy of the series; the flare table below reads it through a
    // pointer.
    _series = result.series;
    // The plotted range is the one asked for, falling back to the first and last sample times when
    // none is recorded.
    canvas->plot_series(result.series, current_start_dt.value_or(times.front()), current_end_dt.value_or(times.back()),
                        result.goes_num);
    // The earlier selection and its measurement belong to the old plot, so both are cleared.
    canvas->reset_selector();
    update_flare_info(FlareInfo::cleared());
    _fill_flare_table(&*_series);
    finish_progress(QStringLiteral("Plotted %1 points (%2). Source: %3")
                        .arg(times.size())
                        .arg(answered, QFileInfo(result.local_path).fileName()));
}

void GoesXrsWindow::_on_worker_failed(FailureKind kind, const QString& report) {
    _hide_progress_timer.stop();
    progress->hide();
    if (kind == FailureKind::NotAvailable) {
        // Only the last line, "FileNotFoundError: …", goes into the message box as details.
        const QString last_line = report.section(QLatin1Char('\n'), -1);
        sb->showMessage(QStringLiteral("File not available."));
        show_message(this, QMessageBox::Warning, QStringLiteral("Data Not Available"),
                     QStringLiteral("The requested GOES XRS file could not be found on the NOAA archive.\n\n"
                                    "Please check the selected date/time and spacecraft.\n\n"
                                    "Details:\n") +
                         last_line);
    } else {
        // The failure by its kind and message ("ServerError: HTTP 500 from …").
        sb->showMessage(report.section(QLatin1Char('\n'), -1));
        show_message(this, QMessageBox::Critical, QStringLiteral("Error"), report);
    }
}

void GoesXrsWindow::update_flare_info(const FlareInfo& info) {
    QLabel* const labels[] = {info_selection,  info_peak_flux,  info_peak_time, info_rise_time,
                              info_decay_time, info_flare_time, info_class};
    // Any status other than Measured blanks every field. Measured dereferences each optional, so
    // all of them must be set.
    if (info.status != FlareStatus::Measured) {
        for (QLabel* l : labels) l->setText(kDash);
        return;
    }
    // Shows the ends of the selected window and its sample count n.
    info_selection->setText(QStringLiteral("%1 — %2  (n=%3)")
                                .arg(text_of(format_time(*info.t0)), text_of(format_time(*info.t1)))
                                .arg(*info.n));
    info_peak_flux->setText(text_of(format_exponent(*info.peak_flux, 3)));
    info_peak_time->setText(text_of(format_time(*info.peak_time)));
    info_rise_time->setText(text_of(*info.rise_time));
    info_decay_time->setText(text_of(*info.decay_time));
    info_flare_time->setText(text_of(*info.flare_time));
    info_class->setText(text_of(*info.class_label));
}

void GoesXrsWindow::on_reset() {
    // Only the selection and its measurement are cleared; the plotted series stays.
    canvas->reset_selector();
    update_flare_info(FlareInfo::cleared());
    sb->showMessage(QStringLiteral("Selection cleared."));
}

bool GoesXrsWindow::_check_something_to_save() {
    // Both save actions call this first, so _default_name and the writers can dereference _series.
    if (_series && !_series->times.empty()) return true;
    show_message(this, QMessageBox::Information, QStringLiteral("Nothing to Save"),
                 QStringLiteral("Please plot some data first."));
    return false;
}

QString GoesXrsWindow::_default_name(const QString& extension) const {
    // When a time is absent this reads _series, so it must be set and not empty. A 10:00 to 12:30
    // range of GOES-16 with extension png gives "GOES16_XRS_<yyyymmdd>_1000-1230.png".
    const UtcTime start = current_start_dt.value_or(_series->times.front());
    const UtcTime end = current_end_dt.value_or(_series->times.back());
    return QStringLiteral("GOES%1_XRS_%2-%3.%4")
        .arg(current_goes_num)
        .arg(text_of(format_time_pattern(start, "%Y%m%d_%H%M")), text_of(format_time_pattern(end, "%H%M")), extension);
}

void GoesXrsWindow::on_save_plot() {
    if (!_check_something_to_save()) return;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Plot as PNG"), _default_name("png"),
                                                      QStringLiteral("PNG Image (*.png)"));
    if (path.isEmpty()) return;
    QString ext = extension_of(path);
    // A name without an extension is saved as the PNG it is.
    if (ext.isEmpty()) {
        path += QStringLiteral(".png");
        ext = QStringLiteral("png");
    }
    try {
        save_figure(canvas, path, ext, 150, canvas->dpi());
    } catch (const std::exception& e) {
        // A failed save shows the error and leaves the status bar unchanged.
        show_message(this, QMessageBox::Critical, QStringLiteral("Save Error"), error_text(e));
        return;
    }
    sb->showMessage(QStringLiteral("Plot saved: %1").arg(path));
}

void GoesXrsWindow::on_save_data() {
    if (!_check_something_to_save()) return;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Data as CSV"), _default_name("csv"),
                                                      QStringLiteral("CSV File (*.csv)"));
    if (path.isEmpty()) return;
    try {
        // The whole CSV text is built in memory, then written in one call.
        write_text_file(path.toStdString(), xrs_csv_text(*_series));
    } catch (const std::exception& e) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Save Error"), error_text(e));
        return;
    }
    sb->showMessage(QStringLiteral("Data saved: %1").arg(path));
}

}  // namespace solvanta::goes
