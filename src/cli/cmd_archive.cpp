// solvanta-cli archive: the downloader's listing and downloads without a window.
//
//   archive stations --date YYYY-MM-DD
//       {"day_url", "stations": [{"name", "files"}, ...]}: the stations of that day's
//       page (each file prefix with its number of files), sorted by name without regard
//       to letter case.
//   archive list --station NAME --date YYYY-MM-DD
//       {"day_url", "files": [{"name", "url"}, ...]}: the station's files of that day,
//       sorted by name without regard to letter case, as the downloader lists them (NAME:
//       a name of the station list or a file prefix of the day).
//   archive get --station NAME --date YYYY-MM-DD [--match TEXT]... --dir DIR
//       downloads the listed files whose names contain every TEXT (letter case ignored)
//       into DIR, several at a time, with a progress line on standard error and a line
//       per failed file; {"downloaded": [names], "failed": [{"name", "reason",
//       "error"}]}, exit 1 when any failed. A file is kept only when it arrived whole.
//   archive event ...
//       the files of every station that cover a burst (cmd_archive_event.cpp).
#include "cmd_archive.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "archive.h"
#include "args.h"
#include "error.h"
#include "json.h"

namespace solvanta::cli {

namespace {

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

QDate parse_date(const std::string& text) {
    const QDate date = QDate::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd"));
    if (text.size() != 10 || !date.isValid()) throw UsageError("--date needs a date YYYY-MM-DD, not '" + text + "'");
    return date;
}

void throw_listing_failure(archive::ListingFailure failure, const QString& detail) {
    if (failure == archive::ListingFailure::ServerUnreachable) {
        throw Error("FITS server is not responding: " + utf8(detail));
    }
    throw Error("Could not load FITS directory for selected date: " + utf8(detail));
}

bool download_into(const archive::FileList& files, const QString& folder, int timeout_ms, JsonObject& out) {
    const std::vector<archive::DownloadOutcome> outcomes = archive::download_all(
        files, folder, timeout_ms, archive::kParallelDownloads,
        [](const JobProgress& p) { std::cerr << "\r" << utf8(p.text) << std::flush; });
    if (!files.isEmpty()) std::cerr << std::endl;

    std::vector<std::string> downloaded;
    std::vector<JsonObject> failed;
    for (const archive::DownloadOutcome& o : outcomes) {
        if (o.ok) {
            downloaded.push_back(utf8(o.name));
        } else {
            std::cerr << "failed: " << utf8(o.name) << ": " << utf8(o.reason) << std::endl;
            failed.push_back(
                JsonObject().add("name", utf8(o.name)).add("reason", utf8(o.reason)).add("error", utf8(o.error)));
        }
    }
    out.add("downloaded", downloaded).add("failed", failed);
    return failed.empty();
}

namespace {

struct Request {
    QString station;
    QDate date;
};

Request request_of(const Args& a) {
    const auto station = a.option("--station");
    const auto date = a.option("--date");
    if (!station || !date) throw UsageError("archive needs --station NAME and --date YYYY-MM-DD");
    Request r{QString::fromUtf8(station->c_str()).trimmed(), parse_date(*date)};
    if (r.station.isEmpty()) throw UsageError("--station needs a name");
    return r;
}

// The station's files, sorted as the downloader sorts them; a failed listing thrown with
// the dialog's words for its kind.
archive::FileList listing(const archive::Settings& settings, const Request& r) {
    const archive::Listing found = archive::list_station_files(settings, r.date, r.station);
    if (!found.ok()) throw_listing_failure(found.failure, found.detail);
    archive::FileList kept;
    for (const archive::FileEntry& f : found.files)
        if (!f.first.isEmpty() && !f.second.isEmpty()) kept.append(f);
    std::stable_sort(kept.begin(), kept.end(), [](const archive::FileEntry& a, const archive::FileEntry& b) {
        return a.first.toLower() < b.first.toLower();
    });
    return kept;
}

int list(const Args& a) {
    const Request r = request_of(a);
    const archive::Settings settings;
    const archive::FileList files = listing(settings, r);
    std::vector<JsonObject> items;
    for (const archive::FileEntry& f : files) items.push_back(JsonObject().add("name", utf8(f.first)).add("url", utf8(f.second)));
    std::cout << JsonObject()
                     .add("day_url", utf8(archive::day_url(settings.base, r.date).toString()))
                     .add("files", items)
                     .str()
              << std::endl;
    return 0;
}

int stations(const Args& a) {
    const auto date_text = a.option("--date");
    if (!date_text) throw UsageError("archive stations needs --date YYYY-MM-DD");
    if (a.option("--station") || a.option("--dir")) throw UsageError("archive stations takes --date only");
    const QDate date = parse_date(*date_text);
    const archive::Settings settings;
    const archive::Listing found = archive::list_day_stations(settings, date);
    if (!found.ok()) throw_listing_failure(found.failure, found.detail);
    std::vector<JsonObject> items;
    for (const archive::PageStation& s : found.stations) {
        items.push_back(JsonObject().add("name", utf8(s.name)).add("files", static_cast<long long>(s.files)));
    }
    std::cout << JsonObject()
                     .add("day_url", utf8(archive::day_url(settings.base, date).toString()))
                     .add("stations", items)
                     .str()
              << std::endl;
    return 0;
}

int get(const Args& a, const std::vector<QString>& matches) {
    const Request r = request_of(a);
    const auto dir = a.option("--dir");
    if (!dir) throw UsageError("archive get needs --dir DIR");
    const QString folder = QString::fromUtf8(dir->c_str());
    if (!QDir().mkpath(folder)) throw Error("cannot create the folder " + *dir);

    const archive::Settings settings;
    archive::FileList wanted;
    for (const archive::FileEntry& f : listing(settings, r)) {
        const bool all = std::all_of(matches.begin(), matches.end(),
                                     [&](const QString& m) { return f.first.contains(m, Qt::CaseInsensitive); });
        if (all) wanted.append(f);
    }
    JsonObject out;
    const bool all = download_into(wanted, folder, settings.timeouts.download_ms, out);
    std::cout << out.str() << std::endl;
    return all ? 0 : 1;
}

}  // namespace

int cmd_archive(int argc, char** argv) {
    if (argc < 3) throw UsageError("archive needs stations, list, get or event");
    const std::string what = argv[2];
    if (what == "event") return cmd_archive_event(argc, argv);
    // --match may be given several times; the others once.
    std::vector<char*> rest = {argv[0], argv[1], argv[2]};
    std::vector<QString> matches;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--match") == 0) {
            if (i + 1 >= argc) throw UsageError("option --match needs a value");
            matches.push_back(QString::fromUtf8(argv[++i]));
        } else {
            rest.push_back(argv[i]);
        }
    }
    const Args a = Args::parse(int(rest.size()), rest.data(), 3, {"--station", "--date", "--dir"});
    if (!a.positional.empty()) throw UsageError("archive takes no positional arguments");
    // The network calls run local event loops.
    int app_argc = 1;
    QCoreApplication app(app_argc, argv);
    if (what == "list") {
        if (!matches.empty() || a.option("--dir")) throw UsageError("archive list takes --station and --date only");
        return list(a);
    }
    if (what == "get") return get(a, matches);
    if (what == "stations") {
        if (!matches.empty()) throw UsageError("archive stations takes --date only");
        return stations(a);
    }
    throw UsageError("archive needs stations, list, get or event, not " + what);
}

}  // namespace solvanta::cli
