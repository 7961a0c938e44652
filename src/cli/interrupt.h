#pragma once
// Ctrl-C (SIGINT) and SIGTERM while a command waits on the network: the first one sets a
// cancel token that the command's requests poll, so the work stops the way a cancelled
// job does (a download in progress leaves nothing behind, the run's cache folder is
// removed as at any normal end) and the program ends with "error: interrupted" and exit
// status 130. A second one ends the program at once.
#include "util/job.h"

namespace solvanta::cli {

// Installs the handlers (once) and returns the token they set.
const CancelToken& interrupt_token();

}  // namespace solvanta::cli
