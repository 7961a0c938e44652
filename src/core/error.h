#pragma once
// The one error type of the core library. Functions throw it with a message meant
// for the user; windows catch it at the slot boundary and show the text.
#include <stdexcept>
#include <string>

namespace solvanta {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace solvanta
