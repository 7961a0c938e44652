#pragma once
// Allocation of large sample buffers. Big arrays (a day of spectra is hundreds of MB)
// are placed on 2 MiB boundaries and marked for transparent huge pages, which makes the
// first write to fresh memory an order of magnitude cheaper than with plain new.
#include <cstddef>
#include <memory>

#include "checked_size.h"

namespace solvanta {

// Uninitialised memory of at least `bytes` bytes, 64-byte aligned (2 MiB aligned and
// huge-page advised when large). Freed when the last shared owner goes. Throws
// std::bad_alloc when the memory cannot be had (also for sizes near the top of the
// address space, which no rounding may wrap around).
std::shared_ptr<void> allocate_buffer(std::size_t bytes);

template <class T>
std::shared_ptr<T> allocate_array(std::size_t count) {
    std::shared_ptr<void> raw = allocate_buffer(array_bytes(count, sizeof(T), "an array"));
    return std::shared_ptr<T>(raw, static_cast<T*>(raw.get()));
}

}  // namespace solvanta
