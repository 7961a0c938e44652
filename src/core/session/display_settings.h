#pragma once
// How a spectrum is shown, apart from its samples: what a pixel of many samples shows,
// the texts' appearance and the part of the plane in view. Plain values.
#include <QString>

namespace solvanta {

// What a pixel covering many samples shows: their mean or their peak.
enum class Overview { Mean, Peak };

// The appearance of the figure's texts, as the side panel sets it.
struct TextAppearance {
    QString title_override;       // custom title; empty: "{filename} - {plot type}"
    QString family;               // empty: the plotting default
    int tick_size = 11;           // points at the figure's resolution
    int axis_label_size = 12;
    int title_size = 14;
    bool title_bold = false, title_italic = false;
    bool axis_bold = false, axis_italic = false;
    bool ticks_bold = false, ticks_italic = false;
    bool remove_titles = false;

    bool operator==(const TextAppearance& o) const {
        return title_override == o.title_override && family == o.family && tick_size == o.tick_size &&
               axis_label_size == o.axis_label_size && title_size == o.title_size && title_bold == o.title_bold &&
               title_italic == o.title_italic && axis_bold == o.axis_bold && axis_italic == o.axis_italic &&
               ticks_bold == o.ticks_bold && ticks_italic == o.ticks_italic && remove_titles == o.remove_titles;
    }
    bool operator!=(const TextAppearance& o) const { return !(*this == o); }
};

// The axes' limits in data coordinates: seconds across, MHz up.
struct PlotView {
    double x_lower = 0, x_upper = 1;
    double y_lower = 0, y_upper = 1;
};

}  // namespace solvanta
