#pragma once
// solvanta-cli goes: a GOES XRS file (local or from the archive), its samples in a time
// range, a flare measured over a span, and the window's CSV and PNG.
#include <string>

namespace solvanta::cli {

// argv[1] is "goes". Throws UsageError on bad usage, Error on failures.
int cmd_goes(int argc, char** argv);

// The spacecraft an option names (GOES-8 to GOES-19); UsageError for anything else.
int spacecraft_option(const std::string& option, const std::string& value);

}  // namespace solvanta::cli
