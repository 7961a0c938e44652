#pragma once
// The NOAA archives of GOES XRS one-minute science files: file names, URLs, the cache
// folder of this run and the download of one spacecraft-day. GOES-16 to GOES-19 come from
// the GOES-R series' archive, GOES-8 to GOES-15 from NCEI's reprocessed science files;
// both keep one folder per month and list it. The day's version is read from that
// listing, and the known versions are tried in turn when the listing cannot be read or
// names no file of the day.
//
// download_file blocks the calling thread (a worker's thread) while it talks to the
// server; everything else is quick. The cache folder is shared by every request of the
// run; a download lands there only when complete, so no request can take a broken
// transfer, or one still being written, for a cached copy.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

#include "http.h"
#include "util/job.h"
#include "xrs_types.h"

namespace solvanta::goes {

// Product versions of GOES-16 to GOES-19, newest first, in the order they are tried
// when the folder listing does not say.
inline constexpr const char* CANDIDATE_VERSIONS[] = {"v2-2-2", "v2-2-1", "v2-2-0"};
// The same for the reprocessed files of GOES-8 to GOES-15.
inline constexpr const char* REPROCESSED_CANDIDATE_VERSIONS[] = {"v1-0-0"};
// The versions tried for a spacecraft when the listing does not say.
QStringList candidate_versions(int goes_num);

// The archive hosts: https://data.ngdc.noaa.gov (GOES-16 on) and https://www.ncei.noaa.gov
// (GOES-8 to 15) unless SOLVANTA_GOES_BASE names another (scheme, host and optional
// port, e.g. http://127.0.0.1:8123), which then stands for both; read at each call.
inline const char* const kGoesBaseEnv = "SOLVANTA_GOES_BASE";
QUrl archive_base();
QUrl reprocessed_archive_base();

// Where and how patiently requests ask, and where they keep their files.
struct Settings {
    QUrl base = archive_base();                          // scheme, host and port for GOES-16 on
    QUrl reprocessed_base = reprocessed_archive_base();  // the same for GOES-8 to 15
    // Both hosts at once (a local test archive serves both layouts).
    void set_hosts(const QUrl& host) { base = reprocessed_base = host; }
    int timeout_ms = 30000;      // connecting and each wait for data
    // One deadline for a whole request: the folder listing, every version and every
    // spacecraft asked share it, from the click to the answer (0: none).
    int deadline_ms = 40000;
    QString cache_folder;        // empty: cache_dir()
    net::Limits limits = net::goes_file_limits();  // size, deadline and rate of a download
};

// The deadline of one request, started when it is made; every HTTP request of it gets
// what is left (as its time-out per wait and as its own deadline). Any thread.
class RequestDeadline {
public:
    // `ms` <= 0: no deadline.
    explicit RequestDeadline(int ms);
    int total_ms() const { return total_ms_; }
    // Milliseconds left (0 once passed); INT_MAX without a deadline.
    int remaining_ms() const;

private:
    int total_ms_;
    std::chrono::steady_clock::time_point end_;
};

CivilDate day_parts(UtcTime dt);

// "sci_xrsf-l2-avg1m_g16_d20240501_v2-2-2.nc"
QString build_filename(int goes_num, int year, int month, int day, const QString& version);
// The month folder, with its closing "/":
// {settings.base}/platforms/solar-space-observing-satellites/goes/goes16/l2/data/
// xrsf-l2-avg1m_science/2024/05/ for GOES-16 on, and
// {settings.reprocessed_base}/data/goes-space-environment-monitor/access/science/xrs/
// goes15/xrsf-l2-avg1m_science/2019/01/ for GOES-8 to 15 (two-digit number).
QString folder_url(const Settings& settings, int goes_num, int year, int month);
// The folder joined with the file name.
QString build_url(const Settings& settings, int goes_num, int year, int month, int day, const QString& version);

// The versions of the day's files that a month folder's listing (an HTML page) links
// to, newest first (compared number by number: v2-10-0 is newer than v2-9-1), each once.
QStringList listed_versions(const QByteArray& page, int goes_num, int year, int month, int day);

// This run's private cache folder ("goes_xrs_cache_…" in the temporary folder, readable
// by the user only), created on first use and removed with its content at a normal end
// of the program. Throws GoesError (Other, "OSError") when it cannot be created.
QString cache_dir();
// The cache folder joined with a file name.
QString get_local_path(const QString& filename);

// A failure that concerns one file of the archive: which file, and what was being done
// with it ("downloading", "reading").
class FileFailure : public GoesError {
public:
    FileFailure(const GoesError& e, const QString& filename, const QString& doing)
        : GoesError(e), filename(filename), doing(doing) {}
    QString filename;
    QString doing;
};

// Checks a downloaded XRS file before it is kept: an HDF5 file must be as long as its
// superblock says (else net::ContentError, cut short: "cut short after 50,000 of 89,560
// bytes"), and the file must read as an XRS file (load_and_slice over all its samples;
// else the reader's GoesError is thrown as it is); Cancelled when `cancel` is set while
// the reader runs.
void check_xrs_download(const QString& path, std::int64_t received, const CancelToken* cancel = nullptr);

// The path of a local copy of the day's file in settings.cache_folder. A copy already
// there (of any version; the newest when several) is taken without asking the server:
// within one run the archive's newest version of a day does not change. Otherwise the
// month folder's listing says which versions of the day exist, and without a listing or
// a file of the day in it the known versions (candidate_versions) are tried: the first
// version, newest first, that is cached or downloads completely and passes
// check_xrs_download (only such files enter the cache). Reports (nothing, "Locating
// file for GOES-{n}…"), per version either (20 %, "Using cached file: {name}") or
// (nothing, "Downloading {name}…"), per 8192-byte piece when the size is announced (5 +
// 65 × received ÷ total %, "Downloading… {kb} KB") and (75 %, "Download complete.").
//
// Every request shares `deadline` (without one, a deadline of settings.deadline_ms
// starts here). A server that does not answer in time, or cannot be reached, is asked
// nothing more: GoesError (Timeout, "TimeoutError") or (Connection, "ConnectionError":
// "connection refused by {host}"), a FileFailure when it happened to a version's
// download. A version the server answers as missing (HTTP 404 or 410) is passed over
// silently; when another version failed otherwise, the first such failure is thrown:
// FileFailure (Server, "ServerError": "HTTP 500 from {url}"), (Transfer,
// "IncompleteDownloadError" or "DownloadTooLargeError"), (Unreadable, the reader's kind
// name, "reading") or (Other, "OSError") for a file that cannot be written. Only when
// every version is missing: GoesError (NotAvailable, "FileNotFoundError"). Throws
// Cancelled when `cancel` is set.
QString download_file(const Settings& settings, int goes_num, int year, int month, int day,
                      const ProgressFn& progress = {}, const CancelToken* cancel = nullptr,
                      const RequestDeadline* deadline = nullptr);

// "GOES-16 XRS file for 2024-05-01 is not available on the NOAA server. Tried versions:
// v2-2-2, v2-2-1, v2-2-0." followed by what the folder listing said, when given
// (" The month folder's listing could not be read (HTTP 404).").
QString not_available_message(int goes_num, int year, int month, int day, const QStringList& versions,
                              const QString& listing_note = QString());

}  // namespace solvanta::goes
