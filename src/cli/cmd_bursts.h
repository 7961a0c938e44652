#pragma once
// solvanta-cli bursts VERB ...: the e-CALLISTO network's lists of recorded bursts.

namespace solvanta::cli {

// argv[1] is "bursts", argv[2] the verb, looked up in the table of cmd_bursts.cpp.
// Throws UsageError on bad usage, Error on failures.
int cmd_bursts(int argc, char** argv);

// The verbs, each given the whole command line.
int cmd_bursts_list(int argc, char** argv);

}  // namespace solvanta::cli
