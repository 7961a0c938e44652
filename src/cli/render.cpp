#include "render.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

#include "spectrogram/noise.h"
#include "colormap_data.h"
#include "figure_export.h"
#include "json.h"
#include "figure_canvas.h"
#include "spectrogram/open_selection.h"
#include "spectrum_figure.h"
#include "util/text.h"

namespace solvanta::cli {

std::string render_figure(const RenderOptions& o) {
    if (!colormap_rgb(o.cmap)) throw Error("unknown colour map '" + o.cmap + "'");
    const QString ext = QFileInfo(QString::fromStdString(o.out)).suffix().toLower();
    if (ext.isEmpty()) throw Error("the output file needs an extension (png, pdf, svg, eps, tiff)");
    const OpenedSelection in = open_selection_or_throw(o.files);

    Matrix data = in.spectrum.data;
    QString plot_type = QStringLiteral("Raw Data");
    if (o.low || o.high) {
        data = compute_noise_reduction(data, o.low.value_or(0.0), o.high.value_or(0.0)).data;
        plot_type = QStringLiteral("Noise Reduced");
    }

    FigureCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(canvas.sizeHint());
    SpectrumSettings settings;
    settings.cmap = QString::fromStdString(o.cmap);
    settings.use_db = o.db;
    settings.use_utc = o.utc;
    settings.ut_start_sec = in.ut_start_sec;
    settings.stored_in_db = plot_type == QStringLiteral("Noise Reduced");
    settings.overview = overview_from_name(QString::fromStdString(o.overview)).value_or(Overview::Mean);
    const SpectrumPlot plot = draw_main_figure(&canvas, data, in.spectrum.freqs, in.spectrum.time, settings,
                                               QString::fromStdString(in.filename), plot_type, TextAppearance{},
                                               QString::fromStdString(o.title));
    save_figure(&canvas, QString::fromStdString(o.out), ext);

    JsonObject j;
    j.add("file", o.out)
        .add("format", ext.toStdString())
        .add("rows", data.rows())
        .add("columns", data.cols())
        .add("plot_type", plot_type.toStdString())
        .add("vmin", plot.vmin)
        .add("vmax", plot.vmax);
    return j.str();
}

}  // namespace solvanta::cli
