#pragma once
// The archive's files that cover one burst, from every station that recorded it.
//
// A burst as the burst lists give it (start and end in whole minutes) spans
// [start, end + 60 s). A file of the archive spans from the time in its name until the
// next file of the same station prefix and focus code starts, at most 15 minutes; it
// covers the burst when the two spans overlap. The files are read from the day page of
// the burst's start, and from the following day's page for a burst that runs past
// midnight.
//
// No widgets; find_event_files is the work of a job (progress, cancel) and runs on any
// thread but a window's.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

#include "archive.h"
#include "error.h"
#include "util/job.h"

namespace solvanta::archive {

// How long a file lasts at most, and what the list's minutes leave out at a burst's end.
inline constexpr int kFileSeconds = 15 * 60;
inline constexpr int kBurstEndSeconds = 60;

// What the name of an archive file tells: STATION_YYYYMMDD_HHMMSS_FOCUS.fit[.gz].
struct ArchiveName {
    QString prefix;   // the station field (see station_field)
    QDateTime start;  // UTC
    QString focus;    // the digits after the time
};
// Absent when the name does not have that form (a time that is no clock time, no
// focus digits, ...).
std::optional<ArchiveName> read_archive_name(const QString& name);

// A file that covers a burst, with its span [start, end).
struct EventFile {
    QString name;
    QString url;
    QDateTime start;
    QDateTime end;
};

// A station's covering files, in order of their start (then name).
struct EventStation {
    QString name;    // the file prefix on the day page (or the listed name, see below)
    QString listed;  // the listed station it stands for; empty for the others
    std::vector<EventFile> files;
};

// The covering files of the burst [start, end + 60 s) among `files` (name, URL) of the
// day pages. The stations named in `listed` come first, in that order: each with the
// page's prefixes that are its name or its alias (station_alias; letter case ignored)
// and cover the burst, or, when none does, alone under its listed name without files.
// The whole network (kWholeNetwork) names none. Then every other prefix with covering
// files, sorted by name without regard to case. Names that are not archive file names
// are left out.
std::vector<EventStation> covering_files(const FileList& files, const QDateTime& start, const QDateTime& end,
                                         const QStringList& listed = {});

// The days whose pages hold a burst's files: the start's day, and each following day the
// span [start, end + 60 s) reaches into.
std::vector<QDate> event_days(const QDateTime& start, const QDateTime& end);

// A day page that could not be read: which day, and how it failed (as a Listing says).
class DayPageError : public Error {
public:
    DayPageError(const QDate& day, ListingFailure failure, const QString& detail);
    const QDate& day() const { return day_; }
    ListingFailure failure() const { return failure_; }
    const QString& detail() const { return detail_; }

private:
    QDate day_;
    ListingFailure failure_;
    QString detail_;
};

// The outcome of find_event_files.
struct EventFiles {
    std::vector<QUrl> day_urls;  // the pages read, in order
    std::vector<EventStation> stations;
    // Every covering file as (name, URL), station after station: what a download takes.
    FileList all_files() const;
};

// Reads the day pages of the burst (event_days; each with the server check of a
// listing) and returns its covering files (covering_files). Reports "Reading the day
// page of YYYY-MM-DD" with the fraction of pages read. Throws DayPageError when a page
// cannot be read, Cancelled when `cancel` is set.
EventFiles find_event_files(const Settings& settings, const QDateTime& start, const QDateTime& end,
                            const QStringList& listed = {}, const ProgressFn& progress = {},
                            const CancelToken* cancel = nullptr);

}  // namespace solvanta::archive
