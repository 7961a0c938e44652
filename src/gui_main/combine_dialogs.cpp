#include "combine_dialogs.h"

#include <QCoreApplication>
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
#include "util/numeric.h"
#include "util/run_folder.h"

namespace solvanta {

namespace {

std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The file's name as the chooser gives its path: the text after the last "/".
QString name_of(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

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
    combine_button->setEnabled(false);
    import_button = new QPushButton(QStringLiteral("Import to Analyzer"));
    import_button->setEnabled(false);
    output_label = new QLabel(kInitialOutput);
    output_label->setAlignment(Qt::AlignCenter);
    progress_bar = new QProgressBar;
    progress_bar->setValue(0);
    progress_bar->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{load_button, combine_button, import_button, output_label,
                                                       progress_bar}) {
        layout->addWidget(w);
    }
}

QStringList CombineDialog::_choose_files() {
    QFileDialog chooser(this, QStringLiteral("Select FITS Files to Combine"));
    chooser.setFileMode(QFileDialog::ExistingFiles);
    chooser.setNameFilter(QStringLiteral("FITS files (*.fit *.fit.gz)"));
    if (chooser.exec() != QDialog::Accepted) return {};
    return chooser.selectedFiles();
}

void CombineDialog::_accept_choice() {
    combine_button->setEnabled(true);
    import_button->setEnabled(false);
    output_label->setPixmap(QPixmap());
    output_label->setText(kInitialOutput);
    progress_bar->setValue(0);
    progress_bar->hide();
}

void CombineDialog::_show_progress(int value) {
    progress_bar->setValue(value);
    progress_bar->show();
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
    if (combining_) return;
    const QStringList files = _choose_files();
    if (files.size() != 2) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Error"), QStringLiteral("Please select exactly TWO files."));
        return;
    }
    const QString station1 = name_of(files[0]).section(QLatin1Char('_'), 0, 0);
    const QString station2 = name_of(files[1]).section(QLatin1Char('_'), 0, 0);
    if (station1 != station2) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Error"),
                     QStringLiteral("You must select consecutive frequency data files from the same station!"));
        return;
    }
    file_paths = files;
    combined_data = Matrix();
    combined_freqs.reset();
    combined_time.reset();
    combined_title.clear();
    _accept_choice();
}

void CombineFrequencyDialog::combine_files() {
    if (combining_ || file_paths.size() != 2) return;
    combining_ = true;
    // The bar repaints, and the window stays live, between the steps.
    auto step = [this](int value) {
        _show_progress(value);
        QCoreApplication::processEvents();
    };
    try {
        step(10);
        const Spectrogram first = load_fits(local(file_paths[0]));
        step(30);
        const Spectrogram second = load_fits(local(file_paths[1]));
        step(60);
        if (!all_close(*first.time, *second.time, 0.01, 1e-8)) {
            show_message(this, QMessageBox::Critical, QStringLiteral("Error"),
                         QStringLiteral("Time arrays must match to combine frequencies."));
            progress_bar->hide();
            combining_ = false;
            return;
        }
        const Spectrogram joined =
            join_in_frequency({first, second}, {local(file_paths[0]), local(file_paths[1])}, AxisFrom::First);
        step(80);

        const QString name1 = name_of(file_paths[0]);
        const QString name2 = name_of(file_paths[1]);
        const qsizetype cut = name1.lastIndexOf(QLatin1Char('_'));
        const QString base = cut < 0 ? name1 : name1.left(cut);
        auto id_of = [](const QString& name) {
            return name.mid(name.lastIndexOf(QLatin1Char('_')) + 1).section(QLatin1Char('.'), 0, 0);
        };
        const QString title = QStringLiteral("%1_%2+%3 (Combined Frequency)").arg(base, id_of(name1), id_of(name2));

        FigureCanvas canvas(nullptr, 6, 4, 100);
        QuickLookStyle style;
        style.cmap = QStringLiteral("Custom");
        style.title = title;
        draw_quick_look(&canvas, joined.data, joined.freqs, joined.time, style);
        const QPixmap image = render_figure(&canvas);
        output_label->setPixmap(image.scaledToWidth(550, Qt::SmoothTransformation));

        combined_data = joined.data;
        combined_freqs = joined.freqs;
        combined_time = joined.time;
        combined_title = title;
        step(100);
        import_button->setEnabled(true);
    } catch (const std::exception& e) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Error"), error_text(e));
        progress_bar->hide();
    }
    combining_ = false;
}

void CombineFrequencyDialog::import_to_main() {
    if (!combined_data || file_paths.isEmpty()) return;
    std::optional<double> ut;
    try {
        ut = read_ut_start_sec(local(file_paths.front()));
    } catch (const std::exception&) {
        ut.reset();
    }
    main_window->show_spectrum(Spectrogram{combined_data, combined_freqs, combined_time}, combined_title, ut,
                               QStringLiteral("Raw Data (Combined Frequency)"), observation_date(local(file_paths.front())));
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
    const QStringList files = _choose_files();
    if (files.size() < 2) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Error"),
                     QStringLiteral("Please select at least 2 FITS files."));
        return;
    }
    struct Chosen {
        QString path;
        QStringList fields;  // station, date, time, ...
    };
    std::vector<Chosen> chosen;
    try {
        for (const QString& path : files) {
            const QString name = name_of(path);
            const QStringList fields = name.split(QLatin1Char('_'));
            if (fields.size() < 3) {
                throw Error(name.toStdString() + ": not a name of the form STATION_YYYYMMDD_HHMMSS_ID");
            }
            chosen.push_back({path, fields});
        }
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const Chosen& a, const Chosen& b) { return a.fields[2] < b.fields[2]; });
        const Chosen& first = chosen.front();
        int previous = parse_clock_hhmmss(first.fields[2].toStdString());
        for (std::size_t i = 1; i < chosen.size(); ++i) {
            const Chosen& c = chosen[i];
            if (c.fields[0] != first.fields[0] || c.fields[1] != first.fields[1]) {
                throw Error("Different station or date");
            }
            const int t = parse_clock_hhmmss(c.fields[2].toStdString());
            const int gap = std::abs(t - previous);
            if (gap < 800 || gap > 1000) throw Error("File " + c.path.toStdString() + " is not consecutive");
            previous = t;
        }
    } catch (const std::exception& e) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Invalid Selection"),
                     QStringLiteral("Error while validating files:\n%1").arg(error_text(e)));
        return;
    }
    file_paths.clear();
    for (const Chosen& c : chosen) file_paths << c.path;
    combined_data = Matrix();
    combined_time.reset();
    _combined_freqs.reset();
    _combined_name.clear();
    _accept_choice();
}

void CombineTimeDialog::combine_files() {
    if (file_paths.size() < 2) return;
    _show_progress(10);
    try {
        std::vector<Spectrogram> parts;
        std::vector<std::string> names;
        for (const QString& path : file_paths) {
            Spectrogram s = load_fits(local(path));
            const QString name = name_of(path);
            if (!parts.empty() && !all_close(*s.freqs, *parts.front().freqs, 1e-5, 1e-8)) {
                throw Error("Frequency mismatch in file: " + name.toStdString());
            }
            // Every file's sampling step is taken, the first one's too.
            if (s.time->size() < 2) throw Error(name.toStdString() + ": fewer than two time samples");
            parts.push_back(std::move(s));
            names.push_back(local(path));
        }
        const Spectrogram joined = join_in_time(parts, names, AxisFrom::First);
        _show_progress(80);

        FigureCanvas canvas(nullptr, 6, 4, 100);
        QuickLookStyle style;
        style.cmap = QString::fromLatin1(kDarkBlueOrange);
        style.title = QStringLiteral("Combined Time Plot");
        draw_quick_look(&canvas, joined.data, joined.freqs, joined.time, style);
        const QString path = QDir(run_folder()).filePath(QStringLiteral("preview_combined_time.png"));
        save_figure(&canvas, path, QStringLiteral("png"), 100, 100);
        const QPixmap image(path);
        if (image.isNull()) throw Error("cannot read the preview image " + path.toStdString());
        output_label->setPixmap(image.scaled(550, 350, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        preview_path = path;

        combined_data = joined.data;
        combined_time = joined.time;
        _combined_freqs = joined.freqs;
        _combined_name = name_of(file_paths.front()).section(QLatin1Char('.'), 0, 0) + QStringLiteral("_combined_time");
        _show_progress(100);
        import_button->setEnabled(true);
    } catch (const std::exception& e) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Error"),
                     QStringLiteral("Failed to combine:\n%1").arg(error_text(e)));
    }
}

void CombineTimeDialog::import_to_main() {
    if (!combined_data || file_paths.isEmpty()) return;
    std::optional<double> ut;
    try {
        ut = read_ut_start_sec(local(file_paths.front()));
    } catch (const std::exception& e) {
        print_diagnostic(QStringLiteral("⚠️ Could not extract UT time from first file: ") + error_text(e));
        ut.reset();
    }
    main_window->show_spectrum(Spectrogram{combined_data, _combined_freqs, combined_time}, _combined_name, ut,
                               QStringLiteral("Combined Time"), observation_date(local(file_paths.front())));
    accept();
}

}  // namespace solvanta
