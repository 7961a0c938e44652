#include "colormap.h"

#include <algorithm>
#include <map>

#include "colormap_data.h"

namespace solvanta {

namespace {

// A map running linearly from one colour at 0 to another at 1, sampled at i / 255 and
// truncated to bytes like the generated tables.
ColorLut two_colour_ramp(QColor from, QColor to) {
    ColorLut lut;
    auto channel = [](int a, int b, double x) {
        const double v = (a + (b - a) * x) / 255.0;
        return std::clamp(int(v * 255.0 + 1e-9), 0, 255);
    };
    for (std::size_t i = 0; i < 256; ++i) {
        const double x = double(i) / 255.0;
        lut[i] = qRgb(channel(from.red(), to.red(), x), channel(from.green(), to.green(), x),
                      channel(from.blue(), to.blue(), x));
    }
    return lut;
}

}  // namespace

const ColorLut& colormap_lut(const QString& name) {
    static std::map<QString, ColorLut> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    if (name == QLatin1String(kDarkBlueOrange)) {
        return cache.emplace(name, two_colour_ramp(QColor(0x00, 0x00, 0x8B), QColor(0xFF, 0xA5, 0x00))).first->second;
    }
    const ColormapTable* table = colormap_rgb(name.toStdString());
    const QString key = table ? name : QStringLiteral("Custom");
    if (!table) table = colormap_rgb("Custom");
    it = cache.find(key);
    if (it == cache.end()) {
        ColorLut lut;
        for (std::size_t i = 0; i < 256; ++i) lut[i] = qRgb((*table)[i][0], (*table)[i][1], (*table)[i][2]);
        it = cache.emplace(key, lut).first;
    }
    return it->second;
}

QCPColorGradient colormap_gradient(const QString& name) {
    const ColorLut& lut = colormap_lut(name);
    QCPColorGradient g;
    g.clearColorStops();
    // Stops at i/255 with HSV interpolation reproduce the table at every level exactly.
    for (int i = 0; i < 256; ++i) g.setColorStopAt(i / 255.0, QColor(lut[std::size_t(i)]));
    g.setColorInterpolation(QCPColorGradient::ciHSV);
    g.setLevelCount(256);
    g.setPeriodic(false);
    return g;
}

}  // namespace solvanta
