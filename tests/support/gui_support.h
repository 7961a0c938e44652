#pragma once
// Helpers for tests that drive the real windows offscreen: answering modal dialogs,
// waiting for what the windows do later (renders, the noise sliders' update, queued
// work) and sending pointer gestures to a figure canvas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

#include "figure_canvas.h"
#include "main_window.h"
#include "qt_text.h"

namespace solvanta::test {

// The real observation file as a path for the windows.
QString real_file_path();

// One message box the program showed.
struct ShownMessage {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// What a file dialog showed when it came up.
struct ShownFileDialog {
    QString title;
    QString file_name;        // the text of its file-name field
    QString selected_filter;  // the name filter chosen
    QStringList filters;
    bool save = false;        // accept mode "save"
    bool native = true;       // false with QFileDialog::DontUseNativeDialog
};

// Answers modal dialogs while it lives: every modal QMessageBox is recorded and closed
// with its default button; any other modal widget (a file dialog) is handed to the
// handler given for it, which must close it (accept or reject).
class ModalAnswerer {
public:
    ModalAnswerer();
    ~ModalAnswerer();
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    // Called for the next modal widget that is not a message box; used once.
    void on_next_dialog(std::function<void(QWidget*)> handler) { dialog_handlers_.push_back(std::move(handler)); }
    // Answer the next file dialog by choosing these files (or rejecting it when empty).
    // Several files are typed into the widget dialog's file-name field as a quoted list.
    void choose_files(const QStringList& paths);
    // Answer the next (save) file dialog: choose the name filter when one is given, type
    // the path into the file-name field and accept.
    void save_to(const QString& path, const QString& name_filter = QString());
    // Reject, and record, every modal dialog that no handler is waiting for, or that is
    // still open after its handler ran, instead of leaving it open (a test that expects
    // no dialog then fails instead of hanging).
    void reject_unanswered_dialogs() { reject_unanswered_ = true; }

    const std::vector<ShownMessage>& messages() const { return messages_; }
    void clear() { messages_.clear(); }
    // The file dialogs answered by choose_files and save_to, in order.
    const std::vector<ShownFileDialog>& file_dialogs() const { return file_dialogs_; }
    // Window titles of the dialogs rejected by reject_unanswered_dialogs.
    const QStringList& unanswered() const { return unanswered_; }

private:
    void poll();
    QTimer timer_;
    std::vector<ShownMessage> messages_;
    std::vector<std::function<void(QWidget*)>> dialog_handlers_;
    std::vector<ShownFileDialog> file_dialogs_;
    std::vector<QPointer<QWidget>> handled_;
    QStringList unanswered_;
    bool reject_unanswered_ = false;
};

// ---------------------------------------------------------------- waiting

// How long a test waits for something the program is about to do before it fails; a
// passing test never waits this long.
constexpr int kWaitMs = 10000;

// Runs the event loop until the work queued so far has run: zero-delay callbacks and
// posted events run in the order they were queued, so a marker queued now runs after
// all of them; pending deletions run too. Work those callbacks queue in their turn (a
// render's deferred replot) may still be pending. A test that checks that something
// did not happen waits here instead of pausing: whatever the action queued has had its
// turn.
void run_queued_work();

// Waits until the window has finished a render beyond its first `after` ones (its
// render_count exceeds `after`), then runs the work that render queued, so the canvas
// is laid out as the user sees it.
testing::AssertionResult wait_for_render(MainWindow& w, int after, int timeout_ms = kWaitMs);

// Does `change` and waits for the render it asks for (any further renders it queued
// run too).
testing::AssertionResult rerender(MainWindow& w, const std::function<void()>& change, int timeout_ms = kWaitMs);

// Waits for the noise sliders' debounced update: until the smoothing timer has fired
// and the render it asked for (beyond the first `after`) has finished.
testing::AssertionResult wait_for_noise_update(MainWindow& w, int after, int timeout_ms = kWaitMs);

// Waits until the window's background work (opening, importing, a noise step, ...) has
// ended and delivered its outcome (a message box it shows is answered meanwhile by a
// living ModalAnswerer), then runs the work that outcome queued.
testing::AssertionResult wait_for_jobs(MainWindow& w, int timeout_ms = kWaitMs);

// Isolates the first half of the noise-reduced spectrum's time span (all channels) as a
// completed lasso does, and waits for the isolated view.
testing::AssertionResult isolate_left_half(MainWindow& w, int timeout_ms = kWaitMs);

// ---------------------------------------------------------------- pointer gestures

// The canvas pixel of a data position under the spectrum axes' current limits.
QPoint pixel_of(FigureCanvas* canvas, double x, double y);

// Drags a lasso through data points (x, y) with real mouse events: press at the first,
// move through the others with the button held, release at the last.
void drag_lasso(FigureCanvas* canvas, const std::vector<std::pair<double, double>>& points);

// One wheel step (delta 120 = one notch up) at a canvas pixel.
void wheel(QWidget* canvas, QPoint pos, int delta_y);

}  // namespace solvanta::test
