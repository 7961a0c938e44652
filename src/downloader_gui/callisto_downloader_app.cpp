#include "callisto_downloader_app.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "fetch_worker.h"
#include "messages.h"
#include "preview_fetcher.h"
#include "preview_window.h"
#include "spectrogram/callisto_name.h"

namespace solvanta {

CallistoDownloaderApp::CallistoDownloaderApp(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Solvanta Downloader"));
    resize(900, 600);
    setStyleSheet(QStringLiteral("QWidget { font-family: Arial, sans-serif; font-size: 13px; }"));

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

// jobs_, the last member, cancels the work still running and waits for it first.
CallistoDownloaderApp::~CallistoDownloaderApp() = default;

void CallistoDownloaderApp::done(int result) {
    listing_wanted_ = false;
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

    // A new listing supersedes a running one: only the latest one's reports and result
    // reach the window.
    listing_wanted_ = true;
    jobs_.start(
        {QStringLiteral("Listing %1 of %2").arg(station, date.toString(Qt::ISODate)), QStringLiteral("listing")},
        archive::FetchWorker(date, station, settings),
        [this](Outcome<archive::Listing> outcome) { _on_listing_done(std::move(outcome)); },
        [this](const JobProgress& p) { update_fetch_progress(p); });
}

void CallistoDownloaderApp::update_fetch_progress(const JobProgress& p) {
    if (!listing_wanted_ || !p.fraction) return;
    progress_bar->setRange(0, 100);
    progress_bar->setValue(static_cast<int>(std::lround(std::clamp(*p.fraction, 0.0, 1.0) * 100.0)));
}

void CallistoDownloaderApp::_on_listing_done(Outcome<archive::Listing> outcome) {
    if (!listing_wanted_ || outcome.cancelled()) return;
    listing_wanted_ = false;
    if (outcome.ok()) {
        display_fetched_files(outcome.value());
        return;
    }
    // The listing returns its failures; anything it threw is a failure to read the page.
    archive::Listing failed;
    failed.failure = archive::ListingFailure::FetchFailed;
    failed.detail = outcome.error_text();
    display_fetched_files(failed);
}

void CallistoDownloaderApp::display_fetched_files(const archive::Listing& listing) {
    file_list->clear();
    progress_bar->hide();
    switch (listing.failure) {
    case archive::ListingFailure::None:
        break;
    case archive::ListingFailure::ServerUnreachable:
        show_message(this, QMessageBox::Critical, QStringLiteral("Server Error"),
                     QStringLiteral("FITS server is not responding.\n\nDetails:\n%1").arg(listing.detail));
        return;
    case archive::ListingFailure::FetchFailed:
        show_message(this, QMessageBox::Critical, QStringLiteral("Fetch Error"),
                     QStringLiteral("Could not load FITS directory for selected date.\n\nDetails:\n%1")
                         .arg(listing.detail));
        return;
    }
    archive::FileList kept;
    for (const archive::FileEntry& f : listing.files)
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
        download_queue_.push_back(
            {name, archive::DownloadTask(url, archive::output_path(folder, name), settings.timeouts.download_ms)});
    }
    _start_queued_downloads();
}

void CallistoDownloaderApp::_start_queued_downloads() {
    while (downloads_running_ < archive::kParallelDownloads && !download_queue_.empty()) {
        QueuedDownload next = std::move(download_queue_.front());
        download_queue_.pop_front();
        ++downloads_running_;
        const QString name = next.name;
        jobs_.start({QStringLiteral("Downloading %1").arg(name), QString()}, std::move(next.task),
                    [this, name](Outcome<Done> outcome) {
                        --downloads_running_;
                        _start_queued_downloads();
                        _on_download_done(outcome.ok(), name);
                    });
    }
}

void CallistoDownloaderApp::_on_download_done(bool success, const QString& name) {
    ++_download_done;
    if (!success) _download_failed << name;
    progress_bar->setValue(_download_done);
    if (_download_done == _download_total) {
        progress_bar->hide();
        // Shown once this report has returned: the box waits for the user.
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
    for (QListWidgetItem* item : items) {
        const QString url = file_url_map.value(item->text());
        if (!url.isEmpty()) previews_to_fetch_.push_back({item->text(), url});
    }
    _start_next_preview();
}

void CallistoDownloaderApp::_start_next_preview() {
    if (preview_fetching_ || previews_to_fetch_.empty()) return;
    const archive::FileEntry file = previews_to_fetch_.front();
    previews_to_fetch_.pop_front();
    preview_fetching_ = true;
    jobs_.start({QStringLiteral("Downloading %1 for a preview").arg(file.first), QString()},
                archive::PreviewFetcher(file, settings.timeouts.download_ms),
                [this, name = file.first](Outcome<QString> outcome) {
                    preview_fetching_ = false;
                    _start_next_preview();
                    if (outcome.ok()) {
                        _on_preview_fetched(name, outcome.value(), QString());
                    } else {
                        _on_preview_fetched(name, QString(), outcome.error_text());
                    }
                });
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
