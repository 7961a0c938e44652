#pragma once
// CallistoDownloaderApp: the archive downloader. The user picks a date and a station,
// lists that day's files of the station, ticks some and downloads them to a folder,
// previews them, or asks the main window to import them (import_request; the main
// window answers import_success on success, which closes the dialog).
//
// GUI thread only. The listing runs on a FetchWorker in a fresh QThread per listing,
// the downloads as DownloadTasks in the dialog's own thread pool (kParallelDownloads at
// a time whatever the number of cores: they wait on the network), the preview downloads
// on a PreviewFetcher thread; results come back only through queued signals. The dialog
// keeps its running work in a JobGuard: destroying it cancels the work and waits for it.
#include <QDateEdit>
#include <QDialog>
#include <QComboBox>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <deque>

#include "archive.h"
#include "fetch_worker.h"
#include "util/job.h"

namespace solvanta {

class CallistoDownloaderApp : public QDialog {
    Q_OBJECT
public:
    explicit CallistoDownloaderApp(QWidget* parent = nullptr);
    ~CallistoDownloaderApp() override;

    // Listed file name -> absolute URL.
    QMap<QString, QString> file_url_map;
    // The pool the downloads run in (the dialog's own).
    QThreadPool* threadpool = nullptr;
    // The listing in progress, absent otherwise.
    QPointer<QThread> _fetch_thread;
    QPointer<archive::FetchWorker> _fetch_worker;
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
    void update_fetch_progress(int step);
    void display_fetched_files(const archive::FileList& files);
    void select_all_files();
    void deselect_all_files();
    QList<QListWidgetItem*> _checked_items() const;
    void download_selected_files();
    void _on_download_done(bool success, const QString& name = QString());
    void show_download_complete_message();
    void preview_selected_files();
    void handle_import();

    // Whether a listing, a download or a preview download is still running.
    bool has_running_work() { return jobs_.busy(); }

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
    void _on_preview_fetched(const QString& name, const QString& path, const QString& error);

    struct FetchedPreview {
        QString name, path, error;
    };
    std::deque<FetchedPreview> preview_queue_;
    bool showing_previews_ = false;
    int listing_generation_ = 0;
    CancelTokenPtr downloads_cancel_ = make_cancel_token();
    JobGuard jobs_;
};

}  // namespace solvanta
