#include "callisto_downloader_app.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "download_task.h"
#include "messages.h"
#include "preview_fetcher.h"
#include "preview_window.h"
#include "spectrogram/callisto_name.h"

namespace solvanta {

CallistoDownloaderApp::CallistoDownloaderApp(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Solvanta Downloader"));
    resize(900, 600);
    setStyleSheet(QStringLiteral("QWidget { font-family: Arial, sans-serif; font-size: 13px; }"));

    threadpool = new QThreadPool(this);
    threadpool->setMaxThreadCount(archive::kParallelDownloads);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* params = new QGroupBox(QStringLiteral("Observation Parameters"));
    auto* params_layout = new QHBoxLayout(params);
    params_layout->addWidget(new QLabel(QStringLiteral("Date:")));
    date_edit = new QDateEdit(QDate::currentDate());
    date_edit->setCalendarPopup(true);
    params_layout->addWidget(date_edit);
    params_layout->addWidget(new QLabel(QStringLiteral("Station:")));
    station_dropdown = new QComboBox;
    station_dropdown->setEditable(false);
    for (const std::string& name : station_names()) station_dropdown->addItem(QString::fromStdString(name));
    station_dropdown->setCurrentIndex(0);
    params_layout->addWidget(station_dropdown);
    show_button = new QPushButton(QStringLiteral("Show Available FITS"));
    params_layout->addWidget(show_button);
    layout->addWidget(params);

    auto* files = new QGroupBox(QStringLiteral("Available FITS Files (Whole Day)"));
    auto* files_layout = new QVBoxLayout(files);
    file_list = new QListWidget;
    files_layout->addWidget(file_list);
    layout->addWidget(files);

    auto* actions = new QGroupBox(QStringLiteral("Actions"));
    auto* actions_layout = new QHBoxLayout(actions);
    select_all_btn = new QPushButton(QStringLiteral("Select All"));
    deselect_all_btn = new QPushButton(QStringLiteral("Deselect All"));
    download_btn = new QPushButton(QStringLiteral("Download Selected"));
    preview_btn = new QPushButton(QStringLiteral("Preview Selected"));
    import_button = new QPushButton(QStringLiteral("Import"));
    for (QPushButton* b : {select_all_btn, deselect_all_btn, download_btn, preview_btn, import_button}) {
        actions_layout->addWidget(b);
    }
    layout->addWidget(actions);

    progress_bar = new QProgressBar;
    progress_bar->hide();
    layout->addWidget(progress_bar);

    connect(show_button, &QPushButton::clicked, this, &CallistoDownloaderApp::show_available_fits);
    connect(select_all_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::select_all_files);
    connect(deselect_all_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::deselect_all_files);
    connect(download_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::download_selected_files);
    connect(preview_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::preview_selected_files);
    connect(import_button, &QPushButton::clicked, this, &CallistoDownloaderApp::handle_import);
}

CallistoDownloaderApp::~CallistoDownloaderApp() {
    // Before the pool goes: cancelled downloads end at once instead of running to the end.
    downloads_cancel_->cancel();
    jobs_.cancel_all();
    jobs_.wait_all();
    threadpool->waitForDone();
}

void CallistoDownloaderApp::done(int result) {
    ++listing_generation_;
    QDialog::done(result);
}

void CallistoDownloaderApp::show_available_fits() {
    file_list->clear();
    file_url_map.clear();
    const QDate date = date_edit->date();
    const QString station = station_dropdown->currentText();
    progress_bar->setMaximum(0);
    progress_bar->setValue(0);
    progress_bar->show();

    // Each listing has a number; only the latest one's signals reach the window.
    const int generation = ++listing_generation_;
    const CancelTokenPtr token = make_cancel_token();
    auto* worker = new archive::FetchWorker(date, station, settings, token);
    connect(worker, &archive::FetchWorker::progressMax, this, [this, generation](int m) {
        if (generation == listing_generation_) {
            QMetaObject::invokeMethod(progress_bar, "setMaximum", Qt::QueuedConnection, Q_ARG(int, m));
        }
    });
    connect(worker, &archive::FetchWorker::progressStep, this, [this, generation](int i) {
        if (generation == listing_generation_) update_fetch_progress(i);
    });
    connect(worker, &archive::FetchWorker::finished, this, [this, generation](const archive::FileList& result) {
        if (generation == listing_generation_) display_fetched_files(result);
    });
    // The finished thread deletes the worker and itself, which clears both fields.
    _fetch_thread = jobs_.start(worker, &archive::FetchWorker::run, token, &archive::FetchWorker::finished);
    _fetch_worker = worker;
}

void CallistoDownloaderApp::update_fetch_progress(int step) {
    QMetaObject::invokeMethod(progress_bar, "setValue", Qt::QueuedConnection, Q_ARG(int, step));
}

void CallistoDownloaderApp::display_fetched_files(const archive::FileList& files) {
    file_list->clear();
    progress_bar->hide();
    if (!files.isEmpty() && files.front().first == archive::kServerUnreachable) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Server Error"),
                     QStringLiteral("FITS server is not responding.\n\nDetails:\n%1").arg(files.front().second));
        return;
    }
    if (!files.isEmpty() && files.front().first == archive::kFetchError) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Fetch Error"),
                     QStringLiteral("Could not load FITS directory for selected date.\n\nDetails:\n%1")
                         .arg(files.front().second));
        return;
    }
    archive::FileList kept;
    for (const archive::FileEntry& f : files)
        if (!f.first.isEmpty() && !f.second.isEmpty()) kept.append(f);
    if (kept.isEmpty()) {
        show_message(this, QMessageBox::Information, QStringLiteral("No Data Found"),
                     QStringLiteral("No FITS files were found for the selected station on that date."));
        return;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const archive::FileEntry& a, const archive::FileEntry& b) {
        return a.first.toLower() < b.first.toLower();
    });
    for (const archive::FileEntry& f : kept) {
        auto* item = new QListWidgetItem(f.first, file_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        file_url_map.insert(f.first, f.second);
    }
}

void CallistoDownloaderApp::select_all_files() {
    for (int i = 0; i < file_list->count(); ++i) file_list->item(i)->setCheckState(Qt::Checked);
}

void CallistoDownloaderApp::deselect_all_files() {
    for (int i = 0; i < file_list->count(); ++i) file_list->item(i)->setCheckState(Qt::Unchecked);
}

QList<QListWidgetItem*> CallistoDownloaderApp::_checked_items() const {
    QList<QListWidgetItem*> items;
    for (int i = 0; i < file_list->count(); ++i)
        if (file_list->item(i)->checkState() == Qt::Checked) items.append(file_list->item(i));
    return items;
}

void CallistoDownloaderApp::download_selected_files() {
    // A QFileDialog object rather than the static chooser, so that it can be answered
    // where no platform chooser exists (offscreen); it is the platform's where there is.
    QFileDialog chooser(this, QStringLiteral("Select Download Folder"));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    const QString folder = chooser.selectedFiles().front();
    if (folder.isEmpty()) return;

    const QList<QListWidgetItem*> items = _checked_items();
    if (items.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No Selection"),
                     QStringLiteral("Please select files to download."));
        return;
    }
    if (_download_done < _download_total) {
        // A batch is still running: this one joins it, and one message ends both.
        _download_total += int(items.size());
    } else {
        _download_total = int(items.size());
        _download_done = 0;
        _download_failed.clear();
    }
    progress_bar->setMaximum(_download_total);
    progress_bar->setValue(_download_done);
    progress_bar->show();

    for (QListWidgetItem* item : items) {
        const QString name = item->text();
        const QString url = file_url_map.value(name);
        if (url.isEmpty()) {
            _on_download_done(false, name);
            continue;
        }
        auto* task = new archive::DownloadTask(url, archive::output_path(folder, name), settings.timeouts.download_ms,
                                               downloads_cancel_, jobs_.task_started(downloads_cancel_));
        connect(task, &archive::DownloadTask::done, this, [this, name](bool ok) { _on_download_done(ok, name); });
        threadpool->start(task);
    }
}

void CallistoDownloaderApp::_on_download_done(bool success, const QString& name) {
    ++_download_done;
    if (!success) _download_failed << name;
    QMetaObject::invokeMethod(progress_bar, "setValue", Qt::QueuedConnection, Q_ARG(int, _download_done));
    if (_download_done == _download_total) {
        QMetaObject::invokeMethod(progress_bar, "hide", Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &CallistoDownloaderApp::show_download_complete_message, Qt::QueuedConnection);
    }
}

void CallistoDownloaderApp::show_download_complete_message() {
    if (_download_failed.isEmpty()) {
        show_message(this, QMessageBox::Information, QStringLiteral("Download Complete"),
                     QStringLiteral("All selected files downloaded."));
        return;
    }
    // Named in the order of the list, whatever order the reports came in.
    QStringList failed = _download_failed;
    std::stable_sort(failed.begin(), failed.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    show_message(this, QMessageBox::Warning, QStringLiteral("Download Complete"),
                 QStringLiteral("Downloaded %1 of %2 files. Failed: %3")
                     .arg(_download_total - failed.size())
                     .arg(_download_total)
                     .arg(failed.join(QStringLiteral(", "))));
}

void CallistoDownloaderApp::preview_selected_files() {
    const QList<QListWidgetItem*> items = _checked_items();
    if (items.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No Selection"),
                     QStringLiteral("Please select files to preview."));
        return;
    }
    archive::FileList wanted;
    for (QListWidgetItem* item : items) {
        const QString url = file_url_map.value(item->text());
        if (!url.isEmpty()) wanted.append({item->text(), url});
    }
    if (wanted.isEmpty()) return;
    const CancelTokenPtr token = make_cancel_token();
    auto* worker = new archive::PreviewFetcher(wanted, settings.timeouts.download_ms, token);
    connect(worker, &archive::PreviewFetcher::fetched, this, &CallistoDownloaderApp::_on_preview_fetched);
    jobs_.start(worker, &archive::PreviewFetcher::run, token, &archive::PreviewFetcher::finished);
}

void CallistoDownloaderApp::_on_preview_fetched(const QString& name, const QString& path, const QString& error) {
    preview_queue_.push_back({name, path, error});
    // A message box below runs its own event loop; files fetched meanwhile wait their turn
    // here, so previews and messages keep the order of the list.
    if (showing_previews_) return;
    showing_previews_ = true;
    while (!preview_queue_.empty()) {
        const FetchedPreview next = preview_queue_.front();
        preview_queue_.pop_front();
        QString failure = next.error;
        if (failure.isEmpty()) {
            try {
                auto* window = new PreviewWindow(next.path, next.name, this);
                window->show();
            } catch (const std::exception& e) {
                failure = error_text(e);
            }
        }
        if (!failure.isEmpty()) {
            show_message(this, QMessageBox::Critical, QStringLiteral("Preview Error"),
                         QStringLiteral("%1\n\n%2").arg(next.name, failure));
        }
    }
    showing_previews_ = false;
}

void CallistoDownloaderApp::handle_import() {
    QStringList urls;
    for (QListWidgetItem* item : _checked_items()) {
        const QString url = file_url_map.value(item->text());
        if (!url.isEmpty()) urls << url;
    }
    if (urls.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No Selection"),
                     QStringLiteral("Please select at least one FITS file."));
        return;
    }
    emit import_request(urls);
}

void CallistoDownloaderApp::retire(QWidget* keeper) {
    hide();
    if (!jobs_.busy()) {
        deleteLater();
        return;
    }
    setParent(keeper, windowFlags());
}

}  // namespace solvanta
