#pragma once
// The NOAA archive of GOES XRS one-minute science files: file names, URLs, the cache
// folder of this run and the download of one spacecraft-day with the version loop.
//
// download_file blocks the calling thread (a worker's thread) while it talks to the
// server; everything else is quick. The cache folder is shared by every request of the
// run; a download lands there only when complete, so no request can take a broken
// transfer, or one still being written, for a cached copy.
#include <QString>
#include <QUrl>

#include "http.h"
#include "util/job.h"
#include "xrs_types.h"

namespace solvanta::goes {

// Product versions, newest first, in the order they are tried.
inline constexpr const char* CANDIDATE_VERSIONS[] = {"v2-2-2", "v2-2-1", "v2-2-0"};

// The archive host: https://data.ngdc.noaa.gov unless SOLVANTA_GOES_BASE names another
// (scheme, host and optional port, e.g. http://127.0.0.1:8123), read at each call.
inline const char* const kGoesBaseEnv = "SOLVANTA_GOES_BASE";
QUrl archive_base();

// Where and how patiently requests ask, and where they keep their files.
struct Settings {
    QUrl base = archive_base();  // scheme, host and port of the archive
    int timeout_ms = 60000;      // connecting and each wait for data
    QString cache_folder;        // empty: cache_dir()
    net::Limits limits = net::goes_file_limits();  // size, deadline and rate of a download
};

CivilDate day_parts(UtcTime dt);

// "sci_xrsf-l2-avg1m_g16_d20240501_v2-2-2.nc"
QString build_filename(int goes_num, int year, int month, int day, const QString& version);
// {settings.base}/platforms/solar-space-observing-satellites/goes/goes16/l2/data/
// xrsf-l2-avg1m_science/2024/05/{file name}
QString build_url(const Settings& settings, int goes_num, int year, int month, int day, const QString& version);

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
// else the reader's GoesError is thrown as it is).
void check_xrs_download(const QString& path, std::int64_t received);

// The path of a local copy of the day's file in settings.cache_folder: the first
// version, newest first, that is cached or downloads completely and passes
// check_xrs_download (only such files enter the cache). Reports (nothing, "Locating
// file for GOES-{n}…"), per version either (20 %, "Using cached file: {name}") or
// (nothing, "Downloading {name}…"), per 8192-byte piece when the size is announced (5 +
// 65 × received ÷ total %, "Downloading… {kb} KB") and (75 %, "Download complete.").
// A version that fails is passed over silently. When all fail: the first version whose
// transfer timed out, was too slow, was cut short or passed the size limit throws
// FileFailure (Transfer, "TimeoutError", "IncompleteDownloadError" or
// "DownloadTooLargeError", "downloading"), else the first that arrived but does not
// read as an XRS file throws FileFailure (Unreadable, the reader's kind name,
// "reading"); with neither (missing everywhere, refused, no network), throws GoesError
// (NotAvailable, "FileNotFoundError"). Throws Cancelled when `cancel` is set.
QString download_file(const Settings& settings, int goes_num, int year, int month, int day,
                      const ProgressFn& progress = {}, const CancelToken* cancel = nullptr);

// "GOES-16 XRS file for 2024-05-01 is not available on the NOAA server. Tried versions:
// v2-2-2, v2-2-1, v2-2-0."
QString not_available_message(int goes_num, int year, int month, int day);

}  // namespace solvanta::goes
