#pragma once
#include "args.h"

namespace solvanta::cli {

// solvanta-cli probe FILE... --time T --freq F [--low L --high H] [--db]: what the cursor
// readout shows there, as {"time", "freq", "intensity", "unit", "row", "column"}.
int cmd_probe(const Args& a);

}  // namespace solvanta::cli
