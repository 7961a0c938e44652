#pragma once
// JobStatusBar: what a window's background work is doing, for its status bar. It shows
// the newest running job of a Jobs (its text, a bar with its progress when known, else
// a busy bar) and a Cancel button that cancels it; it hides itself when nothing runs.
// Owned by the status bar it sits in; GUI thread only.
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "util/job.h"

namespace solvanta {

class JobStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit JobStatusBar(Jobs* jobs, QWidget* parent = nullptr);

    QLabel* label;
    QProgressBar* bar;
    QPushButton* cancel_button;

    // Cancels the job shown; false when none is shown.
    bool cancel_current();

private:
    void refresh();
    QPointer<Jobs> jobs_;
    Jobs::Id shown_ = 0;
};

}  // namespace solvanta
