#pragma once
// MainWindow: the analysis window. What it shows is one SpectrumSession (the spectrum,
// what was derived from it and the settings it is drawn with), built and changed by the
// session's plain functions; the window draws the session and sets every control from
// it after a load, an undo, a redo and Reset All. The undo history is a stack of session
// snapshots. Long work (opening, combining and importing files, the noise recompute, the
// maximum-intensity search) runs through the window's Jobs, off the GUI thread; the
// status bar shows it with a Cancel button (Esc does the same), and the session changes
// only when the work has succeeded.
//
// The implementation is split by concern:
//   main_window_ui.cpp        the widgets: tool bar, side panel, canvas, status bar, menus
//   main_window.cpp           construction and wiring, the session and the controls,
//                             Reset All, the other windows
//   main_window_render.cpp    the rendering entry, view capture, graph appearance
//   main_window_open.cpp      opening files and importing archive files
//   main_window_export.cpp    figure export
//   main_window_undo.cpp      undo and redo
//   main_window_live.cpp      noise sliders, units, colour-map and time-axis switches
//   main_window_navigation.cpp  wheel zoom, pan, Home and the cursor readout
//   main_window_burst.cpp     burst isolation, drift rate, maximum intensities
// GUI thread only.
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "figure_canvas.h"
#include "lasso_selector.h"
#include "main_window_ui.h"
#include "messages.h"
#include "session/spectrum_session.h"
#include "spectrogram/spectrogram.h"
#include "spectrum_figure.h"
#include "util/job.h"
#include "xrs_request.h"
#include "xrs_span.h"

namespace solvanta {

class CallistoDownloaderApp;
class CMEViewer;
namespace goes {
class GoesXrsWindow;
}

// The array currently drawn, read in the unit shown: the samples are kept in their own
// unit (digits for raw data, dB for noise-reduced data) and converted per sample on
// reading.
struct DisplayArray {
    Matrix data;
    bool stored_in_db = false;
    bool show_db = false;
    explicit operator bool() const { return static_cast<bool>(data); }
    double at(std::size_t row, std::size_t col) const;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- what the window shows ---
    const SpectrumSession& session() const { return session_; }
    const UndoHistory& history() const { return history_; }
    // The window's background work (read-only use: what runs, and cancelling it).
    Jobs& jobs() { return *jobs_; }
    // How many renders (main or isolated view) have put a picture on the canvas.
    int render_count() const { return render_count_; }
    // The text the empty canvas shows on how to begin; empty once a picture is drawn.
    QString start_hint() const;

    // --- widgets ---
    MainWindowUi ui;

    // --- what is on the canvas ---
    // The last render: axes, image, colour bar, title.
    SpectrumPlot current_plot;
    DisplayArray current_display_data;
    QString _colorbar_label_text;

    // --- navigation and burst tools ---
    bool lasso_active = false;
    bool _panning = false;
    bool _panning_time_only = false;  // a drag on the GOES strip: time alone
    std::optional<QPointF> _last_pan_xy;
    QPointer<LassoSelector> lasso;
    std::vector<std::pair<double, double>> drift_points;

    // --- other windows ---
    // The GOES X-ray flux window opened last (each opening makes a new one).
    QPointer<goes::GoesXrsWindow> goes_window;
    // The CME catalogue viewer opened last (every one opened is a child of this window).
    QPointer<CMEViewer> _cme_viewer;
    // The archive downloader of the last launch, kept until the next launch replaces it,
    // and the operation that closes it when an import from it succeeded.
    std::unique_ptr<CallistoDownloaderApp> downloader_dialog;
    std::function<void()> import_success_signal;
    // The longest wait for the archive during an import (connecting, each piece).
    int import_timeout_ms = 20000;
    // Where the GOES light curve under the spectrum is fetched from (archive host,
    // patience, cache folder).
    goes::Settings goes_settings;

    // --- operations ---
    QIcon _icon(const QString& filename) const;
    void _sync_toolbar_enabled_states();

    // Rendering
    void plot_data(const Matrix& data, const QString& title = QStringLiteral("Dynamic Spectrum"), bool keep_view = false);
    void _plot_data_internal(const Matrix& data, const QString& title = QStringLiteral("Dynamic Spectrum"),
                             std::optional<PlotView> view = std::nullopt);
    std::optional<PlotView> _capture_view() const;
    void _restore_view(const std::optional<PlotView>& view);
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
    // The readout's text at a canvas position inside the spectrum axes.
    QString readout_text(const QPointF& pos) const;
    // The readout over the GOES strip: the flux sample nearest in time to the pointer.
    QString strip_readout_text(const QPointF& pos) const;
    // Home: the whole spectrum in view.
    void show_full_view();

    // The GOES light curve under the spectrum (Graph > Show GOES Light Curve): while
    // the item is checked, every spectrum shown gets the X-ray flux of its time span
    // from the GOES data layer, fetched off the GUI thread; a failure is told in the
    // status bar and leaves the spectrum as it is.
    void show_goes_strip(bool shown);
    // The data the strip shows (absent while none has arrived for the spectrum shown).
    std::shared_ptr<const XrsStripData> goes_strip_data() const { return goes_strip_data_; }
    // The spectrum's span on the GOES time line: absent without an observation day or
    // start time.
    std::optional<goes::SpectrumSpan> goes_span() const;

    // Burst tools
    void on_lasso_select(const std::vector<std::pair<double, double>>& vertices);
    void _plot_isolated_burst(const Matrix& mask, const DerivedArray::Recipe& mask_recipe);
    void on_drift_point_click(QMouseEvent* event);
    void finish_drift_estimation();

    // Opening files
    // Shows a new spectrum: its noise basis and display are prepared off the GUI thread,
    // then the session takes spectrum, name, observation start and day (what was
    // derived from the previous spectrum goes) and the raw array is drawn under `title`.
    // Open, import and the combine dialogs all come through here. `day` is the
    // observation day when known from the file; without it the day is read from `name`.
    void show_spectrum(const Spectrogram& spectrum, const QString& name, std::optional<double> ut,
                       const QString& title, std::optional<QDate> day = std::nullopt);
    void load_fits_into_main(const QString& path);
    void load_combined_into_main(const CombinedSpectrogram& combined, std::optional<QDate> day = std::nullopt);
    // The Open road after its dialog: one file, or several combined, read off the GUI
    // thread; a newer open supersedes one still running.
    void open_files(const QStringList& paths);
    // The files named after the program (`arguments` as QCoreApplication::arguments()
    // gives them, Qt's own options taken out already), opened by the Open road once the
    // event loop runs. Nothing happens without files.
    void open_files_at_start(const QStringList& arguments);
    // The local FITS files (*.fit, *.fit.gz) a drag carries; empty unless every item is one.
    static QStringList dropped_fits_files(const QMimeData* mime);
    // Folder of this run's imported files (private, created on first use).
    QString import_folder();

public slots:
    void load_file();
    // File > Open Example: the recording installed with the program (assets/examples).
    void open_example();
    void export_figure();
    void reset_all();
    void show_about_dialog();
    void apply_graph_properties_live();
    // Downloads the files, then loads or combines them, off the GUI thread; emits
    // import_success when the spectrum is shown.
    void process_imported_files(const QStringList& urls);

    void open_combine_freq_window();
    void open_combine_time_window();
    void launch_downloader();
    void open_goes_xrs_window();
    void open_cme_viewer();
    void open_soho_lasco_window() { open_cme_viewer(); }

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
    // Cancels the work the status bar shows; false when nothing runs.
    bool cancel_running_work();

protected:
    // FITS files dropped onto the window open by the Open road.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Escape cancels a lasso in progress, else the running work. (Home, showing the
    // whole spectrum, is the Graph menu's shortcut.)
    void keyPressEvent(QKeyEvent* event) override;

signals:
    // Emitted after an import from the downloader succeeded.
    void import_success();
    // Emitted when a render (main or isolated view) has put a new picture on the canvas.
    void rendered();
    // Emitted when started work ended without changing the spectrum (failed, refused or
    // cancelled).
    void work_abandoned();

private:
    // Takes `next` as what the window shows and sets every control from it.
    void set_session(SpectrumSession next);
    // Sets every control from the session, none of their handlers running.
    void _show_session_settings();
    // Writes how to begin into the empty canvas (at start and after Reset All).
    void _show_start_hint();
    // The value labels look inactive while no noise reduction is applied or under way;
    // with `move_sliders` the sliders and labels are set to the session's thresholds.
    void _show_thresholds(bool move_sliders);
    // The spectrum, prepared off the GUI thread, becomes the session's (show_spectrum's
    // second half); `title_name` is what titles call it when not `name` (a join's).
    void _take_spectrum(const Spectrogram& spectrum, std::shared_ptr<const NoiseBasis> basis, const QString& name,
                        std::optional<double> ut, const QString& title, std::optional<QDate> day,
                        const QString& title_name = QString());
    void _wire_controls();
    // Keeps the lower threshold below the upper one: the slider just moved (`lower`
    // or not) pushes the other along; at the end of the range it stops one short.
    void _keep_thresholds_apart(bool lower_moved);
    void _set_time_axis(bool utc);
    // The render settings of the session, as the figure applies them.
    SpectrumSettings spectrum_settings() const;
    // The sample under a canvas position (row, column), absent in a gap or off the image.
    std::optional<std::pair<std::size_t, std::size_t>> sample_at(const QPointF& data_pos) const;
    // Whether a canvas position lies inside the spectrum axes; the data position there.
    bool inside_spectrum_axes(const QPointF& pos) const;
    // Whether a canvas position lies inside the GOES strip's axes.
    bool inside_strip_axes(const QPointF& pos) const;
    QPointF data_position(const QPointF& pos) const;
    void connect_pan_handlers();
    void disconnect_pan_handlers();
    // Drops a lasso in progress and gives zoom and pan back; a lasso cancelled before it
    // completed gives the spectrum its title back.
    void _end_lasso();
    // After a render: puts the GOES strip under the new picture, or fetches the flux
    // for a spectrum whose span has none yet (or stops a fetch no longer wanted).
    void _attach_goes_strip();
    void _fetch_goes_strip(const goes::SpectrumSpan& span);
    void _take_goes_strip(const goes::SpectrumSpan& span, Outcome<goes::XrsResult> outcome);
    void _forget_goes_strip();
    // Something the user started came to nothing: the status bar says so, and the
    // sliders show the thresholds applied.
    void _abandoned(const QString& status);

    SpectrumSession session_;
    UndoHistory history_{30};
    int render_count_ = 0;
    // What the next load came to beyond its name (a join's files and gaps): the status
    // bar's load note from that load on.
    QString after_render_status_;
    // The spectrum's title while a lasso is being drawn over it.
    QString _title_before_lasso;
    // How to begin, on the empty canvas (gone with the first picture).
    QPointer<QCPItemText> start_hint_;
    // The canvas shows the isolated-burst view (titled "Isolated Burst").
    bool isolated_view_ = false;
    QMetaObject::Connection _cid_press, _cid_release, _cid_motion, _cid_motion_status;
    QMetaObject::Connection drift_click_cid, drift_double_click_cid;
    QString import_dir_;
    // The import running for the downloader, 0 when none.
    Jobs::Id import_job_ = 0;
    // The span the GOES strip's data, running fetch or failure belongs to (absent: none
    // asked for), and the data once arrived.
    std::optional<goes::SpectrumSpan> goes_strip_span_;
    std::shared_ptr<const XrsStripData> goes_strip_data_;
    // The spectrum shown cannot be placed on the GOES time line, and the status bar said so.
    bool goes_strip_unplaced_told_ = false;
    // Last member: destroyed first, so running work is cancelled and awaited before any
    // widget or field it reports to goes.
    std::unique_ptr<Jobs> jobs_;
};

}  // namespace solvanta
