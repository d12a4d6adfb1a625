// Host allocation with the over-16 alignment rule.
#include "memory.h"

#include "fatal.h"
#include "link.h"

namespace quorl::rt {

namespace {
// Passes allocation to the host and makes a null result fatal. Alignments up to 16 go straight
// through; larger ones are cut from a bigger block, with the host's address stored in the word
// before the one returned. Freeing or resizing must therefore use the alignment the block was
// allocated with. Two helpers for Vec follow: a byte copy and the index error.
[[noreturn]] void out_of_memory() { QUORL_FATAL("out of memory: the host's allocator returned null"); }
}  // namespace

void* mem_alloc(size_t size, size_t align) {
    // A request for zero bytes still gets a real block, so null can only mean failure.
    if (size == 0) size = 1;
    if (align <= 16) {
        void* p = host_alloc(size);
        if (p == nullptr) out_of_memory();
        return p;
    }
    // Room for rounding up plus the 8-byte word that remembers the host's block.
    void* raw = host_alloc(size + align + 8);
    if (raw == nullptr) out_of_memory();
    // `align` must be a power of two. With raw 0x1010 and align 64, 0x1057 is rounded down to
    // 0x1040 and the host's address is stored at 0x1038.
    uintptr_t addr = (reinterpret_cast<uintptr_t>(raw) + 8 + align - 1) & ~(uintptr_t)(align - 1);
    reinterpret_cast<void**>(addr)[-1] = raw;
    return reinterpret_cast<void*>(addr);
}

void mem_free(void* block, size_t align) {
    if (block == nullptr) return;
    if (align <= 16)
        host_free(block);
    else
        host_free(reinterpret_cast<void**>(block)[-1]);
}

void* mem_realloc(void* block, size_t old_size, size_t new_size, size_t align) {
    if (block == nullptr) return mem_alloc(new_size, align);
    if (new_size == 0) new_size = 1;
    if (align <= 16) {
        void* p = host_realloc(block, new_size);
        if (p == nullptr) out_of_memory();
        return p;
    }
    // The host's realloc knows nothing of the larger alignment or the stored address, so the block
    // is moved by hand.
    void* fresh = mem_alloc(new_size, align);
    copy_bytes(fresh, block, old_size < new_size ? old_size : new_size);
    mem_free(block, align);
    return fresh;
}

}  // namespace quorl::rt

#include "fatal.h"
#include "vec.h"

namespace quorl::rt {

void vec_copy(void* dst, const void* src, size_t bytes) { copy_bytes(dst, src, bytes); }

void vec_index_fault(size_t index, size_t size) {
    // The longest text, with two 20-digit numbers, is 90 characters plus the terminator, so it
    // fits.
    char msg[96];
    // Written by hand: the formatter itself is built on Vec.
    const char* head = "index out of bounds: the len is ";
    size_t n = 0;
    auto put = [&](const char* s) {
        while (*s && n + 1 < sizeof msg) msg[n++] = *s++;
    };
    auto put_num = [&](size_t v) {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0 && n + 1 < sizeof msg) msg[n++] = digits[--k];
    };
    put(head);
    put_num(size);
    put(" but the index is ");
    put_num(index);
    msg[n] = '\0';
    fatal(msg);
}

}  // namespace quorl::rt
