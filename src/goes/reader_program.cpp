/*
 * Runs inside the reader executable. It parses the command line, lowers its own CPU, core-file and
 * address-space limits, calls the supplied read function, and writes one encoded answer (a series
 * or a failure) to standard output. Each outcome maps to its own exit status. Exceptions other
 * than bad_alloc become failure answers instead of escaping.
 */
#include "reader_program.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "reader_answer.h"

namespace solvanta::goes {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC marks an address-sanitized build with __SANITIZE_ADDRESS__ and Clang reports it through
// __has_feature; either one turns off the address-space limit below.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// from_chars accepts no sign, blanks or trailing text, so the whole argument must be digits. "512"
// passes, while "-1", "12k" and "" fail, and values past 2^64-1 fail with an error code.
bool parse_count(const char* text, std::uint64_t& out) {
    const char* end = text + std::strlen(text);
    const auto res = std::from_chars(text, end, out);
    return res.ec == std::errc() && res.ptr == end && end != text;
}

// Clamping to the existing hard limit matters because an unprivileged process may lower that limit
// but never raise it, and setrlimit would fail otherwise.
bool set_limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit current{};
    if (getrlimit(resource, &current) != 0) return false;
    // Never above what the process may already use.
    if (current.rlim_max != RLIM_INFINITY) {
        soft = std::min<rlim_t>(soft, current.rlim_max);
        hard = std::min<rlim_t>(hard, current.rlim_max);
    }
    const rlimit wanted{soft, hard};
    return setrlimit(resource, &wanted) == 0;
}

// Loops because write may accept only part of the bytes on a pipe; a zero-byte write or any error
// other than EINTR reports failure.
bool write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int reader_program_main(int argc, char** argv, const ReadXrsFile& read) {
    std::uint64_t memory = kReaderMemoryBytes, cpu = kReaderCpuSeconds;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options may come before or after the path. An option given as the last word, a second
        // path or any other word starting with a dash falls to the usage branch.
        if ((arg == "--max-memory" || arg == "--max-cpu") && i + 1 < argc) {
            if (!parse_count(argv[++i], arg == "--max-memory" ? memory : cpu) || (arg == "--max-cpu" && cpu == 0)) {
                std::fprintf(stderr, "solvanta-goes-reader: %s needs a positive whole number\n", arg.c_str());
                return kExitUsage;
            }
        } else if (!path && !arg.empty() && arg[0] != '-') {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: solvanta-goes-reader [--max-memory BYTES] [--max-cpu SECONDS] FILE\n");
            return kExitUsage;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: solvanta-goes-reader [--max-memory BYTES] [--max-cpu SECONDS] FILE\n");
        return kExitUsage;
    }

    // The limits come before the file is opened. Past the processor time the kernel
    // sends SIGXCPU, a second later SIGKILL. No core files of a crash. An address
    // sanitizer reserves terabytes of shadow memory up front, so a sanitizer build goes
    // without the address-space limit.
    bool limited = set_limit(RLIMIT_CPU, cpu, cpu + 1) && set_limit(RLIMIT_CORE, 0, 0);
    // The && chain stops at the first failing call, so the errno printed below belongs to that
    // call.
    if (!kAddressSanitizer) limited = limited && set_limit(RLIMIT_AS, memory, memory);
    if (!limited) {
        std::fprintf(stderr, "solvanta-goes-reader: cannot set its limits: %s\n", std::strerror(errno));
        return kExitLimits;
    }

    std::string answer;
    try {
        // The inner handler rethrows bad_alloc so the std::exception handler cannot turn it into a
        // failure answer. The outer handler also catches a bad_alloc thrown while either answer is
        // being encoded.
        try {
            answer = encode_series_answer(read(path));
        } catch (const GoesError& e) {
            answer = encode_failure_answer(e.kind_name(), e.what());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            answer = encode_failure_answer("OSError", std::string("Cannot read ") + path + ": " + e.what());
        }
    } catch (const std::bad_alloc&) {
        return kExitOutOfMemory;
    }
    return write_all(answer) ? 0 : kExitWrite;
}

}  // namespace solvanta::goes
