#pragma once
// CallistoDownloaderApp: the archive downloader. The user picks a date and a station,
// lists that day's files of the station, ticks some and downloads them to a folder,
// previews them, or asks the main window to import them (import_request; the main
// window answers import_success on success, which closes the dialog).
//
// GUI thread only. Every piece of network work runs as a job of the dialog's Jobs: the
// listing (a FetchWorker, in a lane of its own, so a new listing supersedes the one
// before), the downloads (a DownloadTask per file, kParallelDownloads at a time whatever
// the number of cores: they wait on the network) and the preview downloads (a
// PreviewFetcher per file, one after another). Their outcomes come back on the GUI
// thread. Destroying the dialog cancels the work still running and waits for it.
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QListWidget>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <deque>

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
    // Names of the files of the current batch that failed, in report order.
    QStringList _download_failed;
    // The archive's address and the time-outs (read from the host setting at start).
    archive::Settings settings;

    QDateEdit* date_edit;
    QComboBox* station_dropdown;
    QPushButton* show_button;
    QListWidget* file_list;
    QPushButton *select_all_btn, *deselect_all_btn, *download_btn, *preview_btn, *import_button;
    QProgressBar* progress_bar;

    void show_available_fits();
    // A report of the running listing: the share of the page's links read so far.
    void update_fetch_progress(const JobProgress& progress);
    void display_fetched_files(const archive::Listing& listing);
    void select_all_files();
    void deselect_all_files();
    QList<QListWidgetItem*> _checked_items() const;
    void download_selected_files();
    void _on_download_done(bool success, const QString& name = QString());
    void show_download_complete_message();
    void preview_selected_files();
    void handle_import();

    // Whether a listing, a download or a preview download is still running.
    bool has_running_work() const { return jobs_.busy(); }

    // Hands the dialog over when a new launch replaces it: deleted now when nothing runs,
    // else kept (hidden, as a child of `keeper`) so that its downloads finish and are
    // reported; it then goes with `keeper`.
    void retire(QWidget* keeper);

signals:
    void import_request(const QStringList& urls);
    void import_success();

protected:
    // Closing drops the result of a listing still running (it is let finish).
    void done(int result) override;

private:
    void _on_listing_done(Outcome<archive::Listing> outcome);
    // Starts queued downloads while fewer than kParallelDownloads run.
    void _start_queued_downloads();
    // Starts the next queued preview download unless one runs.
    void _start_next_preview();
    void _on_preview_fetched(const QString& name, const QString& path, const QString& error);

    // Whether the running listing's result is still wanted (not after closing).
    bool listing_wanted_ = false;

    struct QueuedDownload {
        QString name;
        archive::DownloadTask task;
    };
    std::deque<QueuedDownload> download_queue_;
    int downloads_running_ = 0;

    std::deque<archive::FileEntry> previews_to_fetch_;
    bool preview_fetching_ = false;
    struct FetchedPreview {
        QString name, path, error;
    };
    std::deque<FetchedPreview> preview_queue_;
    bool showing_previews_ = false;

    Jobs jobs_;  // last member: destroyed first, cancelling and awaiting the work
};

}  // namespace solvanta
