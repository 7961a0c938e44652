/*
 * Dialog that plots a burst's maximum-intensity points, fits a power-law curve f = a·t^b through
 * them and shows the fit's metrics and shock parameters. plot_fit() is the hub: it runs
 * analyze_burst(), fills the labels, and stores last_fit, model_shocks, shock_speed and R_p.
 * _show_chosen_model(), plot_extra(), _fill_model_table() and save_data() later read that state.
 * Best Fit must therefore run before the extra plots, and before the density-model combo changes
 * anything but the table highlight. Saved workbooks take their numbers from the label texts on
 * screen, through labels().
 */
#include "analyze_dialog.h"

#include <QFile>
#include <QHeaderView>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <iostream>
#include <limits>
#include <utility>

#include "analysis/results_export.h"
#include "export_picker.h"
#include "messages.h"
#include "rich_legend_item.h"
#include "scatter.h"
#include "util/text.h"

namespace solvanta {

namespace {

// The legend's automatic best place: of the four corners of the axes, the one where the
// legend covers the fewest plotted points (the scatter's points and the curve's
// vertices); ties go to upper right, upper left, lower left and lower right, in that
// order.
void place_legend_best(QCustomPlot* plot, QCPLegend* legend,
                       const std::vector<std::pair<const std::vector<double>*, const std::vector<double>*>>& series) {
    // The corners are measured on the x axis's axis rect. A legend that is not in that rect's
    // inset layout leaves the function at once, without moving anything.
    QCPAxisRect* ax = plot->xAxis->axisRect();
    const int index = ax->insetLayout()->elements(false).indexOf(legend);
    if (index < 0) return;
    plot->replot(QCustomPlot::rpImmediateRefresh);  // lays out the axes and the legend's size
    const QRectF area = ax->rect();
    const QSizeF size = legend->outerRect().size();
    const Qt::Alignment corners[] = {Qt::AlignRight | Qt::AlignTop, Qt::AlignLeft | Qt::AlignTop,
                                     Qt::AlignLeft | Qt::AlignBottom, Qt::AlignRight | Qt::AlignBottom};
    // Because the test below is strict, a later corner must cover strictly fewer points to win.
    // Counts of 3, 0, 0, 5 pick upper left.
    Qt::Alignment best = corners[0];
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (const Qt::Alignment corner : corners) {
        // Each candidate box sits flush against the two axes edges of its corner, at the legend's
        // laid-out size.
        const double left = (corner & Qt::AlignLeft) ? area.left() : area.right() - size.width();
        const double top = (corner & Qt::AlignTop) ? area.top() : area.bottom() - size.height();
        const QRectF box(left, top, size.width(), size.height());
        std::size_t covered = 0;
        for (const auto& [xs, ys] : series) {
            // Only indices present in both vectors are counted. Points mapped outside the axes
            // cannot fall in any box.
            for (std::size_t i = 0; i < xs->size() && i < ys->size(); ++i) {
                const double px = plot->xAxis->coordToPixel((*xs)[i]), py = plot->yAxis->coordToPixel((*ys)[i]);
                if (box.contains(px, py)) ++covered;
            }
        }
        if (covered < fewest) {
            fewest = covered;
            best = corner;
        }
    }
    ax->insetLayout()->setInsetAlignment(index, best);
}

}  // namespace

// Builds the points from the channel times and frequencies, with nominal_channel_times() of the
// same times as the third member, and then delegates to the main constructor.
AnalyzeDialog::AnalyzeDialog(const std::vector<double>& time_channels, const std::vector<double>& freqs,
                             const QString& name, bool harmonic_, QWidget* parent)
    : AnalyzeDialog(MaxIntensityPoints{time_channels, freqs, nominal_channel_times(time_channels)}, name, harmonic_,
                    parent) {}

AnalyzeDialog::AnalyzeDialog(const MaxIntensityPoints& points, const QString& name, bool harmonic_, QWidget* parent)
    : QDialog(parent), time(points.times), freq(points.freqs), harmonic(harmonic_) {
    setWindowTitle(QStringLiteral("Analyzer"));
    resize(1100, 700);
    filename = file_stem(name);
    // Save Graph proposes this name until another plot replaces it.
    current_plot_title = filename + QStringLiteral("_Best_Fit");

    canvas = new FigureCanvas(this, 8, 5, 100);
    canvas->clear_figure();

    auto* left = new QVBoxLayout;
    auto* buttons = new QHBoxLayout;
    max_button = new QPushButton(QStringLiteral("Maximum Intensities"));
    fit_button = new QPushButton(QStringLiteral("Best Fit"));
    buttons->addWidget(max_button);
    buttons->addWidget(fit_button);
    buttons->addSpacing(12);
    density_model_label = new QLabel(QStringLiteral("Density model"));
    density_model_combo = new QComboBox;
    // Combo rows follow density_models() order. density_model(), model_shocks and the table rows
    // are all indexed by the same position.
    for (const DensityModel& m : density_models())
        density_model_combo->addItem(QString::fromStdString(density_model_name(m)));
    density_model_label->setBuddy(density_model_combo);
    emission_display = new QLabel(harmonic ? QStringLiteral("Harmonic") : QStringLiteral("Fundamental"));
    emission_display->setToolTip(QStringLiteral("Emission, as chosen in the point dialog"));
    buttons->addWidget(density_model_label);
    buttons->addWidget(density_model_combo);
    buttons->addWidget(emission_display);
    buttons->addStretch();
    left->addLayout(buttons);
    left->addWidget(canvas, 1);

    // Every model side by side: what the shock's speed and height owe to the density
    // model. Errors carry the fit's covariance of a and b.
    model_table = new QTableWidget(int(density_models().size()), 6);
    model_table->setHorizontalHeaderLabels({QStringLiteral("Density model"), QStringLiteral("Initial speed (km/s)"),
                                            QStringLiteral("Initial height (Rₛ)"), QStringLiteral("Average speed (km/s)"),
                                            QStringLiteral("Average height (Rₛ)"), QStringLiteral("Left out")});
    model_table->verticalHeader()->setVisible(false);
    model_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model_table->setSelectionMode(QAbstractItemView::NoSelection);
    model_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    model_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    model_table->horizontalHeader()->setSectionResizeMode(5, QHeaderView::ResizeToContents);
    model_table->setToolTip(QStringLiteral("Errors propagate the fit's covariance of a and b"));
    model_table_caption = new QLabel(
        QStringLiteral("Density models side by side, ± from the fit's covariance. Second line of %1: the ± the "
                       "Shock Parameters show (their own error formulas).")
            .arg(QString::fromStdString(density_model_name(kDefaultDensityModel))));
    model_table_caption->setWordWrap(true);
    left->addWidget(model_table_caption);
    left->addWidget(model_table);
    // Before any fit, model_shocks is empty, so only the model names are filled in.
    _fill_model_table();

    auto* panel = new QWidget;
    auto* pv = new QVBoxLayout(panel);
    // Each call appends a label to the panel, so the order of the calls below is the panel's
    // top-to-bottom order.
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text);
        pv->addWidget(l);
        return l;
    };
    equation_label = label(QStringLiteral("Best Fit Equation:"));
    equation_display = label(QString());
    equation_display->setTextFormat(Qt::RichText);
    equation_display->setStyleSheet(QStringLiteral("font-size: 16px; padding: 4px;"));
    stats_header = label(QStringLiteral("<b>Fit Metrics:</b>"));
    r2_display = label(QStringLiteral("R² = "));
    rmse_display = label(QStringLiteral("RMSE = "));
    shock_header = label(QStringLiteral("<b>Shock Parameters:</b>"));
    avg_freq_display = label(QString());
    drift_display = label(QString());
    start_freq_display = label(QString());
    initial_shock_speed_display = label(QString());
    initial_shock_height_display = label(QString());
    avg_shock_speed_display = label(QString());
    avg_shock_height_display = label(QString());
    for (QLabel* l : {stats_header, shock_header, avg_freq_display, drift_display, start_freq_display,
                      initial_shock_speed_display, initial_shock_height_display, avg_shock_speed_display,
                      avg_shock_height_display})
        l->setTextFormat(Qt::RichText);
    save_plot_button = new QPushButton(QStringLiteral("Save Graph"));
    save_data_button = new QPushButton(QStringLiteral("Save Data"));
    existing_excel_checkbox = new QCheckBox(QStringLiteral("Existing Excel File"));
    pv->addWidget(save_plot_button);
    pv->addWidget(save_data_button);
    pv->addWidget(existing_excel_checkbox);
    extra_plot_label = label(QStringLiteral("Extra Plots:"));
    extra_plot_combo = new QComboBox;
    extra_plot_combo->addItems({QStringLiteral("Shock Speed vs Shock Height"), QStringLiteral("Shock Speed vs Frequency"),
                                QStringLiteral("Shock Height vs Frequency")});
    pv->addWidget(extra_plot_combo);
    extra_plot_button = new QPushButton(QStringLiteral("Plot"));
    pv->addWidget(extra_plot_button);
    pv->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(300);
    results_scroll_ = scroll;

    auto* row = new QHBoxLayout;
    row->addLayout(left, 3);
    row->addWidget(scroll, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(row, 1);
    status = new QStatusBar(this);
    outer->addWidget(status);
    status->showMessage(QStringLiteral("Ready"));
    setStyleSheet(QStringLiteral("QLabel { font-size: 13px; padding: 2px; } QPushButton { padding: 6px; }"));

    // Sizes the panel's scroll area for the initial texts; it runs again whenever label texts
    // change.
    fit_results_panel();

    connect(max_button, &QPushButton::clicked, this, &AnalyzeDialog::plot_max);
    connect(fit_button, &QPushButton::clicked, this, &AnalyzeDialog::plot_fit);
    connect(extra_plot_button, &QPushButton::clicked, this, &AnalyzeDialog::plot_extra);
    connect(save_plot_button, &QPushButton::clicked, this, &AnalyzeDialog::save_graph);
    connect(save_data_button, &QPushButton::clicked, this, &AnalyzeDialog::save_data);
    // Changing the model refills the table and, after a fit, swaps in that model's shock numbers.
    connect(density_model_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { _show_chosen_model(); });
}

DensityModel AnalyzeDialog::density_model() const {
    const int i = density_model_combo->currentIndex();
    // An empty combo reports index -1, which falls back to the default model.
    return i < 0 ? kDefaultDensityModel : density_models()[std::size_t(i)];
}

// Rebuilds every cell on each call. Rows with no entry in model_shocks show only the name. A model
// with a reason shows that reason across the four value columns. The chosen model's row is bold
// and shaded.
void AnalyzeDialog::_fill_model_table() {
    const std::vector<DensityModel>& models = density_models();
    const DensityModel chosen = density_model();
    auto pair = [](const MeanWithError& m, int decimals) {
        return QString::fromStdString(format_fixed(m.value, decimals) + " ± " + format_fixed(m.error, decimals));
    };
    // Spans from an earlier fill would otherwise stay on rows that now have numbers.
    model_table->clearSpans();
    for (int row = 0; row < int(models.size()); ++row) {
        QStringList cells(6);
        cells[0] = QString::fromStdString(density_model_name(models[std::size_t(row)]));
        bool spanned = false;
        if (row < int(model_shocks.size())) {
            const ModelShock& m = model_shocks[std::size_t(row)];
            cells[5] = QString::number(m.left_out);
            if (!m.reason.empty()) {
                cells[1] = QStringLiteral("No shock numbers: ") + QString::fromStdString(m.reason);
                spanned = true;
            } else {
                const QString beyond = QStringLiteral("beyond the model's range");
                // When the model cannot place the start frequency, the initial speed and height
                // are replaced by text, while the averages are still shown.
                cells[1] = m.start_in_range ? pair(m.initial_shock_speed, 2) : beyond;
                cells[2] = m.start_in_range ? pair(m.initial_shock_height, 3) : beyond;
                cells[3] = pair(m.avg_shock_speed, 2);
                cells[4] = pair(m.avg_shock_height, 3);
                // Only the default model's row gets the second line, and only once a fit exists,
                // because the labels' own errors come from last_fit.
                if (m.model == kDefaultDensityModel && last_fit) {
                    // The same numbers with the errors the Shock Parameters labels show.
                    const BurstAnalysis& r = *last_fit;
                    auto error = [](double e, int decimals) {
                        return QStringLiteral("\n± ") + QString::fromStdString(format_fixed(e, decimals));
                    };
                    cells[1] += error(r.initial_shock_speed_err, 2);
                    cells[2] += error(r.initial_shock_height_err, 3);
                    cells[3] += error(r.avg_shock_speed.error, 2);
                    cells[4] += error(r.avg_shock_height.error, 3);
                }
            }
        }
        const bool highlighted = models[std::size_t(row)] == chosen;
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            QFont f = item->font();
            f.setBold(highlighted);
            item->setFont(f);
            if (highlighted) item->setBackground(palette().color(QPalette::AlternateBase).darker(110));
            if (c > 0) item->setTextAlignment(Qt::AlignCenter);
            model_table->setItem(row, c, item);
        }
        if (spanned) model_table->setSpan(row, 1, 1, 4);
    }
    // The heights are summed after resizing to content, so the fixed height fits all rows and
    // needs no scroll bar.
    model_table->resizeRowsToContents();
    // Tall enough for every row, no taller.
    int height = model_table->horizontalHeader()->height() + 2 * model_table->frameWidth();
    for (int row = 0; row < model_table->rowCount(); ++row) height += model_table->rowHeight(row);
    model_table->setFixedHeight(height);
}

void AnalyzeDialog::_show_chosen_model() {
    _fill_model_table();
    // With no fit yet there are no shock numbers to swap, so only the table highlight changes.
    if (!last_fit || model_shocks.empty()) return;
    // max(0, …) maps an index of -1 to the first model.
    const ModelShock& m = model_shocks[std::size_t(std::max(0, density_model_combo->currentIndex()))];
    shock_speed = m.shock_speed;
    R_p = m.R_p;
    // Only the four shock labels change; the equation, R², RMSE and frequency labels stay those of
    // the last fit.
    const BurstLabels l = burst_labels(*last_fit, m);
    initial_shock_speed_display->setText(l.initial_shock_speed);
    initial_shock_height_display->setText(l.initial_shock_height);
    avg_shock_speed_display->setText(l.avg_shock_speed);
    avg_shock_height_display->setText(l.avg_shock_height);
    // The new texts may be wider, so the panel width is recomputed.
    fit_results_panel();
    if (!m.reason.empty()) {
        status->showMessage(QString::fromStdString(density_model_name(m.model)) + QStringLiteral(": ") +
                                QString::fromStdString(m.reason),
                            5000);
    }
    // An extra plot on screen is redrawn with the new model's speeds and heights.
    if (_extra_plot_shown) plot_extra();
}

void AnalyzeDialog::new_axes(const QString& title, const QString& xlabel, const QString& ylabel) {
    canvas->clear_figure();
    canvas->xAxis->setLabel(xlabel);
    canvas->yAxis->setLabel(ylabel);
    for (QCPAxis* a : {canvas->xAxis, canvas->yAxis}) a->grid()->setVisible(true);
    // Row 0 is inserted above the axes to hold the title.
    canvas->plotLayout()->insertRow(0);
    canvas->plotLayout()->addElement(0, 0, new QCPTextElement(canvas, title, QFont(font().family(), 12)));
}

void AnalyzeDialog::scatter(const std::vector<double>& xs, const std::vector<double>& ys, const QColor& color,
                            const QString& name) {
    QCPGraph* g = add_scatter(canvas, xs, ys, color, 10);
    g->setName(name);
    // Rescales after each added series, so the axes take in everything plotted so far.
    autoscale_with_margin(canvas);
}

void AnalyzeDialog::plot_max() {
    new_axes(filename + QStringLiteral("_Maximum_Intensity"), QStringLiteral("Time (s)"), QStringLiteral("Frequency (MHz)"));
    scatter(time, freq, QColor(Qt::blue), QString());
    canvas->draw();
    // Cleared so that a later model change does not replace this plot with an extra plot.
    _extra_plot_shown = false;
    equation_display->clear();
    status->showMessage(QStringLiteral("Max intensities plotted successfully!"), 3000);
}

void AnalyzeDialog::plot_fit() {
    // Fewer than two points are rejected before analyze_burst is called.
    if (time.size() < 2) {
        status->showMessage(QStringLiteral("Need at least two points for a best fit."), 3000);
        return;
    }
    BurstAnalysis r;
    try {
        r = analyze_burst(time, freq, harmonic);
    } catch (const std::exception& e) {
        // Nothing in the dialog changes; the reason stays in the status bar until the
        // next message.
        const QString reason = QStringLiteral("Best fit failed: ") + error_text(e);
        print_error(reason);
        status->showMessage(reason);
        return;
    }
    new_axes(filename + QStringLiteral("_Best_Fit"), QStringLiteral("Time (s)"), QStringLiteral("Frequency (MHz)"));
    scatter(time, freq, QColor(Qt::blue), QStringLiteral("Original Data"));
    auto* curve = new QCPGraph(canvas->xAxis, canvas->yAxis);
    curve->setPen(QPen(QColor(Qt::red), 1.5));
    // The final argument tells QCustomPlot that the curve's keys are already in order, so it does
    // not sort them.
    curve->setData(QVector<double>(r.curve_time.begin(), r.curve_time.end()),
                   QVector<double>(r.curve_freq.begin(), r.curve_freq.end()), true);
    autoscale_with_margin(canvas);
    // The legend goes in the axes' inset layout, at upper right to start with; place_legend_best()
    // may move it to another corner.
    canvas->legend = new QCPLegend;
    canvas->xAxis->axisRect()->insetLayout()->addElement(canvas->legend, Qt::AlignRight | Qt::AlignTop);
    canvas->legend->setLayer(QStringLiteral("legend"));
    canvas->legend->setVisible(true);
    // Graph 0 is the scatter added just above, named "Original Data".
    canvas->graph(0)->addToLegend(canvas->legend);
    const QString a = QString::fromStdString(format_fixed(r.fit.a, 2));
    const QString b = QString::fromStdString(format_fixed(r.fit.b, 2));
    canvas->legend->addItem(new RichTextLegendItem(
        canvas->legend, curve, QStringLiteral("Best Fit: <i>f</i> = %1 · <i>t</i><sup>%2</sup>").arg(a, b)));
    // The pointers into r stay valid until r is moved into last_fit, and placement finishes before
    // that.
    place_legend_best(canvas, canvas->legend, {{&time, &freq}, {&r.curve_time, &r.curve_freq}});
    canvas->draw();
    current_plot_title = filename + QStringLiteral("_Best_Fit");
    _extra_plot_shown = false;

    model_shocks = compare_density_models(r);
    // Selects the chosen model's speeds and heights by the combo's position, the same indexing
    // used by _show_chosen_model().
    const ModelShock& chosen = model_shocks[std::size_t(std::max(0, density_model_combo->currentIndex()))];
    shock_speed = chosen.shock_speed;
    R_p = chosen.R_p;
    const BurstLabels l = burst_labels(r, chosen);
    status->showMessage(QStringLiteral("Best fit plotted successfully!"), 3000);
    equation_display->setText(l.equation);
    r2_display->setText(l.r2);
    rmse_display->setText(l.rmse);
    avg_freq_display->setText(l.avg_freq);
    drift_display->setText(l.drift);
    start_freq_display->setText(l.start_freq);
    initial_shock_speed_display->setText(l.initial_shock_speed);
    initial_shock_height_display->setText(l.initial_shock_height);
    avg_shock_speed_display->setText(l.avg_shock_speed);
    avg_shock_height_display->setText(l.avg_shock_height);
    fit_results_panel();
    // Stored before the table is refilled, so the default model's row gets the second line of
    // errors from this fit.
    last_fit = std::move(r);
    _fill_model_table();
}

void AnalyzeDialog::fit_results_panel() {
    // Without polishing first, the size hints would be computed with the wrong fonts.
    ensurePolished();  // the style sheet's fonts decide the texts' widths
    QWidget* panel = results_scroll_->widget();
    const int scroll_bar = results_scroll_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, results_scroll_);
    // The width is the panel's larger size hint plus the frame on both sides and a vertical scroll
    // bar, and never less than 300.
    const int needed = std::max(panel->sizeHint().width(), panel->minimumSizeHint().width()) +
                       2 * results_scroll_->frameWidth() + scroll_bar;
    results_scroll_->setMinimumWidth(std::max(300, needed));
}

void AnalyzeDialog::plot_extra() {
    // Both vectors are set only by plot_fit() or a model change after it.
    if (!shock_speed || !R_p) {
        status->showMessage(QStringLiteral("Run Best Fit first: the extra plots use its shock speeds and heights."), 3000);
        return;
    }
    struct Choice {
        const std::vector<double>* x;
        const std::vector<double>* y;
        QColor color;
        QString xlabel, ylabel, suffix, message;
    };
    const QString choice = extra_plot_combo->currentText();
    Choice c;
    if (choice == QLatin1String("Shock Speed vs Shock Height")) {
        c = {&*R_p, &*shock_speed, QColor(0, 128, 0), QStringLiteral("Shock Height (Rₛ)"),
             QStringLiteral("Shock Speed (km/s)"), QStringLiteral("_Shock_Speed_vs_Shock_Height"),
             QStringLiteral("Shock Speed vs Shock Height plotted successfully!")};
    } else if (choice == QLatin1String("Shock Speed vs Frequency")) {
        c = {&freq, &*shock_speed, QColor(128, 0, 128), QStringLiteral("Frequency (MHz)"),
             QStringLiteral("Shock Speed (km/s)"), QStringLiteral("_Shock_Speed_vs_Frequency"),
             QStringLiteral("Shock Speed vs Frequency plotted successfully!")};
    } else {
        c = {&*R_p, &freq, QColor(Qt::red), QStringLiteral("Shock Height (Rₛ)"), QStringLiteral("Frequency (MHz)"),
             QStringLiteral("_Rs_vs_Freq"), QStringLiteral("Shock Height vs Frequency plotted successfully!")};
    }
    // Points beyond another model's range have no speed or height to show; the default
    // model shows every point, as it always has.
    const bool every_point = density_model() == kDefaultDensityModel;
    std::vector<double> xs, ys;
    // Stops at the shorter of the two chosen vectors.
    for (std::size_t i = 0; i < c.x->size() && i < c.y->size(); ++i) {
        if (!every_point && std::isnan((*R_p)[i])) continue;
        xs.push_back((*c.x)[i]);
        ys.push_back((*c.y)[i]);
    }
    new_axes(filename + c.suffix, c.xlabel, c.ylabel);
    scatter(xs, ys, c.color, QString());
    canvas->draw();
    _extra_plot_shown = true;
    current_plot_title = filename + c.suffix;
    status->showMessage(c.message, 3000);
}

void AnalyzeDialog::save_graph() {
    const auto [path, ext] = pick_export_path(this, QStringLiteral("Export Figure"), current_plot_title, kFigureFilters,
                                              QStringLiteral("PNG (*.png)"));
    if (path.isEmpty()) return;
    const ExportOutcome outcome = export_canvas(this, canvas, path, QStringLiteral("Export Complete"),
                                                QStringLiteral("Plot saved:"), QStringLiteral("Could not save file:"));
    // Any other outcome leaves the status bar unchanged.
    if (outcome == ExportOutcome::Saved) status->showMessage(QStringLiteral("Export successful!"), 3000);
    if (outcome == ExportOutcome::Failed) status->showMessage(QStringLiteral("Export failed!"), 3000);
}

// Reads the label texts as shown, so a saved row matches the screen, including a model switched
// after the fit.
BurstLabels AnalyzeDialog::labels() const {
    BurstLabels l;
    l.equation = equation_display->text();
    l.r2 = r2_display->text();
    l.rmse = rmse_display->text();
    l.avg_freq = avg_freq_display->text();
    l.drift = drift_display->text();
    l.start_freq = start_freq_display->text();
    l.initial_shock_speed = initial_shock_speed_display->text();
    l.initial_shock_height = initial_shock_height_display->text();
    l.avg_shock_speed = avg_shock_speed_display->text();
    l.avg_shock_height = avg_shock_height_display->text();
    return l;
}

void AnalyzeDialog::save_data() {
    QString path;
    const bool existing = existing_excel_checkbox->isChecked();
    if (existing) {
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Select Existing Excel File"), QString(),
                                            QStringLiteral("Excel Files (*.xlsx)"));
        // Cancelling the file dialog returns an empty path and writes nothing.
        if (path.isEmpty()) return;
        // A file that is not a workbook to append to is a load failure, found before
        // anything is written.
        const bool readable = run_guarded(this, QStringLiteral("Load Error"), QStringLiteral("Could not open Excel file:\n"),
                                          [&] { check_appendable(QFile::encodeName(path).toStdString()); });
        if (!readable) return;
    } else {
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Save as Excel"), filename + QStringLiteral("_data.xlsx"),
                                            QStringLiteral("Excel Files (*.xlsx)"));
        if (path.isEmpty()) return;
        // A name typed without the extension gets it, so that spreadsheets open the file;
        // the file dialog confirmed replacing the name typed, so replacing the completed
        // one is asked here.
        if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
            // Only a missing .xlsx suffix gets added; a name that already ends in .xlsx, in any
            // case, is kept as typed.
            path += QStringLiteral(".xlsx");
            if (QFileInfo::exists(path)) {
                QMessageBox ask(QMessageBox::Warning, QStringLiteral("Save as Excel"),
                                QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                    .arg(QFileInfo(path).fileName()),
                                QMessageBox::Yes | QMessageBox::No, this);
                // Defaulting to No means pressing Enter keeps the existing file.
                ask.setDefaultButton(QMessageBox::No);
                if (ask.exec() != QMessageBox::Yes) return;
            }
        }
    }
    const bool saved = run_guarded(this, QStringLiteral("Write Error"), QStringLiteral("Could not write to Excel file:\n"), [&] {
        // The row is built inside the guard, so a failure while building it is reported as a write
        // error as well.
        const std::vector<ResultCell> row = results_row(filename, labels(), density_model(), harmonic);
        const std::string local = QFile::encodeName(path).toStdString();
        if (existing) {
            append_results_row(local, row);
        } else {
            write_new_results_workbook(local, row);
        }
    });
    if (!saved) {
        status->showMessage(QStringLiteral("❌ Failed to save data to Excel."), 3000);
        return;
    }
    status->showMessage(QStringLiteral("✅ Data saved to Excel successfully!"), 3000);
}

}  // namespace solvanta
