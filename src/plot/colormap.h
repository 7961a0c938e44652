#pragma once
// Colour maps as the plotting layer uses them: 256-entry QRgb tables and an exact
// QCPColorGradient for colour bars.
#include <QColor>
#include <QString>

#include <array>

#include <qcustomplot.h>

namespace solvanta {

using ColorLut = std::array<QRgb, 256>;

// A map from dark blue (#00008B) to orange (#FFA500), for quick-look previews; it is not
// one of the main window's choices.
inline constexpr const char* kDarkBlueOrange = "DarkBlueOrange";

// The table of one of the ten colour-map names or kDarkBlueOrange; "Custom" for any
// other name.
const ColorLut& colormap_lut(const QString& name);

// A gradient whose 256 levels are exactly the table's colours.
QCPColorGradient colormap_gradient(const QString& name);

// Index into a 256-entry table for value v with colour limits lo..hi: the normalised
// value times 256, rounded down, values at or beyond the limits taking the end colours.
inline int colormap_index(double v, double lo, double hi) {
    if (!(hi > lo)) return 0;
    const double x = (v - lo) / (hi - lo) * 256.0;
    if (!(x >= 0.0)) return 0;
    return x >= 255.0 ? 255 : int(x);
}

}  // namespace solvanta
