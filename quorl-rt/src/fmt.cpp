// The "{}" formatter.
#include "fmt.h"

#include "fatal.h"
#include "num.h"

namespace quorl::rt {

// Expands a template in one walk: plain characters are copied, and each placeholder is parsed into
// a small description that shapes the next value in order. Numbers are split into sign or prefix
// and digits so that zeros can go between them; texts, errors and custom values are built whole
// and then padded. Widths of padded text count characters, not bytes.
void append_u64(String& out, uint64_t v) {
    // The largest 64-bit value has 20 decimal digits, so 24 bytes are enough.
    char buf[24];
    int n = u64_to_chars(buf, v);
    out.append(buf, static_cast<size_t>(n));
}

void append_i64(String& out, int64_t v) {
    if (v < 0) {
        out.push('-');
        // Negating after the cast to unsigned also works for the lowest int64_t, where -v would
        // overflow.
        append_u64(out, 0 - static_cast<uint64_t>(v));
    } else {
        append_u64(out, static_cast<uint64_t>(v));
    }
}

namespace {

struct Placeholder {
    char fill = ' ';
    char align = 0;  // 0: the kind's default
    bool plus = false;
    bool alt = false;
    bool zero = false;
    size_t width = 0;
    int precision = -1;
    char type = 0;
};

// Reads the parts in a fixed order, each of them optional, and ignores what follows the type
// character. For "*>+8.2" the fill is '*', the alignment '>', plus is set, the width is 8 and the
// precision 2.
Placeholder parse_placeholder(Str s) {
    Placeholder sp;
    size_t i = 0;
    auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
    // The second character is tested first so that an alignment sign can itself be the fill: "<>5"
    // fills with '<' and aligns right.
    if (s.size() >= 2 && is_align(s[1])) {
        sp.fill = s[0];
        sp.align = s[1];
        i = 2;
    } else if (!s.empty() && is_align(s[0])) {
        sp.align = s[0];
        i = 1;
    }
    if (i < s.size() && s[i] == '+') {
        sp.plus = true;
        ++i;
    }
    if (i < s.size() && s[i] == '#') {
        sp.alt = true;
        ++i;
    }
    // A leading 0 is the flag, not part of the width: "08" sets zero and width 8, while "10" is
    // just width 10.
    if (i < s.size() && s[i] == '0') {
        sp.zero = true;
        ++i;
    }
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') sp.width = sp.width * 10 + static_cast<size_t>(s[i++] - '0');
    if (i < s.size() && s[i] == '.') {
        ++i;
        // A dot without digits means precision 0, unlike the default -1, which means none was
        // given.
        sp.precision = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') sp.precision = sp.precision * 10 + (s[i++] - '0');
    }
    if (i < s.size()) sp.type = s[i];
    return sp;
}

// Text length in characters, counting UTF-8 lead bytes only.
size_t char_count(Str s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The width is a minimum: a longer body is written whole, never cut.
void pad_into(String& out, Str body, const Placeholder& sp, char default_align) {
    size_t len = char_count(body);
    if (len >= sp.width) {
        out.append(body);
        return;
    }
    size_t pad = sp.width - len;
    char align = sp.align ? sp.align : default_align;
    // Centring puts the odd fill character after the body: a pad of 5 gives 2 before and 3 after.
    size_t before = align == '>' ? pad : align == '^' ? pad / 2 : 0;
    for (size_t k = 0; k < before; ++k) out.push(sp.fill);
    out.append(body);
    for (size_t k = before; k < pad; ++k) out.push(sp.fill);
}

// Numbers with the zero flag pad with zeros after the sign and prefix.
void put_number(String& out, Str sign_prefix, Str digits, const Placeholder& sp) {
    // An explicit alignment switches zero padding off. For -42 with "05" the length is 3, so two
    // zeros follow the sign: "-0042".
    if (sp.zero && sp.align == 0) {
        size_t len = sign_prefix.size() + digits.size();
        out.append(sign_prefix);
        for (size_t k = len; k < sp.width; ++k) out.push('0');
        out.append(digits);
        return;
    }
    String body;
    body.append(sign_prefix);
    body.append(digits);
    pad_into(out, body.view(), sp, '>');
}

// Takes magnitude and sign apart, so a negative number in hex prints as a minus and its magnitude,
// not as two's complement.
void put_unsigned(String& out, uint64_t v, bool negative, const Placeholder& sp) {
    char buf[24];
    int n;
    Str prefix;
    if (sp.type == 'x' || sp.type == 'X') {
        n = u64_to_hex(buf, v, sp.type == 'X');
        if (sp.alt) prefix = "0x";
    } else {
        n = u64_to_chars(buf, v);
    }
    // Holds at most a sign and "0x", three characters.
    char head[4];
    size_t h = 0;
    if (negative)
        head[h++] = '-';
    else if (sp.plus)
        head[h++] = '+';
    for (char c : prefix) head[h++] = c;
    put_number(out, Str(head, h), Str(buf, static_cast<size_t>(n)), sp);
}

void put_float(String& out, double d, bool is_f32, float f, const Placeholder& sp) {
    String body;
    // Tests the sign bit rather than the value, so -0.0 gets no plus.
    if (sp.plus && !(is_f32 ? __builtin_signbit(f) : __builtin_signbit(d))) body.push('+');
    // Without a precision an f32 must stay a float: widened to double, 0.1f would need the digits
    // 0.10000000149011612 to round-trip.
    if (sp.precision >= 0)
        append_fixed(body, is_f32 ? static_cast<double>(f) : d, static_cast<unsigned>(sp.precision));
    else if (is_f32)
        append_shortest(body, f);
    else
        append_shortest(body, d);
    Str b = body.view();
    bool finite = is_f32 ? __builtin_isfinite(f) : __builtin_isfinite(d);
    // Infinity and NaN take the fill character instead, since zeros belong only before digits.
    if (sp.zero && sp.align == 0 && finite) {
        Str sign = (!b.empty() && (b[0] == '-' || b[0] == '+')) ? b.substr(0, 1) : Str();
        put_number(out, sign, b.substr(sign.size()), sp);
    } else {
        pad_into(out, b, sp, '>');
    }
}

void put_arg(String& out, const FmtArg& a, const Placeholder& sp) {
    switch (a.kind) {
    case FmtArg::Kind::U64: put_unsigned(out, a.u, false, sp); break;
    case FmtArg::Kind::I64:
        put_unsigned(out, a.i < 0 ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i), a.i < 0, sp);
        break;
    case FmtArg::Kind::F64: put_float(out, a.d, false, 0, sp); break;
    case FmtArg::Kind::F32: put_float(out, 0, true, a.f, sp); break;
    case FmtArg::Kind::Text: pad_into(out, a.s, sp, '<'); break;
    case FmtArg::Kind::Error: {
        // Built apart from out because padding needs the full length before the first character is
        // written.
        String body;
        append_display(body, *a.e);
        pad_into(out, body.view(), sp, '<');
        break;
    }
    case FmtArg::Kind::Custom: {
        String body;
        a.c.fn(body, a.c.p);
        pad_into(out, body.view(), sp, '<');
        break;
    }
    }
}

}  // namespace

void vformat_to(String& out, Str t, const FmtArg* args, size_t count) {
    // Without values the template is copied untouched, so "{{" stays two braces here.
    if (count == 0) {
        out.append(t);
        return;
    }
    size_t next = 0;
    size_t i = 0;
    while (i < t.size()) {
        char c = t[i];
        if (c == '{' && i + 1 < t.size() && t[i + 1] == '{') {
            out.push('{');
            i += 2;
            continue;
        }
        if (c == '}' && i + 1 < t.size() && t[i + 1] == '}') {
            out.push('}');
            i += 2;
            continue;
        }
        if (c == '{') {
            size_t close = t.find('}', i);
            if (close == Str::npos) QUORL_FATAL("format template without a closing `}`");
            Str inner = t.substr(i + 1, close - i - 1);
            Placeholder sp;
            // Only a description after a colon is read. Other text is ignored, so "{1}" still
            // takes the next value in order, not the one at index 1.
            if (!inner.empty() && inner[0] == ':') sp = parse_placeholder(inner.substr(1));
            if (next >= count) QUORL_FATAL("format template has more placeholders than values");
            put_arg(out, args[next++], sp);
            i = close + 1;
            continue;
        }
        out.push(c);
        ++i;
    }
}

}  // namespace quorl::rt
