/*
 * Replaces a file with a single rename. write_atomically follows symbolic links to the real target
 * and checks that an existing target may be replaced. It then makes a private folder beside the
 * target and lets the caller write the new file there. The new file gets the old file's mode and
 * owner, is flushed, is renamed over the target, and the folder is flushed after it.
 * check_replaceable runs the same link resolution and checks without writing anything. POSIX calls
 * with errno messages and std::filesystem on Windows are kept apart by #if blocks.
 */
#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "../error.h"

#if defined(_WIN32)
#include <process.h>
// The process id only makes temporary folder names differ between processes.
#define SOLVANTA_GETPID _getpid
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define SOLVANTA_GETPID getpid
#endif

namespace solvanta {

namespace fs = std::filesystem;

namespace {

// Bounds the length of a link chain, so a link loop ends in Error instead of spinning forever.
constexpr int kMaxLinkHops = 40;

[[noreturn]] void cannot_write(const std::string& path, const std::string& why) {
    throw Error("cannot write " + path + ": " + why);
}

// Reads errno, so it must be called before anything else can change errno.
std::string last_error() { return std::strerror(errno); }

// The file `path` names: symbolic links followed, also to a file that does not exist
// yet (as a shell's redirection would create it).
fs::path link_target(const std::string& path) {
    fs::path p(path);
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(p, ec);
        // Any status error, such as a path that does not exist, ends the walk at the path reached;
        // a dangling link therefore resolves to the file it would create.
        if (ec || !fs::is_symlink(st)) return p;
        if (hops == kMaxLinkHops) cannot_write(path, "too many levels of symbolic links");
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) cannot_write(path, ec.message());
        // A relative link target counts from the link's own folder: /a/b pointing to c gives /a/c.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
}

// A new folder only the user can enter, beside the target (so that renaming out of it
// stays on one file system). Its name is short whatever the target's name.
fs::path private_folder(const fs::path& folder, const std::string& path) {
    static std::atomic<unsigned> counter{0};
    // The modulo keeps the name short; together with the pid and the counter, it separates
    // attempts.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = folder / (".tmp-" + std::to_string(SOLVANTA_GETPID()) + "-" + std::to_string(stamp) +
                                       "-" + std::to_string(counter++));
#if defined(_WIN32)
        std::error_code ec;
        if (fs::create_directory(dir, ec)) return dir;
        if (ec) cannot_write(path, ec.message());
#else
        // mkdir fails with EEXIST when the name is taken, so the loop tries again with the next
        // counter value.
        if (::mkdir(dir.c_str(), 0700) == 0) return dir;
        if (errno != EEXIST) cannot_write(path, "cannot create a temporary folder beside it: " + last_error());
#endif
    }
    // Reached only after 100 names have all been taken.
    cannot_write(path, "cannot find a free temporary name beside it");
}

#if !defined(_WIN32)
void sync_path(const fs::path& p, int flags, const std::string& path, const char* what) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) cannot_write(path, std::string(what) + ": " + last_error());
    const int synced = ::fsync(fd);
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot flush folders; nothing more can be done there.
    if (synced != 0 && !(flags & O_DIRECTORY && (error == EINVAL || error == ENOTSUP))) {
        cannot_write(path, std::string(what) + ": " + std::strerror(error));
    }
}
#endif

#if defined(_WIN32)
using FileStatus = fs::file_status;
#else
using FileStatus = struct stat;
#endif

// Whether the target exists, its status in *existing, and the refusals of an existing
// target that must not be replaced.
bool check_existing(const fs::path& target, const std::string& path, FileStatus* existing) {
#if defined(_WIN32)
    std::error_code status_error;
    *existing = fs::status(target, status_error);
    const bool exists = !status_error && fs::exists(*existing);
    if (exists && !fs::is_regular_file(*existing)) cannot_write(path, "it is not a regular file");
    if (exists && (existing->permissions() & fs::perms::owner_write) == fs::perms::none) {
        cannot_write(path, "the file is read-only");
    }
#else
    // stat follows links, but the target has already been resolved by link_target.
    const bool exists = ::stat(target.c_str(), existing) == 0;
    if (!exists && errno != ENOENT) cannot_write(path, last_error());
    if (exists) {
        if (!S_ISREG(existing->st_mode)) cannot_write(path, "it is not a regular file");
        if ((existing->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) cannot_write(path, "the file is read-only");
        // access checks the real user's write permission, which may differ from the mode bits seen
        // above.
        if (::access(target.c_str(), W_OK) != 0) cannot_write(path, last_error());
    }
#endif
    return exists;
}

}  // namespace

void check_replaceable(const std::string& path) {
    FileStatus existing{};
    // The existence result is not needed; only the refusals thrown by check_existing matter.
    check_existing(link_target(path), path, &existing);
}

void write_atomically(const std::string& path, const std::function<void(const std::string&)>& write) {
    const fs::path target = link_target(path);
    const fs::path name = target.filename();
    // A path such as "dir/" has an empty file name, and "a/.." names a folder, so both are
    // refused.
    if (name.empty() || name == "." || name == "..") cannot_write(path, "not a file name");
    // A bare name such as "out.csv" is replaced within the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    FileStatus existing{};
    // The checks run before the private folder is made, so a refused target leaves nothing behind.
    const bool exists = check_existing(target, path, &existing);

    const fs::path dir = private_folder(folder, path);
    // The temporary file keeps the target's name, but inside a folder that did not exist a moment
    // ago, so the path is new.
    const fs::path tmp = dir / name;
    try {
        write(tmp.string());
#if defined(_WIN32)
        if (exists) fs::permissions(tmp, existing.permissions());
        std::error_code ec;
        fs::rename(tmp, target, ec);
        if (ec) cannot_write(path, ec.message());
#else
        if (exists) {
            // The owner first: a change of owner may clear the mode's set-id bits.
            if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
                (void)!::chown(tmp.c_str(), existing.st_uid, existing.st_gid);
            }
            // The mask keeps the permission, set-id and sticky bits and drops the file-type bits
            // of st_mode.
            if (::chmod(tmp.c_str(), existing.st_mode & 07777) != 0) {
                cannot_write(path, "cannot keep its permissions: " + last_error());
            }
        }
        // Flushing before the rename means the name never points at data that has not reached the
        // disk yet.
        sync_path(tmp, 0, path, "cannot flush the new file to disk");
        if (::rename(tmp.c_str(), target.c_str()) != 0) cannot_write(path, "cannot replace it: " + last_error());
#endif
    } catch (...) {
        std::error_code ignored;
        // The folder and whatever write left in it are removed, and the error propagates; the
        // target has not been touched.
        fs::remove_all(dir, ignored);
        throw;
    }
    std::error_code ignored;
    // After the rename the folder is empty; a failure to remove it is ignored.
    fs::remove_all(dir, ignored);
#if !defined(_WIN32)
    // Flushing the folder makes the rename itself durable; a failure here is reported even though
    // the file has already been replaced.
    sync_path(folder, O_DIRECTORY, path, "written, but its folder cannot be flushed to disk");
#endif
}

}  // namespace solvanta
