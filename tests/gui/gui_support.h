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
    void choose_files(const QStringList& paths);

    const std::vector<ShownMessage>& messages() const { return messages_; }
    void clear() { messages_.clear(); }

private:
    void poll();
    QTimer timer_;
    std::vector<ShownMessage> messages_;
    std::vector<std::function<void(QWidget*)>> dialog_handlers_;
};

// Runs the event loop until pending zero-delay work (deferred renders) has run.
void settle(int ms = 30);

}  // namespace solvanta::test
