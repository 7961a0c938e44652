/*
 * Implements the render command: it opens the selection, applies noise reduction when a limit is
 * given, adds a GOES X-ray strip when asked, draws the main-window figure on an off-screen canvas
 * and saves it in the format named by the output extension. goes_strip is the only path to the
 * X-ray data. It needs the spectrum's start time, observation day and time axis, and takes samples
 * from a local file or from an archive request that obeys the global interrupt token. The returned
 * JSON line describes the written file, the matrix size, the colour limits and the GOES source,
 * with goes set to null when there is no strip.
 */
#include "render.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include "spectrogram/noise.h"
#include "colormap_data.h"
#include "figure_export.h"
#include "interrupt.h"
#include "json.h"
#include "figure_canvas.h"
#include "spectrogram/open_selection.h"
#include "spectrum_figure.h"
#include "spectrogram/observation_date.h"
#include "util/text.h"
#include "xrs_file.h"
#include "xrs_request.h"
#include "xrs_span.h"

namespace solvanta::cli {

namespace {

// The spacecraft number in an XRS file name ("..._g15_d20110607_..."), or 0.
int spacecraft_in_name(const std::string& path) {
    const QString name = QFileInfo(QString::fromStdString(path)).fileName();
    const int at = name.indexOf(QStringLiteral("_g"));
    // Two characters must follow "_g". For "x_g15_d2011", at is 1 and 1 + 4 = 5 fits within 11
    // characters, so "15" is parsed; anything that is not a number there gives 0.
    if (at < 0 || at + 4 > name.size()) return 0;
    bool ok = false;
    const int n = name.mid(at + 2, 2).toInt(&ok);
    return ok ? n : 0;
}

// The GOES samples of the spectrum's span, from the archive or the local file, and what
// the JSON line says about them.
XrsStripData goes_strip(const RenderOptions& o, const OpenedSelection& in, JsonObject& about) {
    if (!in.ut_start_sec) {
        throw Error("the spectrum's start time (TIME-OBS) is unknown, so the GOES flux cannot be placed on its time axis");
    }
    std::vector<std::string> paths = o.files;
    // Sorting makes the observation day come from the alphabetically first path, whatever order
    // the files were given in.
    std::sort(paths.begin(), paths.end());
    const std::optional<QDate> day = observation_date(paths.front());
    if (!day) throw Error("the spectrum's observation day is unknown (no DATE-OBS, no date in its name)");
    const Axis& time = in.spectrum.time;
    if (!time || time->empty()) throw Error("the spectrum has no time axis");
    goes::SpectrumSpan span{{day->year(), day->month(), day->day()}, *in.ut_start_sec, time->front(), time->back()};
    // An explicit spacecraft number wins; otherwise it is taken from the local file's name, which
    // can give 0.
    const int goes_num = o.goes ? *o.goes : spacecraft_in_name(o.goes_file);
    const goes::XrsRequest request = goes::span_request(goes_num, span);

    goes::XrsSeries series;
    std::string source;
    if (!o.goes_file.empty()) {
        // A local file is only cut to the request's time window; the archive is not contacted.
        series = goes::load_and_slice(o.goes_file, request.start_dt, request.end_dt);
        source = o.goes_file;
    } else {
        try {
            goes::XrsResult r = goes::run_xrs_request(request, goes::Settings(), {}, &interrupt_token());
            series = std::move(r.series);
            source = QFile::encodeName(r.local_path).toStdString();
        } catch (const goes::RequestFailure& e) {
            // Only the last line of the request's failure text reaches the caller.
            throw Error(e.last_line().toStdString());
        }
    }
    // An empty slice is an error rather than a figure with an empty strip.
    if (series.times.empty()) {
        throw Error("the GOES file holds no samples from " + goes::format_time(request.start_dt) + " to " +
                    goes::format_time(request.end_dt));
    }
    XrsStripData strip;
    strip.goes_num = goes_num;
    strip.origin_s = goes::span_origin(span).to_seconds();
    strip.series = {series.seconds(), series.xrsa, series.xrsb, series.xrsa_flagged_mask(), series.xrsb_flagged_mask()};
    about.add("spacecraft", static_cast<long long>(goes_num))
        .add("file", base_name(source))
        .add("samples", series.times.size())
        .add("first", goes::format_time(series.times.front()))
        .add("last", goes::format_time(series.times.back()));
    return strip;
}

}  // namespace

std::string render_figure(const RenderOptions& o) {
    if (!colormap_rgb(o.cmap)) throw Error("unknown colour map '" + o.cmap + "'");
    const QString ext = QFileInfo(QString::fromStdString(o.out)).suffix().toLower();
    if (ext.isEmpty()) throw Error("the output file needs an extension (png, pdf, svg, eps, tiff)");
    const OpenedSelection in = open_selection_or_throw(o.files);

    Matrix data = in.spectrum.data;
    QString plot_type = QStringLiteral("Raw Data");
    // Either limit alone turns on noise reduction; a missing one is passed as 0.0.
    if (o.low || o.high) {
        data = compute_noise_reduction(data, o.low.value_or(0.0), o.high.value_or(0.0)).data;
        plot_type = QStringLiteral("Noise Reduced");
    }

    const bool with_goes = o.goes || !o.goes_file.empty();
    JsonObject goes_about;
    std::optional<XrsStripData> strip;
    if (with_goes) strip = goes_strip(o, in, goes_about);

    // A strip under the spectrum makes the figure taller, the spectrum keeping most of it.
    FigureCanvas canvas(nullptr, 10, with_goes ? 8 : 6, 100);
    canvas.resize(canvas.sizeHint());
    SpectrumSettings settings;
    settings.cmap = QString::fromStdString(o.cmap);
    settings.use_db = o.db;
    settings.use_utc = o.utc;
    settings.ut_start_sec = in.ut_start_sec;
    // stored_in_db is true only for the noise-reduced matrix, never for raw data.
    settings.stored_in_db = plot_type == QStringLiteral("Noise Reduced");
    // An unknown overview name falls back to Mean instead of failing.
    settings.overview = overview_from_name(QString::fromStdString(o.overview)).value_or(Overview::Mean);
    // Several files joined are named as the window names them: station, day, span, count.
    const std::string name =
        o.files.size() > 1
            ? combination_title(*std::min_element(o.files.begin(), o.files.end()), o.files.size(), *in.spectrum.time,
                                in.ut_start_sec)
            : in.filename;
    const SpectrumPlot plot = draw_main_figure(&canvas, data, in.spectrum.freqs, in.spectrum.time, settings,
                                               QString::fromStdString(name), plot_type, TextAppearance{},
                                               QString::fromStdString(o.title), strip ? &*strip : nullptr);
    // The format follows the lower-case extension checked at the start, so "OUT.PNG" is saved as
    // png.
    save_figure(&canvas, QString::fromStdString(o.out), ext);

    JsonObject j;
    j.add("file", o.out)
        .add("format", ext.toStdString())
        .add("rows", data.rows())
        .add("columns", data.cols())
        .add("plot_type", plot_type.toStdString())
        .add("vmin", plot.vmin)
        .add("vmax", plot.vmax);
    // The goes key is always present in the JSON: an object when a strip was drawn, null
    // otherwise.
    if (with_goes) {
        j.add("goes", goes_about);
    } else {
        j.add_null("goes");
    }
    return j.str();
}

}  // namespace solvanta::cli
