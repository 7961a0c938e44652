#pragma once
// The e-CALLISTO data archive: its address, the day directory pages and the file
// downloads. Plain blocking functions with progress reports and a cancel token, run by
// the downloader's jobs (FetchWorker, DownloadTask, PreviewFetcher), by solvanta-cli and
// by tests without threads. No widgets; any thread but a window's (each call runs its
// own local event loop).
//
// The archive keeps one Apache directory page per day under BASE_URL; a listing reads
// the page of one day and keeps the FITS links of one station.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/job.h"

namespace solvanta::archive {

// The public archive's host and the fixed path of its day pages.
inline constexpr const char* kDefaultHost = "http://soleil.i4ds.ch";
inline constexpr const char* kArchivePath = "/solarradio/data/2002-20yy_Callisto/";
// The environment variable that replaces the host (scheme, host, optional port).
inline constexpr const char* kBaseEnvVar = "SOLVANTA_CALLISTO_BASE";

// The archive's base address: the public host, or the one named by
// SOLVANTA_CALLISTO_BASE, followed by the fixed path (ending in "/").
QUrl BASE_URL();

// BASE_URL followed by "{year}/{month:02}/{day:02}/".
QUrl day_url(const QUrl& base, const QDate& date);

// Time-outs in milliseconds, each for connecting and for every further wait for data.
struct Timeouts {
    int check_ms = 8000;      // HEAD of the base address
    int listing_ms = 15000;   // GET of the day page
    int download_ms = 30000;  // GET of one file
};

// Where and how patiently to ask.
struct Settings {
    QUrl base = BASE_URL();
    Timeouts timeouts;
};

// A listed file: (file name, absolute URL).
using FileEntry = QPair<QString, QString>;
using FileList = QList<FileEntry>;

// Why a listing has no files to show.
enum class ListingFailure {
    None,               // the day page was read: `files` is the station's list (maybe empty)
    ServerUnreachable,  // the server check failed; no listing was attempted
    FetchFailed,        // reading or parsing the day page failed
};

// The outcome of a listing: the station's files in page order, or a failure and its
// detail ("HTTP {status}" or the connection failure's text for ServerUnreachable;
// "HTTP {status} for {day URL}" or the failure's text for FetchFailed).
struct Listing {
    FileList files;
    ListingFailure failure = ListingFailure::None;
    QString detail;
    bool ok() const { return failure == ListingFailure::None; }
};

// The server check: (true, "") when a HEAD of `base` is answered with a status below
// 400; (false, "HTTP {status}") for a status of 400 or more; (false, failure text) when
// no answer came (refused, name not found, time-out). Throws Cancelled when `cancel` was
// set meanwhile.
QPair<bool, QString> check_server(const QUrl& base, int timeout_ms, const CancelToken* cancel = nullptr);

// The href of every anchor of a page whose lower-case form ends in ".fit" or
// ".fit.gz", in page order. `page` is the page's bytes (UTF-8).
std::vector<QString> fits_links(const std::string& page);

// Reading one link: the absolute URL (resolved against the day URL by the standard
// rules), the file name (the text after the link's last "/"), and whether the name
// belongs to `station_key` (the trimmed, lower-case station name, contained anywhere
// in the lower-case name).
struct LinkMatch {
    QString name;
    QString url;
    bool matches = false;
};
LinkMatch read_link(const QString& href, const QUrl& day, const QString& station_key);

// The station key of a station name as the user gave it.
QString station_key(const QString& station);

// The station's files of one day, as the dialog lists them: check the server, read the
// day page, keep the FITS links whose names contain the station key. Once the page is
// read, reports the links of every station as they are read: fraction {number} / {count}
// with the text "Reading link {number} of {count}", starting with 0 of {count}. Every
// failure is returned as such, never thrown; only cancelling throws (Cancelled).
Listing list_station_files(const Settings& settings, const QDate& date, const QString& station,
                           const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

// Downloads one file to `out_path`, streamed in pieces of 128 KiB. The body goes to a
// temporary file beside the target that replaces it only once complete: a failure
// (status of 400 or more, broken connection, time-out, full disk, cancelling) leaves no
// partial file and any earlier file of that name as it was. Throws net::HttpError.
void download_file(const QUrl& url, const QString& out_path, int timeout_ms, const CancelToken* cancel = nullptr,
                   const std::function<void(std::int64_t, std::int64_t)>& progress = {});

// Downloads `url` into a new, uniquely named file in `folder` whose name ends in ".fit.gz"
// when `name` does (letter case ignored) and in ".fit" otherwise; returns its path.
// Nothing remains in the folder on failure. Throws net::HttpError or Error.
QString download_to_new_file(const QUrl& url, const QString& name, const QString& folder, int timeout_ms,
                             const CancelToken* cancel = nullptr);

// Files downloaded at the same time by the downloader and by solvanta-cli: they wait on
// the network, not on the processor, so this does not depend on the number of cores.
inline constexpr int kParallelDownloads = 6;

// The outcome of one file of a batch.
struct DownloadOutcome {
    QString name;   // the file name as listed
    QString path;   // where it was (or would have been) written
    bool ok = false;
    QString error;  // why it failed
};

// Downloads `files` into `folder` (each under its listed name reduced to a plain file
// name), `parallel` at a time, on threads of a pool of its own; blocks until all are
// done. After each file, reports fraction {done} / {total} with the text "downloaded
// {done} of {total} files", one report at a time, from the pool's threads. Outcomes are
// in the order of `files`.
std::vector<DownloadOutcome> download_all(const FileList& files, const QString& folder, int timeout_ms,
                                          int parallel = kParallelDownloads, const ProgressFn& progress = {},
                                          const CancelToken* cancel = nullptr);

// The path a listed file is written to in `folder`: the name reduced to a plain file
// name (no folders, no leading dots, no control or reserved characters), so a link
// cannot place a file outside the folder.
QString output_path(const QString& folder, const QString& listed_name);

}  // namespace solvanta::archive
