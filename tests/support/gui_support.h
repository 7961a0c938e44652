#pragma once
// Helpers for tests that drive the real windows offscreen.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

namespace solvanta::test {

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

// Runs the event loop until pending zero-delay work (deferred renders) has run.
void settle(int ms = 30);

}  // namespace solvanta::test
