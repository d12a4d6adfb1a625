// The few support functions that header-only parts of the C++ library call
// when they meet an impossible state. The library carries no C++ runtime, so
// each of these is the fatal path.
#include "fatal.h"
#include "link.h"

#include <stddef.h>
#include <stdint.h>

namespace std {
[[noreturn]] void __throw_length_error(const char*) { QUORL_FATAL("capacity overflow"); }
[[noreturn]] void __throw_bad_alloc() { QUORL_FATAL("out of memory"); }
[[noreturn]] void __throw_bad_array_new_length() { QUORL_FATAL("bad array length"); }
[[noreturn]] void __throw_out_of_range(const char*) { QUORL_FATAL("index out of range"); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { QUORL_FATAL("index out of range"); }
[[noreturn]] void __throw_logic_error(const char*) { QUORL_FATAL("logic error"); }
[[noreturn]] void __throw_bad_function_call() { QUORL_FATAL("call of an empty function"); }
}  // namespace std

extern "C" {
[[noreturn]] void __cxa_pure_virtual() { QUORL_FATAL("pure virtual function called"); }
}

// The two C string functions that <string_view> calls; kept local to the library.
extern "C" {
QUORL_LOCAL size_t strlen(const char* s) {
    const char* p = s;
    while (*p != '\0') ++p;
    return static_cast<size_t>(p - s);
}

QUORL_LOCAL void* memchr(const void* s, int c, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(s);
    const unsigned char* const end = p + n;
    const unsigned char b = static_cast<unsigned char>(c);
    // Eight bytes a step while eight are left: a byte equal to b is a zero
    // byte of the word xor b's pattern, which the test below never misses.
    const uint64_t pattern = 0x0101010101010101ull * b;
    while (end - p >= 8) {
        uint64_t w;
        __builtin_memcpy(&w, p, 8);
        w ^= pattern;
        if (((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0) break;
        p += 8;
    }
    for (; p != end; ++p)
        if (*p == b) return const_cast<unsigned char*>(p);
    return nullptr;
}
}
