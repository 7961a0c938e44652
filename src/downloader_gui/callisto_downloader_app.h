#pragma once
// CallistoDownloaderApp: the archive downloader. The user picks a date and a station,
// lists that day's files of the station, ticks some and downloads them to a folder,
// previews them, or asks the main window to import them (import_request; the main
// window answers import_success on success, which closes the dialog).
//
// The station list starts with the known station names; once a day's page has been read
// (after the date changed, or by a listing) it offers the stations present that day
// first, each with its number of files, then the known names without files that day.
//
// GUI thread only. Every piece of network work runs as a job of the dialog's Jobs: the
// listing (a FetchWorker, in a lane of its own, so a new listing supersedes the one
// before), the day's stations (a lane of their own), the downloads (a DownloadTask per
// file, kParallelDownloads at a time whatever the number of cores: they wait on the
// network) and the preview downloads (a PreviewFetcher per file, one after another).
// Their outcomes come back on the GUI thread. A download batch runs until it ends, the
// user presses its Cancel button, or the dialog closes: closing cancels the work still
// running and waits for it, and nothing of it is reported afterwards.
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <optional>

#include "archive.h"
#include "download_task.h"
#include "util/job.h"

namespace solvanta {

class CallistoDownloaderApp : public QDialog {
    Q_OBJECT
public:
    explicit CallistoDownloaderApp(QWidget* parent = nullptr);
    ~CallistoDownloaderApp() override;

    // Listed file name -> absolute URL.
    QMap<QString, QString> file_url_map;
    int _download_total = 0;
    int _download_done = 0;
    // The files of the current batch that failed, in report order, with their reasons.
    struct FailedDownload {
        QString name;
        QString reason;
    };
    QList<FailedDownload> _download_failed;
    // The folder of the current (or last) batch.
    QString _download_folder;
    // The archive's address and the time-outs (read from the host setting at start).
    archive::Settings settings;

    QDateEdit* date_edit;
    QComboBox* station_dropdown;
    QPushButton* show_button;
    QListWidget* file_list;
    QPushButton *select_all_btn, *deselect_all_btn, *download_btn, *preview_btn, *import_button;
    QProgressBar* progress_bar;
    // Beside the progress bar while a download batch, an import or preview downloads run:
    // stops what the row shows.
    QPushButton* cancel_btn;
    // Before the progress bar: what runs when it is not a download batch (the preview
    // downloads, the main window's import).
    QLabel* activity_label;

    void show_available_fits();
    // A report of the running listing: the share of the page's links read so far.
    void update_fetch_progress(const JobProgress& progress);
    void display_fetched_files(const archive::Listing& listing);
    void select_all_files();
    void deselect_all_files();
    QList<QListWidgetItem*> _checked_items() const;
    void download_selected_files();
    // One file of the batch has ended: arrived (success), failed for `reason`, or, with
    // `cancelled`, stopped by Cancel.
    void _on_download_done(bool success, const QString& name = QString(), const QString& reason = QString(),
                           bool cancelled = false);
    void show_download_complete_message();
    // Stops the running batch: queued files are dropped, running ones cancelled; the
    // batch's report follows once they have stopped.
    void cancel_downloads();
    // Whether a download batch is running.
    bool downloading() const { return _download_done < _download_total; }

    // Selects the station list's entry for `station` (a known name or a day's file
    // prefix, letter case ignored); false when the list has none.
    bool select_station(const QString& station);
    // The station of the selected entry, as the listing takes it.
    QString current_station() const;
    // Rebuilds the station list for the stations of a day's page (empty: the known
    // names alone), keeping the selected station where it is still offered.
    void set_day_stations(const std::vector<archive::PageStation>& stations);
    void preview_selected_files();
    void handle_import();
    // The main window's import of the files this dialog asked for (import_request). The
    // window waits behind this modal dialog, so the import's progress and its Cancel are
    // shown here (Cancel emits import_cancel_requested); import_finished ends the display,
    // whatever the import came to.
    void show_import_progress(const JobProgress& progress);
    void import_finished();
    bool importing() const { return importing_; }

    // Whether a listing, a download or a preview download is still running.
    bool has_running_work() const { return jobs_.busy(); }

    // Hands the dialog over when a new launch replaces it: whatever still runs is
    // cancelled and waited for, and the dialog is deleted. `keeper` is not used any
    // more: nothing of an earlier dialog outlives it.
    void retire(QWidget* keeper);

signals:
    void import_request(const QStringList& urls);
    void import_success();
    // Cancel pressed while the import runs.
    void import_cancel_requested();

protected:
    // Closing cancels the listing and every download still running, waits for them, and
    // drops their outcomes: no report of this batch appears later.
    void done(int result) override;

private:
    void _on_listing_done(Outcome<archive::Listing> outcome);
    // Reads the chosen day's stations (a short while after the date last changed).
    void _fetch_day_stations();
    void _end_batch();
    // Starts queued downloads while fewer than kParallelDownloads run.
    void _start_queued_downloads();
    // Starts the next queued preview download unless one runs, and shows how far the
    // preview downloads are.
    void _start_next_preview();
    // Stops the preview downloads (the running one and those waiting).
    void _cancel_previews();
    // The activity row (label, bar, Cancel) for what runs now besides a download batch.
    void _show_activity(const QString& text, std::optional<double> fraction);
    void _hide_activity();
    // Cancel of the progress row: the download batch, else the import, else the previews.
    void _cancel_shown_work();
    void _on_preview_fetched(const QString& name, const QString& path, const QString& error);

    // Whether the running listing's result is still wanted (not after closing), and its day.
    bool listing_wanted_ = false;
    QDate listing_day_;
    int downloads_ok_ = 0;

    struct QueuedDownload {
        QString name;
        archive::DownloadTask task;
    };
    std::deque<QueuedDownload> download_queue_;
    int downloads_running_ = 0;
    QList<Jobs::Id> download_jobs_;
    // The batch the reports belong to; closing starts a new count, so that reports of a
    // batch cancelled by the closing are dropped.
    int batch_ = 0;
    bool batch_cancelled_ = false;

    // The day whose stations the list offers (invalid: the known names alone), and the
    // timer that waits for the date to settle before asking for them.
    QDate stations_day_;
    QTimer* stations_timer_;

    std::deque<archive::FileEntry> previews_to_fetch_;
    bool preview_fetching_ = false;
    Jobs::Id preview_job_ = 0;
    int previews_total_ = 0, previews_done_ = 0;  // of the previews asked for in a row
    bool importing_ = false;
    QString import_text_;                   // the import's latest report
    std::optional<double> import_fraction_;
    struct FetchedPreview {
        QString name, path, error;
    };
    std::deque<FetchedPreview> preview_queue_;
    bool showing_previews_ = false;

    Jobs jobs_;  // last member: destroyed first, cancelling and awaiting the work
};

}  // namespace solvanta
