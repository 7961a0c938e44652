#pragma once
// Sizes computed from numbers that came from outside (a file's header, a user's
// input): products and sums that report an overflow instead of wrapping around, so
// that a crafted header can never make a small buffer look large enough.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "error.h"

namespace solvanta {

// a * b, or nothing when the product does not fit the type.
template <class T>
std::optional<T> checked_mul(T a, T b) {
    static_assert(std::is_unsigned_v<T>, "sizes are unsigned");
    if (a != 0 && b > std::numeric_limits<T>::max() / a) return std::nullopt;
    return a * b;
}

// a + b, or nothing when the sum does not fit the type.
template <class T>
std::optional<T> checked_add(T a, T b) {
    static_assert(std::is_unsigned_v<T>, "sizes are unsigned");
    if (b > std::numeric_limits<T>::max() - a) return std::nullopt;
    return a + b;
}

// The number of bytes of `count` elements of `element_size` bytes; throws Error naming
// `what` when that is more than the address space holds.
inline std::size_t array_bytes(std::size_t count, std::size_t element_size, const char* what) {
    const std::optional<std::size_t> bytes = checked_mul(count, element_size);
    if (!bytes) {
        throw Error(std::string(what) + " of " + std::to_string(count) + " elements of " +
                    std::to_string(element_size) + " bytes is larger than the address space");
    }
    return *bytes;
}

}  // namespace solvanta
