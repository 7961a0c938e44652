// solvanta-cli archive event: the files of every station that cover one burst.
//
//   archive event --date YYYY-MM-DD --start HH:MM --end HH:MM [--station NAME]... [--dir DIR]
//       {"day_urls", "stations": [{"name", "listed", "files": [{"name", "url", "start",
//       "end"}, ...]}, ...]}: the burst spans [start, end + 60 s) (an end before the start
//       is on the next day); a file spans from the time in its name to the next file of
//       its station and focus code, at most 15 minutes. The named stations come first
//       ("listed": the name they were given as), then every other station of the day
//       whose files cover the burst. With --dir the files are downloaded as archive get
//       downloads them, adding "downloaded" and "failed".
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "args.h"
#include "cmd_archive.h"
#include "error.h"
#include "event_files.h"
#include "json.h"

namespace solvanta::cli {

namespace {

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// An HH:MM option.
QTime parse_minute(const std::string& option, const std::string& text) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{2}):([0-9]{2})$"));
    const QRegularExpressionMatch m = form.match(QString::fromStdString(text));
    if (!m.hasMatch() || m.captured(1).toInt() > 23 || m.captured(2).toInt() > 59) {
        throw UsageError(option + " needs a time HH:MM, not '" + text + "'");
    }
    return QTime(m.captured(1).toInt(), m.captured(2).toInt());
}

std::string ut_text(const QDateTime& t) { return utf8(t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))); }

JsonObject station_json(const archive::EventStation& s) {
    std::vector<JsonObject> files;
    for (const archive::EventFile& f : s.files) {
        files.push_back(JsonObject()
                            .add("name", utf8(f.name))
                            .add("url", utf8(f.url))
                            .add("start", ut_text(f.start))
                            .add("end", ut_text(f.end)));
    }
    JsonObject o;
    o.add("name", utf8(s.name));
    if (s.listed.isEmpty()) {
        o.add_null("listed");
    } else {
        o.add("listed", utf8(s.listed));
    }
    return o.add("files", files);
}

}  // namespace

int cmd_archive_event(int argc, char** argv) {
    // --station may be given several times; the others once.
    std::vector<char*> rest = {argv[0], argv[1], argv[2]};
    QStringList stations;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--station") == 0) {
            if (i + 1 >= argc) throw UsageError("option --station needs a value");
            const QString name = QString::fromUtf8(argv[++i]).trimmed();
            if (name.isEmpty()) throw UsageError("--station needs a name");
            stations.append(name);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const Args a = Args::parse(int(rest.size()), rest.data(), 3, {"--date", "--start", "--end", "--dir"});
    if (!a.positional.empty()) throw UsageError("archive event takes no positional arguments");
    const auto date = a.option("--date"), start = a.option("--start"), end = a.option("--end");
    if (!date || !start || !end) throw UsageError("archive event needs --date YYYY-MM-DD --start HH:MM --end HH:MM");
    const QDate day = parse_date(*date);
    const QDateTime from(day, parse_minute("--start", *start), Qt::UTC);
    QDateTime to(day, parse_minute("--end", *end), Qt::UTC);
    if (to < from) to = to.addDays(1);
    QString folder;
    if (const auto dir = a.option("--dir")) {
        folder = QString::fromUtf8(dir->c_str());
        if (!QDir().mkpath(folder)) throw Error("cannot create the folder " + *dir);
    }

    // The network calls run local event loops.
    int app_argc = 1;
    QCoreApplication app(app_argc, argv);
    const archive::Settings settings;
    archive::EventFiles found;
    try {
        found = archive::find_event_files(settings, from, to, stations);
    } catch (const archive::DayPageError& e) {
        throw_listing_failure(e.failure(), e.detail());
    }

    std::vector<std::string> day_urls;
    for (const QUrl& u : found.day_urls) day_urls.push_back(utf8(u.toString()));
    std::vector<JsonObject> items;
    for (const archive::EventStation& s : found.stations) items.push_back(station_json(s));
    JsonObject out;
    out.add("day_urls", day_urls).add("stations", items);
    bool all = true;
    if (!folder.isEmpty()) all = download_into(found.all_files(), folder, settings.timeouts.download_ms, out);
    std::cout << out.str() << std::endl;
    return all ? 0 : 1;
}

}  // namespace solvanta::cli
