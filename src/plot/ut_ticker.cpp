/*
 * Turns axis positions, counted in seconds from the file start, into UT ticks. getTickStep picks a
 * round step and stores it. createTickVector puts ticks on multiples of that step in UT and shifts
 * them back to file seconds. getTickLabel reads the stored step, so labels carry seconds only
 * while that step is under a minute.
 */
#include "ut_ticker.h"

#include <cmath>

namespace solvanta {

QString ut_tick_label(double x, double ut_start_sec, bool with_seconds) {
    // The 1e-6 keeps a round time computed a hair low on its own second: start 3600 and x =
    // 59.9999999 give total 3660, labelled 01:01.
    const double total = std::floor(ut_start_sec + x + 1e-6);
    double hours = std::fmod(std::floor(total / 3600.0), 24.0);
    // fmod keeps the sign, so negative totals are wrapped by hand: total -60 gives hours -1 → 23
    // and in_hour -60 → 3540, so the label is 23:59.
    if (hours < 0) hours += 24.0;
    double in_hour = std::fmod(total, 3600.0);
    if (in_hour < 0) in_hour += 3600.0;
    const int minutes = int(std::floor(in_hour / 60.0));
    QString label = QStringLiteral("%1:%2").arg(int(hours), 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
    if (with_seconds) label += QStringLiteral(":%1").arg(int(in_hour - minutes * 60.0), 2, 10, QLatin1Char('0'));
    return label;
}

double UtTicker::getTickStep(const QCPRange& range) {
    static const double steps[] = {1,    2,    5,    10,   15,    30,    60,    120,   300,
                                   600,  900,  1800, 3600, 7200,  10800, 21600, 43200, 86400};
    // The round step nearest (by ratio) to the one that gives the wanted tick count.
    const double wanted = range.size() / double(std::max(1, tickCount()) + 1);
    step_ = steps[0];
    for (double s : steps)
        if (std::fabs(std::log(s / wanted)) < std::fabs(std::log(step_ / wanted))) step_ = s;
    return step_;
}

int UtTicker::getSubTickCount(double) { return 0; }

QVector<double> UtTicker::createTickVector(double step, const QCPRange& range) {
    QVector<double> ticks;
    if (!(step > 0) || !std::isfinite(range.lower) || !std::isfinite(range.upper)) return ticks;
    // Round UT times inside the range (a little beyond, so that edge ticks are kept).
    const double first = std::ceil((ut_start_sec_ + range.lower) / step - 1e-9);
    const double last = std::floor((ut_start_sec_ + range.upper) / step + 1e-9);
    // The cap of 1000 ticks bounds the loop for huge ranges.
    for (double k = first; k <= last && ticks.size() < 1000; k += 1.0) ticks.push_back(k * step - ut_start_sec_);
    return ticks;
}

QString UtTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    return ut_tick_label(tick, ut_start_sec_, step_ < 60.0);
}

}  // namespace solvanta
