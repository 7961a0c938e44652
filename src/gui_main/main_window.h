#pragma once
// MainWindow: the analysis window. It owns the spectrum under analysis (raw,
// noise-reduced and isolated arrays, axes, display settings, undo history) as fields and
// every interaction on it. The implementation is split by concern:
//   main_window.cpp           construction, tool bar, side panel, menus, Reset All
//   main_window_render.cpp    the rendering entry, view capture, graph appearance
//   main_window_open.cpp      opening files and importing archive files
//   main_window_export.cpp    figure export
//   main_window_undo.cpp      undo and redo
//   main_window_live.cpp      noise sliders, units, colour-map and time-axis switches
//   main_window_navigation.cpp  wheel zoom, pan and the cursor readout
//   main_window_burst.cpp     burst isolation, drift rate, maximum intensities
// GUI thread only.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMainWindow>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include <QDate>
#include <vector>

#include "spectrogram/noise.h"
#include "spectrogram/spectrogram.h"
#include "lasso_selector.h"
#include "messages.h"
#include "figure_canvas.h"
#include "spectrum_figure.h"
#include "spectrum_state.h"

namespace solvanta {

class CallistoDownloaderApp;
class CMEViewer;
namespace goes {
class GoesXrsWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- fields (display settings, history, spectrum) ---
    bool use_utc = false;
    std::optional<double> ut_start_sec;
    bool use_db = false;
    std::vector<UndoSnapshot> _undo_stack;
    std::vector<UndoSnapshot> _redo_stack;
    int _max_undo = 30;
    QString graph_title_override;
    QString graph_font_family;
    int tick_font_px = 11;
    int axis_label_font_px = 12;
    int title_font_px = 14;
    QString _colorbar_label_text;
    QString current_cmap_name = QStringLiteral("Custom");
    Overview overview_mode = Overview::Mean;
    bool lasso_active = false;
    std::optional<double> noise_vmin, noise_vmax;
    DisplayArray current_display_data;
    bool title_bold = false, title_italic = false, axis_bold = false, axis_italic = false, ticks_bold = false,
         ticks_italic = false;
    bool remove_titles = false;
    QTimer* noise_smooth_timer = nullptr;
    FigureCanvas* canvas = nullptr;
    bool _panning = false;
    std::optional<QPointF> _last_pan_xy;
    QCPColorScale* current_colorbar = nullptr;
    QCPLayoutElement* current_cax = nullptr;

    Matrix raw_data;
    Axis freqs;
    Axis time;
    QString filename;
    // The day the spectrum shown was observed (its first file's DATE-OBS, else the date
    // in its name); the flare and CME windows open on it.
    std::optional<QDate> observation_day;
    QString current_plot_type = QStringLiteral("Raw");
    Matrix lasso_mask;
    Matrix noise_reduced_data;
    Matrix noise_reduced_original;

    // The GOES X-ray flux window opened last (each opening makes a new one).
    QPointer<goes::GoesXrsWindow> goes_window;

    // Burst tools
    QPointer<LassoSelector> lasso;
    std::vector<std::pair<double, double>> drift_points;
    QMetaObject::Connection drift_click_cid;

    // What the last render put on the canvas (image, colour bar, title), and how many
    // renders have finished (each also emits rendered()).
    SpectrumPlot current_plot;
    int render_count = 0;

    // The CME catalogue viewer opened last (every one opened is a child of this window).
    QPointer<CMEViewer> _cme_viewer;

    // The archive downloader of the last launch, kept until the next launch replaces it,
    // and the operation that closes it when an import from it succeeded.
    std::unique_ptr<CallistoDownloaderApp> downloader_dialog;
    std::function<void()> import_success_signal;

    // --- widgets ---
    QAction *tb_open, *tb_export, *tb_undo, *tb_redo, *tb_download, *tb_drift, *tb_isolate, *tb_max, *tb_reset_sel,
        *tb_reset_all;
    QLabel* cursor_label;
    QSlider *lower_slider, *upper_slider;
    // The sliders' values, shown beside them.
    QLabel *lower_value_label, *upper_value_label;
    QGroupBox* units_group_box;
    QRadioButton *units_digits_radio, *units_db_radio, *time_sec_radio, *time_ut_radio;
    QButtonGroup *units_group, *time_group;
    QGroupBox* graph_group;
    QComboBox *cmap_combo, *font_combo;
    QLineEdit* title_edit;
    QCheckBox* remove_titles_chk;
    QSpinBox *tick_font_spin, *axis_font_spin, *title_font_spin;
    QCheckBox *title_bold_chk, *title_italic_chk, *axis_bold_chk, *axis_italic_chk, *ticks_bold_chk, *ticks_italic_chk;
    QAction *open_action, *save_action, *export_action, *undo_action, *redo_action, *xaxis_sec_action,
        *xaxis_ut_action, *overview_mean_action, *overview_peak_action;

    // --- operations ---
    QIcon _icon(const QString& filename) const;
    void _build_toolbar();
    void _sync_toolbar_enabled_states();

    // Rendering
    void plot_data(const Matrix& data, const QString& title = QStringLiteral("Dynamic Spectrum"), bool keep_view = false);
    void _plot_data_internal(const Matrix& data, const QString& title = QStringLiteral("Dynamic Spectrum"),
                             std::optional<PlotView> view = std::nullopt);
    std::optional<PlotView> _capture_view() const;
    void _restore_view(const std::optional<PlotView>& view);
    const ColorLut& get_current_cmap() const;
    void format_axes();

    // Undo history
    UndoSnapshot _capture_state() const;
    void _push_undo_state();
    void _restore_state(UndoSnapshot state);

    // Navigation (canvas events in data coordinates)
    void on_scroll_zoom(QWheelEvent* event);
    void on_mouse_press(QMouseEvent* event);
    void on_mouse_move(QMouseEvent* event);
    void on_mouse_release(QMouseEvent* event);
    void on_mouse_motion_status(QMouseEvent* event);
    QMetaObject::Connection _cid_press, _cid_release, _cid_motion, _cid_motion_status;

    // Burst tools
    void on_lasso_select(const std::vector<std::pair<double, double>>& vertices);
    void _plot_isolated_burst(const Matrix& mask);
    void on_drift_point_click(QMouseEvent* event);
    void finish_drift_estimation();

    // Opening files
    // Shows a new spectrum: sets raw_data, freqs, time, filename and ut_start_sec, drops
    // what was derived from the previous spectrum, and renders the raw array under
    // `title`. Open, import and the combine dialogs all come through here.
    // `day` is the observation day when known from the file; without it the day is read
    // from `name`.
    void show_spectrum(const Spectrogram& spectrum, const QString& name, std::optional<double> ut,
                       const QString& title, std::optional<QDate> day = std::nullopt);
    Spectrogram combine_frequency_files(const QStringList& paths);
    Spectrogram combine_time_files(const QStringList& paths);
    void load_fits_into_main(const QString& path);
    void load_combined_into_main(const CombinedSpectrogram& combined, std::optional<QDate> day = std::nullopt);
    // The Open road after its dialog: one file, or several combined.
    void open_files(const QStringList& paths);
    // The files named after the program (`arguments` as QCoreApplication::arguments()
    // gives them, Qt's own options taken out already), opened by the Open road once the
    // event loop runs. Nothing happens without files.
    void open_files_at_start(const QStringList& arguments);
    // The local FITS files (*.fit, *.fit.gz) a drag carries; empty unless every item is one.
    static QStringList dropped_fits_files(const QMimeData* mime);
    // Folder of this run's imported files (private, created on first use).
    QString import_folder();
    int import_timeout_ms = 20000;

public slots:
    void load_file();
    void export_figure();
    void reset_all();
    void show_about_dialog();
    void apply_graph_properties_live();
    bool process_imported_files(const QStringList& urls);

    void open_combine_freq_window();
    void open_combine_time_window();
    void launch_downloader();
    void open_goes_xrs_window();
    void open_cme_viewer();
    void open_soho_lasco_window() { open_cme_viewer(); }

    // Provided with the live analysis and burst tools.
    void undo();
    void redo();
    void set_axis_to_seconds();
    void set_axis_to_utc();
    void change_cmap(const QString& name);
    // Graph > Overview: Mean / Peak (one undo step, like the colour map).
    void set_overview(Overview overview);
    void schedule_noise_update();
    void update_noise_live();
    void update_units();
    void activate_drift_tool();
    void activate_lasso();
    void reset_selection();
    void plot_max_intensities();

protected:
    // FITS files dropped onto the window open by the Open road.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Escape cancels a lasso in progress.
    void keyPressEvent(QKeyEvent* event) override;

signals:
    // Emitted after an import from the downloader succeeded.
    void import_success();
    // Emitted when a render (main or isolated view) has put a new picture on the canvas.
    void rendered();

private:
    // The channel means and extremes of raw_data, computed once per raw array.
    std::shared_ptr<const NoiseBasis> noise_basis_;
    std::weak_ptr<const void> noise_basis_of_;
    std::shared_ptr<const NoiseBasis> raw_noise_basis();
    // The sample under a canvas position (row, column), absent in a gap or off the image.
    std::optional<std::pair<std::size_t, std::size_t>> sample_at(const QPointF& data_pos) const;
    // How each derived array was computed (empty when the array is absent).
    DerivedArray::Recipe noise_reduced_recipe, noise_reduced_original_recipe, lasso_mask_recipe;
    QMetaObject::Connection drift_double_click_cid;
    // The render settings and the text appearance of the side panel, as the figure
    // applies them.
    SpectrumSettings spectrum_settings() const;
    TextAppearance text_appearance() const;
    // The array settings changes re-render: noise-reduced when present, else raw.
    const Matrix& working_array() const { return noise_reduced_data ? noise_reduced_data : raw_data; }
    // Whether a canvas position lies inside the spectrum axes; the data position there.
    bool inside_spectrum_axes(const QPointF& pos) const;
    QPointF data_position(const QPointF& pos) const;
    void connect_pan_handlers();
    void disconnect_pan_handlers();
    // Drops a lasso in progress and gives zoom and pan back; a lasso cancelled before it
    // completed gives the spectrum its title back.
    void _end_lasso();
    // The spectrum's title while a lasso is being drawn over it.
    QString _title_before_lasso;
    void _build_side_panel(QWidget* panel);
    void _build_menus();
    void _wire_controls();
    void _not_available(const QString& what);
    void _clear_derived_arrays();
    void _set_time_axis(bool utc);

    QString import_dir_;
};

}  // namespace solvanta
