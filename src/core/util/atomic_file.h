#pragma once
// Writing files so that a failure never leaves a partial file behind: write under a
// unique temporary name beside the target, then rename over it.
#include <functional>
#include <string>

namespace solvanta {

// Calls write(tmp_path) with a fresh, not yet existing path in the target's folder and
// renames the result over `path`. If write throws, the temporary file is removed and the
// error propagates; the target is untouched.
void write_atomically(const std::string& path, const std::function<void(const std::string&)>& write);

}  // namespace solvanta
