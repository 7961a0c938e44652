/*
 * Shows one point per time channel (channel number against frequency) in a scatter and keeps three
 * parallel arrays (time_channels, freqs, times) that must stay the same length, with selected_mask
 * marking points by the same index. The Select Outliers button opens a lasso, whose callback fills
 * the mask, and Remove Outliers rebuilds all three arrays without the marked points and redraws.
 * Reset All discards the point set and clears points_valid_; from then on every action that reads
 * the points goes through require_points and stops with a status message. The CSV, analyser and
 * figure export all take the arrays as they stand at that moment.
 */
#include "max_intensity_dialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <iostream>

#include "analysis/max_intensity.h"
#include "error.h"
#include "analyze_dialog.h"
#include "export_picker.h"
#include "messages.h"
#include "scatter.h"

namespace solvanta {


// tc is copied rather than moved because nominal_channel_times still reads it; braced initialisers
// are evaluated left to right, so the copy is made first and the times are computed from the
// intact vector.
MaxIntensityPlotDialog::MaxIntensityPlotDialog(std::vector<double> tc, std::vector<double> f, const QString& name,
                                               QWidget* parent)
    : MaxIntensityPlotDialog(MaxIntensityPoints{tc, std::move(f), nominal_channel_times(tc)}, name, parent) {}

// selected_mask is sized from time_channels, which it may use only because time_channels is
// declared before it in the class.
MaxIntensityPlotDialog::MaxIntensityPlotDialog(MaxIntensityPoints points, const QString& name, QWidget* parent)
    : QDialog(parent), time_channels(std::move(points.time_channels)), freqs(std::move(points.freqs)),
      times(std::move(points.times)), selected_mask(time_channels.size(), false), filename(name) {
    // Every later loop indexes all three arrays with the same index, so for example 120 channels
    // with 119 frequencies are refused here rather than read past the end.
    if (times.size() != time_channels.size() || freqs.size() != time_channels.size())
        throw Error("internal: a point set of unequal arrays");
    setWindowTitle(QStringLiteral("Maximum Intensities for Each Time Channel"));
    resize(1000, 700);

    canvas = new FigureCanvas(this, 10, 6, 100);
    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("File"));
    connect(file->addAction(QStringLiteral("Save As")), &QAction::triggered, this, &MaxIntensityPlotDialog::save_as_csv);
    connect(file->addAction(QStringLiteral("Export As")), &QAction::triggered, this,
            &MaxIntensityPlotDialog::export_figure);
    QMenu* edit = menu->addMenu(QStringLiteral("Edit"));
    connect(edit->addAction(QStringLiteral("Reset All")), &QAction::triggered, this, &MaxIntensityPlotDialog::reset_all);
    QMenu* analyze = menu->addMenu(QStringLiteral("Analyze"));
    connect(analyze->addAction(QStringLiteral("Open Analyzer")), &QAction::triggered, this,
            [this] { open_analyze_window(false); });
    QMenu* about = menu->addMenu(QStringLiteral("About"));
    QAction* about_action = about->addAction(QStringLiteral("About"));
    // Qt would otherwise treat an action named About as the application's own About item on macOS
    // and move it out of this dialog's menu.
    about_action->setMenuRole(QAction::NoRole);
    connect(about_action, &QAction::triggered, this, &MaxIntensityPlotDialog::show_about_dialog);
    layout->setMenuBar(menu);

    auto* row = new QHBoxLayout;
    auto* select = new QPushButton(QStringLiteral("Select Outliers"));
    select->setToolTip(QStringLiteral("Use Lasso tool to select points to remove"));
    select->setMinimumWidth(150);
    auto* remove = new QPushButton(QStringLiteral("Remove Outliers"));
    remove->setToolTip(QStringLiteral("Remove previously selected outliers"));
    remove->setMinimumWidth(150);
    fundamental_radio = new QRadioButton(QStringLiteral("Fundamental"));
    fundamental_radio->setChecked(true);
    harmonic_radio = new QRadioButton(QStringLiteral("Harmonic"));
    auto* group = new QButtonGroup(this);
    group->addButton(fundamental_radio);
    group->addButton(harmonic_radio);
    auto* analyze_button = new QPushButton(QStringLiteral("Analyze Burst"));
    analyze_button->setMinimumWidth(150);
    row->addWidget(select);
    row->addWidget(remove);
    row->addWidget(fundamental_radio);
    row->addWidget(harmonic_radio);
    row->addWidget(analyze_button);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(canvas, 1);
    status = new QStatusBar(this);
    layout->addWidget(status);
    status->showMessage(QStringLiteral("Ready"));
    setStyleSheet(QStringLiteral("QPushButton { font-size: 13px; padding: 6px 12px; } QLabel { font-size: 13px; }"));

    connect(select, &QPushButton::clicked, this, &MaxIntensityPlotDialog::activate_lasso);
    connect(remove, &QPushButton::clicked, this, &MaxIntensityPlotDialog::remove_selected_outliers);
    // The radio button is read at the moment of the click, so the analyser gets whichever choice
    // is checked then.
    connect(analyze_button, &QPushButton::clicked, this,
            [this] { open_analyze_window(harmonic_radio->isChecked()); });

    draw_points(QStringLiteral("Maximum Intensity for Each Time Channel"));
}

// The title goes into a new first row of the plot layout; activate_lasso and keyPressEvent find it
// there as element (0, 0), so that row must stay the title.
void MaxIntensityPlotDialog::draw_points(const QString& title) {
    canvas->clear_figure();
    add_scatter(canvas, time_channels, freqs, QColor(Qt::red), 5);
    autoscale_with_margin(canvas);
    canvas->xAxis->setLabel(QStringLiteral("Time Channel Number"));
    canvas->yAxis->setLabel(QStringLiteral("Frequency (MHz)"));
    canvas->plotLayout()->insertRow(0);
    canvas->plotLayout()->addElement(0, 0, new QCPTextElement(canvas, title, QFont(font().family(), 12)));
    canvas->draw();
}

// Used before every action that reads the points, so that nothing runs on the state Reset All
// leaves behind.
bool MaxIntensityPlotDialog::require_points() {
    if (points_valid_) return true;
    status->showMessage(QStringLiteral("Nothing to act on: the points were reset."), 3000);
    return false;
}

void MaxIntensityPlotDialog::activate_lasso() {
    if (auto* title = qobject_cast<QCPTextElement*>(canvas->plotLayout()->element(0, 0))) {
        // The title is saved only when no lasso is already active; a second click would otherwise
        // save the prompt text and Escape could never bring the real title back.
        if (!lasso) title_before_lasso_ = title->text();
        title->setText(QStringLiteral("Draw around outliers to remove"));
    }
    canvas->draw();
    // A lasso left over from an earlier click is deleted first, so at most one selector listens to
    // the canvas.
    if (lasso) delete lasso.data();
    lasso = new LassoSelector(canvas, canvas->ax, [this](const LassoSelector::Vertices& v) { on_lasso_select(v); });
}

void MaxIntensityPlotDialog::on_lasso_select(const std::vector<std::pair<double, double>>& vertices) {
    // This runs from the selector's own callback, so the selector is deleted later rather than at
    // once; the null pointer makes the next activate_lasso start a fresh one.
    if (lasso) lasso->deleteLater();
    lasso = nullptr;
    if (!require_points()) return;
    // The mask is replaced wholesale, so points from an earlier lasso are no longer marked.
    selected_mask = points_in_lasso(time_channels, freqs, Polygon(vertices.begin(), vertices.end()));
    const long n = std::count(selected_mask.begin(), selected_mask.end(), true);
    status->showMessage(QStringLiteral("%1 points selected").arg(n), 3000);
}

void MaxIntensityPlotDialog::remove_selected_outliers() {
    if (!require_points()) return;
    // An empty selection leaves the arrays untouched and the plot undrawn.
    if (std::find(selected_mask.begin(), selected_mask.end(), true) == selected_mask.end()) {
        status->showMessage(QStringLiteral("No points selected for removal"), 3000);
        return;
    }
    std::vector<double> tc, f, t;
    // For example, 5 points with the mask false, true, false, false, true keep indices 0, 2 and 3,
    // so each array shrinks to 3 entries in their original order.
    for (std::size_t i = 0; i < time_channels.size(); ++i) {
        if (selected_mask[i]) continue;
        tc.push_back(time_channels[i]);
        f.push_back(freqs[i]);
        t.push_back(times[i]);
    }
    time_channels = std::move(tc);
    freqs = std::move(f);
    times = std::move(t);
    // The mask is rebuilt at the new length and cleared, keeping its indices in line with the
    // shortened arrays.
    selected_mask.assign(time_channels.size(), false);
    draw_points(QStringLiteral("Filtered Max Intensities"));
    status->showMessage(QStringLiteral("Selected outliers removed"), 3000);
}

void MaxIntensityPlotDialog::save_as_csv() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save CSV File"), QString(), QStringLiteral("CSV files (*.csv)"));
    // A cancelled file dialog returns an empty path and nothing is written.
    if (path.isEmpty()) return;
    if (!require_points()) return;
    const bool saved = run_guarded(this, QStringLiteral("Write Error"), QStringLiteral("Could not write the CSV file:\n"), [&] {
        // The path is converted with the local file-name encoding, so names outside ASCII reach
        // the writer as the file system expects them.
        write_max_intensity_csv(QFile::encodeName(path).toStdString(), MaxIntensityPoints{time_channels, freqs, times});
    });
    if (!saved) {
        status->showMessage(QStringLiteral("❌ Failed to save the CSV file."), 3000);
        return;
    }
    status->showMessage(QStringLiteral("Saved to ") + path, 3000);
}

void MaxIntensityPlotDialog::export_figure() {
    // Reset All clears the file name, so export is refused from then on as well as when no file
    // was given.
    if (filename.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No File Loaded"),
                     QStringLiteral("Load a FITS file before exporting."));
        return;
    }
    const QString name = file_stem(filename) + QStringLiteral("_MaxIntensityPlot");
    const auto [path, ext] =
        pick_export_path(this, QStringLiteral("Export Figure"), name, kFigureFilters, QStringLiteral("PNG (*.png)"));
    if (path.isEmpty()) return;
    export_canvas(this, canvas, path, QStringLiteral("Export Complete"), QStringLiteral("Figure saved:"),
                  QStringLiteral("An error occurred:"));
}

void MaxIntensityPlotDialog::reset_all() {
    canvas->clear_figure();
    canvas->draw();
    // Only freqs is emptied here; points_valid_ is what stops the other actions from reading the
    // arrays afterwards.
    freqs.clear();
    // The mask keeps the length of time_channels, so it stays in line with that array.
    selected_mask.assign(time_channels.size(), false);
    filename.clear();
    current_plot_type = QStringLiteral("Raw");
    points_valid_ = false;
    status->showMessage(QStringLiteral("All reset"), 4000);
    print_diagnostic(QStringLiteral("Application reset to initial state."));
}

void MaxIntensityPlotDialog::show_about_dialog() { show_about_box(this); }

void MaxIntensityPlotDialog::open_analyze_window(bool harmonic) {
    if (!require_points()) return;
    // The analyser is modal and gets copies of the current points, so what it does cannot change
    // this dialog's arrays.
    AnalyzeDialog dialog(MaxIntensityPoints{time_channels, freqs, times}, filename, harmonic, this);
    dialog.exec();
}

void MaxIntensityPlotDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && lasso) {
        // Deleting through the QPointer leaves it null, so lasso reads as inactive after Escape.
        delete lasso.data();
        auto* title = qobject_cast<QCPTextElement*>(canvas->plotLayout()->element(0, 0));
        // The saved title is put back only while the lasso's prompt is still showing.
        if (title && title->text() == QLatin1String("Draw around outliers to remove")) title->setText(title_before_lasso_);
        canvas->draw();
        event->accept();
        return;
    }
    // Other keys, and Escape with no lasso active, get the dialog's usual handling, where Escape
    // closes it.
    QDialog::keyPressEvent(event);
}

void MaxIntensityPlotDialog::closeEvent(QCloseEvent* event) {
    try {
        canvas->clear_figure();
        canvas->deleteLater();
        // The lasso is deleted here because it is attached to the canvas, which is about to go.
        if (lasso) delete lasso.data();
    } catch (const std::exception& e) {
        print_diagnostic(QStringLiteral("Cleanup error: ") + error_text(e));
    }
    event->accept();
}

}  // namespace solvanta
