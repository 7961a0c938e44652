#pragma once
// Time-axis tick labels in UT: the tick's position in seconds plus the observation
// start, shown as HH:MM (hours wrapped to 0..23, also for negative totals); no label
// where the total is not a finite number.
#include <QString>

#include <qcustomplot.h>

namespace solvanta {

QString ut_tick_label(double seconds_from_start, double ut_start_sec);

class UtTicker : public QCPAxisTicker {
public:
    explicit UtTicker(double ut_start_sec) : ut_start_sec_(ut_start_sec) {}
    double ut_start_sec() const { return ut_start_sec_; }

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    double ut_start_sec_;
};

}  // namespace solvanta
