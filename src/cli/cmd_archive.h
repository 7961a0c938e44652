#pragma once
// solvanta-cli archive list|get: the e-CALLISTO archive's files of one station and day.

namespace solvanta::cli {

// argv[1] is "archive". Throws UsageError on bad usage, Error on failures.
int cmd_archive(int argc, char** argv);

}  // namespace solvanta::cli
