#pragma once
// The program's private folder for this run: created on first use under the system's
// temporary folder, readable by this user only, and removed with everything in it when
// the process ends normally. Files the program makes for its own use during a run
// (downloaded previews, preview images) go here rather than under fixed or guessable
// names in the shared temporary folder. Safe on any thread.
#include <QString>

namespace solvanta {

// The folder's path; throws Error when it cannot be created.
QString run_folder();

}  // namespace solvanta
