#pragma once
// What every window of the program shares to talk to the user: message boxes, the
// About box, the boundary of a slot where an error becomes a message box, and the
// diagnostic lines on the console. GUI thread only (the console lines: any thread).
#include <QMessageBox>
#include <QString>

#include <exception>

class QWidget;

namespace solvanta {

// A modal message box (information, warning or critical) with one OK button.
void show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// The About box of the program's windows.
void show_about_box(QWidget* parent);

// A diagnostic line on standard output (read by nobody; for the curious and for bug
// reports), and an error line on standard error.
void print_diagnostic(const QString& line);
void print_error(const QString& line);

// The text of an exception for the user.
QString error_text(const std::exception& e);

// Runs `body` at a slot's boundary: an exception that escapes it is shown as a critical
// box titled `title` whose text is `prefix` followed by the error's text, and written to
// standard error. Returns true when `body` finished normally.
template <class Body>
bool run_guarded(QWidget* parent, const QString& title, const QString& prefix, Body&& body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        print_error(title + QStringLiteral(": ") + error_text(e));
        show_message(parent, QMessageBox::Critical, title, prefix + error_text(e));
    }
    return false;
}

}  // namespace solvanta
