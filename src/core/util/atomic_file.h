#pragma once
// Writing files so that a failure never leaves a partial file behind: write under a
// temporary name beside the target, make it durable, then rename it over the target.
#include <functional>
#include <string>

namespace solvanta {

// Calls write(tmp_path) with a fresh, not yet existing path on the target's file
// system and renames the result over the target. The target is the file `path` names:
// a symbolic link is followed to the file it points to, which is replaced while the
// link stays. An existing target keeps its permission bits (and, where allowed, its
// owner), and is refused before anything is written when it is not a regular file or
// cannot be written: when the user lacks write access, or when it has no write
// permission for anyone (so that read-only files are kept also for the superuser,
// who may write anything). The new file is flushed to the disk before the rename,
// the folder after it. The temporary file lies in a private folder (mode 0700) beside
// the target, so neither its contents nor its name length depend on the target's.
// If write throws, the temporary file is removed and the error propagates; the target
// is untouched. Throws Error.
void write_atomically(const std::string& path, const std::function<void(const std::string&)>& write);

// The checks write_atomically makes before writing, for writers of their own (QSaveFile):
// throws Error "cannot write {path}: ..." when the file `path` names exists and is not a
// regular file or is read-only in the sense above.
void check_replaceable(const std::string& path);

}  // namespace solvanta
