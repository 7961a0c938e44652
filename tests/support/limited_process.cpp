/*
 * Forks a child that sends its standard output and standard error into one pipe, lowers its
 * address-space and CPU limits and executes the program; the parent reads the pipe to its end,
 * then reaps the child and reports how it ended. The limit values, the pipe and the wait together
 * decide the outcome, so the child's setup must all happen between fork and execv.
 */
#include "limited_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace solvanta::test {

bool address_sanitizer_build() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

ProcessOutcome run_limited(const std::vector<std::string>& argv, const ProcessLimits& limits) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        if (limits.address_space_mb && !address_sanitizer_build()) {
            // Megabytes become bytes by a shift of 20 bits: 512 gives 536870912.
            const rlim_t bytes = rlim_t(limits.address_space_mb) << 20;
            const rlimit as{bytes, bytes};
            setrlimit(RLIMIT_AS, &as);
        }
        if (limits.cpu_seconds) {
            // The soft limit raises SIGXCPU at cpu_seconds; the hard limit one second later ends
            // the child if it goes on.
            const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds + 1};
            setrlimit(RLIMIT_CPU, &cpu);
        }
        execv(args[0], args.data());
        // Reached only when execv fails; 127 then shows up as the exit code.
        _exit(127);
    }
    // The parent must close its write end, or the read below never sees end of file while the
    // child runs.
    close(out[1]);
    ProcessOutcome outcome;
    char buf[4096];
    for (;;) {
        const ssize_t got = read(out[0], buf, sizeof buf);
        if (got > 0) {
            outcome.output.append(buf, std::size_t(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    // Retried when a signal interrupts the wait, so the status is always the child's.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

}  // namespace solvanta::test
