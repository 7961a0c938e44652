#pragma once
// The e-CALLISTO network's monthly lists of recorded radio bursts: reading a month's
// text into events, and fetching a month from the archive's host (cached for the run).
//
// A list is tab-separated text on the archive's host under
// /solarradio/data/BurstLists/2010-yyyy_Monstein/{YYYY}/e-CALLISTO_{YYYY}_{MM}.txt:
//
//   # comment lines (a header of 8 or 11 of them)
//   20191005<TAB>10:01-10:05<TAB>III<TAB>BIR, GLASGOW, INDIA-GAURI
//   20191005<TAB>##:##-##:##<TAB>...        a span without data
//   (older lists end with a few footer lines that are neither)
//
// Reading never fails: lines it cannot read are reported (malformed) or counted
// (skipped). No widgets; the functions may run on any thread, fetch_burst_list on a
// job's worker thread or the main thread of solvanta-cli (it runs a local event loop).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "archive.h"
#include "error.h"
#include "util/job.h"

namespace solvanta::archive {

// The fixed path of the burst lists on the archive's host.
inline constexpr const char* kBurstListPath = "/solarradio/data/BurstLists/2010-yyyy_Monstein/";

// The station name that stands for the whole network.
inline constexpr const char* kWholeNetwork = "e-Callisto";

// One listed burst.
struct BurstEvent {
    int line = 0;        // its line in the list (from 1)
    QDateTime start;     // UTC, whole minutes
    QDateTime end;       // UTC; on the next day when the span crosses midnight
    QString type;        // as listed: "III", "II/IV", "V?", "CTM", ...
    QStringList stations;  // as listed, each once (letter case ignored); may be kWholeNetwork
    // The file prefixes the stations' files may carry on the archive's day pages, each
    // once: every station's own name (spelled as the station list spells it, when it is a
    // name of the list) followed by its alias when it has one (INDIA-GAURI: "INDIA-GAURI",
    // "GAURI"). The whole network adds none.
    QStringList prefixes;
    bool whole_network = false;  // one of the stations is kWholeNetwork
};

// A line that starts like data (eight digits) but whose rest cannot be read.
struct MalformedLine {
    int line = 0;  // from 1
    QString text;  // the line as it stands (without its line break)
};

// A month's list as read.
struct BurstList {
    std::vector<BurstEvent> events;  // in list order
    std::vector<MalformedLine> malformed;
    int skipped = 0;  // lines that are neither comments, data nor blank (footers)
    int no_data = 0;  // spans marked ##:##-##:## (no data recorded): no bursts, not malformed
};

// The text of a list's bytes: UTF-8 when they are valid UTF-8 (a byte-order mark
// dropped), else Latin-1.
QString decode_burst_list(const QByteArray& bytes);

// Reads a list's text line by line (lines end in "\n", a "\r" before it is dropped):
// - a blank line is ignored; a line whose first non-blank character is "#" is a comment;
// - a line whose first field (up to the first blank) is eight digits is data: its
//   tab-separated fields (each trimmed; repeated tabs make no empty fields) must be a
//   calendar date YYYYMMDD, a span HH:MM-HH:MM (hours 00-23, minutes 00-59), a type and
//   the stations (comma-separated; fields beyond the fourth are more stations); a span
//   ##:##-##:## counts as no data; a line that does not read so is malformed;
// - every other line is skipped and counted.
// An end before the start is on the next day.
BurstList parse_burst_list(const QString& text);
inline BurstList parse_burst_list(const QByteArray& bytes) { return parse_burst_list(decode_burst_list(bytes)); }

// Whether a listed type is of the kind `wanted`: each "/"-part of `wanted` is one of the
// type's "/"-parts, "?" ignored on both sides, letter case ignored ("III" matches
// "III", "III/V", "III?"; not "II" or "IIII").
bool type_matches(const QString& type, const QString& wanted);

// The list of a month: the scheme, host and port of `archive_base` followed by
// kBurstListPath, "{YYYY}/e-CALLISTO_{YYYY}_{MM}.txt".
QUrl burst_list_url(const QUrl& archive_base, int year, int month);

// HTTP 404 for a month's list: the network has published no list for that month (which
// is not the same as a list without bursts). The message is "no burst list for YYYY-MM".
class NoBurstList : public Error {
public:
    NoBurstList(int year, int month);
    int year() const { return year_; }
    int month() const { return month_; }

private:
    int year_, month_;
};

// A read month, shared: lists are never changed once read.
using BurstListPtr = std::shared_ptr<const BurstList>;

// The months read so far in this run, by list address. Thread-safe: of several threads
// that ask for the same month at once, one fetches it and the others wait for it
// (cancellably); a month read once is not fetched again. Failures are not kept: the next
// request asks again (the current month's list may still appear).
class BurstListCache {
public:
    // The list of a month from the archive's host (settings.base gives scheme, host and
    // port; timeouts.listing_ms and page_limits the patience), fetched through the
    // network layer unless already read. Reports its progress as one step ("Reading the
    // burst list of YYYY-MM"). Throws NoBurstList for a 404, net::HttpError (with its
    // kind and status) for every other failure, Cancelled when `cancel` is set.
    BurstListPtr get(const Settings& settings, int year, int month, const ProgressFn& progress = {},
                     const CancelToken* cancel = nullptr);

    // Whether the month's list has been read (for tests and for windows that want to
    // show it without a job).
    bool has(const Settings& settings, int year, int month) const;

private:
    struct Entry {
        BurstListPtr list;
        bool fetching = false;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<QString, Entry> entries_;  // by the list's address
};

// The run's cache, shared by every window and command of the process.
BurstListCache& burst_list_cache();

// burst_list_cache().get(...): the month's list, read once per run.
BurstListPtr fetch_burst_list(const Settings& settings, int year, int month, const ProgressFn& progress = {},
                              const CancelToken* cancel = nullptr);

}  // namespace solvanta::archive
