// solvanta-cli: the spectrogram tools of Solvanta on the command line. Each command
// prints one JSON object on standard output; a failure prints "error: {message}" on
// standard error and exits 1, bad usage exits 2.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/burst_fit.h"
#include "analysis/density_model.h"
#include "analysis/lasso_mask.h"
#include "analysis/max_intensity.h"
#include "analysis/model_shock.h"
#include "analysis/results_export.h"
#include "spectrogram/axis_bands.h"
#include "spectrogram/callisto_name.h"
#include "spectrogram/combine.h"
#include "spectrogram/fits_io.h"
#include "spectrogram/noise.h"
#include "args.h"
#include "cmd_archive.h"
#include "cmd_bursts.h"
#include "cmd_cme.h"
#include "cmd_goes.h"
#include "cmd_probe.h"
#include "json.h"
#include "spectrogram/open_selection.h"
#include "render.h"
#include "util/job.h"

#include <QApplication>
#include "util/text.h"

using namespace solvanta;
using solvanta::cli::Args;
using solvanta::cli::JsonObject;
using solvanta::cli::UsageError;

namespace {

// Printed on standard error after a usage error and when no command is given, and on standard
// output for --help or -h.
const char* kUsage =
    "usage:\n"
    "  solvanta-cli info FILE\n"
    "  solvanta-cli reduce FILE [--low L] [--high H] [--out OUT.fit]\n"
    "  solvanta-cli combine FILE... --out OUT.fit\n"
    "  solvanta-cli render FILE... --out OUT.{png,pdf,svg,eps,tiff} [--low L --high H] [--cmap NAME] [--db]\n"
    "                      [--utc] [--title TEXT] [--overview mean|peak] [--goes N | --goes-file LOCAL.nc [--goes N]]\n"
    "  solvanta-cli probe FILE... --time T --freq F [--low L --high H] [--db]\n"
    "  solvanta-cli maxint FILE... [--low L --high H] [--lasso POLYGON.csv] --out POINTS.csv\n"
    "  solvanta-cli fit POINTS.csv [--harmonic] [--model newkirk|saito|leblanc|baumbach-allen] [--fold N]\n"
    "                   [--models all] [--xlsx BOOK.xlsx [--append]] [--name FILENAME]\n"
    "  solvanta-cli density --model M [--fold N] (--r R | --freq F [--harmonic])\n"
    "  solvanta-cli archive stations --date YYYY-MM-DD\n"
    "  solvanta-cli archive list|get --station NAME --date YYYY-MM-DD [--match TEXT]... [--dir DIR]\n"
    "  solvanta-cli archive event --date YYYY-MM-DD --start HH:MM --end HH:MM [--station NAME]... [--dir DIR]\n"
    "  solvanta-cli bursts list (--month YYYY-MM | --file LIST.txt) [--type T]\n"
    "  solvanta-cli bursts find FILE... [--threshold X] [--min-significance X] [--time-bin S] [--background S]\n"
    "                           [--merge-gap S] [--narrow-channels N] [--bright-fraction F] [--spike-fraction F]\n"
    "                           [--spike-samples N] [--min-duration S]\n"
    "  solvanta-cli cme --date YYYY-MM-DD [--page MONTH.html]\n"
    "  solvanta-cli goes (--file LOCAL.nc | --sat N(8-19) --date YYYY-MM-DD) [--start HH:MM --end HH:MM] [--flare HH:MM[:SS] HH:MM[:SS]] [--flares] [--csv OUT.csv] [--png OUT.png]\n";

// When row_means returns no rows, the division is 0.0 / 0.0, a NaN, which the JSON writer prints
// as null.
double mean_of(const Matrix& m) {
    // Row means weighted equally: every row has the same number of samples.
    const std::vector<double> means = row_means(m);
    double s = 0.0;
    for (double v : means) s += v;
    return s / static_cast<double>(means.size());
}

// Reads exactly one file and reports its shape, the first and last values of both axes, the start
// second and the data's min and max; the four name fields come from the filename alone.
int cmd_info(const Args& a) {
    if (a.positional.size() != 1) throw UsageError("info takes exactly one FILE");
    const std::string& path = a.positional[0];
    const CallistoFile f = read_callisto_file(path);
    const Spectrogram& s = f.spectrum;
    const MinMax mm = min_max(s.data);
    JsonObject o;
    o.add("file", base_name(path))
        .add("rows", s.data.rows())
        .add("columns", s.data.cols())
        .add("freq_first", s.freqs->front())
        .add("freq_last", s.freqs->back())
        .add("time_first", s.time->front())
        .add("time_last", s.time->back())
        .add("ut_start_sec", f.ut_start_sec)
        .add("min", mm.min)
        .add("max", mm.max);
    // A name that does not parse is not an error here: the data fields are still printed, and the
    // four name keys become null so the output always has the same keys.
    std::optional<CallistoName> name;
    try {
        name = parse_filename(path);
    } catch (const Error&) {
    }
    for (const char* key : {"station", "date", "time", "focus"}) {
        if (!name) {
            o.add_null(key);
            continue;
        }
        const std::string k = key;
        // The nested choice takes the member of the parsed name that matches the current key.
        o.add(k, k == "station" ? name->station : k == "date" ? name->date : k == "time" ? name->time : name->focus);
    }
    std::cout << o.str() << std::endl;
    return 0;
}

// The thresholds default to -5 and 20, as in maxint. The reduced data is written to a FITS file
// only when --out is given; the JSON summary is printed either way.
int cmd_reduce(const Args& a) {
    if (a.positional.size() != 1) throw UsageError("reduce takes exactly one FILE");
    const auto [low, high] = a.thresholds(-5.0, 20.0);
    const CallistoFile f = read_callisto_file(a.positional[0]);
    const NoiseReduction r = compute_noise_reduction(f.spectrum.data, low, high);
    if (const auto out = a.option("--out")) {
        // Only the data is replaced: the original frequency axis, time axis and start second go
        // into the output unchanged.
        write_callisto_fits(*out, Spectrogram{r.data, f.spectrum.freqs, f.spectrum.time}, f.ut_start_sec);
    }
    JsonObject o;
    o.add("rows", r.data.rows()).add("columns", r.data.cols()).add("min", r.min).add("max", r.max).add("mean", mean_of(r.data));
    std::cout << o.str() << std::endl;
    return 0;
}

// Joining in time is tried first, and frequency only when time fails; an empty problem text means
// the files can be joined that way.
int cmd_combine(const Args& a) {
    const auto out = a.option("--out");
    if (!out) throw UsageError("combine needs --out OUT.fit");
    if (a.positional.size() < 2) throw UsageError("combine needs two or more FILEs");
    const std::vector<std::string>& paths = a.positional;
    CombinedSpectrogram c;
    std::string mode;
    const std::string time_problem = time_combination_problem(paths);
    if (time_problem.empty()) {
        c = combine_time(paths);
        mode = "time";
    } else {
        const std::string freq_problem = frequency_combination_problem(paths);
        if (!freq_problem.empty()) {
            // Both problem texts go into the message, so the user sees why each kind of
            // combination failed.
            throw Error("the files cannot be combined: not consecutive in time (" + time_problem +
                        ") and not adjacent in frequency (" + freq_problem + ")");
        }
        c = combine_frequency(paths);
        mode = "frequency";
    }
    write_callisto_fits(*out, Spectrogram{c.data, c.freqs, c.time}, c.ut_start_sec);
    JsonObject o;
    o.add("mode", mode)
        .add("filename", c.filename)
        .add("rows", c.data.rows())
        .add("columns", c.data.cols())
        .add("ut_start_sec", c.ut_start_sec);
    // Stretches without samples between files that do not follow each other.
    std::vector<JsonObject> gaps;
    // Gaps are read from the combined time axis; each one gives the time it follows and its
    // length.
    for (const TimeGap& g : time_gaps(*c.time)) gaps.push_back(JsonObject().add("after", g.after).add("length", g.length));
    o.add("gaps", gaps);
    std::cout << o.str() << std::endl;
    return 0;
}

// The flags --db and --utc take no value, so they are taken out before Args::parse, which is given
// only the options that take values.
int cmd_render(int argc, char** argv) {
    // Flags without values are taken out before the usual option parsing.
    std::vector<char*> rest = {argv[0], argv[1]};
    cli::RenderOptions o;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--db") == 0) {
            o.db = true;
        } else if (std::strcmp(argv[i], "--utc") == 0) {
            o.utc = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const Args a =
        Args::parse(int(rest.size()), rest.data(), 2,
                    {"--out", "--low", "--high", "--cmap", "--title", "--overview", "--goes", "--goes-file"});
    if (a.positional.empty()) throw UsageError("render needs one or more FILEs");
    const auto out = a.option("--out");
    if (!out) throw UsageError("render needs --out OUT.png (or .pdf, .svg, .eps, .tiff)");
    o.files = a.positional;
    o.out = *out;
    // As in probe, the thresholds are set only when --low or --high appears; otherwise
    // RenderOptions keeps its own low and high.
    if (a.option("--low") || a.option("--high")) std::tie(o.low, o.high) = a.thresholds(0.0, 0.0);
    if (a.option("--cmap")) o.cmap = *a.option("--cmap");
    if (a.option("--title")) o.title = *a.option("--title");
    if (const auto overview = a.option("--overview")) {
        if (*overview != "mean" && *overview != "peak") throw UsageError("--overview takes mean or peak");
        o.overview = *overview;
    }
    if (const auto sat = a.option("--goes")) {
        // spacecraft_option throws UsageError for any value outside GOES-8 to GOES-19.
        o.goes = cli::spacecraft_option("--goes", *sat);
    }
    if (const auto file = a.option("--goes-file")) o.goes_file = *file;
    // The figure is drawn with Qt; without a display it draws offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt is shown only the program name, so it does not try to read the command's own options;
    // qt_argc lives as long as app, which keeps a reference to it.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    std::cout << cli::render_figure(o) << std::endl;
    return 0;
}

// Flags without values (--harmonic, --append) taken out of the arguments before the
// usual option parsing; returns the remaining arguments.
std::vector<char*> take_flags(int argc, char** argv, const std::vector<std::string>& flags,
                              std::map<std::string, bool>& seen) {
    // The program name and the command stay first so the result can go to Args::parse with start
    // index 2.
    std::vector<char*> rest = {argv[0], argv[1]};
    for (int i = 2; i < argc; ++i) {
        // Each argument equal to a flag is marked in seen and dropped. A flag that never appears
        // gets no entry, and the callers' seen[...] then default-inserts false.
        bool flag = false;
        for (const std::string& f : flags) {
            if (f == argv[i]) {
                seen[f] = true;
                flag = true;
            }
        }
        if (!flag) rest.push_back(argv[i]);
    }
    return rest;
}

// Opens the files as File > Open does, reduces the noise, optionally masks by a lasso polygon, and
// writes the column maxima as CSV; the JSON reports only the point count and the output path.
int cmd_maxint(const Args& a) {
    if (a.positional.empty()) throw UsageError("maxint needs one or more FILEs");
    const auto out = a.option("--out");
    if (!out) throw UsageError("maxint needs --out POINTS.csv");
    // The working spectrum is always noise-reduced, with the sliders' defaults unless given.
    const auto [low, high] = a.thresholds(-5.0, 20.0);
    const OpenedSelection in = open_selection_or_throw(a.positional);
    // Every point would stand at no frequency: a file of NaN points is no result.
    if (std::none_of(in.spectrum.freqs->begin(), in.spectrum.freqs->end(), [](double f) { return std::isfinite(f); })) {
        throw Error("the spectrum has no finite frequency, so no maximum intensities can be placed");
    }
    Matrix data = compute_noise_reduction(in.spectrum.data, low, high).data;
    if (const auto lasso = a.option("--lasso")) {
        // bands_of needs both axes to place the polygon, so empty axes are refused before the CSV
        // is read.
        if (in.spectrum.freqs->empty() || in.spectrum.time->empty())
            throw Error("the spectrum has no axes to draw a lasso on");
        const Polygon polygon = read_number_pairs_csv(*lasso);
        // The polygon's number pairs are matched against the bands drawn for each axis, so the
        // mask follows the cells as they appear on screen; points come only from the masked data.
        data = apply_mask(data, lasso_mask(*bands_of(in.spectrum.freqs), *bands_of(in.spectrum.time), polygon));
    }
    const MaxIntensityPoints points = extract_max_intensities(data, *in.spectrum.freqs, *in.spectrum.time);
    write_max_intensity_csv(*out, points);
    JsonObject o;
    o.add("points", points.freqs.size()).add("out", *out);
    std::cout << o.str() << std::endl;
    return 0;
}

// The density model of --model and --fold (Newkirk's one-fold without them).
DensityModel model_option(const Args& a) {
    // Starts from the default model: --model replaces only the kind, and the fold keeps the
    // default's value unless --fold is given.
    DensityModel m = kDefaultDensityModel;
    if (const auto key = a.option("--model")) {
        const auto kind = density_model_kind(*key);
        if (!kind) throw UsageError("--model takes newkirk, saito, leblanc or baumbach-allen, not '" + *key + "'");
        m.kind = *kind;
    }
    if (const auto fold = a.option("--fold")) {
        // The check reads m.kind after --model is applied, so "--model saito --fold 2" is refused.
        if (m.kind != DensityModelKind::Newkirk) throw UsageError("--fold belongs to the newkirk model only");
        const auto n = parse_int(*fold);
        // A value that is not an integer, or one outside 1 to 4 such as 0 or 5, is a usage error
        // that names the bad text.
        if (!n || *n < 1 || *n > 4) throw UsageError("--fold takes 1, 2, 3 or 4, not '" + *fold + "'");
        m.fold = int(*n);
    }
    return m;
}

// Non-Newkirk models still get a "fold" key, as null, so every model row has the same keys.
void add_model_name(JsonObject& o, const DensityModel& m) {
    o.add("model", density_model_key(m.kind));
    if (m.kind == DensityModelKind::Newkirk) {
        o.add("fold", m.fold);
    } else {
        o.add_null("fold");
    }
}

// Usage checks all come before the CSV is read. The workbook is written only after model_shock
// succeeds, so a model that gives no shock numbers leaves the workbook untouched.
int cmd_fit(int argc, char** argv) {
    std::map<std::string, bool> flags;
    std::vector<char*> rest = take_flags(argc, argv, {"--harmonic", "--append"}, flags);
    const Args a = Args::parse(int(rest.size()), rest.data(), 2, {"--xlsx", "--name", "--model", "--fold", "--models"});
    if (a.positional.size() != 1) throw UsageError("fit takes exactly one POINTS.csv");
    const auto xlsx = a.option("--xlsx");
    // flags[...] yields false for a flag that was not given.
    if (flags["--append"] && !xlsx) throw UsageError("--append needs --xlsx BOOK.xlsx");
    const auto models = a.option("--models");
    // --models accepts only the word all; it adds the comparison of every model to the output.
    if (models && *models != "all") throw UsageError("--models takes all, not '" + *models + "'");
    const DensityModel model = model_option(a);
    const bool harmonic = flags["--harmonic"];
    const std::string& csv = a.positional[0];
    const MaxIntensityPoints points = read_max_intensity_csv(csv);
    const BurstAnalysis r = analyze_burst(points.times, points.freqs, harmonic);
    const ModelShock chosen = model_shock(r, model);
    // A non-empty reason means the chosen model gave no shock numbers; the command fails before
    // anything is written.
    if (!chosen.reason.empty()) throw Error("no shock numbers in " + density_model_name(model) + ": " + chosen.reason);
    if (xlsx) {
        // The row's name defaults to the base name of the points CSV.
        const QString name = QString::fromStdString(a.option("--name").value_or(base_name(csv)));
        const std::vector<ResultCell> row = results_row(name, burst_labels(r, chosen), model, harmonic);
        // With --append the row is added to an existing workbook; without it a new workbook
        // holding just this row is written.
        if (flags["--append"]) {
            append_results_row(*xlsx, row);
        } else {
            write_new_results_workbook(*xlsx, row);
        }
    }
    // The default model's numbers are the analysis's own; another model's come with
    // the errors of the fit's covariance.
    const BurstAnalysis shown = with_model_shock(r, chosen);
    JsonObject o;
    o.add("n", r.freq.size())
        .add("a", r.fit.a)
        .add("b", r.fit.b)
        .add("sigma_a", r.fit.sigma_a)
        .add("sigma_b", r.fit.sigma_b)
        .add("r2", r.r2)
        .add("rmse", r.rmse)
        .add("avg_freq", r.avg_freq.value)
        .add("avg_freq_err", r.avg_freq.error)
        .add("avg_drift", r.avg_drift.value)
        .add("avg_drift_err", r.avg_drift.error)
        .add("start_freq", r.start_freq)
        .add("start_freq_err", r.sigma_f)
        .add("initial_shock_speed", shown.initial_shock_speed)
        .add("initial_shock_speed_err", shown.initial_shock_speed_err)
        .add("initial_shock_height", shown.initial_shock_height)
        .add("initial_shock_height_err", shown.initial_shock_height_err)
        .add("avg_shock_speed", shown.avg_shock_speed.value)
        .add("avg_shock_speed_err", shown.avg_shock_speed.error)
        .add("avg_shock_height", shown.avg_shock_height.value)
        .add("avg_shock_height_err", shown.avg_shock_height.error);
    // A call without model options prints what it always has.
    if (harmonic || a.option("--model") || a.option("--fold") || models) {
        add_model_name(o, model);
        o.add("emission", harmonic ? "harmonic" : "fundamental").add("left_out", chosen.left_out);
    }
    if (models) {
        std::vector<JsonObject> rows;
        // One row per model from compare_density_models, each with its reason, or null when it has
        // numbers, so failed models stay in the list.
        for (const ModelShock& m : compare_density_models(r)) {
            JsonObject row;
            add_model_name(row, m.model);
            row.add("initial_shock_speed", m.initial_shock_speed.value)
                .add("initial_shock_speed_err", m.initial_shock_speed.error)
                .add("initial_shock_height", m.initial_shock_height.value)
                .add("initial_shock_height_err", m.initial_shock_height.error)
                .add("avg_shock_speed", m.avg_shock_speed.value)
                .add("avg_shock_speed_err", m.avg_shock_speed.error)
                .add("avg_shock_height", m.avg_shock_height.value)
                .add("avg_shock_height_err", m.avg_shock_height.error)
                .add("left_out", m.left_out);
            if (m.reason.empty()) {
                row.add_null("reason");
            } else {
                row.add("reason", m.reason);
            }
            rows.push_back(row);
        }
        o.add("models", rows);
    }
    std::cout << o.str() << std::endl;
    return 0;
}

// Converts between height and plasma frequency for one density model: either --r gives the
// frequency, or --freq gives the height, and the electron density is reported at the resulting
// height.
int cmd_density(int argc, char** argv) {
    std::map<std::string, bool> flags;
    std::vector<char*> rest = take_flags(argc, argv, {"--harmonic"}, flags);
    const Args a = Args::parse(int(rest.size()), rest.data(), 2, {"--model", "--fold", "--r", "--freq"});
    if (!a.positional.empty()) throw UsageError("density takes no FILE");
    if (!a.option("--model")) throw UsageError("density needs --model newkirk|saito|leblanc|baumbach-allen");
    const bool by_height = a.option("--r").has_value(), by_freq = a.option("--freq").has_value();
    // Equal flags mean both were given or neither was; either way the call is refused.
    if (by_height == by_freq) throw UsageError("density needs either --r R or --freq F");
    // --harmonic needs a frequency to halve, so it is refused with --r.
    if (flags["--harmonic"] && !by_freq) throw UsageError("--harmonic goes with --freq");
    const DensityModel model = model_option(a);
    double r = 0.0, f_p = 0.0;
    if (by_height) {
        r = a.number("--r", 0.0);
        // Written as a negation so that a NaN height also fails, since every comparison with NaN
        // is false.
        if (!(r >= kModelInnerRadius && r <= kModelOuterRadius)) {
            throw Error(format_real(r) + " solar radii is outside the range of the " + density_model_name(model) +
                        " model: heights from 1 to 215 solar radii");
        }
        f_p = plasma_frequency(model, r).f;
    } else {
        const double observed = a.number("--freq", 0.0);
        // Harmonic emission is at twice the plasma frequency, so e.g. 80 MHz observed gives f_p 40
        // MHz.
        f_p = flags["--harmonic"] ? observed / 2.0 : observed;
        try {
            r = plasma_radius(model, f_p);
        } catch (const Error& e) {
            // For fundamental emission the error passes on unchanged; for harmonic it gains a note
            // that the frequency looked up was half the observed one.
            if (!flags["--harmonic"]) throw;
            throw Error(std::string(e.what()) + " (half the observed " + format_real(observed) +
                        " MHz of harmonic emission)");
        }
    }
    JsonObject o;
    add_model_name(o, model);
    o.add("r", r).add("n_e", electron_density(model, r)).add("f_p", f_p);
    std::cout << o.str() << std::endl;
    return 0;
}

}  // namespace

// Chooses the command from argv[1] and maps the outcome to exit codes: 0 on success, 2 for usage
// errors, 130 for an interrupt, 1 for any other exception.
int main(int argc, char** argv) {
    // The tool runs in the user's locale, as the windows do (Qt adopts it): its numbers
    // are written and read with '.' whatever that locale's decimal separator is.
    std::setlocale(LC_ALL, "");
    // No arguments is a usage error (usage on standard error, status 2); --help or -h prints usage
    // on standard output and exits 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        (argc < 2 ? std::cerr : std::cout) << kUsage;
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    // Commands with value-less flags (render, fit, density) or subcommands (archive, bursts, goes)
    // read argc and argv themselves; the others get an Args parsed here with the options that take
    // values.
    try {
        if (command == "info") return cmd_info(Args::parse(argc, argv, 2, {}));
        if (command == "reduce") return cmd_reduce(Args::parse(argc, argv, 2, {"--low", "--high", "--out"}));
        if (command == "combine") return cmd_combine(Args::parse(argc, argv, 2, {"--out"}));
        if (command == "render") return cmd_render(argc, argv);
        if (command == "maxint") return cmd_maxint(Args::parse(argc, argv, 2, {"--low", "--high", "--lasso", "--out"}));
        if (command == "fit") return cmd_fit(argc, argv);
        if (command == "density") return cmd_density(argc, argv);
        // probe passes --db in the second list, as a flag without a value.
        if (command == "probe") return cli::cmd_probe(Args::parse(argc, argv, 2, {"--time", "--freq", "--low", "--high"}, {"--db"}));
        if (command == "archive") return cli::cmd_archive(argc, argv);
        if (command == "bursts") return cli::cmd_bursts(argc, argv);
        if (command == "cme") return cli::cmd_cme(Args::parse(argc, argv, 2, {"--date", "--page"}));
        if (command == "goes") return cli::cmd_goes(argc, argv);
        // An unknown command counts as bad usage, so it also prints the usage text and exits 2.
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::cerr << "error: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const Cancelled&) {
        // Ctrl-C or SIGTERM (interrupt.h): the work stopped and cleaned up behind it.
        std::cerr << "error: interrupted" << std::endl;
        // 130 follows the shell convention of 128 plus the signal number of SIGINT.
        return 130;
    } catch (const std::exception& e) {
        // Any other failure, such as Error thrown by a command, prints its message and exits 1.
        std::cerr << "error: " << e.what() << std::endl;
        return 1;
    }
}
