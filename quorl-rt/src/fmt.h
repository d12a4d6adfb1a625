// Text formatting with "{}" placeholders and a small format description:
//   {[:[fill]align][+][#][0][width][.precision][x|X]]}   align is <, > or ^
// Integers and numbers align right by default, texts left. A float without a
// precision prints its shortest round-trip text; with one, fixed decimals.
// "+" signs numbers that are not negative too (0 prints as "+0").
// "{{" and "}}" stand for literal braces.
#pragma once

#include "error.h"
#include "text.h"

#include <stdint.h>

#include <type_traits>

namespace quorl::rt {

struct FmtArg {
    enum class Kind : uint8_t { U64, I64, F64, F32, Text, Error, Custom };
    Kind kind;
    union {
        uint64_t u;
        int64_t i;
        double d;
        float f;
        Str s;
        const RuntimeError* e;
        struct {
            void (*fn)(String&, const void*);
            const void* p;
        } c;
    };

    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
    FmtArg(T v) : kind(Kind::U64), u(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FmtArg(T v) : kind(Kind::I64), i(v) {}
    // Not the unsigned template above: true and false print as words.
    FmtArg(bool v) : kind(Kind::Text), s(v ? Str("true") : Str("false")) {}
    FmtArg(double v) : kind(Kind::F64), d(v) {}
    FmtArg(float v) : kind(Kind::F32), f(v) {}
    FmtArg(Str v) : kind(Kind::Text), s(v) {}
    FmtArg(const char* v) : kind(Kind::Text), s(v) {}
    FmtArg(const String& v) : kind(Kind::Text), s(v.view()) {}
    FmtArg(const RuntimeError& v) : kind(Kind::Error), e(&v) {}
};

void vformat_to(String& out, Str tmpl, const FmtArg* args, size_t count);

template <class... A>
void format_to(String& out, Str tmpl, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        vformat_to(out, tmpl, nullptr, 0);
    } else {
        const FmtArg list[] = {FmtArg(args)...};
        vformat_to(out, tmpl, list, sizeof...(A));
    }
}

template <class... A>
String format(Str tmpl, const A&... args) {
    String s;
    format_to(s, tmpl, args...);
    return s;
}

void append_u64(String& out, uint64_t v);
void append_i64(String& out, int64_t v);

}  // namespace quorl::rt
