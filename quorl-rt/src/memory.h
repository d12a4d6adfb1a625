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
