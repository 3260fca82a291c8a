#pragma once
// Memory that held a secret is overwritten before it goes back to the heap.
// wipeBytes is a plain loop through a volatile pointer, so the compiler
// cannot drop it as a store nobody reads; WipingAllocator wipes every block
// a container gives back (when it grows, shrinks, is assigned or goes), so
// a vector of keys leaves no copy in freed memory.

#include <cstddef>
#include <memory>

inline void wipeBytes(void* bytes, std::size_t count) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* block, std::size_t n) noexcept {
        wipeBytes(block, n * sizeof(T));
        std::allocator<T>().deallocate(block, n);
    }

    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};
