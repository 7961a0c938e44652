// solvanta-cli goes: the GOES X-ray flux plotter's road without its window. Reads a
// local XRS file or fetches a spacecraft-day from the archive (into this run's cache),
// keeps a time range, optionally measures a flare over a time span as the plot's
// rectangle does, and writes the window's CSV and PNG.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>
#include <iostream>
#include <memory>

#include "args.h"
#include "cmd_goes.h"
#include "figure_export.h"
#include "flare.h"
#include "interrupt.h"
#include "json.h"
#include "spacecraft.h"
#include "xrs_figure.h"
#include "util/csv.h"
#include "util/text.h"
#include "xrs_archive.h"
#include "xrs_file.h"
#include "xrs_request.h"

using namespace solvanta;
using namespace solvanta::goes;
using solvanta::cli::Args;
using solvanta::cli::JsonObject;
using solvanta::cli::UsageError;

namespace {

// Turns an option's clock text into the offset from midnight that callers add to a day's us value;
// --start and --end pass false (HH:MM only), --flare passes true (seconds allowed). Bad text is a
// UsageError naming the accepted form.
std::int64_t clock_or_usage(const std::string& option, const std::string& text, bool allow_seconds) {
    const auto us = parse_clock(text, allow_seconds);
    if (!us) {
        throw UsageError("option " + option + " needs a time " + (allow_seconds ? "HH:MM[:SS]" : "HH:MM") +
                         ", not '" + text + "'");
    }
    return *us;
}

// A missing flare number is written as 0, not null; a missing t0, t1 or peak time becomes a JSON
// null, while the fluxes, durations and class label are always written.
JsonObject flare_json(const FlareInfo& f) {
    JsonObject o;
    o.add("n", f.n ? static_cast<long long>(*f.n) : 0LL);
    auto time_or_null = [&](const char* key, const std::optional<UtcTime>& t) {
        if (t) o.add(key, format_time(*t));
        else o.add_null(key);
    };
    time_or_null("t0", f.t0);
    time_or_null("t1", f.t1);
    o.add("peak_flux", f.peak_flux);
    time_or_null("peak_time", f.peak_time);
    o.add("rise_time", f.rise_time);
    o.add("decay_time", f.decay_time);
    o.add("flare_time", f.flare_time);
    o.add("class_label", f.class_label);
    return o;
}

}  // namespace

// Accepts only integers that known_spacecraft allows, and the error names the whole allowed range,
// for example GOES-16 as 16.
int solvanta::cli::spacecraft_option(const std::string& option, const std::string& value) {
    const auto n = parse_int(value);
    if (!n) throw UsageError("option " + option + " needs a spacecraft number such as 16, not '" + value + "'");
    if (!known_spacecraft(static_cast<int>(*n))) {
        throw UsageError("option " + option + " takes GOES-" + std::to_string(kFirstSpacecraft) + " to GOES-" +
                         std::to_string(kLastSpacecraft) + " (" + std::to_string(kFirstSpacecraft) + " to " +
                         std::to_string(kLastSpacecraft) + "), not '" + value + "'");
    }
    return static_cast<int>(*n);
}

int solvanta::cli::cmd_goes(int argc, char** argv) {
    // --flare takes two values: taken out before the usual option parsing.
    std::vector<char*> rest = {argv[0], argv[1]};
    std::optional<std::pair<std::string, std::string>> flare_span;
    bool list = false;  // --flares: the day's flare list
    // --flares takes no value and --flare takes two, so both are removed here; only the remaining
    // arguments are given to Args::parse, which starts at index 2 after "goes".
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--flares") == 0) {
            list = true;
        } else if (std::strcmp(argv[i], "--flare") == 0) {
            // Both values must follow: with argc 5 and --flare at i 3, i + 2 is 5, which is not
            // below argc, so the command is refused.
            if (i + 2 >= argc) throw UsageError("option --flare needs two times HH:MM[:SS] HH:MM[:SS]");
            flare_span = std::make_pair(std::string(argv[i + 1]), std::string(argv[i + 2]));
            i += 2;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const Args a =
        Args::parse(int(rest.size()), rest.data(), 2, {"--file", "--sat", "--date", "--start", "--end", "--csv", "--png"});
    if (!a.positional.empty()) throw UsageError("goes takes no FILE arguments; use --file LOCAL.nc");
    const auto file = a.option("--file");
    const auto sat = a.option("--sat");
    const auto date = a.option("--date");
    // Exactly one source is allowed: a local file, or a spacecraft together with a day.
    if (file && (sat || date)) throw UsageError("goes takes either --file or --sat and --date");
    if (!file && !(sat && date)) throw UsageError("goes needs --file LOCAL.nc, or --sat N and --date YYYY-MM-DD");
    if (a.option("--start").has_value() != a.option("--end").has_value()) {
        throw UsageError("--start and --end go together");
    }
    std::optional<std::int64_t> start_clock, end_clock;
    if (const auto s = a.option("--start")) start_clock = clock_or_usage("--start", *s, false);
    if (const auto e = a.option("--end")) end_clock = clock_or_usage("--end", *e, false);
    std::optional<std::pair<std::int64_t, std::int64_t>> flare_clock;
    if (flare_span) {
        flare_clock = std::make_pair(clock_or_usage("--flare", flare_span->first, true),
                                     clock_or_usage("--flare", flare_span->second, true));
    }
    const auto csv = a.option("--csv");
    const auto png = a.option("--png");

    // Qt for the network layer; a QApplication (offscreen without a display) for --png.
    int qt_argc = 1;
    std::unique_ptr<QCoreApplication> app;
    if (png) {
        // Falls back to the offscreen platform only when no display is present and no platform was
        // chosen; it has to be set before the QApplication below is created.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // Drawing the PNG needs a QApplication; without --png a QCoreApplication is enough for the
        // network layer.
        app = std::make_unique<QApplication>(qt_argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(qt_argc, argv);
    }

    std::string local_path;
    // Used for the plot title; a --file run keeps 16 here.
    int goes_num = 16;
    std::optional<UtcTime> range_start, range_end;
    std::optional<UtcTime> day;
    if (file) {
        local_path = *file;
    } else {
        const int n = spacecraft_option("--sat", *sat);
        const auto d = parse_date(*date);
        if (!d) throw UsageError("option --date needs a date YYYY-MM-DD, not '" + *date + "'");
        goes_num = n;
        day = UtcTime::from_civil(d->year, d->month, d->day);
        // A fetched day without --start and --end covers 00:00 to 23:59, that is 86340 seconds
        // after midnight.
        if (!start_clock) {
            start_clock = 0;
            end_clock = (23 * 60 + 59) * 60 * UtcTime::kSecond;
        }
        try {
            // The download can be stopped through the interrupt token; a GoesError comes out as
            // the command's Error, prefixed with its kind name.
            local_path =
                download_file(Settings(), goes_num, d->year, d->month, d->day, {}, &interrupt_token()).toStdString();
        } catch (const GoesError& e) {
            throw Error(e.kind_name() + ": " + e.what());
        }
    }
    // The file is read once, by the reader program; the range is kept here.
    XrsSeries series = load_and_slice(local_path, UtcTime::min(), UtcTime::max(), {}, &interrupt_token());
    // A local file has no --date, so --start and --end refer to the day of its first sample.
    if (file && start_clock) {
        // The range lies on the day of the file's first sample.
        if (series.times.empty()) throw Error("the file holds no samples to take a day from");
        day = series.times.front().day_start();
    }
    if (start_clock) {
        range_start = UtcTime{day->us + *start_clock};
        range_end = UtcTime{day->us + *end_clock};
        // Equal times are refused, and the end never moves to the next day, so --start 23:00 --end
        // 01:00 is an error.
        if (*range_end <= *range_start) throw Error("End time must be after start time.");
        series = slice_series(std::move(series), *range_start, *range_end);
    }

    std::optional<FlareInfo> flare;
    if (flare_clock) {
        // The span lies on the request's day, or on the day of the file's first sample.
        if (!day) {
            if (series.times.empty()) throw Error("the file holds no samples to take a day from");
            day = series.times.front().day_start();
        }
        // Flagged samples are left out of the measurement.
        flare = measure_flare(series, UtcTime{day->us + flare_clock->first}, UtcTime{day->us + flare_clock->second});
    }

    // An empty result is an error only when a CSV or PNG is requested; otherwise the JSON still
    // goes out, with null first and last.
    if ((csv || png) && series.times.empty()) throw Error("No samples found in the selected time range.");
    if (csv) write_text_file(*csv, xrs_csv_text(series));
    if (png) {
        // The plotter window's figure: its canvas's size, look and drawing.
        FigureCanvas canvas(nullptr, 8, 5, 100);
        XrsFigure figure;
        setup_xrs_canvas(canvas, figure);
        // Flagged samples are gaps, as in the window by default.
        const XrsFigureSeries drawn{series.seconds(), series.xrsa, series.xrsb, series.xrsa_flagged_mask(),
                                    series.xrsb_flagged_mask()};
        // The x range is the requested range when one was given, else the first and last samples;
        // the check above ensures the series is not empty here.
        const UtcTime start = range_start.value_or(series.times.front());
        const UtcTime end = range_end.value_or(series.times.back());
        draw_xrs_figure(canvas, figure, drawn, start.to_seconds(), end.to_seconds(),
                        QString::fromStdString(xrs_plot_title(goes_num, start, end)));
        const QString path = QString::fromStdString(*png);
        const QString ext = QFileInfo(path).suffix().toLower();
        // The file's suffix chooses the image format, and a path without a suffix is saved as PNG.
        save_figure(&canvas, path, ext.isEmpty() ? QStringLiteral("png") : ext, 150, canvas.dpi());
    }

    JsonObject o;
    // The sample count is taken after slicing, so it counts only the kept range.
    o.add("file", base_name(local_path)).add("samples", series.times.size());
    // Samples with a flagged channel (left out of the flare and the flare list).
    o.add("flagged_samples", series.flagged_count());
    if (series.times.empty()) {
        o.add_null("first").add_null("last");
    } else {
        o.add("first", format_time(series.times.front())).add("last", format_time(series.times.back()));
    }
    if (flare) {
        o.add("flare", flare_json(*flare));
    } else {
        o.add_null("flare");
    }
    // The flare list is computed from the sliced series, and the "flares" key appears only with
    // --flares.
    if (list) {
        std::vector<JsonObject> flares;
        for (const FlareEvent& f : list_flares(series)) {
            flares.push_back(JsonObject()
                                 .add("start", format_time(f.start))
                                 .add("peak", format_time(f.peak))
                                 .add("end", format_time(f.end))
                                 .add("class_label", f.class_label)
                                 .add("peak_flux", f.peak_flux));
        }
        o.add("flares", flares);
    }
    std::cout << o.str() << std::endl;
    return 0;
}
