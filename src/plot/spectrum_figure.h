#pragma once
// Drawing a dynamic spectrum into an FigureCanvas: the image over time (horizontal, 0 to
// the last time) and frequency (vertical, last channel at the bottom edge, first at the
// top), a colour bar on the right, labels, a title and the seconds or UT time axis. The
// main window and solvanta-cli draw through these functions, so both show the same
// figure. GUI thread only.
#include <QPointer>
#include <QString>

#include <optional>

#include "matrix.h"
#include "figure_canvas.h"
#include "spectrogram_image.h"
#include "xrs_figure.h"

namespace solvanta {

struct SpectrumSettings {
    QString cmap = QStringLiteral("Custom");
    bool use_db = false;          // the unit shown: dB or digits
    bool stored_in_db = false;    // the array's own unit: digits (raw) or dB (noise-reduced)
    bool use_utc = false;
    std::optional<double> ut_start_sec;
    // Fixed colour limits in the array's own unit; otherwise the smallest and largest
    // number of the array. Either is shown in the unit shown.
    std::optional<std::pair<double, double>> color_limits;
    Overview overview = Overview::Mean;  // what a pixel of many samples shows
};

// The colour bar of a spectrum: 5 % of the spectrum axes' width wide, kept so on every
// layout of the figure.
class ColourBar : public QCPColorScale {
public:
    ColourBar(QCustomPlot* plot, QCPAxisRect* image_axes) : QCPColorScale(plot), image_axes_(image_axes) {}
    void update(UpdatePhase phase) override;

private:
    QPointer<QCPAxisRect> image_axes_;
    int last_total_ = 0, last_axes_ = 0, last_bar_ = 0;  // widths at the last layout
};

// What one render put on the canvas.
struct SpectrumPlot {
    QCPAxisRect* ax = nullptr;
    SpectrogramImage* image = nullptr;
    ColourBar* colorbar = nullptr;
    QCPTextElement* title = nullptr;
    double vmin = 0, vmax = 0;  // colour limits used
    // The GOES light curve under the spectrum (add_xrs_strip), absent without one.
    QCPAxisRect* strip = nullptr;
    QString strip_label;  // its flux axis's label
};

// The GOES X-ray flux under a spectrum: the samples (times in seconds since 1970-01-01
// UTC) and the UTC time of the spectrum's time 0, which places them on its time axis.
struct XrsStripData {
    XrsFigureSeries series;
    double origin_s = 0;
    int goes_num = 16;
};

// The name of an overview mode ("mean", "peak") and back (absent for other names).
QString overview_name(Overview overview);
std::optional<Overview> overview_from_name(const QString& name);

// The colour bar's label for the intensity unit shown.
QString colorbar_label(bool use_db);

// Clears the figure and draws the spectrum. `title` is the title text; `colorbar_label`
// is chosen by the caller ("Intensity [dB]" / "Intensity [Digits]").
SpectrumPlot draw_spectrum(FigureCanvas* canvas, const Matrix& data, const Axis& freqs, const Axis& time,
                           const SpectrumSettings& settings, const QString& title, const QString& colorbar_label,
                           int title_px = 19);

// The image rectangle of a spectrum: x over the time bands, y over the frequency bands
// with the first channel's side at the top (bottom > top when frequencies ascend).
struct ImageExtent {
    double left, right, bottom, top;
};
ImageExtent image_extent(const Axis& freqs, const Axis& time);


// Seconds or UT tick labels and the time-axis label.
void format_time_axis(QCPAxis* axis, bool use_utc, std::optional<double> ut_start_sec);
// The same for a whole figure: the spectrum's time axis and, under it, the strip's,
// which ticks alike and carries the label (the spectrum's axis keeps its tick labels).
void format_time_axis(const SpectrumPlot& plot, bool use_utc, std::optional<double> ut_start_sec);

// Adds the GOES light curve as a strip of axes under the spectrum: both channels on a
// logarithmic flux axis with the class levels (draw_xrs_curves, names pinned at the
// left edge) and a one-line legend, labelled "GOES-{n} Flux [W/m²]". The strip takes a
// third of the spectrum's height, shares its left and right edges and its time axis:
// the time ranges follow each other both ways (zoom or pan either and both move), the
// ticks are alike, the time label moves under the strip. Lays the figure out again.
void add_xrs_strip(FigureCanvas* canvas, SpectrumPlot& plot, const XrsStripData& data);
// Takes the strip away again: the spectrum has the figure's height and its time label
// back. Nothing happens without a strip.
void remove_xrs_strip(FigureCanvas* canvas, SpectrumPlot& plot);

// Restyles title, axis labels, colour-bar label and tick labels in place.
void apply_text_appearance(FigureCanvas* canvas, const SpectrumPlot& plot, const TextAppearance& look,
                           const QString& title, const QString& time_label, const QString& freq_label,
                           const QString& colorbar_label);

// The texts of a main spectrum figure.
struct SpectrumTexts {
    QString title;           // custom title when given, else "{filename} - {plot_type}"
    QString time_label;      // "Time [UT]" with a known start in UT mode, else "Time [s]"
    QString freq_label;      // "Frequency [MHz]"
    QString colorbar_label;  // "Intensity [dB]" or "Intensity [Digits]"
};
SpectrumTexts spectrum_texts(const QString& filename, const QString& plot_type, const QString& title_override,
                             bool use_db, bool use_utc, std::optional<double> ut_start_sec);

// The whole main-window figure in one call (what solvanta-cli draws): the spectrum with
// its colour bar, the GOES strip when given, the time axis and the text appearance.
SpectrumPlot draw_main_figure(FigureCanvas* canvas, const Matrix& data, const Axis& freqs, const Axis& time,
                              const SpectrumSettings& settings, const QString& filename, const QString& plot_type,
                              const TextAppearance& look, const QString& title_override,
                              const XrsStripData* strip = nullptr);

}  // namespace solvanta
