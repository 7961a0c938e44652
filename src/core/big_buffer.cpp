/*
 * Allocates raw buffers owned by a shared_ptr whose deleter is the matching aligned free. Requests
 * of 4 MiB or more get 2 MiB alignment and, on Linux, a huge-page hint. Smaller ones get 64-byte
 * alignment.
 */
#include "big_buffer.h"

#include <cstdlib>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace solvanta {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kHugeThreshold = std::size_t(4) << 20;

void* aligned_malloc(std::size_t alignment, std::size_t bytes) {
#if defined(_WIN32)
    return _aligned_malloc(bytes, alignment);
#else
    void* p = nullptr;
    if (posix_memalign(&p, alignment, bytes) != 0) return nullptr;
    return p;
#endif
}

void aligned_free(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}
}  // namespace

std::shared_ptr<void> allocate_buffer(std::size_t bytes) {
    // A zero request becomes one byte, so the allocator is never asked for size zero.
    if (bytes == 0) bytes = 1;
    const bool huge = bytes >= kHugeThreshold;
    const std::size_t alignment = huge ? kHugePage : 64;
    // Without this check the rounding below could wrap near SIZE_MAX to a tiny size.
    if (bytes > std::numeric_limits<std::size_t>::max() - (alignment - 1)) throw std::bad_alloc();
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    void* p = aligned_malloc(alignment, rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (huge) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return std::shared_ptr<void>(p, aligned_free);
}

}  // namespace solvanta
