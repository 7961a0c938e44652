#include "render.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include "burst_processor/fits_io.h"
#include "burst_processor/noise.h"
#include "burst_processor/selection.h"
#include "colormap_data.h"
#include "figure_export.h"
#include "json.h"
#include "mpl_canvas.h"
#include "spectrum_figure.h"
#include "util/text.h"

namespace solvanta::cli {

namespace {

struct Loaded {
    Spectrogram spectrum;
    std::optional<double> ut_start_sec;
    std::string filename;
};

// The Open road: one file as it is, several combined by their names.
Loaded load_like_open(const std::vector<std::string>& files) {
    Loaded out;
    out.filename = base_name(files.front());
    if (files.size() == 1) {
        CallistoFile f = read_callisto_file(files.front());
        out.spectrum = f.spectrum;
        out.ut_start_sec = f.ut_start_sec;
        return out;
    }
    std::vector<CallistoName> names;
    for (const std::string& p : files) {
        const auto n = match_callisto_name(base_name(p));
        if (!n) throw Error("Invalid CALLISTO filename format: " + base_name(p));
        names.push_back(*n);
    }
    switch (classify_selection(names)) {
    case SelectionKind::Frequency: out.spectrum = stack_files_in_frequency(files); break;
    case SelectionKind::Time: out.spectrum = join_files_in_time(files); break;
    case SelectionKind::None:
        throw Error("The selected FITS files cannot be combined: they are neither receivers of one interval "
                    "(same station, date and time, different receiver IDs) nor consecutive intervals of one "
                    "receiver (same station, receiver ID and date, different times)");
    }
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    try {
        out.ut_start_sec = read_ut_start_sec(sorted.front());
    } catch (const Error&) {
    }
    return out;
}

}  // namespace

std::string render_figure(const RenderOptions& o) {
    if (!colormap_rgb(o.cmap)) throw Error("unknown colour map '" + o.cmap + "'");
    const QString ext = QFileInfo(QString::fromStdString(o.out)).suffix().toLower();
    if (ext.isEmpty()) throw Error("the output file needs an extension (png, pdf, svg, eps, tiff)");
    const Loaded in = load_like_open(o.files);

    Matrix data = in.spectrum.data;
    QString plot_type = QStringLiteral("Raw Data");
    if (o.low || o.high) {
        data = compute_noise_reduction(data, o.low.value_or(0.0), o.high.value_or(0.0)).data;
        plot_type = QStringLiteral("Noise Reduced");
    }

    MplCanvas canvas(nullptr, 10, 6, 100);
    canvas.resize(canvas.sizeHint());
    SpectrumSettings settings;
    settings.cmap = QString::fromStdString(o.cmap);
    settings.use_db = o.db;
    settings.use_utc = o.utc;
    settings.ut_start_sec = in.ut_start_sec;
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
