/*
 * Checks adjust_environment's changes to the process environment for each platform name. It also
 * checks that the fatal-error report prints the stacks of all threads before the process dies by
 * its signal.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "startup.h"

using namespace solvanta;

namespace {
const char* kVars[] = {"QTWEBENGINE_DISABLE_SANDBOX", "QT_OPENGL", "LIBGL_ALWAYS_SOFTWARE", "QTWEBENGINE_CHROMIUM_FLAGS"};
// The environment is process-wide, so each test first unsets these variables to start from a known
// state.
void clear_all() {
    for (const char* v : kVars) qunsetenv(v);
}
const char* kFlags = "--disable-gpu --disable-gpu-compositing --disable-features=VaapiVideoDecoder --disable-dev-shm-usage";
}  // namespace

TEST(AdjustEnvironment, LinuxSetsUnsetVariablesAndAppendsFlags) {
    clear_all();
    adjust_environment("linux");
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    EXPECT_EQ(qgetenv("QT_OPENGL"), "software");
    EXPECT_EQ(qgetenv("LIBGL_ALWAYS_SOFTWARE"), "1");
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), kFlags);
}

TEST(AdjustEnvironment, LinuxKeepsTheUsersValues) {
    clear_all();
    qputenv("QT_OPENGL", "desktop");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--user-flag");
    // "linux2" also counts as Linux; a value the user set is kept, and the flags are appended
    // after the user's own flags with one space.
    adjust_environment("linux2");
    EXPECT_EQ(qgetenv("QT_OPENGL"), "desktop");
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), QByteArray("--user-flag ") + kFlags);
}

TEST(AdjustEnvironment, OtherSystemsAreLeftAlone) {
    for (const char* platform : {"win32", "darwin"}) {
        clear_all();
        adjust_environment(platform);
        for (const char* v : kVars) EXPECT_FALSE(qEnvironmentVariableIsSet(v)) << platform << " " << v;
    }
}

#if !defined(_WIN32)
#include <csignal>
#include <future>
#include <thread>

TEST(FatalErrorReport, WritesTheStacksAndDiesByTheSignal) {
    // The threadsafe style runs the death test's body in a fresh run of the test binary.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            install_fatal_error_report();
            // A second thread, parked until the process dies, whose stack is reported too.
            static std::promise<void> never;
            std::thread other([] { never.get_future().wait(); });
            other.detach();
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "Fatal signal 11[^\\n]*\\n(.|\\n)*Current thread:(.|\\n)*Thread [0-9]+:");
}
#endif
