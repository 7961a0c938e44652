/*
 * Locates the reader executable, spawns it with a pipe as its standard output and /dev/null for
 * its other standard streams, and collects its bytes in one loop that checks cancellation and the
 * wall-clock deadline at least every 50 ms. Once the output closes, a second loop polls for the
 * child's exit until the same deadline. The timeout, a malformed answer, the wait status, the exit
 * code and finally the bytes are then checked in that order, and each ends in a GoesError or a
 * decoded XrsSeries. Child and Fd own the process and the pipe ends, so every throw kills and
 * reaps the reader and closes the descriptors.
 */
#include "reader_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "reader_answer.h"

// posix_spawn passes this process's environment on unchanged, so SOLVANTA_GOES_READER and every
// other variable reach the reader as well.
extern char** environ;

namespace solvanta::goes {

namespace {

using Clock = std::chrono::steady_clock;

// Prefers Qt's application directory when a QCoreApplication exists; without one it falls back to
// the target of the /proc/self/exe link, cut at its last slash. The result is empty when neither
// yields a directory, and find_goes_reader then skips the candidates that depend on it.
std::string program_folder() {
    if (QCoreApplication::instance()) return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string exe(buf, static_cast<std::size_t>(n));
    const std::size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

bool executable(const std::string& path) {
    const QFileInfo info(QFile::decodeName(path.c_str()));
    // Requires a regular file the process may execute, so a directory with its execute bit set
    // does not count.
    return !path.empty() && info.isFile() && ::access(path.c_str(), X_OK) == 0;
}

[[noreturn]] void not_installed(const std::string& where) {
    throw GoesError(FailureKind::Other, "OSError",
                    std::string("the GOES file reader ") + kGoesReaderName + " is not installed (" + where + ")");
}

std::string signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGKILL: return "SIGKILL";
    case SIGXCPU: return "SIGXCPU";
    case SIGPIPE: return "SIGPIPE";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(sig);
    }
}

// Failures that occur after the reader has started all end here as an Unreadable GoesError;
// failures to spawn it are Other instead.
[[noreturn]] void unreadable(const std::string& path, const std::string& why) {
    throw GoesError(FailureKind::Unreadable, "OSError", path + " is not a readable GOES XRS file (" + why + ").");
}

// A started reader: killed and reaped when it is left early.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() { kill_now(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // SIGKILL cannot be caught, and the blocking wait that follows reaps the process; afterwards
    // pid_ is -1 and further calls do nothing.
    void kill_now() {
        if (pid_ <= 0) return;  // never kill(-1, ...): it reaches every process of the user
        ::kill(pid_, SIGKILL);
        reap_blocking();
    }
    // The status once it has ended, else nothing (without waiting).
    std::optional<int> poll_status() {
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid_, &status, WNOHANG);
        while (r < 0 && errno == EINTR);
        // A reaped child or a waitpid error both end tracking. pid_ becomes -1, so the destructor
        // never signals a pid that the system may already have handed to another process.
        if (r == pid_ || r < 0) {
            pid_ = -1;
            return r < 0 ? 0 : status;
        }
        return std::nullopt;
    }
    pid_t pid() const { return pid_; }

private:
    void reap_blocking() {
        int status = 0;
        // Retries only on EINTR; any other error leaves the loop with pid_ cleared all the same.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    pid_t pid_;
};

// Owns one descriptor. reset closes it at most once, so the early resets below and the destructor
// never close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// The environment setting wins outright: a bad path there throws rather than falling back to the
// search. Otherwise the candidates are tried in order and the first executable one is returned; on
// a miss the message lists every path looked at.
std::string find_goes_reader() {
    const QByteArray setting = qgetenv(kGoesReaderEnv);
    if (!setting.isEmpty()) {
        const std::string path = setting.toStdString();
        if (!executable(path)) not_installed(std::string(kGoesReaderEnv) + " names " + path + ", which is no program");
        return path;
    }
    std::vector<std::string> candidates;
    const std::string here = program_folder();
    if (!here.empty()) candidates.push_back(here + "/" + kGoesReaderName);
#ifdef SOLVANTA_GOES_READER_BUILT
    candidates.push_back(SOLVANTA_GOES_READER_BUILT);
#endif
    // Adjacent string literals join at compile time, so SOLVANTA_GOES_READER_FROM_BIN must expand
    // to a literal path relative to the program folder.
    if (!here.empty()) candidates.push_back(here + "/" SOLVANTA_GOES_READER_FROM_BIN "/" + kGoesReaderName);
    candidates.push_back(std::string(SOLVANTA_GOES_READER_INSTALLED "/") + kGoesReaderName);
    for (const std::string& c : candidates)
        if (executable(c)) return c;
    std::string looked;
    for (const std::string& c : candidates) looked += (looked.empty() ? "looked for " : ", ") + c;
    not_installed(looked);
}

XrsSeries read_xrs_file(const std::string& path, const ReaderOptions& options, const CancelToken* cancel) {
    const std::string reader = find_goes_reader();
    // std::max turns a zero or negative deadline_ms into a 1 ms deadline instead of one that has
    // already passed.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(1, options.deadline_ms));

    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the reader. The dup2 action gives it a fresh stdout
    // copy of the write end, and that copy does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw GoesError(FailureKind::Other, "OSError", std::string("cannot start the GOES file reader: ") + std::strerror(errno));
    }
    Fd out_read(fds[0]), out_write(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The libraries' diagnostics about a damaged file are nobody's business here.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // On glibc 2.34 or later this also closes every descriptor from 3 upward in the child, so
    // descriptors this process opened without close-on-exec do not leak into it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // Default signal handling and no blocked signal in the reader, whatever this
    // process has set up.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all_default;
    sigemptyset(&none);
    sigfillset(&all_default);
    // An empty mask unblocks everything, and the full default set resets every handler, so signals
    // such as SIGXCPU and SIGPIPE take their default action in the reader.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all_default);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The CPU limit is raised to at least 1 because the reader answers --max-cpu 0 with a usage
    // exit.
    const std::string memory = std::to_string(options.memory_bytes), cpu = std::to_string(std::max(1, options.cpu_seconds));
    std::vector<char*> argv = {const_cast<char*>(reader.c_str()), const_cast<char*>("--max-memory"),
                               const_cast<char*>(memory.c_str()), const_cast<char*>("--max-cpu"),
                               const_cast<char*>(cpu.c_str()), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, reader.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        // These errors mean the found path cannot be run at all, so they get the not-installed
        // message instead of the generic start failure.
        if (spawned == ENOENT || spawned == EACCES || spawned == ENOEXEC) not_installed(reader + ": " + std::strerror(spawned));
        throw GoesError(FailureKind::Other, "OSError",
                        std::string("cannot start the GOES file reader ") + reader + ": " + std::strerror(spawned));
    }
    // From here on Child's destructor kills and reaps the reader on every way out of this
    // function, whether by throw or by return.
    Child child(pid);
    // The parent must drop its write end: while any copy stays open, read never sees end of file
    // and the loop below would run until the deadline.
    out_write.reset();

    // The answer, never more than its header announces; the buffer grows with the
    // bytes that arrive.
    std::string answer;
    std::optional<std::size_t> expected;
    std::optional<std::string> malformed;
    bool timed_out = false;
    char chunk[65536];
    for (;;) {
        if (is_cancelled(cancel)) {
            child.kill_now();
            throw Cancelled();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out_read.get(), POLLIN, 0};
        // Waits at most 50 ms, and less near the deadline, so cancellation and the deadline are
        // checked at that pace even while the reader writes nothing.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(out_read.get(), chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero bytes is end of file. A read error other than EINTR or EAGAIN also ends the loop,
        // leaving the exit status to decide the outcome.
        if (n <= 0) break;  // the reader closed its output
        answer.append(chunk, static_cast<std::size_t>(n));
        try {
            // Until expected is set, each new chunk offers answer_size all the bytes so far; once
            // set, the value is kept for the rest of the read.
            if (!expected) expected = answer_size(answer.data(), answer.size());
        } catch (const MalformedAnswer& e) {
            malformed = e.what();
            break;
        }
        // Bytes past the announced size stop reading at once, so the buffer never grows further
        // than one chunk beyond what the header claims.
        if (expected && answer.size() > *expected) {
            malformed = std::to_string(answer.size() - *expected) + " bytes follow its " + std::to_string(*expected) +
                        " bytes";
            break;
        }
    }
    out_read.reset();

    // Its end: at once after a malformed answer, else when it exits by itself before
    // the deadline.
    if (malformed) child.kill_now();
    std::optional<int> status;
    // Skipped after a timeout or a malformed answer. When this loop ends without either flag set,
    // status holds a value, and the dereference below relies on that.
    while (!timed_out && !malformed && !(status = child.poll_status())) {
        if (is_cancelled(cancel)) {
            child.kill_now();
            throw Cancelled();
        }
        if (Clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        ::poll(nullptr, 0, 5);
    }
    if (timed_out) {
        child.kill_now();
        // Example: 15000 ms prints as "15 s", while 1500 ms prints as "1500 ms".
        const int ms = options.deadline_ms;
        unreadable(path, "the reader did not finish within " +
                             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms") +
                             " and was stopped");
    }
    if (malformed) unreadable(path, "the reader's answer is malformed: " + *malformed);

    const int st = *status;
    // SIGXCPU is the kernel enforcing the --max-cpu soft limit; any other signal is reported by
    // number and by name.
    if (WIFSIGNALED(st)) {
        const int sig = WTERMSIG(st);
        if (sig == SIGXCPU) {
            unreadable(path, "the reader stopped: reading it takes more than " + std::to_string(options.cpu_seconds) +
                                 " s of processor time");
        }
        unreadable(path, "the reader stopped: killed by signal " + std::to_string(sig) + ", " + signal_name(sig));
    }
    // -1 marks a status that is neither an exit nor a signal, and it fails the nonzero check
    // below.
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // memory_bytes >> 20 gives whole MiB, rounded down; the default 448 << 20 bytes prints as 448.
    if (code == kExitOutOfMemory) {
        unreadable(path, "the reader stopped: reading it takes more than " +
                             std::to_string(options.memory_bytes >> 20) + " MiB of memory");
    }
    if (code != 0) unreadable(path, "the reader stopped: exit status " + std::to_string(code));
    try {
        // Only an exit status of 0, with an answer no longer than its header announced, reaches
        // decoding; a malformed answer here becomes an Unreadable GoesError too.
        return decode_answer(answer.data(), answer.size());
    } catch (const MalformedAnswer& e) {
        unreadable(path, std::string("the reader's answer is malformed: ") + e.what());
    }
}

}  // namespace solvanta::goes
