#pragma once
// Reading a GOES XRS file through the reader program (reader_program.h) in a process of
// its own: the program finds it, starts it for one file, reads its answer with bounds on
// size and time and turns every way it can end badly (a crash, a limit, a hang, a
// malformed answer) into a GoesError, so a damaged file is an unreadable file and the
// program goes on. Any thread, any number at once; no event loop needed.
#include <cstdint>
#include <string>

#include "reader_program.h"
#include "util/job.h"
#include "xrs_types.h"

namespace solvanta::goes {

// The reader program's name, and the setting that names another program to start
// instead (a path).
inline const char* const kGoesReaderName = "solvanta-goes-reader";
inline const char* const kGoesReaderEnv = "SOLVANTA_GOES_READER";

// The limits one read runs under: the reader's address space and processor time (it
// sets them on itself), and the wall-clock time after which it is killed.
struct ReaderOptions {
    std::uint64_t memory_bytes = kReaderMemoryBytes;
    int cpu_seconds = kReaderCpuSeconds;
    int deadline_ms = 15000;
};

// The reader program to start: SOLVANTA_GOES_READER when set, else the first executable
// solvanta-goes-reader beside the running program, in the build tree, or in the
// installed tree (libexec/solvanta). Throws GoesError (Other, "OSError") "the GOES file
// reader solvanta-goes-reader is not installed …" when there is none.
std::string find_goes_reader();

// Every sample of the file, as the reader program read it. Throws the reader's own
// GoesError for a file it refused (Unreadable: "OSError", "KeyError", "ValueError"),
// GoesError (Unreadable, "OSError") "{path} is not a readable GOES XRS file (…)" when the
// reader crashed, met a limit, missed the deadline or answered malformed bytes, the
// not-installed GoesError of find_goes_reader, and Cancelled when `cancel` was set
// (the reader is killed at once).
XrsSeries read_xrs_file(const std::string& path, const ReaderOptions& options = {},
                        const CancelToken* cancel = nullptr);

}  // namespace solvanta::goes
