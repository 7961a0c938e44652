// MainWindow: opening spectrogram files (File > Open) and importing archive files.
#include <algorithm>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>


#include "spectrogram/combine.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/observation_date.h"
#include "spectrogram/open_selection.h"
#include "main_window.h"
#include "http.h"

namespace solvanta {

namespace {
std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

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
}  // namespace

void MainWindow::show_spectrum(const Spectrogram& spectrum, const QString& name, std::optional<double> ut,
                               const QString& title, std::optional<QDate> day) {
    raw_data = spectrum.data;
    freqs = spectrum.freqs;
    time = spectrum.time;
    filename = name;
    ut_start_sec = ut;
    observation_day = day ? day : date_from_callisto_name(local(name));
    // What was derived from the previous spectrum no longer applies.
    _clear_derived_arrays();
    plot_data(raw_data, title);
}

void MainWindow::_clear_derived_arrays() {
    noise_reduced_data = Matrix();
    noise_reduced_original = Matrix();
    lasso_mask = Matrix();
    noise_reduced_recipe = nullptr;
    noise_reduced_original_recipe = nullptr;
    lasso_mask_recipe = nullptr;
}

void MainWindow::load_file() {
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("FITS files (*.fit *.fit.gz)"));
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList paths = dialog.selectedFiles();
    if (paths.isEmpty()) return;
    open_files(paths);
}

void MainWindow::open_files(const QStringList& paths) {
    if (paths.isEmpty()) return;
    std::vector<std::string> local_paths;
    for (const QString& p : paths) local_paths.push_back(local(p));
    OpenedSelection opened;
    const QString prefix = paths.size() == 1 ? QStringLiteral("Could not open the FITS file:\n")
                                             : QStringLiteral("Could not combine the selected FITS files:\n");
    const bool read = run_guarded(this, QStringLiteral("Open Error"), prefix,
                                  [&] { opened = open_selection(local_paths); });
    if (!read) return;
    switch (opened.refusal) {
    case OpenedSelection::Refusal::InvalidName:
        show_message(this, QMessageBox::Warning, QStringLiteral("Invalid File"),
                     QStringLiteral("Invalid CALLISTO filename format:\n%1").arg(QFile::decodeName(opened.refused_name.c_str())));
        return;
    case OpenedSelection::Refusal::InvalidCombination:
        show_message(this, QMessageBox::Warning, QStringLiteral("Invalid Combination Selection"),
                     QString::fromUtf8(kInvalidCombination));
        return;
    case OpenedSelection::Refusal::None: break;
    }
    if (opened.kind != SelectionKind::Single && !opened.ut_start_sec) {
        print_diagnostic(QStringLiteral("⚠️ UT extraction failed: ") + QString::fromStdString(opened.ut_error));
    }
    // The files are read in the order of their paths; the day is that of the first read.
    const std::string first_read = *std::min_element(local_paths.begin(), local_paths.end());
    show_spectrum(opened.spectrum, QFileInfo(paths.front()).fileName(), opened.ut_start_sec, QStringLiteral("Raw Data"),
                  observation_date(first_read));
    if (paths.size() > 1) statusBar()->showMessage(QStringLiteral("Loaded %1 files (combined)").arg(paths.size()), 5000);
}

Spectrogram MainWindow::combine_frequency_files(const QStringList& paths) {
    std::vector<std::string> p;
    for (const QString& s : paths) p.push_back(local(s));
    return stack_files_in_frequency(p);
}

Spectrogram MainWindow::combine_time_files(const QStringList& paths) {
    std::vector<std::string> p;
    for (const QString& s : paths) p.push_back(local(s));
    return join_files_in_time(p);
}

void MainWindow::load_fits_into_main(const QString& path) {
    const CallistoFile f = read_callisto_file(local(path));
    show_spectrum(f.spectrum, QFileInfo(path).fileName(), f.ut_start_sec, QStringLiteral("Raw Data"),
                  observation_date(local(path)));
}

void MainWindow::load_combined_into_main(const CombinedSpectrogram& c, std::optional<QDate> day) {
    show_spectrum(Spectrogram{c.data, c.freqs, c.time},
                  c.filename.empty() ? QStringLiteral("Combined") : QString::fromStdString(c.filename), c.ut_start_sec,
                  QStringLiteral("Combined Data"), day);
}

QString MainWindow::import_folder() {
    if (import_dir_.isEmpty()) {
        // A private folder of this run: names from the network cannot reach other files.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/solvanta-import-XXXXXX"));
        if (!dir.isValid()) throw Error("cannot create a folder for imported files: " + dir.errorString().toStdString());
        dir.setAutoRemove(false);
        import_dir_ = dir.path();
    }
    return import_dir_;
}

bool MainWindow::process_imported_files(const QStringList& urls) {
    if (urls.isEmpty()) {
        show_message(this, QMessageBox::Warning, QStringLiteral("No Files"),
                     QStringLiteral("No files were received from the downloader."));
        return false;
    }
    QStringList local_paths;
    const bool downloaded = run_guarded(
        this, QStringLiteral("Download Error"), QStringLiteral("Failed to download one or more FITS files:\n"), [&] {
            const QString folder = import_folder();
            for (const QString& u : urls) {
                const QUrl url(u);
                const QString path = folder + QLatin1Char('/') + net::safe_file_name_from_url(url);
                net::RequestOptions options;
                options.timeout_ms = import_timeout_ms;
                net::get_to_file(url, path, options);
                local_paths << path;
            }
        });
    if (!downloaded) return false;

    if (local_paths.size() == 1) {
        if (!run_guarded(this, QStringLiteral("Open Error"), QStringLiteral("Could not open the FITS file:\n"),
                         [&] { load_fits_into_main(local_paths.front()); })) {
            return false;
        }
        emit import_success();
        return true;
    }
    std::vector<std::string> p;
    for (const QString& s : local_paths) p.push_back(local(s));
    std::optional<CombinedSpectrogram> combined;
    const bool tested = run_guarded(this, QStringLiteral("Combine Error"),
                                    QStringLiteral("An error occurred while combining files:\n"), [&] {
                                        if (are_time_combinable(p)) {
                                            combined = combine_time(p);
                                        } else if (are_frequency_combinable(p)) {
                                            combined = combine_frequency(p);
                                        }
                                    });
    if (!tested) return false;
    if (combined) {
        load_combined_into_main(*combined, observation_date(*std::min_element(p.begin(), p.end())));
        emit import_success();
        return true;
    }
    show_message(this, QMessageBox::Warning, QStringLiteral("Invalid Selection"),
                 QStringLiteral("Selected files cannot be time-combined or frequency-combined.\n"
                                "Please ensure they are consecutive in time or adjacent in frequency."));
    return false;
}

}  // namespace solvanta
