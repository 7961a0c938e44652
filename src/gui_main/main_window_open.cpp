// MainWindow: opening spectrogram files (File > Open, files named at start, files
// dropped), importing archive files, and showing a spectrum handed over by a dialog.
// The reading, combining and downloading run as jobs off the GUI thread; the window
// takes the result when it is complete and keeps what it showed when the work fails or
// is cancelled.
#include <algorithm>
#include <utility>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>
#include <QTemporaryDir>

#include "archive.h"
#include "callisto_downloader_app.h"
#include "display_pyramid.h"
#include "main_window.h"
#include "shell.h"
#include "spectrogram/axis_bands.h"
#include "spectrogram/combine.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/observation_date.h"
#include "spectrogram/open_selection.h"

namespace solvanta {

namespace {

// Converts a path to the local 8-bit filename encoding that the std::string file functions take;
// QFile::decodeName turns such names back.
std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Shown when open_selection refuses a selection as InvalidCombination.
const char* kInvalidCombination =
    "The selected FITS files cannot be combined.\n\n"
    "Valid combinations are:\n"
    "1. Frequency Combine:\n"
    "   \u2022 Same station\n"
    "   \u2022 Same date\n"
    "   \u2022 Same timestamp (HHMMSS)\n"
    "   \u2022 Different receiver IDs\n\n"
    "2. Time Combine:\n"
    "   \u2022 Same station\n"
    "   \u2022 Same receiver ID\n"
    "   \u2022 Same date\n"
    "   \u2022 Different timestamps (continuous time segments)\n\n"
    "Your selection does not match either rule.\n"
    "Please choose files that follow one of the above patterns.";

// Opens, imports and hand-overs share one lane: the newest load wins.
const QString kLoadLane = QStringLiteral("load");

// What the window needs of a spectrum besides its samples, computed with it off the GUI
// thread: the noise basis (for every threshold step), the display's pyramid and the
// bands its samples are drawn in.
std::shared_ptr<const NoiseBasis> prepare_spectrum(const Spectrogram& spectrum, const CancelToken& cancel) {
    // Cancellation is checked before and after the noise basis, the step whose result is kept, so
    // that a cancelled load stops between steps.
    cancel.throw_if_cancelled();
    auto basis = std::make_shared<const NoiseBasis>(noise_basis(spectrum.data));
    cancel.throw_if_cancelled();
    // The return values of the pyramid and band calls are not kept here; they are only computed at
    // this point, off the GUI thread.
    DisplayPyramid::of(spectrum.data);
    bands_of(spectrum.freqs);
    bands_of(spectrum.time);
    return basis;
}

// The Open road's result.
struct OpenResult {
    // When opened.refusal is not None, day and basis stay empty: the worker returns before
    // computing them.
    OpenedSelection opened;
    std::optional<QDate> day;
    std::shared_ptr<const NoiseBasis> basis;
};

// The import road's result: one file, a combination, or files that fit neither test.
struct ImportResult {
    // The default kind is Unfit, so the combine branch's early return yields an Unfit result with
    // no basis.
    enum class Kind { Single, Combined, Unfit };
    Kind kind = Kind::Unfit;
    Spectrogram spectrum;
    QString name;
    std::optional<double> ut_start_sec;
    std::optional<QDate> day;
    std::shared_ptr<const NoiseBasis> basis;
    // Set only for a combination; describe_join reports it in the status.
    std::size_t files = 0;
    QString title_name;  // a combination's station, day, span and files
};

// Where an import failed: the window's message depends on it.
class ImportFailure : public Error {
public:
    // The stage selects the message box's title and prefix in the import's completion handler.
    enum class Stage { Download, Open, Combine };
    ImportFailure(Stage stage, const std::string& message) : Error(message), stage(stage) {}
    Stage stage;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Showing a spectrum

void MainWindow::show_spectrum(const Spectrogram& spectrum, const QString& name, std::optional<double> ut,
                               const QString& title, std::optional<QDate> day) {
    // The spectrum is copied into both the worker and the completion lambda. The worker only
    // computes the noise basis; the completion hands the copy and the basis to _take_spectrum.
    jobs_->start(
        {QStringLiteral("Preparing %1 …").arg(name), kLoadLane},
        [spectrum](const ProgressFn&, const CancelToken& cancel) { return prepare_spectrum(spectrum, cancel); },
        [this, spectrum, name, ut, title, day](Outcome<std::shared_ptr<const NoiseBasis>> outcome) {
            // On cancellation or failure the spectrum already shown stays. After a message box,
            // _abandoned receives an empty text.
            if (outcome.cancelled()) return _abandoned(QStringLiteral("Cancelled: %1 was not loaded").arg(name));
            if (!outcome.ok()) {
                show_message(this, QMessageBox::Critical, QStringLiteral("Open Error"),
                             QStringLiteral("Could not show the spectrum:\n") + outcome.error_text());
                return _abandoned(QString());
            }
            _take_spectrum(spectrum, outcome.value(), name, ut, title, day);
        });
}

// Installs a prepared spectrum: it fills in the day, clears undo history, builds the new session,
// moves the pending status into the load note, then renders.
void MainWindow::_take_spectrum(const Spectrogram& spectrum, std::shared_ptr<const NoiseBasis> basis,
                                const QString& name, std::optional<double> ut, const QString& title,
                                std::optional<QDate> day, const QString& title_name) {
    // Used when the caller supplies no day; the day is parsed from the name as a CALLISTO file
    // name and may stay empty.
    if (!day) day = date_from_callisto_name(local(name));
    // A new spectrum starts a new history: undo and redo never step into another file.
    history_.clear();
    SpectrumSession next = with_spectrum(session_, spectrum, name, ut, day, title, std::move(basis));
    next.title_name = title_name;
    set_session(std::move(next));
    // What this load came to stays in the status bar until the next load.
    ui.load_note->setText(std::exchange(after_render_status_, QString()));
    plot_data(session_.raw_data, title);
}

// Reading and preparing both run in the load lane, so this load supersedes any other open, import
// or hand-over still running.
void MainWindow::load_fits_into_main(const QString& path) {
    jobs_->start(
        {QStringLiteral("Loading %1 …").arg(QFileInfo(path).fileName()), kLoadLane},
        [path](const ProgressFn&, const CancelToken& cancel) {
            CallistoFile f = read_callisto_file(local(path));
            auto basis = prepare_spectrum(f.spectrum, cancel);
            return std::make_pair(std::move(f), std::move(basis));
        },
        [this, path](Outcome<std::pair<CallistoFile, std::shared_ptr<const NoiseBasis>>> outcome) {
            if (outcome.cancelled()) return _abandoned(QStringLiteral("Cancelled"));
            if (!outcome.ok()) {
                show_message(this, QMessageBox::Critical, QStringLiteral("Open Error"),
                             QStringLiteral("Could not open the FITS file:\n") + outcome.error_text());
                return _abandoned(QString());
            }
            const auto& [file, basis] = outcome.value();
            // The title is always "Raw Data", and the day comes from the full path.
            _take_spectrum(file.spectrum, basis, QFileInfo(path).fileName(), file.ut_start_sec,
                           QStringLiteral("Raw Data"), observation_date(local(path)));
        });
}

void MainWindow::load_combined_into_main(const CombinedSpectrogram& c, std::optional<QDate> day) {
    // A combination without a file name is shown as "Combined".
    show_spectrum(Spectrogram{c.data, c.freqs, c.time},
                  c.filename.empty() ? QStringLiteral("Combined") : QString::fromStdString(c.filename), c.ut_start_sec,
                  QStringLiteral("Combined Data"), day);
}

// ---------------------------------------------------------------------------------------
// File > Open

void MainWindow::load_file() {
    // The non-native dialog allows several existing files at once; the filter admits .fit and
    // .fit.gz.
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("FITS files (*.fit *.fit.gz)"));
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList paths = dialog.selectedFiles();
    // Cancelling the dialog or selecting nothing opens nothing.
    if (paths.isEmpty()) return;
    open_files(paths);
}

void MainWindow::open_example() {
    // Installed with the program beside its icons: e-CALLISTO data of Birr Castle, Ireland,
    // 7 June 2011, a type II burst from about 06:30 UT.
    const QString path = resource_path(QStringLiteral("assets/examples/BIR_20110607_062400_10.fit"));
    // A missing example file gives a warning before any job starts.
    if (!QFileInfo::exists(path)) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Example Not Found"),
                     QStringLiteral("The example recording is not installed:\n%1").arg(path));
        return;
    }
    open_files({path});
}

// One path reads a file; several are combined by open_selection, with progress and cancellation
// passed through.
void MainWindow::open_files(const QStringList& paths) {
    if (paths.isEmpty()) return;
    std::vector<std::string> local_paths;
    for (const QString& p : paths) local_paths.push_back(local(p));
    const QString label = paths.size() == 1 ? QStringLiteral("Loading %1 …").arg(QFileInfo(paths.front()).fileName())
                                            : QStringLiteral("Combining %1 files …").arg(paths.size());
    jobs_->start(
        {label, kLoadLane},
        [local_paths](const ProgressFn& progress, const CancelToken& cancel) {
            OpenResult r;
            r.opened = open_selection(local_paths, progress, &cancel);
            if (r.opened.refusal != OpenedSelection::Refusal::None) return r;
            // The files are read in the order of their paths; the day is that of the first read.
            r.day = observation_date(*std::min_element(local_paths.begin(), local_paths.end()));
            r.basis = prepare_spectrum(r.opened.spectrum, cancel);
            return r;
        },
        [this, paths](Outcome<OpenResult> outcome) {
            // A worker exception gives a prefix that depends on how many files were chosen; a
            // refusal is handled separately below.
            if (outcome.cancelled()) return _abandoned(QStringLiteral("Cancelled: nothing was opened"));
            if (!outcome.ok()) {
                const QString prefix = paths.size() == 1 ? QStringLiteral("Could not open the FITS file:\n")
                                                         : QStringLiteral("Could not combine the selected FITS files:\n");
                print_error(prefix + outcome.error_text());
                show_message(this, QMessageBox::Critical, QStringLiteral("Open Error"), prefix + outcome.error_text());
                return _abandoned(QString());
            }
            const OpenResult& r = outcome.value();
            switch (r.opened.refusal) {
            case OpenedSelection::Refusal::InvalidName:
                show_message(this, QMessageBox::Warning, QStringLiteral("Invalid File"),
                             QStringLiteral("Invalid CALLISTO filename format:\n%1")
                                 .arg(QFile::decodeName(r.opened.refused_name.c_str())));
                return _abandoned(QString());
            case OpenedSelection::Refusal::InvalidCombination:
                show_message(this, QMessageBox::Warning, QStringLiteral("Invalid Combination Selection"),
                             QString::fromUtf8(kInvalidCombination));
                return _abandoned(QString());
            case OpenedSelection::Refusal::None: break;
            }
            // Only combinations report a missing UT start; a single file without one loads without
            // a diagnostic.
            if (r.opened.kind != SelectionKind::Single && !r.opened.ut_start_sec) {
                print_diagnostic(QStringLiteral("⚠️ UT extraction failed: ") + QString::fromStdString(r.opened.ut_error));
            }
            QString title_name;
            // The join description waits in after_render_status_ until _take_spectrum moves it to
            // the load note. The title is built from the smallest path, matching the day above.
            if (paths.size() > 1) {
                after_render_status_ = QString::fromStdString(
                    describe_join(std::size_t(paths.size()), *r.opened.spectrum.time, r.opened.ut_start_sec,
                                  r.opened.spectrum.freqs));
                // Named by its station, day, span and files; its station and day are those
                // of the first file read.
                title_name = QString::fromStdString(combination_title(
                    local(*std::min_element(paths.begin(), paths.end())), std::size_t(paths.size()),
                    *r.opened.spectrum.time, r.opened.ut_start_sec));
            }
            // The name is the first file as selected, not the smallest path.
            _take_spectrum(r.opened.spectrum, r.basis, QFileInfo(paths.front()).fileName(), r.opened.ut_start_sec,
                           QStringLiteral("Raw Data"), r.day, title_name);
        });
}

void MainWindow::open_files_at_start(const QStringList& arguments) {
    // The first argument is the program itself and is dropped.
    const QStringList paths = arguments.mid(1);
    if (paths.isEmpty()) return;
    // After the window is shown, so that a refusal's message box has its window.
    QTimer::singleShot(0, this, [this, paths] { open_files(paths); });
}

// All or nothing: a single URL that is not a local file, or whose lowercase name ends in neither
// .fit nor .fit.gz, rejects the whole drop. "A.FIT.GZ" passes.
QStringList MainWindow::dropped_fits_files(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        const QString path = url.toLocalFile();
        const QString name = QFileInfo(path).fileName().toLower();
        if (path.isEmpty() || !(name.endsWith(QLatin1String(".fit")) || name.endsWith(QLatin1String(".fit.gz")))) {
            return {};
        }
        paths << path;
    }
    return paths;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Accepting on enter and on move is what lets the drop reach dropEvent.
    if (!dropped_fits_files(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!dropped_fits_files(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = dropped_fits_files(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // The drag's source waits for the drop to return: open on the next pass of the loop.
    QTimer::singleShot(0, this, [this, paths] { open_files(paths); });
}

// ---------------------------------------------------------------------------------------
// Import from the archive

QString MainWindow::import_folder() {
    // Created on first use and kept for later imports. setAutoRemove(false) keeps the folder after
    // the QTemporaryDir object goes out of scope, and its path is remembered in import_dir_.
    if (import_dir_.isEmpty()) {
        // A private folder of this run: names from the network cannot reach other files.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/solvanta-import-XXXXXX"));
        // The thrown Error reaches run_guarded in process_imported_files.
        if (!dir.isValid()) throw Error("cannot create a folder for imported files: " + dir.errorString().toStdString());
        dir.setAutoRemove(false);
        import_dir_ = dir.path();
    }
    return import_dir_;
}

void MainWindow::process_imported_files(const QStringList& urls) {
    if (urls.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No Files"),
                     QStringLiteral("No files were received from the downloader."));
        return;
    }
    QString folder;
    // A folder that cannot be made ends the import before any job starts.
    if (!run_guarded(this, QStringLiteral("Download Error"), QStringLiteral("Failed to download one or more FITS files:\n"),
                     [&] { folder = import_folder(); })) {
        return;
    }
    // Copied into a local so that the worker captures a value rather than reading the member.
    const int timeout_ms = import_timeout_ms;
    const QString label = urls.size() == 1 ? QStringLiteral("Downloading %1 …").arg(QUrl(urls.front()).fileName())
                                           : QStringLiteral("Downloading %1 files …").arg(urls.size());
    // The job id is kept in import_job_ until the completion resets it to 0.
    import_job_ = jobs_->start(
        {label, kLoadLane},
        [urls, folder, timeout_ms](const ProgressFn& progress, const CancelToken& cancel) {
            ImportResult r;
            QStringList written;
            std::vector<std::string> paths;
            try {
                for (int i = 0; i < urls.size(); ++i) {
                    const QUrl url(urls[i]);
                    // The file name comes from the URL; archive::output_path places it inside the
                    // import folder.
                    const QString path = archive::output_path(folder, url.fileName());
                    const QString name = QFileInfo(path).fileName();
                    // The fraction before file i is i/n. During a download it is (i +
                    // received/total)/n: with 3 files and the second half received, (1 + 0.5)/3 =
                    // 0.5. When the total is unknown (≤ 0), no byte progress is sent.
                    progress({double(i) / urls.size(), QStringLiteral("Downloading %1 (%2 of %3) …")
                                                           .arg(name)
                                                           .arg(i + 1)
                                                           .arg(urls.size())});
                    try {
                        archive::download_file(url, path, timeout_ms, &cancel,
                                               [&](std::int64_t received, std::int64_t total) {
                                                   if (total > 0) {
                                                       progress({(i + double(received) / double(total)) / urls.size(), {}});
                                                   }
                                               });
                    } catch (const std::exception& e) {
                        // An exception raised after cancellation becomes Cancelled, so it is not
                        // reported as a download failure.
                        if (cancel.is_cancelled()) throw Cancelled();
                        throw ImportFailure(ImportFailure::Stage::Download, name.toStdString() + ": " + e.what());
                    }
                    written << path;
                    paths.push_back(local(path));
                }
            } catch (const Cancelled&) {
                // Nothing of a cancelled import stays behind.
                for (const QString& p : written) QFile::remove(p);
                throw;
            }
            // A null fraction sends only the text.
            progress({std::nullopt, QStringLiteral("Reading %1 file%2 …").arg(paths.size()).arg(paths.size() == 1 ? "" : "s")});
            // One file is read directly; several must fit a time combination or a frequency
            // combination.
            if (paths.size() == 1) {
                try {
                    CallistoFile f = read_callisto_file(paths.front());
                    r.kind = ImportResult::Kind::Single;
                    r.spectrum = f.spectrum;
                    r.name = QFileInfo(written.front()).fileName();
                    r.ut_start_sec = f.ut_start_sec;
                    r.day = observation_date(paths.front());
                } catch (const Cancelled&) {
                    throw;
                } catch (const std::exception& e) {
                    throw ImportFailure(ImportFailure::Stage::Open, e.what());
                }
            } else {
                try {
                    std::optional<CombinedSpectrogram> combined;
                    // Time combining is tried first, and frequency combining only when that test
                    // fails.
                    if (are_time_combinable(paths)) {
                        combined = combine_time(paths);
                    } else if (are_frequency_combinable(paths)) {
                        combined = combine_frequency(paths);
                    }
                    // Neither test passes: the result remains Unfit and no basis is prepared.
                    if (!combined) return r;  // Unfit
                    r.kind = ImportResult::Kind::Combined;
                    r.files = paths.size();
                    r.spectrum = Spectrogram{combined->data, combined->freqs, combined->time};
                    r.name = combined->filename.empty() ? QStringLiteral("Combined")
                                                        : QString::fromStdString(combined->filename);
                    r.ut_start_sec = combined->ut_start_sec;
                    // The day and the title come from the smallest path, as in File > Open.
                    const std::string& first = *std::min_element(paths.begin(), paths.end());
                    r.day = observation_date(first);
                    r.title_name = QString::fromStdString(
                        combination_title(first, paths.size(), *r.spectrum.time, r.ut_start_sec));
                } catch (const Cancelled&) {
                    throw;
                } catch (const std::exception& e) {
                    throw ImportFailure(ImportFailure::Stage::Combine, e.what());
                }
            }
            // Reached only for Single and Combined results.
            r.basis = prepare_spectrum(r.spectrum, cancel);
            return r;
        },
        [this](Outcome<ImportResult> outcome) {
            // The id is cleared and the downloader informed before any outcome is examined, so
            // both happen on success, failure and cancellation alike.
            import_job_ = 0;
            if (downloader_dialog) downloader_dialog->import_finished();
            if (outcome.cancelled()) return _abandoned(QStringLiteral("Import cancelled: nothing was loaded"));
            if (!outcome.ok()) {
                // An ImportFailure's stage picks the message. Any other error, such as one from
                // preparing the spectrum, gets the generic open message.
                if (const ImportFailure* f = outcome.error_as<ImportFailure>()) {
                    const QString detail = QString::fromUtf8(f->what());
                    switch (f->stage) {
                    case ImportFailure::Stage::Download:
                        show_message(this, QMessageBox::Critical, QStringLiteral("Download Error"),
                                     QStringLiteral("Failed to download one or more FITS files:\n") + detail);
                        break;
                    case ImportFailure::Stage::Open:
                        show_message(this, QMessageBox::Critical, QStringLiteral("Open Error"),
                                     QStringLiteral("Could not open the FITS file:\n") + detail);
                        break;
                    case ImportFailure::Stage::Combine:
                        show_message(this, QMessageBox::Critical, QStringLiteral("Combine Error"),
                                     QStringLiteral("An error occurred while combining files:\n") + detail);
                        break;
                    }
                } else {
                    show_message(this, QMessageBox::Critical, QStringLiteral("Open Error"),
                                 QStringLiteral("Could not show the imported files:\n") + outcome.error_text());
                }
                return _abandoned(QString());
            }
            const ImportResult& r = outcome.value();
            // Unfit files are not an error: the worker succeeded but found no combination, so the
            // user is told which arrangements fit.
            if (r.kind == ImportResult::Kind::Unfit) {
                show_message(this, QMessageBox::Warning, QStringLiteral("Invalid Selection"),
                             QStringLiteral("Selected files cannot be time-combined or frequency-combined.\n"
                                            "Please ensure they are consecutive in time or adjacent in frequency."));
                return _abandoned(QString());
            }
            // Only a combination sets a join description for the load note.
            if (r.kind == ImportResult::Kind::Combined) {
                after_render_status_ = QString::fromStdString(describe_join(r.files, *r.spectrum.time, r.ut_start_sec, r.spectrum.freqs));
            }
            _take_spectrum(r.spectrum, r.basis, r.name, r.ut_start_sec,
                           r.kind == ImportResult::Kind::Single ? QStringLiteral("Raw Data")
                                                                : QStringLiteral("Combined Data"),
                           r.day, r.title_name);
            // Emitted only after the spectrum has been taken; every failure path returns before
            // this point.
            emit import_success();
        },
        [this](const JobProgress& p) {
            // The downloader waits in front of this window: it shows the import's progress
            // and its Cancel.
            if (downloader_dialog) downloader_dialog->show_import_progress(p);
        });
    // Shows the label at once with no fraction, before the worker reports anything.
    if (downloader_dialog) downloader_dialog->show_import_progress({std::nullopt, label});
}

}  // namespace solvanta
