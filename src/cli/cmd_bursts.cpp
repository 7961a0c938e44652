// solvanta-cli bursts: the e-CALLISTO network's monthly burst lists.
//
//   bursts list (--month YYYY-MM | --file LIST.txt) [--type T]
//       {"source", "events": [{"start", "end", "type", "stations", "prefixes"}, ...],
//       "malformed": [{"line", "text"}, ...], "skipped", "no_data"}: the month's list
//       from the archive's host (SOLVANTA_CALLISTO_BASE), or a saved list; start and end
//       in UT as YYYY-MM-DDTHH:MM; --type keeps the events of that type (one of the
//       type's "/"-parts, "?" ignored).
#include "cmd_bursts.h"
#include "cmd_bursts_find.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "args.h"
#include "burst_list.h"
#include "error.h"
#include "http.h"
#include "json.h"

namespace solvanta::cli {

namespace {

// The verbs of `bursts`: a name and the function that runs it.
struct BurstsVerb {
    const char* name;
    int (*run)(int argc, char** argv);
};
const BurstsVerb kBurstsVerbs[] = {
    {"list", cmd_bursts_list},
    {"find", cmd_bursts_find},
};

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

std::string minute_text(const QDateTime& t) { return utf8(t.toString(QStringLiteral("yyyy-MM-ddTHH:mm"))); }

std::vector<std::string> texts(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(utf8(s));
    return out;
}

// A saved list, refused when larger than a fetched one may be.
QByteArray read_list_file(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw Error("cannot read " + path + ": " + file.errorString().toStdString());
    const std::int64_t limit = net::page_limits().max_body_bytes;
    if (limit >= 0 && file.size() > limit) {
        throw Error("cannot read " + path + ": it has " + std::to_string(file.size()) + " bytes, more than the " +
                    std::to_string(limit >> 20) + " MiB a burst list may have");
    }
    return file.readAll();
}

}  // namespace

int cmd_bursts_list(int argc, char** argv) {
    const Args a = Args::parse(argc, argv, 3, {"--month", "--file", "--type"});
    if (!a.positional.empty()) throw UsageError("bursts list takes no positional arguments");
    const auto month = a.option("--month"), file = a.option("--file"), type = a.option("--type");
    if (bool(month) == bool(file)) throw UsageError("bursts list needs either --month YYYY-MM or --file LIST.txt");
    if (type && QString::fromStdString(*type).remove(QLatin1Char('?')).trimmed().isEmpty()) {
        throw UsageError("--type needs a burst type such as III");
    }

    std::string source;
    archive::BurstListPtr list;
    if (file) {
        source = *file;
        list = std::make_shared<const archive::BurstList>(archive::parse_burst_list(read_list_file(*file)));
    } else {
        static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{2})$"));
        const QRegularExpressionMatch m = form.match(QString::fromStdString(*month));
        const int y = m.captured(1).toInt(), mo = m.captured(2).toInt();
        if (!m.hasMatch() || mo < 1 || mo > 12) throw UsageError("--month needs a month YYYY-MM, not '" + *month + "'");
        // The request runs a local event loop.
        int app_argc = 1;
        QCoreApplication app(app_argc, argv);
        const archive::Settings settings;
        source = utf8(archive::burst_list_url(settings.base, y, mo).toString());
        list = archive::fetch_burst_list(settings, y, mo);
    }

    std::vector<JsonObject> events;
    for (const archive::BurstEvent& e : list->events) {
        if (type && !archive::type_matches(e.type, QString::fromStdString(*type))) continue;
        events.push_back(JsonObject()
                             .add("start", minute_text(e.start))
                             .add("end", minute_text(e.end))
                             .add("type", utf8(e.type))
                             .add("stations", texts(e.stations))
                             .add("prefixes", texts(e.prefixes)));
    }
    std::vector<JsonObject> malformed;
    for (const archive::MalformedLine& m : list->malformed)
        malformed.push_back(JsonObject().add("line", m.line).add("text", utf8(m.text)));
    std::cout << JsonObject()
                     .add("source", source)
                     .add("events", events)
                     .add("malformed", malformed)
                     .add("skipped", list->skipped)
                     .add("no_data", list->no_data)
                     .str()
              << std::endl;
    return 0;
}

int cmd_bursts(int argc, char** argv) {
    std::string verbs;
    for (const BurstsVerb& v : kBurstsVerbs) verbs += (verbs.empty() ? "" : ", ") + std::string(v.name);
    if (argc < 3) throw UsageError("bursts needs one of: " + verbs);
    for (const BurstsVerb& v : kBurstsVerbs)
        if (argv[2] == std::string(v.name)) return v.run(argc, argv);
    throw UsageError("bursts needs one of: " + verbs + "; not " + std::string(argv[2]));
}

}  // namespace solvanta::cli
