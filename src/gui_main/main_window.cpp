#include "main_window.h"

#include <cmath>

#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

#include "cme_viewer.h"
#include "goes_xrs_window.h"
#include "spectrogram/noise.h"
#include "callisto_downloader_app.h"
#include "combine_dialogs.h"
#include "shell.h"

namespace solvanta {

double DisplayArray::at(std::size_t row, std::size_t col) const {
    return shown_value(data.at(row, col), stored_in_db, show_db);
}

namespace {

constexpr int kSideBarWidth = 250;

const char* kSidePanelStyle =
    "QGroupBox { font-weight: bold; }"
    "QLabel { font-size: 12px; }"
    "QLabel[section=\"true\"] { font-weight: bold; color: #444; margin-top: 6px; }"
    "QLabel#SectionLabel { font-weight: bold; color: #555; margin-top: 8px; margin-bottom: 4px; }"
    "QLineEdit, QComboBox { min-height: 24px; padding: 4px 6px; font-size: 12px; }"
    "QSpinBox { min-height: 32px; min-width: 90px; padding-left: 6px; font-size: 12px; }"
    "QCheckBox { spacing: 6px; font-size: 12px; margin-top: 10px; margin-bottom: 10px; margin-right: 10px; }";

QGroupBox* side_group(const QString& title) {
    auto* g = new QGroupBox(title);
    g->setMaximumWidth(kSideBarWidth);
    g->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    g->setStyleSheet(QString::fromLatin1(kSidePanelStyle));
    return g;
}

QLabel* section_heading(const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(QStringLiteral("SectionLabel"));
    return l;
}

// A row of a label taking the free width, followed by fixed-size controls.
QWidget* labelled_row(const QString& text, std::initializer_list<QWidget*> controls) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* label = new QLabel(text);
    label->setWordWrap(false);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    h->addWidget(label, 1);
    for (QWidget* c : controls) h->addWidget(c, 0);
    return row;
}

QWidget* size_row(const QString& text, QSpinBox* spin, int lo, int hi, int value) {
    spin->setRange(lo, hi);
    spin->setValue(value);
    spin->setMinimumWidth(90);
    spin->setMaximumWidth(110);
    spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spin->setAlignment(Qt::AlignRight);
    return labelled_row(text, {spin});
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    _install_linux_msgbox_fixer();
    setWindowTitle(QStringLiteral("Solvanta 1.7.4"));
    setMinimumSize(1000, 700);

    _build_toolbar();

    noise_smooth_timer = new QTimer(this);
    noise_smooth_timer->setInterval(40);
    noise_smooth_timer->setSingleShot(true);
    connect(noise_smooth_timer, &QTimer::timeout, this, &MainWindow::update_noise_live);

    canvas = new FigureCanvas(this, 10, 6, 100);
    canvas->clear_figure();
    connect(canvas, &QCustomPlot::mouseWheel, this, &MainWindow::on_scroll_zoom);
    connect_pan_handlers();
    _cid_motion_status = connect(canvas, &QCustomPlot::mouseMove, this, &MainWindow::on_mouse_motion_status);

    setStatusBar(new QStatusBar);
    cursor_label = new QLabel;
    cursor_label->setStyleSheet(QStringLiteral("padding-right: 8px;"));
    statusBar()->addPermanentWidget(cursor_label);

    auto* panel = new QWidget;
    _build_side_panel(panel);
    auto* scroll = new QScrollArea;
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumWidth(kSideBarWidth + 16);
    scroll->setMaximumWidth(kSideBarWidth + 28);

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->addWidget(scroll, 0);
    layout->addWidget(canvas, 1);
    setCentralWidget(central);

    _build_menus();
    _wire_controls();
    setStyleSheet(QStringLiteral("QLabel { font-size: 13px; } QGroupBox { font-weight: bold; font-size: 14px; }"));
}

MainWindow::~MainWindow() = default;

QIcon MainWindow::_icon(const QString& file) const {
    const QString icon_path = resource_path(QStringLiteral("assets/icons/") + file);
    if (QFileInfo::exists(icon_path)) return QIcon(icon_path);
    print_diagnostic(QStringLiteral("⚠️ Icon not found: ") + icon_path);
    return QIcon();
}

void MainWindow::_build_toolbar() {
    auto* tb = new QToolBar(QStringLiteral("Main Toolbar"), this);
    tb->setMovable(false);
    tb->setIconSize(QSize(36, 36));
    addToolBar(Qt::TopToolBarArea, tb);
    auto make = [&](const QString& text, const QString& icon) {
        auto* a = new QAction(_icon(icon), text, this);
        tb->addAction(a);
        return a;
    };
    tb_open = make(QStringLiteral("Open / Load"), QStringLiteral("open.svg"));
    tb_open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    tb_export = make(QStringLiteral("Export"), QStringLiteral("export.svg"));
    tb_export->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    tb->addSeparator();
    tb_undo = make(QStringLiteral("Undo"), QStringLiteral("undo.svg"));
    tb_redo = make(QStringLiteral("Redo"), QStringLiteral("redo.svg"));
    tb->addSeparator();
    tb_download = make(QStringLiteral("Download"), QStringLiteral("download.svg"));
    tb->addSeparator();
    tb_drift = make(QStringLiteral("Estimate Drift Rate"), QStringLiteral("drift.svg"));
    tb_isolate = make(QStringLiteral("Isolate Burst"), QStringLiteral("isolate.svg"));
    tb_max = make(QStringLiteral("Plot Maximum Intensities"), QStringLiteral("max.svg"));
    tb->addSeparator();
    tb_reset_sel = make(QStringLiteral("Reset Selection"), QStringLiteral("reset_selection.svg"));
    tb_reset_all = make(QStringLiteral("Reset All"), QStringLiteral("reset_all.svg"));

    connect(tb_open, &QAction::triggered, this, &MainWindow::load_file);
    connect(tb_export, &QAction::triggered, this, &MainWindow::export_figure);
    connect(tb_undo, &QAction::triggered, this, &MainWindow::undo);
    connect(tb_redo, &QAction::triggered, this, &MainWindow::redo);
    connect(tb_download, &QAction::triggered, this, &MainWindow::launch_downloader);
    connect(tb_drift, &QAction::triggered, this, &MainWindow::activate_drift_tool);
    connect(tb_isolate, &QAction::triggered, this, &MainWindow::activate_lasso);
    connect(tb_max, &QAction::triggered, this, &MainWindow::plot_max_intensities);
    connect(tb_reset_sel, &QAction::triggered, this, &MainWindow::reset_selection);
    connect(tb_reset_all, &QAction::triggered, this, &MainWindow::reset_all);
    _sync_toolbar_enabled_states();
}

void MainWindow::_sync_toolbar_enabled_states() {
    const bool noise = static_cast<bool>(noise_reduced_data);
    tb_open->setEnabled(true);
    tb_download->setEnabled(true);
    tb_export->setEnabled(!filename.isEmpty());
    tb_undo->setEnabled(!_undo_stack.empty());
    tb_redo->setEnabled(!_redo_stack.empty());
    for (QAction* a : {tb_drift, tb_isolate, tb_max, tb_reset_sel}) a->setEnabled(noise);
    tb_reset_all->setEnabled(static_cast<bool>(raw_data));
}

void MainWindow::_build_side_panel(QWidget* panel) {
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(10);

    auto* noise = side_group(QStringLiteral("Noise Clipping Thresholds"));
    auto* nv = new QVBoxLayout(noise);
    nv->setContentsMargins(10, 10, 10, 10);
    nv->setSpacing(6);
    lower_slider = new QSlider(Qt::Horizontal);
    upper_slider = new QSlider(Qt::Horizontal);
    for (QSlider* s : {lower_slider, upper_slider}) {
        s->setRange(-100, 100);
        s->setValue(0);
    }
    auto* lower_label = new QLabel(QStringLiteral("Lower Threshold"));
    lower_label->setAlignment(Qt::AlignLeft);
    auto* upper_label = new QLabel(QStringLiteral("Upper Threshold"));
    upper_label->setAlignment(Qt::AlignLeft);
    nv->addWidget(lower_label);
    nv->addWidget(lower_slider);
    nv->addWidget(upper_label);
    nv->addWidget(upper_slider);

    units_group_box = side_group(QStringLiteral("Units"));
    auto* uv = new QVBoxLayout(units_group_box);
    uv->setContentsMargins(10, 10, 10, 10);
    uv->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    auto* intensity_col = new QVBoxLayout;
    intensity_col->setSpacing(8);
    auto* intensity_label = new QLabel(QStringLiteral("Intensity"));
    intensity_label->setProperty("section", true);
    units_digits_radio = new QRadioButton(QStringLiteral("Digits"));
    units_digits_radio->setChecked(true);
    units_db_radio = new QRadioButton(QStringLiteral("dB"));
    intensity_col->addWidget(intensity_label);
    intensity_col->addWidget(units_digits_radio);
    intensity_col->addWidget(units_db_radio);
    intensity_col->addStretch();
    units_group = new QButtonGroup(this);
    units_group->setExclusive(true);
    units_group->addButton(units_digits_radio);
    units_group->addButton(units_db_radio);
    auto* time_col = new QVBoxLayout;
    time_col->setSpacing(6);
    auto* time_label = new QLabel(QStringLiteral("Time"));
    time_label->setProperty("section", true);
    time_sec_radio = new QRadioButton(QStringLiteral("Seconds"));
    time_sec_radio->setChecked(true);
    time_ut_radio = new QRadioButton(QStringLiteral("UT"));
    time_col->addWidget(time_label);
    time_col->addWidget(time_sec_radio);
    time_col->addWidget(time_ut_radio);
    time_col->addStretch();
    time_group = new QButtonGroup(this);
    time_group->setExclusive(true);
    time_group->addButton(time_sec_radio);
    time_group->addButton(time_ut_radio);
    row->addLayout(intensity_col, 1);
    row->addLayout(time_col, 1);
    uv->addLayout(row);
    uv->addStretch();

    graph_group = side_group(QStringLiteral("Graph Properties"));
    graph_group->setEnabled(false);
    auto* gv = new QVBoxLayout(graph_group);
    gv->setContentsMargins(10, 10, 10, 10);
    gv->setSpacing(6);
    gv->addWidget(section_heading(QStringLiteral("Appearance")));
    gv->addWidget(new QLabel(QStringLiteral("Colormap")));
    cmap_combo = new QComboBox;
    cmap_combo->addItems({QStringLiteral("Custom"), QStringLiteral("viridis"), QStringLiteral("plasma"),
                          QStringLiteral("inferno"), QStringLiteral("magma"), QStringLiteral("cividis"),
                          QStringLiteral("turbo"), QStringLiteral("RdYlBu"), QStringLiteral("jet"),
                          QStringLiteral("cubehelix")});
    cmap_combo->setCurrentText(QStringLiteral("Custom"));
    gv->addWidget(cmap_combo);
    gv->addWidget(new QLabel(QStringLiteral("Font family")));
    font_combo = new QComboBox;
    QStringList families = QFontDatabase::families();
    std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;  // by character code
    });
    font_combo->addItem(QStringLiteral("Default"));
    font_combo->addItems(families);
    font_combo->setCurrentIndex(0);
    gv->addWidget(font_combo);
    gv->addWidget(section_heading(QStringLiteral("Text")));
    gv->addWidget(new QLabel(QStringLiteral("Graph title")));
    title_edit = new QLineEdit;
    title_edit->setPlaceholderText(QStringLiteral("Custom title (leave empty for default)"));
    title_edit->setMinimumHeight(20);
    gv->addWidget(title_edit);
    remove_titles_chk = new QCheckBox(QStringLiteral("Remove Titles"));
    gv->addWidget(remove_titles_chk);
    gv->addWidget(section_heading(QStringLiteral("Font sizes")));
    tick_font_spin = new QSpinBox;
    axis_font_spin = new QSpinBox;
    title_font_spin = new QSpinBox;
    gv->addWidget(size_row(QStringLiteral("Tick labels (px)"), tick_font_spin, 6, 60, 11));
    gv->addWidget(size_row(QStringLiteral("Axis labels (px)"), axis_font_spin, 6, 60, 12));
    gv->addWidget(size_row(QStringLiteral("Title (px)"), title_font_spin, 6, 80, 14));
    gv->addWidget(section_heading(QStringLiteral("Text style")));
    auto bold = [] { return new QCheckBox(QStringLiteral("Bold")); };
    auto italic = [] { return new QCheckBox(QStringLiteral("Italic")); };
    title_bold_chk = bold();
    title_italic_chk = italic();
    axis_bold_chk = bold();
    axis_italic_chk = italic();
    ticks_bold_chk = bold();
    ticks_italic_chk = italic();
    gv->addWidget(labelled_row(QStringLiteral("Title"), {title_bold_chk, title_italic_chk}));
    gv->addWidget(labelled_row(QStringLiteral("Axis labels"), {axis_bold_chk, axis_italic_chk}));
    gv->addWidget(labelled_row(QStringLiteral("Tick labels"), {ticks_bold_chk, ticks_italic_chk}));
    gv->addStretch();

    v->addWidget(noise);
    v->addWidget(units_group_box);
    v->addWidget(graph_group);
    v->addStretch();
}

void MainWindow::_build_menus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    open_action = file->addAction(QStringLiteral("Open"));
    save_action = file->addAction(QStringLiteral("Save As"));
    save_action->setEnabled(false);
    export_action = file->addAction(QStringLiteral("Export As"));

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    undo_action = edit->addAction(QStringLiteral("Undo"));
    undo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    redo_action = edit->addAction(QStringLiteral("Redo"));
    redo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addSeparator();
    QAction* reset = edit->addAction(QStringLiteral("Reset All"));

    QMenu* download = bar->addMenu(QStringLiteral("Download"));
    QAction* launch = download->addAction(QStringLiteral("Launch FITS Downloader"));

    QMenu* combine = bar->addMenu(QStringLiteral("Combine FITS"));
    QAction* comb_freq = combine->addAction(QStringLiteral("Combine Frequency"));
    QAction* comb_time = combine->addAction(QStringLiteral("Combine Time"));

    QMenu* graph = bar->addMenu(QStringLiteral("Graph"));
    QMenu* xaxis = graph->addMenu(QStringLiteral("x-axis units"));
    xaxis_sec_action = xaxis->addAction(QStringLiteral("Seconds (s)"));
    xaxis_sec_action->setCheckable(true);
    xaxis_sec_action->setChecked(true);
    xaxis_ut_action = xaxis->addAction(QStringLiteral("Universal Time (UT)"));
    xaxis_ut_action->setCheckable(true);
    xaxis_ut_action->setChecked(false);
    // What a pixel of many samples shows: their mean (default) or their peak.
    QMenu* overview = graph->addMenu(QStringLiteral("Overview"));
    auto* overview_group = new QActionGroup(this);
    overview_mean_action = overview->addAction(QStringLiteral("Mean"));
    overview_peak_action = overview->addAction(QStringLiteral("Peak"));
    for (QAction* a : {overview_mean_action, overview_peak_action}) {
        a->setCheckable(true);
        overview_group->addAction(a);
    }
    overview_mean_action->setChecked(true);

    QMenu* cme = bar->addMenu(QStringLiteral("CME"));
    QAction* cme_action = cme->addAction(QStringLiteral("SOHO/LASCO CME Catalog"));
    QMenu* flares = bar->addMenu(QStringLiteral("Flares"));
    QAction* goes_action = flares->addAction(QStringLiteral("GOES X-Ray Flux"));
    QMenu* about = bar->addMenu(QStringLiteral("About"));
    QAction* about_action = about->addAction(QStringLiteral("About"));
    about_action->setMenuRole(QAction::NoRole);

    connect(open_action, &QAction::triggered, this, &MainWindow::load_file);
    connect(export_action, &QAction::triggered, this, &MainWindow::export_figure);
    connect(undo_action, &QAction::triggered, this, &MainWindow::undo);
    connect(redo_action, &QAction::triggered, this, &MainWindow::redo);
    connect(reset, &QAction::triggered, this, &MainWindow::reset_all);
    connect(launch, &QAction::triggered, this, &MainWindow::launch_downloader);
    connect(comb_freq, &QAction::triggered, this, &MainWindow::open_combine_freq_window);
    connect(comb_time, &QAction::triggered, this, &MainWindow::open_combine_time_window);
    connect(xaxis_sec_action, &QAction::triggered, this, &MainWindow::set_axis_to_seconds);
    connect(xaxis_ut_action, &QAction::triggered, this, &MainWindow::set_axis_to_utc);
    connect(overview_mean_action, &QAction::triggered, this, [this] { set_overview(Overview::Mean); });
    connect(overview_peak_action, &QAction::triggered, this, [this] { set_overview(Overview::Peak); });
    connect(cme_action, &QAction::triggered, this, &MainWindow::open_cme_viewer);
    connect(goes_action, &QAction::triggered, this, &MainWindow::open_goes_xrs_window);
    connect(about_action, &QAction::triggered, this, &MainWindow::show_about_dialog);
}

void MainWindow::_wire_controls() {
    connect(lower_slider, &QSlider::valueChanged, this, &MainWindow::schedule_noise_update);
    connect(upper_slider, &QSlider::valueChanged, this, &MainWindow::schedule_noise_update);
    connect(units_digits_radio, &QRadioButton::toggled, this, &MainWindow::update_units);
    connect(units_db_radio, &QRadioButton::toggled, this, &MainWindow::update_units);
    connect(time_sec_radio, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) set_axis_to_seconds();
    });
    connect(time_ut_radio, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) set_axis_to_utc();
    });
    connect(cmap_combo, &QComboBox::currentTextChanged, this, &MainWindow::change_cmap);
    connect(title_edit, &QLineEdit::textChanged, this, &MainWindow::apply_graph_properties_live);
    connect(font_combo, &QComboBox::currentTextChanged, this, &MainWindow::apply_graph_properties_live);
    for (QSpinBox* s : {tick_font_spin, axis_font_spin, title_font_spin})
        connect(s, &QSpinBox::valueChanged, this, &MainWindow::apply_graph_properties_live);
    for (QCheckBox* c : {remove_titles_chk, title_bold_chk, title_italic_chk, axis_bold_chk, axis_italic_chk,
                         ticks_bold_chk, ticks_italic_chk})
        connect(c, &QCheckBox::toggled, this, &MainWindow::apply_graph_properties_live);
}

void MainWindow::reset_all() {
    current_colorbar = nullptr;
    current_cax = nullptr;
    current_plot = SpectrumPlot{};
    canvas->clear_figure();
    canvas->draw();
    raw_data = Matrix();
    freqs.reset();
    time.reset();
    filename.clear();
    _clear_derived_arrays();
    current_plot_type = QStringLiteral("Raw");
    statusBar()->showMessage(QStringLiteral("All reset"), 4000);
    _sync_toolbar_enabled_states();
    graph_group->setEnabled(false);
    canvas->xAxis->setRange(0, 1);
    canvas->yAxis->setRange(0, 1);
    canvas->yAxis->setRangeReversed(true);  // 1 at the bottom, 0 at the top
    canvas->draw_idle();
    print_diagnostic(QStringLiteral("Application reset to initial state."));
}

void MainWindow::show_about_dialog() { show_about_box(this); }

void MainWindow::_not_available(const QString& what) {
    show_message(this, QMessageBox::Information, what,
                 QStringLiteral("%1 is not available in this version yet.").arg(what));
}

void MainWindow::open_combine_freq_window() {
    CombineFrequencyDialog dialog(this);
    dialog.exec();
}

void MainWindow::open_combine_time_window() {
    CombineTimeDialog dialog(this);
    dialog.exec();
}

void MainWindow::launch_downloader() {
    // A new dialog each launch. The previous one goes now, or, while its downloads still
    // run, stays hidden with this window so that they finish and are reported.
    if (downloader_dialog) {
        disconnect(this, &MainWindow::import_success, downloader_dialog.get(), nullptr);
        downloader_dialog.release()->retire(this);
    }
    downloader_dialog = std::make_unique<CallistoDownloaderApp>();
    CallistoDownloaderApp* dialog = downloader_dialog.get();
    connect(dialog, &CallistoDownloaderApp::import_request, this, &MainWindow::process_imported_files);
    // process_imported_files reports success on this window; the dialog hears it as its own.
    connect(this, &MainWindow::import_success, dialog, &CallistoDownloaderApp::import_success);
    import_success_signal = [dialog] { dialog->accept(); };
    connect(dialog, &CallistoDownloaderApp::import_success, dialog, import_success_signal);
    dialog->exec();
}
void MainWindow::open_goes_xrs_window() {
    // A top-level window of its own; an earlier one stays open. Closing deletes it, and
    // its destruction waits for a running request.
    goes_window = new goes::GoesXrsWindow;
    goes_window->setAttribute(Qt::WA_DeleteOnClose);
    // On the day of the spectrum shown, over its time span and an hour either side; the
    // user starts the request.
    if (raw_data && observation_day) {
        int start_minute = 0, end_minute = 23 * 60 + 59;
        if (ut_start_sec && time && !time->empty()) {
            const double first = *ut_start_sec + time->front() - 3600.0;
            const double last = *ut_start_sec + time->back() + 3600.0;
            start_minute = static_cast<int>(std::clamp(std::floor(first / 60.0), 0.0, 23.0 * 60 + 58));
            end_minute = static_cast<int>(std::clamp(std::ceil(last / 60.0), start_minute + 1.0, 23.0 * 60 + 59));
        }
        goes_window->preset_range(*observation_day, start_minute, end_minute);
    }
    goes_window->show();
}

void MainWindow::open_cme_viewer() {
    // A child of this window, yet (as a main window) a top-level window of its own.
    _cme_viewer = new CMEViewer(this);
    // On the day of the spectrum shown; the user starts the search.
    if (raw_data && observation_day) _cme_viewer->preset_date(*observation_day);
    _cme_viewer->show();
}

}  // namespace solvanta
