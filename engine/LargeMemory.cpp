#include "LargeMemory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace large_memory {
namespace {
constexpr std::size_t HugePage = std::size_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer sees overruns only in memory that comes through the heap.
constexpr std::size_t Threshold = SIZE_MAX;
#else
constexpr std::size_t Threshold = HugePage;
#endif

constexpr std::uintptr_t Page = 4096;

// `x` moved up, or down, to a multiple of `unit` (a power of two).
constexpr std::uintptr_t alignUp(std::uintptr_t x, std::uintptr_t unit) { return (x + unit - 1) & ~(unit - 1); }
constexpr std::uintptr_t alignDown(std::uintptr_t x, std::uintptr_t unit) { return x & ~(unit - 1); }

std::size_t mappedSize(std::size_t bytes) { return alignUp(bytes, HugePage); }
}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes < Threshold) return ::operator new(bytes);
    const std::size_t size = mappedSize(bytes);
    // Huge pages need an aligned start: map one page more and give back what lies around.
    void* raw = ::mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = alignUp(start, HugePage);
    if (aligned > start) ::munmap(raw, aligned - start);
    // What the head did not take of the extra page lies past the end.
    if (const std::size_t tail = start + HugePage - aligned; tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Only advice: without huge pages the memory works the same.
    (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void release(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (bytes < Threshold)
        ::operator delete(p);
    else
        ::munmap(p, mappedSize(bytes));
}

void prefault(void* p, std::size_t bytes) noexcept {
    const auto from = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t to = from + bytes;
    // The huge pages wholly inside are asked for as such; no one else's memory is in them.
    const std::uintptr_t hugeFrom = alignUp(from, HugePage), hugeTo = alignDown(to, HugePage);
    if (hugeTo > hugeFrom) (void)::madvise(reinterpret_cast<void*>(hugeFrom), hugeTo - hugeFrom, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    const std::uintptr_t start = alignUp(from, Page), end = alignDown(to, Page);
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

std::shared_ptr<char16_t[]> textBlock(std::size_t count) {
    const std::size_t bytes = count * sizeof(char16_t);
    return std::shared_ptr<char16_t[]>(static_cast<char16_t*>(allocate(bytes)),
                                       [bytes](char16_t* p) { release(p, bytes); });
}

}  // namespace large_memory
