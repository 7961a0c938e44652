// The main window's widgets: tool bar, side panel, canvas, status bar and menus, built
// and laid out as the window shows them.
#include "main_window_ui.h"

#include <QActionGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace solvanta {

namespace {

// Pixel width shared by every side group; the scroll area around the panel is 16 to 28 px wider to
// leave room for its frame and vertical scroll bar.
constexpr int kSideBarWidth = 250;

// Applied to each side group. The [section="true"] rule matches labels given that dynamic
// property, as the Units column headings are. The #SectionLabel rule matches labels made by
// section_heading.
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
    // With the Maximum vertical policy a group never grows taller than its contents; the extra
    // height goes to the layout stretches.
    g->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    g->setStyleSheet(QString::fromLatin1(kSidePanelStyle));
    return g;
}

QLabel* section_heading(const QString& text) {
    auto* l = new QLabel(text);
    // The object name is what the #SectionLabel selector in the side panel style matches.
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
    // Stretch 1 on the label and 0 on the controls gives all spare width to the label, so the
    // controls line up at the right edge of every row.
    h->addWidget(label, 1);
    for (QWidget* c : controls) h->addWidget(c, 0);
    return row;
}

QWidget* size_row(const QString& text, QSpinBox* spin, int lo, int hi, int value) {
    // The range is set before the value because QSpinBox clamps setValue to its current range,
    // which is 0 to 99 by default.
    spin->setRange(lo, hi);
    spin->setValue(value);
    spin->setMinimumWidth(90);
    spin->setMaximumWidth(110);
    spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spin->setAlignment(Qt::AlignRight);
    return labelled_row(text, {spin});
}

// A slider with its value shown to its right, kept in step with it.
QHBoxLayout* slider_row(QSlider* slider, QLabel* value) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const QFontMetrics metrics(value->font());
    // The width is measured from the slider's minimum, since "-100" is the widest text in
    // -100..100, plus 4 px. A fixed width stops the slider from shifting as the number's length
    // changes.
    value->setMinimumWidth(metrics.horizontalAdvance(QString::number(slider->minimum())) + 4);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The connection below only fires on changes, so the starting value is written once here.
    value->setText(QString::number(slider->value()));
    // The label is the connection's context object, so the connection ends when the label is
    // destroyed.
    QObject::connect(slider, &QSlider::valueChanged, value, [value](int v) { value->setText(QString::number(v)); });
    row->addWidget(slider, 1);
    row->addWidget(value);
    return row;
}

void build_toolbar(QMainWindow* window, MainWindowUi& ui, const IconLoader& icon) {
    auto* tb = new QToolBar(QStringLiteral("Main Toolbar"), window);
    tb->setMovable(false);
    tb->setIconSize(QSize(36, 36));
    window->addToolBar(Qt::TopToolBarArea, tb);
    // Each action is parented to the window and added to the bar in call order, which is the order
    // the buttons appear in.
    auto make = [&](const QString& text, const QString& icon_file) {
        auto* a = new QAction(icon(icon_file), text, window);
        tb->addAction(a);
        return a;
    };
    ui.tb_open = make(QStringLiteral("Open / Load"), QStringLiteral("open.svg"));
    // These shortcuts belong to the toolbar actions; the File menu's Open and Export As actions
    // get none here.
    ui.tb_open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    ui.tb_export = make(QStringLiteral("Export"), QStringLiteral("export.svg"));
    ui.tb_export->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    tb->addSeparator();
    ui.tb_undo = make(QStringLiteral("Undo"), QStringLiteral("undo.svg"));
    ui.tb_redo = make(QStringLiteral("Redo"), QStringLiteral("redo.svg"));
    tb->addSeparator();
    ui.tb_download = make(QStringLiteral("Download"), QStringLiteral("download.svg"));
    tb->addSeparator();
    ui.tb_drift = make(QStringLiteral("Estimate Drift Rate"), QStringLiteral("drift.svg"));
    ui.tb_isolate = make(QStringLiteral("Isolate Burst"), QStringLiteral("isolate.svg"));
    ui.tb_max = make(QStringLiteral("Plot Maximum Intensities"), QStringLiteral("max.svg"));
    tb->addSeparator();
    ui.tb_reset_sel = make(QStringLiteral("Reset Selection"), QStringLiteral("reset_selection.svg"));
    ui.tb_reset_all = make(QStringLiteral("Reset All"), QStringLiteral("reset_all.svg"));
}

void build_side_panel(QWidget* panel, MainWindowUi& ui) {
    // The groups are stacked top to bottom in the order they are added at the end: noise
    // thresholds, units, graph properties.
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(10);

    auto* noise = side_group(QStringLiteral("Noise Clipping Thresholds"));
    auto* nv = new QVBoxLayout(noise);
    nv->setContentsMargins(10, 10, 10, 10);
    nv->setSpacing(6);
    ui.lower_slider = new QSlider(Qt::Horizontal);
    ui.upper_slider = new QSlider(Qt::Horizontal);
    for (QSlider* s : {ui.lower_slider, ui.upper_slider}) {
        // Both thresholds run from -100 to 100 and start at 0.
        s->setRange(-100, 100);
        s->setValue(0);
    }
    auto* lower_label = new QLabel(QStringLiteral("Lower Threshold"));
    lower_label->setAlignment(Qt::AlignLeft);
    auto* upper_label = new QLabel(QStringLiteral("Upper Threshold"));
    upper_label->setAlignment(Qt::AlignLeft);
    ui.lower_value_label = new QLabel;
    ui.upper_value_label = new QLabel;
    nv->addWidget(lower_label);
    nv->addLayout(slider_row(ui.lower_slider, ui.lower_value_label));
    nv->addWidget(upper_label);
    nv->addLayout(slider_row(ui.upper_slider, ui.upper_value_label));

    ui.units_group_box = side_group(QStringLiteral("Units"));
    auto* uv = new QVBoxLayout(ui.units_group_box);
    uv->setContentsMargins(10, 10, 10, 10);
    uv->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    auto* intensity_col = new QVBoxLayout;
    intensity_col->setSpacing(8);
    auto* intensity_label = new QLabel(QStringLiteral("Intensity"));
    intensity_label->setProperty("section", true);
    ui.units_digits_radio = new QRadioButton(QStringLiteral("Digits"));
    ui.units_digits_radio->setChecked(true);
    ui.units_db_radio = new QRadioButton(QStringLiteral("dB"));
    intensity_col->addWidget(intensity_label);
    intensity_col->addWidget(ui.units_digits_radio);
    intensity_col->addWidget(ui.units_db_radio);
    intensity_col->addStretch();
    // All four radio buttons end up as siblings in the Units group, and auto-exclusivity would
    // otherwise make them one set of four. Qt does not apply auto-exclusivity to buttons in a
    // QButtonGroup, so these two exclusive groups make intensity and time independent pairs.
    ui.units_group = new QButtonGroup(panel);
    ui.units_group->setExclusive(true);
    ui.units_group->addButton(ui.units_digits_radio);
    ui.units_group->addButton(ui.units_db_radio);
    auto* time_col = new QVBoxLayout;
    time_col->setSpacing(6);
    auto* time_label = new QLabel(QStringLiteral("Time"));
    time_label->setProperty("section", true);
    ui.time_sec_radio = new QRadioButton(QStringLiteral("Seconds"));
    ui.time_sec_radio->setChecked(true);
    ui.time_ut_radio = new QRadioButton(QStringLiteral("UT"));
    time_col->addWidget(time_label);
    time_col->addWidget(ui.time_sec_radio);
    time_col->addWidget(ui.time_ut_radio);
    time_col->addStretch();
    ui.time_group = new QButtonGroup(panel);
    ui.time_group->setExclusive(true);
    ui.time_group->addButton(ui.time_sec_radio);
    ui.time_group->addButton(ui.time_ut_radio);
    row->addLayout(intensity_col, 1);
    row->addLayout(time_col, 1);
    uv->addLayout(row);
    uv->addStretch();

    ui.graph_group = side_group(QStringLiteral("Graph Properties"));
    // This stays disabled until a spectrum has been rendered.
    ui.graph_group->setEnabled(false);
    auto* gv = new QVBoxLayout(ui.graph_group);
    gv->setContentsMargins(10, 10, 10, 10);
    gv->setSpacing(6);
    gv->addWidget(section_heading(QStringLiteral("Appearance")));
    gv->addWidget(new QLabel(QStringLiteral("Colormap")));
    ui.cmap_combo = new QComboBox;
    ui.cmap_combo->addItems({QStringLiteral("Custom"), QStringLiteral("viridis"), QStringLiteral("plasma"),
                          QStringLiteral("inferno"), QStringLiteral("magma"), QStringLiteral("cividis"),
                          QStringLiteral("turbo"), QStringLiteral("RdYlBu"), QStringLiteral("jet"),
                          QStringLiteral("cubehelix")});
    // "Custom" is the first entry and the starting selection.
    ui.cmap_combo->setCurrentText(QStringLiteral("Custom"));
    gv->addWidget(ui.cmap_combo);
    gv->addWidget(new QLabel(QStringLiteral("Font family")));
    ui.font_combo = new QComboBox;
    QStringList families = QFontDatabase::families();
    std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
        // A case-sensitive compare goes by UTF-16 code units, so all names starting with an
        // uppercase letter sort before those starting with a lowercase one.
        return QString::compare(a, b, Qt::CaseSensitive) < 0;  // by character code
    });
    // "Default" sits at index 0, ahead of the sorted families; apply_graph_properties_live maps
    // index 0 to an empty family.
    ui.font_combo->addItem(QStringLiteral("Default"));
    ui.font_combo->addItems(families);
    ui.font_combo->setCurrentIndex(0);
    gv->addWidget(ui.font_combo);
    gv->addWidget(section_heading(QStringLiteral("Text")));
    gv->addWidget(new QLabel(QStringLiteral("Graph title")));
    ui.title_edit = new QLineEdit;
    ui.title_edit->setPlaceholderText(QStringLiteral("Custom title (leave empty for default)"));
    ui.title_edit->setMinimumHeight(20);
    gv->addWidget(ui.title_edit);
    ui.remove_titles_chk = new QCheckBox(QStringLiteral("Remove Titles"));
    gv->addWidget(ui.remove_titles_chk);
    gv->addWidget(section_heading(QStringLiteral("Font sizes")));
    ui.tick_font_spin = new QSpinBox;
    ui.axis_font_spin = new QSpinBox;
    ui.title_font_spin = new QSpinBox;
    gv->addWidget(size_row(QStringLiteral("Tick labels (px)"), ui.tick_font_spin, 6, 60, 11));
    gv->addWidget(size_row(QStringLiteral("Axis labels (px)"), ui.axis_font_spin, 6, 60, 12));
    gv->addWidget(size_row(QStringLiteral("Title (px)"), ui.title_font_spin, 6, 80, 14));
    gv->addWidget(section_heading(QStringLiteral("Text style")));
    // Each call makes a new checkbox, so each text kind gets its own Bold and Italic boxes.
    auto bold = [] { return new QCheckBox(QStringLiteral("Bold")); };
    auto italic = [] { return new QCheckBox(QStringLiteral("Italic")); };
    ui.title_bold_chk = bold();
    ui.title_italic_chk = italic();
    ui.axis_bold_chk = bold();
    ui.axis_italic_chk = italic();
    ui.ticks_bold_chk = bold();
    ui.ticks_italic_chk = italic();
    gv->addWidget(labelled_row(QStringLiteral("Title"), {ui.title_bold_chk, ui.title_italic_chk}));
    gv->addWidget(labelled_row(QStringLiteral("Axis labels"), {ui.axis_bold_chk, ui.axis_italic_chk}));
    gv->addWidget(labelled_row(QStringLiteral("Tick labels"), {ui.ticks_bold_chk, ui.ticks_italic_chk}));
    gv->addStretch();

    v->addWidget(noise);
    v->addWidget(ui.units_group_box);
    v->addWidget(ui.graph_group);
    v->addStretch();
}

void build_menus(QMainWindow* window, MainWindowUi& ui) {
    QMenuBar* bar = window->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    ui.open_action = file->addAction(QStringLiteral("Open"));
    // A real recording installed with the program, to try everything on at once.
    ui.open_example_action = file->addAction(QStringLiteral("Open Example"));
    ui.save_action = file->addAction(QStringLiteral("Save As"));
    // Save As starts disabled; nothing here enables it.
    ui.save_action->setEnabled(false);
    ui.export_action = file->addAction(QStringLiteral("Export As"));

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    ui.undo_action = edit->addAction(QStringLiteral("Undo"));
    ui.undo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    ui.redo_action = edit->addAction(QStringLiteral("Redo"));
    ui.redo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addSeparator();
    ui.reset_all_action = edit->addAction(QStringLiteral("Reset All"));

    QMenu* download = bar->addMenu(QStringLiteral("Download"));
    ui.launch_downloader_action = download->addAction(QStringLiteral("Launch FITS Downloader"));

    QMenu* combine = bar->addMenu(QStringLiteral("Combine FITS"));
    ui.combine_freq_action = combine->addAction(QStringLiteral("Combine Frequency"));
    ui.combine_time_action = combine->addAction(QStringLiteral("Combine Time"));

    QMenu* graph = bar->addMenu(QStringLiteral("Graph"));
    QMenu* xaxis = graph->addMenu(QStringLiteral("x-axis units"));
    ui.xaxis_sec_action = xaxis->addAction(QStringLiteral("Seconds (s)"));
    ui.xaxis_sec_action->setCheckable(true);
    ui.xaxis_sec_action->setChecked(true);
    ui.xaxis_ut_action = xaxis->addAction(QStringLiteral("Universal Time (UT)"));
    ui.xaxis_ut_action->setCheckable(true);
    ui.xaxis_ut_action->setChecked(false);
    // What a pixel of many samples shows: their mean (default) or their peak.
    QMenu* overview = graph->addMenu(QStringLiteral("Overview"));
    // A QActionGroup is exclusive by default, so checking Peak unchecks Mean and the reverse.
    auto* overview_group = new QActionGroup(window);
    ui.overview_mean_action = overview->addAction(QStringLiteral("Mean"));
    ui.overview_peak_action = overview->addAction(QStringLiteral("Peak"));
    for (QAction* a : {ui.overview_mean_action, ui.overview_peak_action}) {
        a->setCheckable(true);
        overview_group->addAction(a);
    }
    // Mean is checked only after both actions are in the group, so the group starts with exactly
    // one choice checked.
    ui.overview_mean_action->setChecked(true);
    // Home: the window's own key wherever the focus is (a slider's Home would move it to
    // its minimum); text fields keep Home for their cursor.
    ui.home_action = graph->addAction(QStringLiteral("Show Whole Spectrum"));
    ui.home_action->setShortcut(QKeySequence(Qt::Key_Home));
    ui.home_action->setShortcutContext(Qt::WindowShortcut);
    graph->addSeparator();
    // The GOES X-ray flux of the spectrum's time span, under it on the same time axis.
    ui.goes_strip_action = graph->addAction(QStringLiteral("Show GOES Light Curve"));
    ui.goes_strip_action->setCheckable(true);
    ui.goes_strip_action->setChecked(false);

    QMenu* cme = bar->addMenu(QStringLiteral("CME"));
    ui.cme_action = cme->addAction(QStringLiteral("SOHO/LASCO CME Catalog"));
    QMenu* flares = bar->addMenu(QStringLiteral("Flares"));
    ui.goes_action = flares->addAction(QStringLiteral("GOES X-Ray Flux"));
    QMenu* about = bar->addMenu(QStringLiteral("About"));
    ui.about_action = about->addAction(QStringLiteral("About"));
    // NoRole keeps About in its own menu. Qt's default text heuristic could otherwise move an
    // action titled "About" into the application menu on macOS.
    ui.about_action->setMenuRole(QAction::NoRole);

}

}  // namespace

// Toolbar, timer, canvas, status bar, side panel, central layout and menus are built in turn. The
// returned struct holds plain pointers into the window's widget tree; the window and the widgets'
// parents own the objects.
MainWindowUi build_main_window_ui(QMainWindow* window, Jobs* jobs, const IconLoader& icon) {
    // Value-initialised, so any member not set below stays null.
    MainWindowUi ui{};
    build_toolbar(window, ui, icon);

    ui.noise_smooth_timer = new QTimer(window);
    // Calling start again within the 40 ms restarts the wait, so a burst of starts gives a single
    // timeout.
    ui.noise_smooth_timer->setInterval(40);
    ui.noise_smooth_timer->setSingleShot(true);

    ui.canvas = new FigureCanvas(window, 10, 6, 100);
    ui.canvas->clear_figure();

    window->setStatusBar(new QStatusBar);
    ui.job_status = new JobStatusBar(jobs);
    // Permanent widgets sit on the right and are not covered by temporary messages; the job status
    // comes first, then the cursor readout.
    window->statusBar()->addPermanentWidget(ui.job_status);
    ui.cursor_label = new QLabel;
    ui.cursor_label->setStyleSheet(QStringLiteral("padding-right: 8px;"));
    window->statusBar()->addPermanentWidget(ui.cursor_label);
    // A normal status-bar widget: passing messages cover it, and it shows again after them.
    ui.load_note = new QLabel;
    // Stretch 1 lets the load note take the free width to the left of the permanent widgets.
    window->statusBar()->addWidget(ui.load_note, 1);

    auto* panel = new QWidget;
    build_side_panel(panel, ui);
    auto* scroll = new QScrollArea;
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The groups are capped at kSideBarWidth, so a horizontal bar is never needed; only the height
    // can overflow.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With kSideBarWidth at 250 the scroll area is held between 266 and 278 px.
    scroll->setMinimumWidth(kSideBarWidth + 16);
    scroll->setMaximumWidth(kSideBarWidth + 28);

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    // Stretch 0 for the side panel and 1 for the figure column gives all extra window width to the
    // canvas.
    layout->addWidget(scroll, 0);
    auto* figure_column = new QVBoxLayout;
    figure_column->setSpacing(4);
    figure_column->addWidget(ui.canvas, 1);
    ui.goes_strip_note = new QLabel;
    ui.goes_strip_note->setWordWrap(true);
    // Plain text keeps any markup in the note from being rendered; the note starts hidden, under
    // the canvas.
    ui.goes_strip_note->setTextFormat(Qt::PlainText);
    ui.goes_strip_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui.goes_strip_note->setStyleSheet(QStringLiteral("color: #8a1c00; padding: 2px 4px;"));
    ui.goes_strip_note->hide();
    figure_column->addWidget(ui.goes_strip_note, 0);
    layout->addLayout(figure_column, 1);
    window->setCentralWidget(central);

    build_menus(window, ui);
    return ui;
}

}  // namespace solvanta
