#pragma once
// What the GOES X-ray flux data layer hands around: the XRS series of a request and its
// typed failures. Progress is reported as JobProgress (util/job.h); a percentage p in
// the descriptions of the data layer stands for the fraction p / 100. Plain C++: the GOES
// file reader program shares these types.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "error.h"
#include "utc_time.h"

namespace solvanta::goes {

// The samples of one request, in the file's order: times (UTC) and the short (XRS-A)
// and long (XRS-B) channels in W/m². The three have equal length; empty is valid.
//
// Where the file carries per-sample quality flags, each channel's flags as stored (empty:
// the file has none for that channel) and the bits of a flag that mark its sample bad:
// every bit, unless the flag variable's CF attributes say which bits "good_data" must
// have clear (the GOES-15 files set electron-correction bits on good samples, for one).
// A flagged sample is left out of the measurements and drawn as a gap.
struct XrsSeries {
    std::vector<UtcTime> times;
    std::vector<double> xrsa;
    std::vector<double> xrsb;
    std::vector<std::uint32_t> xrsa_flag, xrsb_flag;
    std::uint32_t xrsa_bad_bits = 0xffffffffu, xrsb_bad_bits = 0xffffffffu;

    bool has_flags() const { return !xrsa_flag.empty() || !xrsb_flag.empty(); }
    bool xrsa_flagged(std::size_t i) const { return i < xrsa_flag.size() && (xrsa_flag[i] & xrsa_bad_bits) != 0; }
    bool xrsb_flagged(std::size_t i) const { return i < xrsb_flag.size() && (xrsb_flag[i] & xrsb_bad_bits) != 0; }
    // Per sample whether the channel is flagged; empty when the file has no flags for it.
    std::vector<bool> xrsa_flagged_mask() const { return mask(xrsa_flag, xrsa_bad_bits); }
    std::vector<bool> xrsb_flagged_mask() const { return mask(xrsb_flag, xrsb_bad_bits); }
    // The times as seconds since 1970-01-01 00:00:00 UTC, as date axes count them.
    std::vector<double> seconds() const {
        std::vector<double> out;
        out.reserve(times.size());
        for (const UtcTime& t : times) out.push_back(t.to_seconds());
        return out;
    }
    // Samples with either channel flagged.
    std::size_t flagged_count() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < times.size(); ++i) n += xrsa_flagged(i) || xrsb_flagged(i);
        return n;
    }

private:
    std::vector<bool> mask(const std::vector<std::uint32_t>& flags, std::uint32_t bad) const {
        std::vector<bool> out(flags.empty() ? 0 : times.size(), false);
        for (std::size_t i = 0; i < out.size() && i < flags.size(); ++i) out[i] = (flags[i] & bad) != 0;
        return out;
    }
};

// What made a request fail, as the window tells the user. Only NotAvailable says that
// the archive lacks the day's file (so another spacecraft may be asked); every other
// kind is a failure of its own, named as it is.
enum class FailureKind {
    NotAvailable,  // the archive answered that no version of the day's file exists
    Server,        // the server answered with an error of its own (HTTP 500, 403, ...)
    Connection,    // no connection to the server (refused, host not found, ...)
    Timeout,       // the server did not answer in time: a wait, or the request's
                   // deadline, passed (nothing more is asked of that server)
    Transfer,      // the day's file was found but did not arrive whole: cut short or
                   // too large (nothing of it is kept)
    Unreadable,    // the local file is no readable XRS file (cannot be opened or read, no
                   // time axis or units, undecodable times, no XRS variables)
    Other,         // anything else (the cache folder cannot be created, no memory, ...)
};

// A failure of the data layer: its kind, and the name the failure report puts before
// the message ("FileNotFoundError" for a day that no archive version serves,
// "ServerError", "ConnectionError" and "TimeoutError" for a server that fails,
// "IncompleteDownloadError" and "DownloadTooLargeError" for a transfer that did not end
// well, "OSError", "KeyError", "ValueError" for a file that cannot be read).
class GoesError : public Error {
public:
    GoesError(FailureKind kind, std::string kind_name, const std::string& message)
        : Error(message), kind_(kind), kind_name_(std::move(kind_name)) {}
    FailureKind kind() const { return kind_; }
    const std::string& kind_name() const { return kind_name_; }

private:
    FailureKind kind_;
    std::string kind_name_;
};

}  // namespace solvanta::goes
