// Growable array on the host's allocator. clear() keeps the capacity, so a
// buffer reused every frame allocates only while it grows.
#pragma once

#include "memory.h"

#include <stddef.h>

#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

namespace quorl::rt {

// Holds elements in one contiguous block, with the first m_size slots in use and the rest, up to
// m_cap, raw storage. The calls that add elements reach grow_to when the block is too small, and
// growth may move the block, so pointers, references and spans taken earlier must be fetched
// again. Elements leave through pop or truncate, which keep the block; release gives it back.
// Indexed access and removal check their index and end in vec_index_fault, which does not return,
// while data(), begin() and span() hand out unchecked pointers.
[[noreturn]] void vec_index_fault(size_t index, size_t size);
void vec_copy(void* dst, const void* src, size_t bytes);

template <class T>
class Vec {
public:
    Vec() = default;
    Vec(std::initializer_list<T> items) {
        reserve(items.size());
        for (const T& x : items) push(x);
    }
    Vec(Vec&& o) noexcept : m_data(o.m_data), m_size(o.m_size), m_cap(o.m_cap) {
        o.m_data = nullptr;
        // The source must end up empty with a null block, or both destructors would free the same
        // memory.
        o.m_size = o.m_cap = 0;
    }
    Vec& operator=(Vec&& o) noexcept {
        // Without this test, self-assignment would release the very block it is about to take
        // over.
        if (this != &o) {
            release();
            m_data = o.m_data;
            m_size = o.m_size;
            m_cap = o.m_cap;
            o.m_data = nullptr;
            o.m_size = o.m_cap = 0;
        }
        return *this;
    }
    // Copies are explicit, so that an accidental copy on a hot path shows.
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    ~Vec() { release(); }

    Vec clone() const {
        Vec v;
        v.reserve(m_size);
        for (size_t i = 0; i < m_size; ++i) v.push(m_data[i]);
        return v;
    }

    size_t size() const { return m_size; }
    size_t capacity() const { return m_cap; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    std::span<T> span() { return {m_data, m_size}; }
    std::span<const T> span() const { return {m_data, m_size}; }

    T& operator[](size_t i) {
        if (i >= m_size) vec_index_fault(i, m_size);
        return m_data[i];
    }
    const T& operator[](size_t i) const {
        if (i >= m_size) vec_index_fault(i, m_size);
        return m_data[i];
    }
    // On an empty array m_size - 1 wraps to the largest size_t, which the index check then
    // catches.
    T& back() { return (*this)[m_size - 1]; }
    const T& back() const { return (*this)[m_size - 1]; }

    void reserve(size_t n) {
        if (n > m_cap) grow_to(n);
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        // Capacity runs 4, 8, 16 from empty; after reserve(5) the next step is 10.
        if (m_size == m_cap) grow_to(m_cap < 4 ? 4 : m_cap * 2);
        T* slot = ::new (static_cast<void*>(m_data + m_size)) T(std::forward<Args>(args)...);
        ++m_size;
        return *slot;
    }
    void push(const T& x) { emplace(x); }
    // Appends n trivially copyable elements in one copy.
    void append(const T* items, size_t n) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (n == 0) return;
        // Takes the larger of the exact need and double the capacity: with 6 of 8 used, adding 5
        // grows to 16, while adding 20 grows to 26.
        if (m_size + n > m_cap) grow_to(m_size + n > m_cap * 2 ? m_size + n : m_cap * 2);
        vec_copy(m_data + m_size, items, n * sizeof(T));
        m_size += n;
    }
    void push(T&& x) { emplace(std::move(x)); }
    // Appends n trivially copyable elements for the caller to write, within
    // the capacity when it suffices; where they start.
    T* extend(size_t n) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_size + n > m_cap) grow_to(m_size + n > m_cap * 2 ? m_size + n : m_cap * 2);
        T* at = m_data + m_size;
        // The new elements count at once though nothing has written them; a caller that fills
        // fewer must truncate the rest.
        m_size += n;
        return at;
    }

    void pop() {
        if (m_size == 0) vec_index_fault(0, 0);
        // For a trivial type the value stays in the slot after the pop; String::c_str and
        // utf16_from_utf8 rely on this to leave a terminator just past the end.
        m_data[--m_size].~T();
    }
    T take_last() {
        T x = std::move(back());
        pop();
        return x;
    }

    void insert(size_t at, T x) {
        if (at > m_size) vec_index_fault(at, m_size);
        emplace(std::move(x));
        // The new element starts last and is swapped down: inserting x at 1 in a b c gives a b c
        // x, a b x c, a x b c.
        for (size_t i = m_size - 1; i > at; --i) std::swap(m_data[i], m_data[i - 1]);
    }
    // Removes the element at `at`, keeping the order of the rest.
    void remove(size_t at) {
        if (at >= m_size) vec_index_fault(at, m_size);
        for (size_t i = at; i + 1 < m_size; ++i) m_data[i] = std::move(m_data[i + 1]);
        pop();
    }
    // Removes the element at `at` by moving the last one into its place.
    T swap_remove(size_t at) {
        if (at >= m_size) vec_index_fault(at, m_size);
        T x = std::move(m_data[at]);
        // Skipped when the removed element is itself the last, which would otherwise be moved onto
        // itself.
        if (at + 1 != m_size) m_data[at] = std::move(m_data[m_size - 1]);
        pop();
        return x;
    }
    template <class Pred>
    void remove_if(Pred pred) {
        // Survivors are packed forward in order, out being the next slot to fill. Dropping the
        // even values of 1 2 3 4 moves 3 into slot 1 and leaves out at 2, so two stale tail slots
        // are popped.
        size_t out = 0;
        for (size_t i = 0; i < m_size; ++i) {
            if (pred(m_data[i])) continue;
            if (out != i) m_data[out] = std::move(m_data[i]);
            ++out;
        }
        while (m_size > out) pop();
    }
    void truncate(size_t n) {
        if constexpr (std::is_trivially_destructible_v<T>) {
            // A larger n changes nothing; truncate never adds elements.
            if (m_size > n) m_size = n;
        } else {
            while (m_size > n) pop();
        }
    }
    void clear() { truncate(0); }
    void resize(size_t n, const T& fill = T()) {
        // Growing allocates at most once, to exactly n; when shrinking, this and the loop do
        // nothing and truncate does the work.
        reserve(n);
        while (m_size < n) push(fill);
        truncate(n);
    }
    // Frees the storage too.
    void reset() { release(); }

    template <class U>
    bool contains(const U& x) const {
        for (size_t i = 0; i < m_size; ++i)
            if (m_data[i] == x) return true;
        return false;
    }

private:
    void release() {
        // Elements must be destroyed while their storage still exists; this also sets m_size to 0.
        clear();
        if (m_data != nullptr) mem_free(m_data, kAlign);
        m_data = nullptr;
        m_cap = 0;
    }

    // Allocation, reallocation and freeing all pass this same alignment, at least 16.
    static constexpr size_t kAlign = alignof(T) > 16 ? alignof(T) : 16;

    __attribute__((noinline)) void grow_to(size_t n) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            // Only the bytes of live elements are given as the old size, not the old capacity.
            m_data = static_cast<T*>(mem_realloc(m_data, m_size * sizeof(T), n * sizeof(T), kAlign));
        } else {
            T* fresh = static_cast<T*>(mem_alloc(n * sizeof(T), kAlign));
            for (size_t i = 0; i < m_size; ++i) {
                ::new (static_cast<void*>(fresh + i)) T(std::move(m_data[i]));
                // Each old element is destroyed right after its move, so the old block holds no
                // live objects when it is freed.
                m_data[i].~T();
            }
            if (m_data != nullptr) mem_free(m_data, kAlign);
            m_data = fresh;
        }
        m_cap = n;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_cap = 0;
};

}  // namespace quorl::rt
