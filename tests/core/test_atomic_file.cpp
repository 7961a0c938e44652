/*
 * Tests for write_text_file and write_atomically. They check that writing through a path replaces
 * the regular file it finally resolves to, following symbolic links and keeping the old permission
 * bits. They also check that targets it must not replace are refused before the writer callback
 * runs, that a process dying mid-write leaves the old content whole, and that a throwing writer
 * leaves no temporaries behind. The helpers read and write raw bytes, read permission bits and
 * list directory entries the test did not expect. Each test works in its own TempDir, so the
 * leftover checks see only what that test created.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "error.h"
#include "test_paths.h"
#include "util/atomic_file.h"
#include "util/csv.h"

using namespace solvanta;
using namespace solvanta::test;
namespace fs = std::filesystem;

namespace {

std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the text is on disk before the next line reads or chmods the file.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// stat follows symbolic links, so for a link this reports the mode of the file it points to.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Masking with 07777 drops the file-type bits and keeps permissions plus setuid, setgid and
    // sticky, so the result compares directly with literals such as 0644.
    return st.st_mode & 07777;
}

// Names in a folder other than the given ones (temporary leftovers).
std::vector<std::string> others(const std::string& folder, const std::vector<std::string>& known) {
    // Names are matched exactly; only whether the result is empty is checked, so directory
    // iteration order does not matter.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
}

}  // namespace

TEST(WriteAtomically, ReplacesTheFileANameMeansAndKeepsItsPermissions) {
    TempDir dir;
    fs::create_directory(dir.file("real"));
    const std::string long_name = std::string(246, 'n') + ".csv";  // 250 bytes, within the 255-byte limit
    const struct {
        const char* what;
        std::string written;           // the path handed to the writer
        std::string file;              // the file that must receive the text
        unsigned mode;                 // its mode before (0 = it does not exist)
        std::string link_to;           // written is a symbolic link to this (relative) target
    } cases[] = {
        {"plain file", dir.file("plain.csv"), dir.file("plain.csv"), 0644, ""},
        {"private file", dir.file("private.csv"), dir.file("private.csv"), 0600, ""},
        {"group file", dir.file("group.csv"), dir.file("group.csv"), 0640, ""},
        {"new file", dir.file("new.csv"), dir.file("new.csv"), 0, ""},
        {"250-byte name", dir.file(long_name), dir.file(long_name), 0644, ""},
        {"link to a file elsewhere", dir.file("link.csv"), dir.file("real/book.csv"), 0600, "real/book.csv"},
        {"link to a link", dir.file("link2.csv"), dir.file("real/book2.csv"), 0644, "link2b.csv"},
        {"dangling link", dir.file("dangling.csv"), dir.file("real/later.csv"), 0, "real/later.csv"},
    };
    // link2.csv points here and this link points on to real/book2.csv, so that case needs a
    // two-step chain to reach the file that must get the text.
    fs::create_symlink("real/book2.csv", dir.file("link2b.csv"));
    for (const auto& c : cases) {
        // chmod sets the starting mode explicitly, because the mode a new file gets from ofstream
        // depends on the umask.
        if (c.mode) {
            put(c.file, "old");
            ASSERT_EQ(::chmod(c.file.c_str(), c.mode), 0);
        }
        // In the dangling case real/later.csv does not exist yet, so the write must create it
        // through the link.
        if (!c.link_to.empty()) fs::create_symlink(c.link_to, c.written);
        write_text_file(c.written, std::string("new text for ") + c.what);
        EXPECT_EQ(content(c.file), std::string("new text for ") + c.what) << c.what;
        // Only pre-existing files are checked for their mode; the mode of a newly created file is
        // not pinned down here.
        if (c.mode) {
            EXPECT_EQ(mode_of(c.file), c.mode) << c.what;
        }
        if (!c.link_to.empty()) {
            EXPECT_TRUE(fs::is_symlink(c.written)) << c.what << ": the link stays a link";
            EXPECT_EQ(fs::read_symlink(c.written).string(), c.link_to) << c.what;
        }
    }
    // Both the link's folder and the target's folder are checked, since a temporary could be
    // placed beside either one.
    EXPECT_EQ(others(dir.path(), {"real", "plain.csv", "private.csv", "group.csv", "new.csv", long_name, "link.csv",
                                  "link2.csv", "link2b.csv", "dangling.csv"}),
              std::vector<std::string>{});
    EXPECT_EQ(others(dir.file("real"), {"book.csv", "book2.csv", "later.csv"}), std::vector<std::string>{});
}

TEST(WriteAtomically, RefusesTargetsItMustNotReplace) {
    // A file without any write permission is refused also for the superuser (the tests
    // may run as root, for whom every file is writable).
    TempDir dir;
    put(dir.file("read_only.csv"), "kept");
    ASSERT_EQ(::chmod(dir.file("read_only.csv").c_str(), 0444), 0);
    fs::create_symlink("read_only.csv", dir.file("link_to_read_only.csv"));
    fs::create_directory(dir.file("folder.csv"));
    ASSERT_EQ(::mkfifo(dir.file("pipe.csv").c_str(), 0644), 0);
    // Two links pointing at each other make resolution loop, which must be reported rather than
    // followed forever.
    fs::create_symlink("loop_b", dir.file("loop_a"));
    fs::create_symlink("loop_a", dir.file("loop_b"));
    const struct {
        std::string path;
        const char* expect;
    } cases[] = {
        {dir.file("read_only.csv"), "read-only"},
        {dir.file("link_to_read_only.csv"), "read-only"},
        {dir.file("folder.csv"), "not a regular file"},
        {dir.file("pipe.csv"), "not a regular file"},
        {dir.file("loop_a"), "too many levels of symbolic links"},
        {dir.file("no/such/folder/x.csv"), "x.csv"},
    };
    for (const auto& c : cases) {
        // Set only if the writer runs; every case must fail before the callback, so nothing is
        // ever written.
        bool called = false;
        try {
            write_atomically(c.path, [&](const std::string& tmp) {
                called = true;
                put(tmp, "new");
            });
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const Error& e) {
            // The message must name both the reason and the full path given; for the missing
            // folder only the path is required.
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
        EXPECT_FALSE(called) << c.path << ": refused before anything is written";
    }
    EXPECT_EQ(content(dir.file("read_only.csv")), "kept");
    EXPECT_EQ(mode_of(dir.file("read_only.csv")), 0444u);
    EXPECT_EQ(others(dir.path(), {"read_only.csv", "link_to_read_only.csv", "folder.csv", "pipe.csv", "loop_a", "loop_b"}),
              std::vector<std::string>{});
}

TEST(WriteAtomically, ACrashBeforeTheRenameLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string target = dir.file("book.csv");
    const std::string old_text(100000, 'o');
    put(target, old_text);
    // A child process lets the writer end the process with _exit, which skips unwinding and
    // destructors. Any cleanup in write_atomically and the TempDir removal therefore never run in
    // the child.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The process dies after writing the new file in full, before it is renamed.
        write_atomically(target, [](const std::string& tmp) {
            put(tmp, std::string(200000, 'n'));
            _exit(0);
        });
        // Reached only if write_atomically returns without running the callback; exit status 1
        // then makes the parent's status check fail.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(content(target), old_text);
    // What the crash leaves is a private folder beside it, never a file that could be
    // taken for the book.
    const std::vector<std::string> left = others(dir.path(), {"book.csv"});
    // Exactly one leftover is expected: a directory with mode 0700, not a loose file that could be
    // mistaken for book.csv.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::is_directory(dir.file(left[0])));
    EXPECT_EQ(mode_of(dir.file(left[0])), 0700u);
}

TEST(WriteAtomically, AFailingWriterLeavesTheTargetAndNoTemporaries) {
    TempDir dir;
    put(dir.file("keep.csv"), "kept");
    // The writer's own Error must propagate out of write_atomically after its temporary has been
    // removed.
    EXPECT_THROW(write_atomically(dir.file("keep.csv"),
                                  [](const std::string& tmp) {
                                      put(tmp, "half");
                                      throw Error("disk full");
                                  }),
                 Error);
    EXPECT_EQ(content(dir.file("keep.csv")), "kept");
    EXPECT_EQ(others(dir.path(), {"keep.csv"}), std::vector<std::string>{});
}
