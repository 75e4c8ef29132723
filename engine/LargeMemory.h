#pragma once
#include <cstddef>
#include <memory>

// Memory for the index's large arrays (its text, the line and key records), which are filled
// from end to end as soon as they are taken. At 2 MiB and more they come straight from the
// kernel in whole huge pages where it has them: a million-line index otherwise faults its
// way through some 30,000 small pages, each fault a trap that costs several microseconds on
// a virtual machine. Below that, the ordinary heap.
namespace large_memory {

// Throws std::bad_alloc when there is no memory.
void* allocate(std::size_t bytes);
// `bytes` is what was asked of allocate().
void release(void* p, std::size_t bytes) noexcept;

// Has the kernel back [p, p + bytes) with memory now, in one call, for a buffer about to be
// filled: the page faults it spares cost more than the call. Only advice; whole pages inside
// the range are affected.
void prefault(void* p, std::size_t bytes) noexcept;

// `count` characters in such memory, freed with the last owner.
std::shared_ptr<char16_t[]> textBlock(std::size_t count);

// A standard allocator over it, for the vectors of records.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(large_memory::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { large_memory::release(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace large_memory
