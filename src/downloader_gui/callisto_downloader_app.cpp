/*
 * A dialog for one archive day: it lists a station's FITS files for the chosen date, lets the user
 * tick them, and then downloads them to a folder, fetches them for preview windows, or emits their
 * addresses for an import. All background work goes through jobs_, which runs a worker and later
 * calls a completion callback (and sometimes a progress callback) on the dialog. A change of date
 * is debounced by a single-shot timer before the day's stations are fetched. A listing also brings
 * the stations. The label, bar and Cancel button in the bottom row are shared: a download batch
 * has first claim, then an import, then previews. The batch_ counter lets late download outcomes
 * from a batch that has been given up be discarded.
 */
#include "callisto_downloader_app.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "fetch_worker.h"
#include "http.h"
#include "messages.h"
#include "preview_fetcher.h"
#include "preview_window.h"
#include "spectrogram/callisto_name.h"

namespace solvanta {

namespace {

// How long the date must rest before the day's stations are asked for.
constexpr int kStationsDelayMs = 600;

}  // namespace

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
    // The dropdown is still empty here, so nothing is kept, and it is filled with the names from
    // station_names() only, with the first one selected.
    set_day_stations({});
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

    // This row serves whichever job currently owns it: a download batch, an import or preview
    // fetches. All three widgets start hidden.
    auto* progress_row = new QHBoxLayout;
    activity_label = new QLabel;
    activity_label->hide();
    progress_row->addWidget(activity_label);
    progress_bar = new QProgressBar;
    progress_bar->hide();
    progress_row->addWidget(progress_bar, 1);
    cancel_btn = new QPushButton(QStringLiteral("Cancel"));
    cancel_btn->setToolTip(QStringLiteral("Stop the downloads; files already downloaded stay"));
    cancel_btn->hide();
    progress_row->addWidget(cancel_btn);
    layout->addLayout(progress_row);

    // Each dateChanged restarts this timer, so the stations are fetched only after the date has
    // stayed the same for kStationsDelayMs. For example, three quick date changes within half a
    // second produce one fetch.
    stations_timer_ = new QTimer(this);
    stations_timer_->setSingleShot(true);
    stations_timer_->setInterval(kStationsDelayMs);

    connect(show_button, &QPushButton::clicked, this, &CallistoDownloaderApp::show_available_fits);
    connect(select_all_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::select_all_files);
    connect(deselect_all_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::deselect_all_files);
    connect(download_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::download_selected_files);
    connect(preview_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::preview_selected_files);
    connect(import_button, &QPushButton::clicked, this, &CallistoDownloaderApp::handle_import);
    connect(cancel_btn, &QPushButton::clicked, this, &CallistoDownloaderApp::_cancel_shown_work);
    // qOverload<> selects the start() that takes no arguments, so the interval set above is used.
    // Starting a timer that is already running restarts it.
    connect(date_edit, &QDateEdit::dateChanged, stations_timer_, qOverload<>(&QTimer::start));
    connect(stations_timer_, &QTimer::timeout, this, &CallistoDownloaderApp::_fetch_day_stations);
}

// jobs_, the last member, cancels the work still running and waits for it first.
CallistoDownloaderApp::~CallistoDownloaderApp() = default;

// Clearing listing_wanted_ makes later listing reports and results return at once. Emptying the
// preview queue means no further preview fetch follows the one that gets cancelled. Cancel and
// wait both come before the batch state is reset.
void CallistoDownloaderApp::done(int result) {
    listing_wanted_ = false;
    stations_timer_->stop();
    previews_to_fetch_.clear();
    previews_total_ = previews_done_ = 0;
    // Everything still running stops now (each request looks at its token every few
    // tens of milliseconds, and a download leaves nothing behind when it stops).
    jobs_.cancel_all();
    jobs_.wait_all();
    if (downloading()) {
        // The batch is over, unreported: its outcomes, still on their way, are dropped.
        ++batch_;
        download_queue_.clear();
        download_jobs_.clear();
        downloads_running_ = 0;
        _download_total = _download_done = 0;
        progress_bar->hide();
        cancel_btn->hide();
        download_btn->setEnabled(true);
    }
    QDialog::done(result);
}

// The day's stations come first, labelled with their file counts and carrying the bare name as
// item data. Then come a separator and the known station names that are not already listed
// (compared case-insensitively). For example, {"ALASKA", 3} shows as "ALASKA (3 files)". The
// signal blocker keeps the rebuild from emitting index-change signals.
void CallistoDownloaderApp::set_day_stations(const std::vector<archive::PageStation>& stations) {
    const QString keep = station_dropdown->count() > 0 ? current_station() : QString();
    const QSignalBlocker block(station_dropdown);
    station_dropdown->clear();
    QSet<QString> present;
    for (const archive::PageStation& s : stations) {
        station_dropdown->addItem(
            QStringLiteral("%1 (%2 %3)").arg(s.name).arg(s.files).arg(s.files == 1 ? "file" : "files"), s.name);
        present.insert(s.name.toLower());
    }
    if (!stations.empty()) station_dropdown->insertSeparator(station_dropdown->count());
    for (const std::string& known : station_names()) {
        const QString name = QString::fromStdString(known);
        if (!present.contains(name.toLower())) station_dropdown->addItem(name, name);
    }
    // The earlier selection is restored by its data value when it is still present. Otherwise the
    // first item is selected: the first day station, or the first known name when the day has
    // none.
    if (keep.isEmpty() || !select_station(keep)) station_dropdown->setCurrentIndex(0);
}

// Compares against item data rather than the visible label, after trimming and lowering the case.
// An empty key never matches, so a separator (whose data is empty) cannot be selected this way.
bool CallistoDownloaderApp::select_station(const QString& station) {
    const QString key = station.trimmed().toLower();
    for (int i = 0; i < station_dropdown->count(); ++i) {
        if (station_dropdown->itemData(i).toString().toLower() == key && !key.isEmpty()) {
            station_dropdown->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

QString CallistoDownloaderApp::current_station() const {
    const QString station = station_dropdown->currentData().toString();
    // Falls back to the visible text for an item that carries no data.
    return station.isEmpty() ? station_dropdown->currentText() : station;
}

// Runs when the debounce timer fires. It does nothing if this day's stations are already shown.
// The init-capture gives the worker its own copy of settings.
void CallistoDownloaderApp::_fetch_day_stations() {
    const QDate date = date_edit->date();
    if (date == stations_day_) return;
    jobs_.start({QString(), QStringLiteral("stations")},
                [settings = settings, date](const ProgressFn&, const CancelToken& cancel) {
                    return archive::list_day_stations(settings, date, &cancel);
                },
                [this, date](Outcome<archive::Listing> outcome) {
                    // A day that cannot be read keeps the list as it is: the listing
                    // reports why when the user asks for it.
                    if (!outcome.ok() || !outcome.value().ok() || date != date_edit->date()) return;
                    // Recording the day stops later timeouts and listings for the same day from
                    // rebuilding the dropdown again.
                    stations_day_ = date;
                    set_day_stations(outcome.value().stations);
                });
}

// The list and the name-to-address map are cleared first, so ticks cannot point at addresses from
// an earlier listing. A bar maximum of 0 shows a busy indicator until the first fraction arrives.
void CallistoDownloaderApp::show_available_fits() {
    file_list->clear();
    file_url_map.clear();
    const QDate date = date_edit->date();
    const QString station = current_station();
    // The listing reads the day's page: it brings the day's stations too.
    stations_timer_->stop();
    progress_bar->setMaximum(0);
    progress_bar->setValue(0);
    progress_bar->show();

    // A new listing supersedes a running one: only the latest one's reports and result
    // reach the window.
    listing_wanted_ = true;
    // The result applies its stations only if the date shown is still this one (see
    // _on_listing_done).
    listing_day_ = date;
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

// A cancelled outcome is ignored. Clearing listing_wanted_ stops further progress reports from
// moving the bar. The stations are replaced only when the listing succeeded, the date is unchanged
// and that day's stations are not already shown.
void CallistoDownloaderApp::_on_listing_done(Outcome<archive::Listing> outcome) {
    if (!listing_wanted_ || outcome.cancelled()) return;
    listing_wanted_ = false;
    if (outcome.ok()) {
        const archive::Listing& listing = outcome.value();
        if (listing.ok() && listing_day_ == date_edit->date() && stations_day_ != listing_day_) {
            stations_day_ = listing_day_;
            set_day_stations(listing.stations);
        }
        display_fetched_files(listing);
        return;
    }
    // The listing returns its failures; anything it threw is a failure to read the page.
    archive::Listing failed;
    failed.failure = archive::ListingFailure::FetchFailed;
    failed.detail = outcome.error_text();
    display_fetched_files(failed);
}

// A failure shows its message and leaves the list empty. Otherwise entries with an empty name or
// address are dropped, and an empty result is reported as no data. The rest are added as
// unchecked, checkable items, and each name is mapped to its address for the actions.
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
    // A stable sort that ignores case: "b.fit" and "A.fit" become "A.fit", "b.fit", and names that
    // differ only in case keep the listing's order.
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

// Returns the checked items in list order, which the downloads, previews and import all follow.
QList<QListWidgetItem*> CallistoDownloaderApp::_checked_items() const {
    QList<QListWidgetItem*> items;
    for (int i = 0; i < file_list->count(); ++i)
        if (file_list->item(i)->checkState() == Qt::Checked) items.append(file_list->item(i));
    return items;
}

void CallistoDownloaderApp::download_selected_files() {
    // Nothing ticked is said before a folder is asked for.
    const QList<QListWidgetItem*> items = _checked_items();
    if (items.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No Selection"),
                     QStringLiteral("Please select files to download."));
        return;
    }
    // A QFileDialog object rather than the static chooser, so that it can be answered
    // where no platform chooser exists (offscreen); it is the platform's where there is.
    QFileDialog chooser(this, QStringLiteral("Select Download Folder"));
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly, true);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
    const QString folder = chooser.selectedFiles().front();
    if (folder.isEmpty()) return;
    // One batch at a time (the button is disabled while one runs).
    if (downloading()) return;
    // The batch's number is captured by each of its download callbacks (see
    // _start_queued_downloads).
    ++batch_;
    batch_cancelled_ = false;
    // The total counts every ticked item, including those rejected just below. For example, with 5
    // ticked and one lacking an address, that one is reported at once and 4 are queued; the batch
    // ends when the fifth report arrives.
    _download_total = int(items.size());
    _download_done = 0;
    downloads_ok_ = 0;
    _download_failed.clear();
    _download_folder = QDir::toNativeSeparators(folder);
    activity_label->hide();  // the batch has the row now
    progress_bar->setRange(0, _download_total);
    progress_bar->setValue(0);
    progress_bar->show();
    cancel_btn->setEnabled(true);
    cancel_btn->show();
    download_btn->setEnabled(false);

    // Keyed by the output path, so two list names that map to the same path are caught.
    QSet<QString> taken;  // two names that reduce to one file: the first is downloaded
    for (QListWidgetItem* item : items) {
        const QString name = item->text();
        const QString url = file_url_map.value(name);
        if (url.isEmpty()) {
            _on_download_done(false, name, QStringLiteral("no address in the listing"));
            continue;
        }
        const QString path = archive::output_path(folder, name);
        if (taken.contains(path)) {
            _on_download_done(false, name, archive::duplicate_name_reason());
            continue;
        }
        taken.insert(path);
        download_queue_.push_back({name, archive::DownloadTask(url, path, settings.timeouts.download_ms)});
    }
    // Starts as many queued downloads as the parallel limit allows. The rest start as running ones
    // finish.
    _start_queued_downloads();
}

// The job id is known only after start() returns, but the callback needs it. A shared pointer is
// captured, and its value is filled in right after the call.
void CallistoDownloaderApp::_start_queued_downloads() {
    while (downloads_running_ < archive::kParallelDownloads && !download_queue_.empty()) {
        QueuedDownload next = std::move(download_queue_.front());
        download_queue_.pop_front();
        ++downloads_running_;
        const QString name = next.name;
        const int batch = batch_;
        auto id = std::make_shared<Jobs::Id>(0);
        *id = jobs_.start({QStringLiteral("Downloading %1").arg(name), QString()}, std::move(next.task),
                          [this, name, batch, id](Outcome<Done> outcome) {
                              // The id is removed whatever the batch, so cancel_downloads never
                              // targets a job that has already finished.
                              download_jobs_.removeOne(*id);
                              if (batch != batch_) return;  // a batch given up when the dialog closed
                              // The slot is freed and refilled before the outcome is reported.
                              // Reporting can end the batch, and by then the queue is already
                              // empty.
                              --downloads_running_;
                              _start_queued_downloads();
                              if (outcome.ok()) {
                                  _on_download_done(true, name);
                              } else if (outcome.cancelled()) {
                                  // A cancelled download counts toward the total but is not listed
                                  // as a failure.
                                  _on_download_done(false, name, QString(), true);
                              } else {
                                  // A std::exception is phrased by net::failure_reason. Anything
                                  // else uses the outcome's generic error text.
                                  const auto* e = outcome.error_as<std::exception>();
                                  _on_download_done(false, name, e ? net::failure_reason(*e) : outcome.error_text());
                              }
                          });
        download_jobs_.append(*id);
    }
}

// Only the first call per batch acts. The queue is swapped out first, so callbacks from finishing
// downloads start nothing new. Running jobs are cancelled, and their callbacks report them; the
// queued ones are reported as cancelled here.
void CallistoDownloaderApp::cancel_downloads() {
    if (!downloading() || batch_cancelled_) return;
    batch_cancelled_ = true;
    cancel_btn->setEnabled(false);
    std::deque<QueuedDownload> dropped;
    dropped.swap(download_queue_);
    for (const Jobs::Id id : download_jobs_) jobs_.cancel(id);
    for (const QueuedDownload& d : dropped) _on_download_done(false, d.name, QString(), true);
}

// Every report advances the done count. Successes are counted, and non-cancelled failures are kept
// with their reason ("failed" when none is given). For example, with a total of 4, three successes
// and one cancellation give downloads_ok_ 3 and an empty failure list.
void CallistoDownloaderApp::_on_download_done(bool success, const QString& name, const QString& reason, bool cancelled) {
    ++_download_done;
    if (success) {
        ++downloads_ok_;
    } else if (!cancelled) {
        _download_failed.append({name, reason.isEmpty() ? QStringLiteral("failed") : reason});
    }
    progress_bar->setValue(_download_done);
    if (_download_done == _download_total) _end_batch();
}

// Frees the row. An import's stored text and fraction are shown again via an empty progress
// report; preview fetching keeps the label's current text with a busy bar.
void CallistoDownloaderApp::_end_batch() {
    progress_bar->hide();
    cancel_btn->hide();
    download_btn->setEnabled(true);
    // Preview downloads or an import that ran beside the batch get the row back.
    if (importing_) {
        show_import_progress({});
    } else if (preview_fetching_) {
        _show_activity(activity_label->text(), std::nullopt);
    }
    // Shown once this report has returned (the box waits for the user), and only while
    // the batch is still this dialog's own.
    const int batch = batch_;
    // Queued, so the message box's event loop does not run inside the download callback that ended
    // the batch.
    QMetaObject::invokeMethod(
        this,
        [this, batch] {
            if (batch == batch_ && isVisible()) show_download_complete_message();
        },
        Qt::QueuedConnection);
}

// A cancelled batch reports its successes plus any failures. Otherwise, with no failures it
// reports completion. For example, 3 of 5 with two failures gives a warning titled "Download
// Incomplete", and 0 of 5 gives a critical "Download Failed".
void CallistoDownloaderApp::show_download_complete_message() {
    const QString folder = QStringLiteral("\n\nFolder: %1").arg(_download_folder);
    // Named in the order of the list, whatever order the reports came in.
    QList<FailedDownload> failed = _download_failed;
    std::stable_sort(failed.begin(), failed.end(), [](const FailedDownload& a, const FailedDownload& b) {
        return a.name.toLower() < b.name.toLower();
    });
    QString failures;
    if (!failed.isEmpty()) {
        failures = QStringLiteral("\n\nFailed:");
        for (const FailedDownload& f : failed) failures += QStringLiteral("\n%1: %2").arg(f.name, f.reason);
    }
    if (batch_cancelled_) {
        show_message(this, QMessageBox::Information, QStringLiteral("Download Cancelled"),
                     QStringLiteral("Cancelled after %1 of %2 files were downloaded.").arg(downloads_ok_).arg(_download_total) +
                         folder + failures);
        return;
    }
    if (failed.isEmpty()) {
        show_message(this, QMessageBox::Information, QStringLiteral("Download Complete"),
                     QStringLiteral("All selected files downloaded.") + folder);
        return;
    }
    // A batch with failures is not complete: none arrived, or some did.
    show_message(this, downloads_ok_ == 0 ? QMessageBox::Critical : QMessageBox::Warning,
                 downloads_ok_ == 0 ? QStringLiteral("Download Failed") : QStringLiteral("Download Incomplete"),
                 QStringLiteral("Downloaded %1 of %2 files.").arg(downloads_ok_).arg(_download_total) + folder + failures);
}

// Items without an address are skipped. New items are appended and previews_total_ grows, so a
// second click during fetching extends the running count shown as "n of total".
void CallistoDownloaderApp::preview_selected_files() {
    const QList<QListWidgetItem*> items = _checked_items();
    if (items.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No Selection"),
                     QStringLiteral("Please select files to preview."));
        return;
    }
    for (QListWidgetItem* item : items) {
        const QString url = file_url_map.value(item->text());
        if (url.isEmpty()) continue;
        previews_to_fetch_.push_back({item->text(), url});
        ++previews_total_;
    }
    _start_next_preview();
}

// Fetches one file at a time. When the queue is empty the counters reset, and the row is hidden
// unless an import is using it.
void CallistoDownloaderApp::_start_next_preview() {
    if (preview_fetching_) return;
    if (previews_to_fetch_.empty()) {
        // The previews asked for have all been fetched (or stopped).
        previews_total_ = previews_done_ = 0;
        if (!importing_) _hide_activity();
        return;
    }
    // Copied rather than referenced, because pop_front removes the front element.
    const archive::FileEntry file = previews_to_fetch_.front();
    previews_to_fetch_.pop_front();
    preview_fetching_ = true;
    // Fetching a file takes a while: the row says which, and how many are left.
    if (!importing_) {
        _show_activity(QStringLiteral("Fetching %1 for a preview (%2 of %3) …")
                           .arg(file.first)
                           .arg(previews_done_ + 1)
                           .arg(previews_total_),
                       std::nullopt);
    }
    preview_job_ = jobs_.start(
                {QStringLiteral("Downloading %1 for a preview").arg(file.first), QString()},
                archive::PreviewFetcher(file, settings.timeouts.download_ms),
                [this, name = file.first](Outcome<QString> outcome) {
                    // The flags are cleared before anything else, so the call to
                    // _start_next_preview below can start the next fetch.
                    preview_fetching_ = false;
                    preview_job_ = 0;
                    ++previews_done_;
                    if (outcome.cancelled()) {
                        // Closed, or Cancel: the previews still waiting go too.
                        previews_to_fetch_.clear();
                        _start_next_preview();
                        return;
                    }
                    // The next fetch starts before this result is shown, because showing it may
                    // block in a message box.
                    _start_next_preview();
                    if (outcome.ok()) {
                        _on_preview_fetched(name, outcome.value(), QString());
                    } else {
                        _on_preview_fetched(name, QString(), outcome.error_text());
                    }
                });
}

// Only the outermost call drains the queue. A call made while a message box is open only appends
// its result, and the loop below then handles it in order.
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
                // The window is parented to the dialog. A constructor that throws is reported like
                // a failed fetch.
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

// Queued previews are dropped at once. The running fetch is cancelled, and its callback then
// clears the state and the row.
void CallistoDownloaderApp::_cancel_previews() {
    previews_to_fetch_.clear();
    if (preview_job_) jobs_.cancel(preview_job_);
}

// Does nothing while a batch runs. A fraction maps to 0–1000 (0.25 becomes 250); no fraction shows
// the busy indicator.
void CallistoDownloaderApp::_show_activity(const QString& text, std::optional<double> fraction) {
    if (downloading()) return;  // the batch's own bar and Cancel have the row
    activity_label->setText(text);
    activity_label->show();
    if (fraction) {
        progress_bar->setRange(0, 1000);
        progress_bar->setValue(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * 1000.0)));
    } else {
        progress_bar->setRange(0, 0);  // busy
    }
    progress_bar->show();
    cancel_btn->setEnabled(true);
    cancel_btn->show();
}

// The label is always cleared, but the bar and Cancel stay visible while a batch owns them.
void CallistoDownloaderApp::_hide_activity() {
    activity_label->hide();
    activity_label->clear();
    if (downloading()) return;
    progress_bar->hide();
    cancel_btn->hide();
}

// Cancels the work that the row shows, in the same order of claim: batch, then import, then
// previews. The import is only signalled; import_finished later resets its state.
void CallistoDownloaderApp::_cancel_shown_work() {
    if (downloading()) {
        cancel_downloads();
    } else if (importing_) {
        cancel_btn->setEnabled(false);
        activity_label->setText(QStringLiteral("Cancelling the import …"));
        emit import_cancel_requested();
    } else if (preview_fetching_ || !previews_to_fetch_.empty()) {
        cancel_btn->setEnabled(false);
        _cancel_previews();
    }
}

// Reports merge: an empty text or a missing fraction keeps the previous value. For example, a
// report carrying only 0.5 keeps the last text and moves the bar to 500.
void CallistoDownloaderApp::show_import_progress(const JobProgress& p) {
    importing_ = true;
    if (!p.text.isEmpty()) import_text_ = p.text;
    if (p.fraction) import_fraction_ = p.fraction;
    _show_activity(QStringLiteral("Importing: ") + (import_text_.isEmpty() ? QStringLiteral("starting …") : import_text_),
                   import_fraction_);
}

// While a preview fetch runs, the row is left showing the import's last text.
void CallistoDownloaderApp::import_finished() {
    importing_ = false;
    import_text_.clear();
    import_fraction_.reset();
    if (preview_fetching_) return;  // the previews keep the row
    _hide_activity();
}

// Emits the addresses of the ticked files in list order. Ticked files without an address are left
// out.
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

// A visible dialog goes through done(), which cancels and waits. A hidden one does not pass
// through done(), so its jobs are cancelled and awaited here. Deletion is deferred to the event
// loop.
void CallistoDownloaderApp::retire(QWidget* /*keeper*/) {
    if (isVisible()) {
        reject();  // cancels and waits, as closing does
    } else {
        jobs_.cancel_all();
        jobs_.wait_all();
    }
    deleteLater();
}

}  // namespace solvanta
