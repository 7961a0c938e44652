#include "colormap.h"

#include <map>

#include "colormap_data.h"

namespace solvanta {

const ColorLut& colormap_lut(const QString& name) {
    static std::map<QString, ColorLut> cache;
    const ColormapTable* table = colormap_rgb(name.toStdString());
    const QString key = table ? name : QStringLiteral("Custom");
    if (!table) table = colormap_rgb("Custom");
    auto it = cache.find(key);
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
