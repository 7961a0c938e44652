/*
 * Implements the two combine windows on one shared base. The base builds the buttons, the preview
 * label and the progress bar, and runs each combination as a job off the GUI thread. When that job
 * ends, the base turns the buttons back on and sends the outcome to a done or a failed callback.
 * Each derived dialog checks a choice in load_files; an accepted choice stores the paths, clears
 * the earlier result and calls _accept_choice. combine_files then reads and joins the files in the
 * job and, back on the GUI thread, draws a preview and stores the result, which import_to_main
 * hands to the main window before closing.
 */
#include "combine_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "colormap.h"
#include "figure_export.h"
#include "main_window.h"
#include "messages.h"
#include "quick_look.h"
#include "spectrogram/callisto_name.h"
#include "spectrogram/combine.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/observation_date.h"
#include "spectrogram/open_selection.h"
#include "util/text.h"
#include "util/run_folder.h"

namespace solvanta {

namespace {

// Converts a Qt path into the file system's 8-bit encoding, as QFile::encodeName gives it, for the
// core functions that take std::string paths.
std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The file's name as the chooser gives its path: the text after the last "/".
QString name_of(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Shown both at construction and whenever a new accepted choice withdraws the old preview.
const QString kInitialOutput = QStringLiteral("Combined output will appear here.");

}  // namespace

// ---------------------------------------------------------------------------------------
// The shared window

CombineDialog::CombineDialog(MainWindow* main, const QString& title, QWidget* parent)
    : QDialog(parent), main_window(main) {
    setWindowTitle(title);
    setMinimumWidth(600);
    auto* layout = new QVBoxLayout(this);
    load_button = new QPushButton(QStringLiteral("Import FITS Files"));
    combine_button = new QPushButton(QStringLiteral("Combine"));
    // Combine stays off until load_files accepts a choice, and Import stays off until a
    // combination has succeeded.
    combine_button->setEnabled(false);
    import_button = new QPushButton(QStringLiteral("Import to Analyzer"));
    import_button->setEnabled(false);
    output_label = new QLabel(kInitialOutput);
    output_label->setAlignment(Qt::AlignCenter);
    // The bar stays hidden until a combination starts.
    progress_bar = new QProgressBar;
    progress_bar->setValue(0);
    progress_bar->hide();
    // The order of this list is the top-to-bottom order of the widgets in the window.
    for (QWidget* w : std::initializer_list<QWidget*>{load_button, combine_button, import_button, output_label,
                                                       progress_bar}) {
        layout->addWidget(w);
    }
}

QStringList CombineDialog::_choose_files() {
    QFileDialog chooser(this, QStringLiteral("Select FITS Files to Combine"));
    chooser.setFileMode(QFileDialog::ExistingFiles);
    chooser.setNameFilter(QStringLiteral("FITS files (*.fit *.fit.gz)"));
    // A cancelled chooser gives an empty list. The frequency check then rejects it as not two
    // files, and the time dialog as fewer than two.
    if (chooser.exec() != QDialog::Accepted) return {};
    return chooser.selectedFiles();
}

void CombineDialog::_accept_choice() {
    combine_button->setEnabled(true);
    // Import turns off because any stored result belongs to the previous choice; each load_files
    // clears that result just before calling here.
    import_button->setEnabled(false);
    output_label->setPixmap(QPixmap());
    output_label->setText(kInitialOutput);
    progress_bar->setValue(0);
    progress_bar->hide();
}

// The value is a percentage; for example, a job fraction of 0.6 arrives here as 60.
void CombineDialog::_show_progress(int value) {
    progress_bar->setValue(value);
    progress_bar->show();
}

void CombineDialog::_combine(std::function<Spectrogram(const ProgressFn&, const CancelToken&)> work,
                             std::function<void(const Spectrogram&)> done,
                             std::function<void(const Outcome<Spectrogram>&)> failed) {
    // Both buttons stay off while the job runs, so neither a new choice nor a second combination
    // can start. The completion lambda turns them back on whatever the outcome.
    combine_button->setEnabled(false);
    load_button->setEnabled(false);
    jobs_->start(
        {QStringLiteral("Combining …"), QStringLiteral("combine")}, std::move(work),
        [this, done = std::move(done), failed = std::move(failed)](Outcome<Spectrogram> outcome) {
            combine_button->setEnabled(true);
            load_button->setEnabled(true);
            // A failed or cancelled outcome goes straight to failed, and done is not called.
            if (!outcome.ok()) {
                failed(outcome);
                return;
            }
            // Any std::exception thrown by done, such as a preview that cannot be read, is wrapped
            // into an error outcome, so failed reports it the same way as a failure of the work.
            try {
                done(outcome.value());
            } catch (const std::exception& e) {
                failed(Outcome<Spectrogram>::of_error(std::make_exception_ptr(Error(e.what()))));
            }
        },
        [this](const JobProgress& p) {
            // Reports without a fraction leave the bar as it is; a fraction f becomes int(f *
            // 100), so 0.8 gives 80.
            if (p.fraction) _show_progress(static_cast<int>(*p.fraction * 100));
        });
}

// ---------------------------------------------------------------------------------------
// In frequency

CombineFrequencyDialog::CombineFrequencyDialog(MainWindow* main, QWidget* parent)
    : CombineDialog(main, QStringLiteral("Combine Frequency Ranges"), parent) {
    connect(load_button, &QPushButton::clicked, this, &CombineFrequencyDialog::load_files);
    connect(combine_button, &QPushButton::clicked, this, &CombineFrequencyDialog::combine_files);
    connect(import_button, &QPushButton::clicked, this, &CombineFrequencyDialog::import_to_main);
}

void CombineFrequencyDialog::load_files() {
    // Ignored while a combination runs, because its done callback reads file_paths to build the
    // title.
    if (combining()) return;
    const QStringList files = _choose_files();
    std::vector<std::string> chosen;
    for (const QString& f : files) chosen.push_back(local(f));
    // The core check answers with one of four outcomes, and only Accepted goes on to store the
    // choice.
    switch (check_frequency_dialog_choice(chosen)) {
    case FrequencyDialogChoice::NotTwoFiles:
        show_message(this, QMessageBox::Warning, QStringLiteral("Error"), QStringLiteral("Please select exactly TWO files."));
        return;
    case FrequencyDialogChoice::DifferentStations:
        show_message(this, QMessageBox::Critical, QStringLiteral("Error"),
                     QStringLiteral("You must select consecutive frequency data files from the same station!"));
        return;
    case FrequencyDialogChoice::DifferentDates:
        // One recording interval: the dates must agree too (the result is named by one).
        show_message(this, QMessageBox::Critical, QStringLiteral("Invalid Selection"),
                     QStringLiteral("Error while validating files:\nDifferent station or date"));
        return;
    case FrequencyDialogChoice::Accepted: break;
    }
    // The chosen files replace the old ones only at this point, so a rejected choice keeps the
    // earlier state.
    file_paths = files;
    // The earlier combination and its title are dropped, so import_to_main finds no data until the
    // next Combine succeeds.
    combined_data = Matrix();
    combined_freqs.reset();
    combined_time.reset();
    combined_title.clear();
    _accept_choice();
}

namespace {
// Thrown by the frequency dialog's work when the time axes differ: its own message box.
class TimeMismatch : public Error {
public:
    TimeMismatch() : Error("Time arrays must match to combine frequencies.") {}
};
}  // namespace

void CombineFrequencyDialog::combine_files() {
    // Exactly two stored paths are required; load_files stores only pairs that pass its check.
    if (combining() || file_paths.size() != 2) return;
    // The bar shows 10 at once, before the job's first report of 30.
    _show_progress(10);
    // The paths are converted and copied into the work lambda, which runs off the GUI thread and
    // so does not touch file_paths.
    const std::vector<std::string> paths = {local(file_paths[0]), local(file_paths[1])};
    _combine(
        [paths](const ProgressFn& progress, const CancelToken& cancel) {
            const Spectrogram first = load_fits(paths[0]);
            // Progress is 30 after the first file and 60 after the second. A cancellation between
            // the two reads stops the work before the second file is opened.
            progress({0.30, {}});
            cancel.throw_if_cancelled();
            const Spectrogram second = load_fits(paths[1]);
            progress({0.60, {}});
            // Stacking in frequency needs both recordings on one time axis; otherwise the work
            // throws TimeMismatch, and failed shows its message.
            if (!time_axes_match(*first.time, *second.time)) throw TimeMismatch();
            Spectrogram joined = join_in_frequency({first, second}, paths, AxisFrom::First);
            progress({0.80, {}});
            return joined;
        },
        [this](const Spectrogram& joined) {
            const QString name1 = name_of(file_paths[0]);
            const QString name2 = name_of(file_paths[1]);
            // Example: for "STN_a_59.fit" and "STN_a_62.fit.gz", the cut at the last "_" gives the
            // base "STN_a". id_of takes the text after the last "_" up to its first ".", giving
            // "59" and "62", so the title is "STN_a_59+62 (Combined Frequency)". When name1 has no
            // "_", the base is the whole name.
            const qsizetype cut = name1.lastIndexOf(QLatin1Char('_'));
            const QString base = cut < 0 ? name1 : name1.left(cut);
            auto id_of = [](const QString& name) {
                return name.mid(name.lastIndexOf(QLatin1Char('_')) + 1).section(QLatin1Char('.'), 0, 0);
            };
            const QString title = QStringLiteral("%1_%2+%3 (Combined Frequency)").arg(base, id_of(name1), id_of(name2));

            // A parentless canvas that lives only in this callback and is used just to render the
            // preview image.
            FigureCanvas canvas(nullptr, 6, 4, 100);
            QuickLookStyle style;
            style.cmap = QStringLiteral("Custom");
            style.title = title;
            draw_quick_look(&canvas, joined.data, joined.freqs, joined.time, style);
            const QPixmap image = render_figure(&canvas);
            // Scaled to 550 pixels wide with its aspect ratio kept.
            output_label->setPixmap(image.scaledToWidth(550, Qt::SmoothTransformation));

            // The result is stored only after the preview has rendered; if drawing throws, these
            // fields stay as they were and failed reports the error.
            combined_data = joined.data;
            combined_freqs = joined.freqs;
            combined_time = joined.time;
            combined_title = title;
            _show_progress(100);
            import_button->setEnabled(true);
        },
        [this](const Outcome<Spectrogram>& failure) {
            // The bar is hidden on every failure, cancellation included, but a cancellation shows
            // no message.
            progress_bar->hide();
            if (failure.cancelled()) return;
            show_message(this, QMessageBox::Critical, QStringLiteral("Error"), failure.error_text());
        });
}

void CombineFrequencyDialog::import_to_main() {
    // Does nothing while no combination has stored data or no files are chosen.
    if (!combined_data || file_paths.isEmpty()) return;
    std::optional<double> ut;
    try {
        // The UT start is read from the first chosen file; if reading throws, the spectrum is
        // still shown, without a UT start.
        ut = read_ut_start_sec(local(file_paths.front()));
    } catch (const std::exception&) {
        ut.reset();
    }
    main_window->show_spectrum(Spectrogram{combined_data, combined_freqs, combined_time}, combined_title, ut,
                               QStringLiteral("Raw Data (Combined Frequency)"), observation_date(local(file_paths.front())));
    // Closes the modal dialog, which ends exec in open_combine_freq_window.
    accept();
}

// ---------------------------------------------------------------------------------------
// In time

CombineTimeDialog::CombineTimeDialog(MainWindow* main, QWidget* parent)
    : CombineDialog(main, QStringLiteral("Combine Time Ranges"), parent) {
    connect(load_button, &QPushButton::clicked, this, &CombineTimeDialog::load_files);
    connect(combine_button, &QPushButton::clicked, this, &CombineTimeDialog::combine_files);
    connect(import_button, &QPushButton::clicked, this, &CombineTimeDialog::import_to_main);
}

void CombineTimeDialog::load_files() {
    if (combining()) return;
    const QStringList files = _choose_files();
    // Fewer than two files, a cancelled chooser included, are refused here before any file is
    // read.
    if (files.size() < 2) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Error"),
                     QStringLiteral("Please select at least 2 FITS files."));
        return;
    }
    std::vector<std::string> chosen;
    for (const QString& f : files) chosen.push_back(local(f));
    std::vector<std::size_t> order;
    try {
        // The core check validates the files against start_gap and returns an order for them. Any
        // exception it throws becomes the message, and the choice is rejected.
        order = order_time_dialog_choice(chosen, start_gap);
    } catch (const std::exception& e) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Invalid Selection"),
                     QStringLiteral("Error while validating files:\n%1").arg(error_text(e)));
        return;
    }
    file_paths.clear();
    // file_paths is rebuilt in that returned order; combine_files joins in this order, and the
    // name and the UT start come from the first entry.
    for (std::size_t i : order) file_paths << files[int(i)];
    // Any earlier result is dropped, so import finds nothing until the next combination.
    combined_data = Matrix();
    combined_time.reset();
    _combined_freqs.reset();
    _combined_name.clear();
    _accept_choice();
}

void CombineTimeDialog::combine_files() {
    if (combining() || file_paths.size() < 2) return;
    _show_progress(10);
    std::vector<std::string> paths;
    for (const QString& p : file_paths) paths.push_back(local(p));
    _combine(
        [paths](const ProgressFn& progress, const CancelToken& cancel) {
            // Reading fills 10 to 70 percent of the bar: a reader fraction f becomes 0.10 + 0.60
            // f, so half the files read reports 0.40. The cancel token lets the reading be
            // cancelled.
            const std::vector<CallistoFile> files = read_callisto_files(paths, [&](const JobProgress& p) {
                if (p.fraction) progress({0.10 + 0.60 * *p.fraction, {}});
            }, &cancel);
            std::vector<Spectrogram> parts;
            std::vector<std::optional<double>> starts;
            for (std::size_t i = 0; i < files.size(); ++i) {
                parts.push_back(files[i].spectrum);
                // Each part gets a start time worked out from its path and its UT start, if it has
                // one; join_in_time places the parts by these starts.
                starts.push_back(recording_start(paths[i], files[i].ut_start_sec));
            }
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const std::string name = base_name(paths[i]);
                // Every file after the first must match the first file's frequency axis, which is
                // the reference.
                if (i > 0 && !frequency_axes_match(*parts[i].freqs, *parts.front().freqs)) {
                    throw Error("Frequency mismatch in file: " + name);
                }
                // Every file's sampling step is taken, the first one's too.
                if (parts[i].time->size() < 2) throw Error(name + ": fewer than two time samples");
            }
            // At their true times: a file that does not follow the one before leaves a gap.
            Spectrogram joined = join_in_time(parts, paths, AxisFrom::First, starts);
            // 80 after the join; the done callback sets 100.
            progress({0.80, {}});
            return joined;
        },
        [this](const Spectrogram& joined) {
            FigureCanvas canvas(nullptr, 6, 4, 100);
            QuickLookStyle style;
            // A fixed colour map for this preview, where the frequency dialog uses "Custom".
            style.cmap = QString::fromLatin1(kDarkBlueOrange);
            style.title = QStringLiteral("Combined Time Plot");
            draw_quick_look(&canvas, joined.data, joined.freqs, joined.time, style);
            // The preview goes through a PNG in the run folder, which each combination overwrites,
            // and is read back from there; preview_path records where.
            const QString path = QDir(run_folder()).filePath(QStringLiteral("preview_combined_time.png"));
            save_figure(&canvas, path, QStringLiteral("png"), 100, 100);
            const QPixmap image(path);
            // An image that cannot be read throws before any result is stored, and _combine turns
            // the throw into a failure for the failed callback.
            if (image.isNull()) throw Error("cannot read the preview image " + path.toStdString());
            // Fits within 550 x 350 pixels with its aspect ratio kept.
            output_label->setPixmap(image.scaled(550, 350, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            preview_path = path;

            combined_data = joined.data;
            combined_time = joined.time;
            _combined_freqs = joined.freqs;
            // The name is the first file's name up to its first ".", plus a suffix; "STN_a.fit.gz"
            // gives "STN_a_combined_time".
            _combined_name =
                name_of(file_paths.front()).section(QLatin1Char('.'), 0, 0) + QStringLiteral("_combined_time");
            _show_progress(100);
            import_button->setEnabled(true);
        },
        [this](const Outcome<Spectrogram>& failure) {
            // A cancellation is silent; any other failure is shown under a fixed heading with its
            // text.
            if (failure.cancelled()) return;
            show_message(this, QMessageBox::Critical, QStringLiteral("Error"),
                         QStringLiteral("Failed to combine:\n%1").arg(failure.error_text()));
        });
}

void CombineTimeDialog::import_to_main() {
    if (!combined_data || file_paths.isEmpty()) return;
    std::optional<double> ut;
    try {
        // If the UT start cannot be read, the cause goes to the diagnostic output and the spectrum
        // is shown without one.
        ut = read_ut_start_sec(local(file_paths.front()));
    } catch (const std::exception& e) {
        print_diagnostic(QStringLiteral("⚠️ Could not extract UT time from first file: ") + error_text(e));
        ut.reset();
    }
    // The frequencies kept from the join travel with the data and the time axis; the observation
    // date comes from the first file.
    main_window->show_spectrum(Spectrogram{combined_data, _combined_freqs, combined_time}, _combined_name, ut,
                               QStringLiteral("Combined Time"), observation_date(local(file_paths.front())));
    accept();
}

}  // namespace solvanta
