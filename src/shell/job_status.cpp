/*
 * Builds a status-bar row of label, progress bar and Cancel button and keeps it in step with a
 * Jobs. Every changed signal re-runs refresh, which shows the current job or hides the row. Cancel
 * asks Jobs to cancel whichever job is current at that moment.
 */
#include "job_status.h"

#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace solvanta {

JobStatusBar::JobStatusBar(Jobs* jobs, QWidget* parent) : QWidget(parent), jobs_(jobs) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label = new QLabel;
    bar = new QProgressBar;
    bar->setMaximumWidth(160);
    bar->setMaximumHeight(16);
    bar->setTextVisible(false);
    cancel_button = new QPushButton(QStringLiteral("Cancel"));
    cancel_button->setToolTip(QStringLiteral("Stop this work (Esc); what is shown stays as it was"));
    row->addWidget(label);
    row->addWidget(bar);
    row->addWidget(cancel_button);
    connect(cancel_button, &QPushButton::clicked, this, [this] { cancel_current(); });
    connect(jobs, &Jobs::changed, this, &JobStatusBar::refresh);
    refresh();
}

bool JobStatusBar::cancel_current() {
    if (!jobs_) return false;
    const std::optional<Jobs::Running> running = jobs_->current();
    if (!running) return false;
    jobs_->cancel(running->id);
    return true;
}

void JobStatusBar::refresh() {
    // jobs_ is a QPointer, so once the Jobs is destroyed the row reads as idle and hides.
    const std::optional<Jobs::Running> running = jobs_ ? jobs_->current() : std::nullopt;
    if (!running) {
        shown_ = 0;
        hide();
        return;
    }
    // The bar drops back to busy only when a different job becomes current; later reports of the
    // same job without a fraction leave its last value.
    if (running->id != shown_) {
        shown_ = running->id;
        bar->setRange(0, 0);  // busy until a fraction arrives
    }
    const QString text = running->progress.text.isEmpty() ? running->label : running->progress.text;
    label->setText(text);
    if (running->progress.fraction) {
        const double f = std::clamp(*running->progress.fraction, 0.0, 1.0);
        // The clamped fraction is shown in thousandths: 0.4567 becomes 457.
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(std::lround(f * 1000)));
    }
    show();
}

}  // namespace solvanta
