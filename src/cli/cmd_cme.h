#pragma once
#include "args.h"

namespace solvanta::cli {

// solvanta-cli cme --date YYYY-MM-DD [--page MONTH.html]: the day's events of the CME
// catalogue as {"url", "rows": [...]}, from the catalogue server or from a saved month
// page.
int cmd_cme(const Args& a);

}  // namespace solvanta::cli
