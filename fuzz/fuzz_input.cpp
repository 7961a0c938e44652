/*
 * Writes each fuzz input to a file named by the caller, in a folder made on first use; a later
 * input with the same name overwrites the earlier one.
 */
#include "fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace solvanta::fuzz {

namespace {

std::string& folder_path() {
    static std::string path;
    return path;
}

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_path(), ignored);
}

const std::string& folder() {
    std::string& path = folder_path();
    // Empty until mkdtemp succeeds, so a failed attempt is retried on the next call.
    if (path.empty()) {
        const std::string base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/solvanta-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder for fuzz inputs");
        path = pattern;
        std::atexit(remove_folder);
    }
    return path;
}

}  // namespace

std::string input_file(const std::uint8_t* data, std::size_t size, const std::string& name) {
    const std::string path = folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    // Zero bytes still leave an empty file, since "wb" truncates it.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

}  // namespace solvanta::fuzz
