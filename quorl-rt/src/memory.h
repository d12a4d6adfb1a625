// Allocation through the host. There is no other allocator in the library: a
// null block is fatal, so callers never see one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <utility>

namespace quorl::rt {

// Blocks from the host are aligned to 16; larger alignments are served by
// over-allocating and keeping the host's address just below the one handed out.
void* mem_alloc(size_t size, size_t align = 16);
void mem_free(void* block, size_t align = 16);
// Grows or shrinks a block, keeping the first min(old_size, new_size) bytes.
void* mem_realloc(void* block, size_t old_size, size_t new_size, size_t align = 16);

// Copies n bytes between blocks that do not overlap, 64, 32, 16, 8 or 4 bytes
// at a time (the last block may overlap the one before), without the host's
// copy service: for the few bytes of a number, a label or an image's line,
// cheaper than its call.
[[gnu::always_inline]] inline void copy_inline(char* to, const char* from, size_t n) {
    if (n >= 64) {
        size_t i = 0;
        for (; i + 64 < n; i += 64) __builtin_memcpy(to + i, from + i, 64);
        if (i + 32 < n) __builtin_memcpy(to + i, from + i, 32);
        __builtin_memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 32) {
        __builtin_memcpy(to, from, 32);
        __builtin_memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 16) {
        __builtin_memcpy(to, from, 16);
        __builtin_memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        __builtin_memcpy(to, from, 8);
        __builtin_memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        __builtin_memcpy(to, from, 4);
        __builtin_memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

template <class T, class... Args>
T* make(Args&&... args) {
    void* p = mem_alloc(sizeof(T), alignof(T) > 16 ? alignof(T) : 16);
    return ::new (p) T(std::forward<Args>(args)...);
}

template <class T>
void destroy(T* p) {
    if (p == nullptr) return;
    p->~T();
    mem_free(p, alignof(T) > 16 ? alignof(T) : 16);
}

// Owning pointer to one host-allocated object.
template <class T>
class Box {
public:
    Box() = default;
    explicit Box(T* p) : m_ptr(p) {}
    Box(Box&& o) noexcept : m_ptr(o.m_ptr) { o.m_ptr = nullptr; }
    Box& operator=(Box&& o) noexcept {
        if (this != &o) {
            destroy(m_ptr);
            m_ptr = o.m_ptr;
            o.m_ptr = nullptr;
        }
        return *this;
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box() { destroy(m_ptr); }

    template <class... Args>
    static Box create(Args&&... args) { return Box(make<T>(std::forward<Args>(args)...)); }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    T* release() {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }

private:
    T* m_ptr = nullptr;
};

}  // namespace quorl::rt
