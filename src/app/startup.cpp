/*
 * Prepares the process before the Qt application is made: it names the build's platform, on Linux
 * pushes Qt, OpenGL and the embedded browser toward software rendering through environment
 * variables, and off Windows installs handlers that report a fatal signal on standard error. When
 * a fatal signal arrives, the handler writes the current thread's stack. On Linux it then asks
 * each other thread of the process, through a second signal, to write its own stack in turn.
 * Finally it raises the signal again with its default action, so the process still dies by it.
 */
#include "startup.h"

#include <QByteArray>
#include <QtGlobal>

#if !defined(_WIN32)
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
// Marks the systems whose C library offers backtrace and backtrace_symbols_fd; elsewhere
// write_stack prints a note instead of frames.
#define SOLVANTA_HAVE_BACKTRACE 1
#endif
#if defined(__linux__)
#include <dirent.h>
#include <sys/syscall.h>
#endif
#endif

namespace solvanta {

namespace {
void set_if_unset(const char* name, const char* value) {
    // A value the user has already set wins; only absent variables get this default.
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
}
}  // namespace

std::string platform_id() {
#if defined(_WIN32)
    return "win32";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(__linux__)
    return "linux";
#else
    return "unknown";
#endif
}

void adjust_environment(const std::string& platform) {
    // rfind at position 0 is a prefix test: "linux" and any identifier starting with it go on,
    // every other platform leaves the environment untouched.
    if (platform.rfind("linux", 0) != 0) return;
    set_if_unset("QTWEBENGINE_DISABLE_SANDBOX", "1");
    set_if_unset("QT_OPENGL", "software");
    set_if_unset("LIBGL_ALWAYS_SOFTWARE", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The existing flags are kept and the switches appended after them; trimmed drops the spaces
    // around the result, so an unset variable ends up holding just these flags.
    flags += " --disable-gpu --disable-gpu-compositing --disable-features=VaapiVideoDecoder --disable-dev-shm-usage ";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

#if !defined(_WIN32)
namespace {

const int kFatalSignals[] = {SIGSEGV, SIGFPE, SIGABRT, SIGBUS, SIGILL};
#if defined(__linux__)
constexpr int kDumpSignal = SIGUSR2;
// Set by on_dump_request once the asked thread has written its stack; dump_other_threads polls it
// to know when to move on. It is volatile sig_atomic_t so a write in a handler is seen by the
// polling loop.
volatile sig_atomic_t g_dumped = 0;
#endif

void write_text(const char* s) {
    // Writes straight to the descriptor, without stdio buffering; the result is discarded because
    // nothing can be done about a failed write here.
    ssize_t ignored = write(STDERR_FILENO, s, std::strlen(s));
    (void)ignored;
}

void write_stack() {
#ifdef SOLVANTA_HAVE_BACKTRACE
    void* frames[128];
    // At most 128 frames are captured; a deeper stack is cut to its innermost 128.
    const int n = backtrace(frames, 128);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
#else
    write_text("  (no stack available on this system)\n");
#endif
}

#if defined(__linux__)
void on_dump_request(int) {
    char line[64];
    // SYS_gettid gives the kernel thread id, the same number /proc/self/task lists, so each
    // heading matches the id dump_other_threads signalled.
    std::snprintf(line, sizeof line, "\nThread %ld:\n", static_cast<long>(syscall(SYS_gettid)));
    write_text(line);
    write_stack();
    g_dumped = 1;
}

// Asks every other thread of the process to write its own stack, one after another.
void dump_other_threads() {
    const long self = syscall(SYS_gettid);
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const long tid = std::strtol(e->d_name, nullptr, 10);
        // strtol gives 0 for the "." and ".." entries, so they are skipped along with the calling
        // thread.
        if (tid <= 0 || tid == self) continue;
        // Cleared before each request so the wait below sees only this thread's answer.
        g_dumped = 0;
        if (syscall(SYS_tgkill, getpid(), tid, kDumpSignal) != 0) continue;
        // Waits at most 200 × 5 ms = 1 s per thread; a thread that never answers costs that
        // second, and the loop goes on to the next.
        for (int i = 0; i < 200 && !g_dumped; ++i) usleep(5000);
    }
    closedir(dir);
}
#endif

void on_fatal_signal(int sig) {
    char line[96];
    std::snprintf(line, sizeof line, "\nFatal signal %d (%s). Stack of every thread:\n\nCurrent thread:\n", sig,
                  strsignal(sig));
    write_text(line);
    write_stack();
#if defined(__linux__)
    dump_other_threads();
#endif
    // Die by the same signal with its default action.
    signal(sig, SIG_DFL);
    // Re-raising with the default action lets the exit status and any core dump name the original
    // signal.
    raise(sig);
}

}  // namespace
#endif

void install_fatal_error_report() {
#if !defined(_WIN32)
    // A 64 KiB alternate stack, static so it lasts for the whole process; with SA_ONSTACK the
    // handlers run on it, so a SIGSEGV from an overflowed stack can still be reported.
    static char alt_stack[1 << 16];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
#ifdef SOLVANTA_HAVE_BACKTRACE
    {  // load the unwinder now rather than inside a signal handler
        void* warm[1];
        backtrace(warm, 1);
    }
#endif
    struct sigaction sa{};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action when the handler is entered, so a second fault
    // inside the handler ends the process instead of re-entering it.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
#if defined(__linux__)
    struct sigaction dump{};
    dump.sa_handler = on_dump_request;
    sigemptyset(&dump.sa_mask);
    // SA_RESTART lets a system call interrupted by the dump request resume in the thread that was
    // asked.
    dump.sa_flags = SA_RESTART;
    sigaction(kDumpSignal, &dump, nullptr);
#endif
#endif
}

}  // namespace solvanta
