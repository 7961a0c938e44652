#pragma once
// The widgets of the main window: tool bar and menu actions, the side panel's controls,
// the figure canvas, the status bar's readout and job display, and the sliders'
// debounce timer. Built once by build_main_window_ui, owned by the window through Qt's
// parent chain; the window wires them to its operations. GUI thread only.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "figure_canvas.h"
#include "job_status.h"
#include "util/job.h"

class QMainWindow;

namespace solvanta {

struct MainWindowUi {
    // Tool bar, left to right.
    QAction *tb_open, *tb_export, *tb_undo, *tb_redo, *tb_download, *tb_drift, *tb_isolate, *tb_max, *tb_reset_sel,
        *tb_reset_all;
    // Menu items.
    QAction *open_action, *open_example_action, *save_action, *export_action, *undo_action, *redo_action,
        *reset_all_action, *launch_downloader_action, *combine_freq_action, *combine_time_action, *xaxis_sec_action,
        *xaxis_ut_action, *overview_mean_action, *overview_peak_action, *home_action, *goes_strip_action, *cme_action,
        *goes_action, *about_action;

    // Side panel: the noise thresholds with their values beside them.
    QSlider *lower_slider, *upper_slider;
    QLabel *lower_value_label, *upper_value_label;
    // Units.
    QGroupBox* units_group_box;
    QRadioButton *units_digits_radio, *units_db_radio, *time_sec_radio, *time_ut_radio;
    QButtonGroup *units_group, *time_group;
    // Graph properties.
    QGroupBox* graph_group;
    QComboBox *cmap_combo, *font_combo;
    QLineEdit* title_edit;
    QCheckBox* remove_titles_chk;
    QSpinBox *tick_font_spin, *axis_font_spin, *title_font_spin;
    QCheckBox *title_bold_chk, *title_italic_chk, *axis_bold_chk, *axis_italic_chk, *ticks_bold_chk, *ticks_italic_chk;

    FigureCanvas* canvas;
    // Under the canvas, while the GOES light curve is asked for but cannot be shown: why
    // (the whole text, wrapped), until the strip is shown, switched off or asked again.
    QLabel* goes_strip_note;
    // The status bar's permanent widgets: the running job, and the cursor readout.
    JobStatusBar* job_status;
    QLabel* cursor_label;
    // In the status bar, what the last load came to when it has more to say than its
    // name (a join's files and gaps); it stays until the next load, showing again after
    // every passing message.
    QLabel* load_note;
    // The noise sliders' debounce: one update 40 ms after the last move.
    QTimer* noise_smooth_timer;
};

// Builds the tool bar (icons through `icon`), the side panel, the canvas, the status bar
// and the menus into `window`, laid out and styled; connects nothing but the sliders'
// value labels.
using IconLoader = std::function<QIcon(const QString& file)>;
MainWindowUi build_main_window_ui(QMainWindow* window, Jobs* jobs, const IconLoader& icon);

}  // namespace solvanta
