#pragma once
// The time axis in UT: ticks at round UT times (whole seconds, minutes or hours: steps
// of 1, 2, 5, 10, 15 or 30 seconds or minutes, or of 1, 2, 3, 6 or 12 hours, as the
// visible span needs), labelled with the time they mark: HH:MM, and HH:MM:SS when the
// ticks are less than a minute apart. Positions stay seconds from the file start;
// hours wrap to 0..23, also for negative totals.
#include <QString>

#include <qcustomplot.h>

namespace solvanta {

// The label of a tick x seconds after a start of ut_start_sec seconds after 00:00 UT.
// Seconds and minutes are taken whole (rounded down, with a microsecond's tolerance for
// ticks computed as round times).
QString ut_tick_label(double seconds_from_start, double ut_start_sec, bool with_seconds = false);

class UtTicker : public QCPAxisTicker {
public:
    explicit UtTicker(double ut_start_sec) : ut_start_sec_(ut_start_sec) {}
    double ut_start_sec() const { return ut_start_sec_; }
    // The step between ticks chosen at the last generation, in seconds.
    double step() const { return step_; }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    double ut_start_sec_;
    double step_ = 60.0;
};

}  // namespace solvanta
