#include "ut_ticker.h"

#include <cmath>

namespace solvanta {

QString ut_tick_label(double x, double ut_start_sec) {
    const double total = ut_start_sec + x;
    if (!std::isfinite(total)) return QString();  // no time of day to show
    double hours = std::fmod(std::floor(total / 3600.0), 24.0);
    if (hours < 0) hours += 24.0;
    double in_hour = std::fmod(total, 3600.0);
    if (in_hour < 0) in_hour += 3600.0;
    const double minutes = std::floor(in_hour / 60.0);
    return QStringLiteral("%1:%2").arg(int(hours), 2, 10, QLatin1Char('0')).arg(int(minutes), 2, 10, QLatin1Char('0'));
}

QString UtTicker::getTickLabel(double tick, const QLocale&, QChar, int) { return ut_tick_label(tick, ut_start_sec_); }

}  // namespace solvanta
