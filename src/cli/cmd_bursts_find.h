#pragma once
#include "args.h"

namespace solvanta::cli {

// solvanta-cli bursts find FILE... [--threshold X] [--min-significance X] ...: the burst
// candidates of the files opened as File > Open does, as {"files", "parameters",
// "candidates": [...], "left_out": {...}}. argv[1] is "bursts", argv[2] "find".
int cmd_bursts_find(int argc, char** argv);

}  // namespace solvanta::cli
