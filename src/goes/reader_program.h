#pragma once
// The GOES file reader program (solvanta-goes-reader): the one process that hands a
// netCDF file to netCDF-C and HDF5. It limits itself before it opens the file, reads it
// and writes the answer (reader_answer.h) to its standard output, so a damaged file can
// crash, exhaust or hang only this process. The program calls reader_program_main with
// its netCDF reading; the tests hand it a misbehaving one.
//
//   solvanta-goes-reader [--max-memory BYTES] [--max-cpu SECONDS] FILE
//
// Exit status: 0 when an answer (series or failure) was written whole; kExitUsage for a
// wrong command line; kExitOutOfMemory when the address-space limit was reached;
// kExitLimits when the limits could not be set; kExitWrite when the answer could not be
// written. Any other end (a signal) is the file's doing or the limits'.
#include <cstdint>
#include <functional>
#include <string>

#include "xrs_types.h"

namespace solvanta::goes {

// The reader's own limits: its address space and its processor time.
inline constexpr std::uint64_t kReaderMemoryBytes = 448ull << 20;
inline constexpr int kReaderCpuSeconds = 10;

inline constexpr int kExitUsage = 64;
inline constexpr int kExitOutOfMemory = 65;
inline constexpr int kExitLimits = 66;
inline constexpr int kExitWrite = 67;

using ReadXrsFile = std::function<XrsSeries(const std::string& path)>;

int reader_program_main(int argc, char** argv, const ReadXrsFile& read);

}  // namespace solvanta::goes
