/*
 * Builds paths into the shared data folder and makes per-test temporary folders named from a
 * random number and a process-wide counter, retrying until create_directory makes a new one.
 */
#include "test_paths.h"

#include <atomic>
#include <filesystem>
#include <random>

namespace solvanta::test {

std::string data_file(const std::string& relative) { return std::string(SOLVANTA_SHARED_DATA) + "/" + relative; }

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("solvanta-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(p)) {
            path_ = p.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace solvanta::test
