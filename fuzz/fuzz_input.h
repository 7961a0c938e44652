#pragma once
// The fuzz input as a file, for readers that take a path. Each process writes into a
// private folder of its own (in /dev/shm when there is one, so that no disk is worn),
// removed when the process ends.
#include <cstddef>
#include <cstdint>
#include <string>

namespace solvanta::fuzz {

// Writes the bytes to `name` in the process's folder and returns the file's path.
std::string input_file(const std::uint8_t* data, std::size_t size, const std::string& name);

}  // namespace solvanta::fuzz
