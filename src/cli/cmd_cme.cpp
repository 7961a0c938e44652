/*
 * Answers the cme command: it checks that --date is a real calendar day, gets that day's rows of
 * the CME catalogue either from a saved month page (--page) or from the catalogue server, and
 * prints them as one JSON object. Each row's nine texts go out under the fixed keys of kRowKeys,
 * in order, together with a movie link built from the row's first text. A row whose link cannot be
 * built still appears, with "movie_url" null. The output's "url" is always the month page of the
 * given day, whichever source was read.
 */
#include "cmd_cme.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QRegularExpression>

#include <iostream>

#include "catalogue.h"
#include "error.h"
#include "fetch_thread.h"
#include "html.h"
#include "json.h"

namespace solvanta::cli {

namespace {

// JSON keys of a row's nine texts, in the row's order.
const char* const kRowKeys[] = {"date_time", "central_pa",     "angular_width", "linear_speed", "accel",
                                "mass",      "kinetic_energy", "mpa",           "remarks"};

}  // namespace

int cmd_cme(const Args& a) {
    if (!a.positional.empty()) throw UsageError("cme takes no FILE (the day is given with --date)");
    const auto date = a.option("--date");
    if (!date) throw UsageError("cme needs --date YYYY-MM-DD");
    // The pattern checks only the shape; the QDate test below rejects days that do not exist, so
    // 2023-02-30 matches here and is still refused.
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch m = form.match(QString::fromStdString(*date));
    if (!m.hasMatch() || !QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid()) {
        throw UsageError("invalid date '" + *date + "' (expected a calendar day as YYYY-MM-DD)");
    }
    // The parts stay as the matched texts with their leading zeros (for 2024-03-05: "2024", "03",
    // "05") and are handed as text to the URL, day-key and fetch calls.
    const QString year = m.captured(1), month = m.captured(2), day = m.captured(3);

    const cme::Settings settings;
    // Computed before the source is chosen, so a run with --page still reports the server's month
    // page it stands for.
    const QUrl url = cme::month_page_url(settings, year, month);
    cme::CmeRows rows;
    if (const auto page = a.option("--page")) {
        QFile file(QString::fromStdString(*page));
        if (!file.open(QIODevice::ReadOnly)) {
            throw Error("cannot read " + *page + ": " + file.errorString().toStdString());
        }
        // The size is checked before readAll, so an oversized file is refused without being
        // loaded; the shift by 20 turns the byte limit into whole MiB for the message.
        if (file.size() > qint64(html::kMaxPageBytes)) {
            throw Error("cannot read " + *page + ": it has " + std::to_string(file.size()) + " bytes, more than the " +
                        std::to_string(html::kMaxPageBytes >> 20) + " MiB a page may have");
        }
        rows = cme::extract_cme_rows(cme::decode_page(file.readAll()), cme::day_key(year, month, day));
    } else {
        // The request runs an event loop on this thread.
        int qt_argc = 1;
        // A writable name and a null-terminated argv for Qt; qt_argc and qt_argv must outlive app,
        // and all three end together at the close of this block, after the fetch.
        char name[] = "solvanta-cli";
        char* qt_argv[] = {name, nullptr};
        QCoreApplication app(qt_argc, qt_argv);
        rows = cme::fetch_cme_rows(settings, year, month, day);
    }

    std::vector<JsonObject> items;
    for (const cme::CmeRow& row : rows) {
        JsonObject item;
        // Writes exactly nine keys per row, one for each entry of kRowKeys.
        for (int c = 0; c < 9; ++c) item.add(kRowKeys[c], row.value(c).toStdString());
        try {
            // A movie link that cannot be built throws Error; catching it here gives that row a
            // null link instead of failing the whole command.
            item.add("movie_url", cme::movie_url(settings, row.value(0)).toString(QUrl::FullyEncoded).toStdString());
        } catch (const Error&) {
            item.add_null("movie_url");
        }
        items.push_back(item);
    }
    JsonObject out;
    out.add("url", url.toString(QUrl::FullyEncoded).toStdString()).add("rows", items);
    std::cout << out.str() << std::endl;
    return 0;
}

}  // namespace solvanta::cli
