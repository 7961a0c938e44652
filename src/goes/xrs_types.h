#pragma once
// What the GOES X-ray flux data layer hands around: the XRS series of a request, its
// progress reports and its typed failures.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "utc_time.h"

namespace solvanta::goes {

// The samples of one request, in the file's order: times (UTC) and the short (XRS-A)
// and long (XRS-B) channels in W/m². The three have equal length; empty is valid.
struct XrsSeries {
    std::vector<UtcTime> times;
    std::vector<double> xrsa;
    std::vector<double> xrsb;
};

// A progress report: a percentage from 0 to 100 (or more, see download_file) or nothing
// new, and a one-line status text.
using Progress = std::function<void(std::optional<int> value, const QString& text)>;

// A failure of the data layer with its kind, the word the failure report puts before
// the message ("FileNotFoundError" for a day that no archive version serves).
class GoesError : public Error {
public:
    GoesError(std::string kind, const std::string& message) : Error(message), kind_(std::move(kind)) {}
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

inline const char* const kNotAvailableKind = "FileNotFoundError";

}  // namespace solvanta::goes
