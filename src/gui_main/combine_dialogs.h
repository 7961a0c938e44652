#pragma once
// The two combine windows of the "Combine FITS" menu. CombineFrequencyDialog stacks two
// recordings of one station that cover different frequency ranges of one interval;
// CombineTimeDialog joins consecutive recordings of one station. Each lets the user
// choose files, checks the choice by its own rules, joins the files (with the core's one
// join per direction), shows a preview and hands the result to the main window through
// MainWindow::show_spectrum. Built by the main window, run modally, discarded when
// closed. GUI thread only; the files are read and joined by a job off the GUI thread
// (the dialog's Jobs, which closing the dialog cancels and awaits).
//
// State: nothing chosen -> files accepted ("Combine" enabled) -> combined ("Import to
// Analyzer" enabled, preview shown) -> imported (closed). A rejected choice changes
// nothing; an accepted one withdraws an earlier result until the next combination.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <functional>
#include <memory>

#include "matrix.h"
#include "spectrogram/combine.h"
#include "util/job.h"

namespace solvanta {

class MainWindow;

// The window both dialogs share: the three buttons, the preview label and the bar.
class CombineDialog : public QDialog {
    Q_OBJECT
public:
    CombineDialog(MainWindow* main_window, const QString& title, QWidget* parent);

    MainWindow* main_window;
    QPushButton* load_button;
    QPushButton* combine_button;
    QPushButton* import_button;
    QLabel* output_label;
    QProgressBar* progress_bar;

    // Whether a combination is running.
    bool combining() const { return jobs_->busy(); }

protected:
    // The files the user picks in the multiple-file chooser; empty when cancelled. A
    // QFileDialog object rather than the static chooser, so that it can be answered
    // where no platform chooser exists (offscreen); it is the platform's where there is.
    QStringList _choose_files();
    // Back to "files accepted": the earlier result and its preview are withdrawn.
    void _accept_choice();
    void _show_progress(int value);
    // Runs the reading and joining off the GUI thread with the bar following it; `done`
    // gets the joined spectrum, a failure goes to `failed`.
    void _combine(std::function<Spectrogram(const ProgressFn&, const CancelToken&)> work,
                  std::function<void(const Spectrogram&)> done, std::function<void(const Outcome<Spectrogram>&)> failed);
    // Last member: running work is cancelled and awaited before the widgets go.
    std::unique_ptr<Jobs> jobs_ = std::make_unique<Jobs>();
};

class CombineFrequencyDialog : public CombineDialog {
    Q_OBJECT
public:
    explicit CombineFrequencyDialog(MainWindow* main_window, QWidget* parent = nullptr);

    QStringList file_paths;
    Matrix combined_data;
    Axis combined_freqs;
    Axis combined_time;
    QString combined_title;

    void load_files();
    void combine_files();
    void import_to_main();
};

class CombineTimeDialog : public CombineDialog {
    Q_OBJECT
public:
    explicit CombineTimeDialog(MainWindow* main_window, QWidget* parent = nullptr);

    QStringList file_paths;
    Matrix combined_data;
    Axis combined_time;
    // The reference frequencies and the display name, kept until the import.
    Axis _combined_freqs;
    QString _combined_name;
    // Where the last preview image was saved.
    QString preview_path;
    // How far apart consecutive files may start.
    StartGap start_gap;

    void load_files();
    void combine_files();
    void import_to_main();
};

}  // namespace solvanta
