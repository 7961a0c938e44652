#include "atomic_file.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "../error.h"

#if defined(_WIN32)
#include <process.h>
#define SOLVANTA_GETPID _getpid
#else
#include <unistd.h>
#define SOLVANTA_GETPID getpid
#endif

namespace solvanta {

namespace fs = std::filesystem;

namespace {
fs::path temp_sibling(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        candidate += ".tmp-" + std::to_string(SOLVANTA_GETPID()) + "-" + std::to_string(stamp % 1000000007) + "-" +
                     std::to_string(counter++);
        std::error_code ec;
        if (!fs::exists(candidate, ec)) return candidate;
    }
    throw Error("cannot find a free temporary name beside " + target.string());
}
}  // namespace

void write_atomically(const std::string& path, const std::function<void(const std::string&)>& write) {
    const fs::path target(path);
    const fs::path tmp = temp_sibling(target);
    try {
        write(tmp.string());
        std::error_code ec;
        fs::rename(tmp, target, ec);
        if (ec) throw Error("cannot replace " + path + ": " + ec.message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw;
    }
}

}  // namespace solvanta
