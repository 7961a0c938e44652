#pragma once
// solvanta-cli archive stations|list|get|event: the e-CALLISTO archive's files of one
// day, one station's or one burst's.
#include <QDate>
#include <QString>

#include <string>

#include "archive.h"
#include "json.h"

namespace solvanta::cli {

// argv[1] is "archive". Throws UsageError on bad usage, Error on failures.
int cmd_archive(int argc, char** argv);

// argv[1] and argv[2] are "archive event" (cmd_archive_event.cpp).
int cmd_archive_event(int argc, char** argv);

// A --date value YYYY-MM-DD; UsageError for anything else.
QDate parse_date(const std::string& text);

// A failed day page in the downloader's words ("FITS server is not responding: ...",
// "Could not load FITS directory for selected date: ..."), thrown as Error.
[[noreturn]] void throw_listing_failure(archive::ListingFailure failure, const QString& detail);

// Downloads `files` into `folder` as archive get does (several at a time, a progress
// line and a line per failed file on standard error, checked downloads) and adds
// "downloaded" and "failed" to `out`. Returns whether every file arrived.
bool download_into(const archive::FileList& files, const QString& folder, int timeout_ms, JsonObject& out);

}  // namespace solvanta::cli
