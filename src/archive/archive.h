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

#include "http.h"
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
    net::Limits page_limits = net::page_limits();  // size, deadline and rate of a day page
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

// A station of a day page: a file prefix (the station field of the FITS files' names,
// see station_field) and how many of the page's FITS files carry it.
struct PageStation {
    QString name;
    int files = 0;
    bool operator==(const PageStation& o) const { return name == o.name && files == o.files; }
};

// The outcome of a listing: the station's files in page order, or a failure and its
// detail ("HTTP {status}" or the connection failure's text for ServerUnreachable;
// "HTTP {status} for {day URL}" or the failure's text for FetchFailed). `stations` are
// the page's stations whenever the page was read.
struct Listing {
    FileList files;
    std::vector<PageStation> stations;
    ListingFailure failure = ListingFailure::None;
    QString detail;
    bool ok() const { return failure == ListingFailure::None; }
};

// The server check: (true, "") when a HEAD of `base` is answered with a status below
// 400; (false, "HTTP {status}") for a status of 400 or more; (false, failure text) when
// no answer came (refused, name not found, time-out). Throws Cancelled when `cancel` was
// set meanwhile.
QPair<bool, QString> check_server(const QUrl& base, int timeout_ms, const CancelToken* cancel = nullptr);

// The file a link names: the last segment of its path, percent-decoded, with the query
// and the fragment left out ("x/BIR_20110607_062400_10.fit?a=b#c" gives
// "BIR_20110607_062400_10.fit"); empty when the segment decodes to a name with "/" in
// it. (Saving reduces a name further: output_path.)
QString link_file_name(const QString& href);

// The href of every anchor of a page whose file name (link_file_name) ends in ".fit" or
// ".fit.gz" in any letter case, in page order. `page` is the page's bytes (UTF-8).
std::vector<QString> fits_links(const std::string& page);

// Reading one link: the absolute URL (resolved against the day URL by the standard
// rules, without the link's query and fragment), the file name (link_file_name), and
// whether the name belongs to `station_key` (the trimmed, lower-case station name,
// contained anywhere in the lower-case name).
struct LinkMatch {
    QString name;
    QString url;
    bool matches = false;
};
LinkMatch read_link(const QString& href, const QUrl& day, const QString& station_key);

// The station key of a station name as the user gave it.
QString station_key(const QString& station);

// The stations of a page's FITS links (see fits_links): each station field with its
// number of files, sorted by name without regard to letter case (fields that differ only
// in case are one station, spelled as first met). Links without a station field count
// for none.
std::vector<PageStation> page_stations(const std::vector<QString>& links);

// Which files of a day page a station choice takes. A name of the station list, or any
// other text, takes the files whose names contain it (letter case ignored); a listed
// name with an alias (station_alias: INDIA-GAURI) also takes the files whose station
// field is that alias (GAURI_…). A text that is no listed name but one of the page's
// station fields (ALASKA, MRT2) takes exactly the files of that field, not those of
// longer fields that contain it (ALASKA-COHOE).
class StationFilter {
public:
    StationFilter(const QString& station, const std::vector<PageStation>& page);
    bool matches(const QString& file_name) const;

private:
    QString key_;
    QString alias_;  // lower case; empty without one
    bool exact_ = false;
};

// The station's files of one day, as the dialog lists them: check the server, read the
// day page, keep the FITS links the station takes (StationFilter). A server that
// answers the check's HEAD with 405 or 501 (it is alive but does not do HEAD) is asked
// for the day page all the same; when that GET gets no answer either, the server is
// unreachable. Once the page is read, reports the links of every station as they are
// read: fraction {number} / {count} with the text "Reading link {number} of {count}",
// starting with 0 of {count}. Every failure is returned as such, never thrown; only
// cancelling throws (Cancelled).
Listing list_station_files(const Settings& settings, const QDate& date, const QString& station,
                           const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

// The stations of one day's page (Listing::stations; `files` stays empty), with the
// server check and the failures of list_station_files.
Listing list_day_stations(const Settings& settings, const QDate& date, const CancelToken* cancel = nullptr);

// Every FITS file of one day's page as (file name, absolute URL), in page order, with
// the page's stations; the server check and the failures of list_station_files.
Listing list_day_files(const Settings& settings, const QDate& date, const CancelToken* cancel = nullptr);

// Checks a downloaded FITS file before it is kept (a net::ContentCheck): a gzip file
// must hold its whole compressed stream, and the FITS content every byte its headers
// promise. Throws net::ContentError, cut short ("cut short after 50,000 bytes (the
// gzip stream stops before its end)", "cut short after 50,000 bytes (its
// headers promise at least 722,880 bytes)") or bad
// ("{path}: not a FITS file ..."). `received` is the number of bytes downloaded.
void check_fits_download(const QString& path, std::int64_t received);

// Downloads one file to `out_path`, streamed in pieces of 128 KiB. The body goes to a
// temporary file beside the target that replaces it only once complete and, for a
// `.fit` or `.fit.gz` target, checked (check_fits_download): a failure (status of 400
// or more, broken connection, a body cut short, time-out, full disk, cancelling) leaves
// no partial file and any earlier file of that name as it was. Throws net::HttpError.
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
    QString error;   // why it failed, in full (with the address)
    QString reason;  // why it failed, in short: "HTTP 404", "timed out after 30 s",
                     // "connection refused", "cut short after 50,000 of 720,000 bytes"
};

// Downloads `files` into `folder` (each under its listed name reduced to a plain file
// name), `parallel` at a time, on threads of a pool of its own; blocks until all are
// done. After each file, reports fraction {done} / {total} with the text "{done} of
// {total} files done: {n} downloaded, {m} failed", one report at a time, from the pool's
// threads. Outcomes are
// in the order of `files`. A file whose plain name an earlier file of the batch has
// already is not downloaded (the first would be overwritten): it fails with
// duplicate_name_reason().
// The reason of a file left out of a batch because an earlier one has its name, and the
// full text naming both.
QString duplicate_name_reason();
QString duplicate_name_error(const QString& name, const QString& path);

std::vector<DownloadOutcome> download_all(const FileList& files, const QString& folder, int timeout_ms,
                                          int parallel = kParallelDownloads, const ProgressFn& progress = {},
                                          const CancelToken* cancel = nullptr);

// The path a listed file is written to in `folder`: the name reduced to a plain file
// name (no folders, no leading dots, no control or reserved characters), so a link
// cannot place a file outside the folder.
QString output_path(const QString& folder, const QString& listed_name);

}  // namespace solvanta::archive
