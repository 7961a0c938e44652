/*
 * Shared user-facing output: show_message runs a modal box with one OK button and returns when it
 * closes, the About text goes through it, and each console line is flushed by std::endl.
 */
#include "messages.h"

#include <iostream>

namespace solvanta {

void show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void show_about_box(QWidget* parent) {
    show_message(parent, QMessageBox::Information, QStringLiteral("About Solvanta"),
                 QStringLiteral("Solvanta version 1.7.4.\n\n"
                                "Developed by the Solvanta developers.\n\n"
                                "Solar radio burst analysis for the e-CALLISTO network\n"
                                "of solar radio spectrometers.\n\n"
                                "Free to use for research and teaching."));
}

void print_diagnostic(const QString& line) { std::cout << line.toStdString() << std::endl; }

void print_error(const QString& line) { std::cerr << line.toStdString() << std::endl; }

// what() is read as UTF-8.
QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace solvanta
