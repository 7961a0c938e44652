#pragma once
// Process start-up adjustments made before the Qt application exists.
#include <string>

namespace solvanta {

// On Linux: set QTWEBENGINE_DISABLE_SANDBOX, QT_OPENGL and LIBGL_ALWAYS_SOFTWARE when
// unset, and append the software-rendering flags to QTWEBENGINE_CHROMIUM_FLAGS.
// `platform` is the platform identifier ("linux", "win32", "darwin"); nothing happens
// off Linux.
void adjust_environment(const std::string& platform);

// The platform identifier of this build.
std::string platform_id();

// On systems other than Windows: on a fatal signal (SIGSEGV, SIGFPE, SIGABRT, SIGBUS,
// SIGILL) write the stack of every thread to standard error, then die by that signal.
void install_fatal_error_report();

}  // namespace solvanta
