// UTF-8 validation and repair, and UTF-16 conversion. A sequence is decoded
// byte by byte against the ranges of well-formed UTF-8, so overlong forms,
// surrogates and values above U+10FFFF fail at the first byte that cannot
// continue them; that prefix is the maximal ill-formed subpart, and it is
// replaced by one U+FFFD.
#include "utf.h"

namespace quorl::rt {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr uint32_t kReplacementPoint = 0xFFFD;

// Decodes the sequence at p. Returns its length and sets *cp when it is well
// formed; otherwise returns minus the length of the maximal ill-formed subpart
// (at least one byte).
int decode(const unsigned char* p, const unsigned char* end, uint32_t* cp) {
    unsigned b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    int need;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    uint32_t v;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        v = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        v = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // overlong below U+0800
        else if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        v = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;       // overlong below U+10000
        else if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        if (p + i == end) return -i;
        unsigned b = p[i];
        if (b < lo || b > hi) return -i;
        lo = 0x80;
        hi = 0xBF;
        v = (v << 6) | (b & 0x3F);
    }
    *cp = v;
    return need + 1;
}

const unsigned char* bytes_of(Str s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Skips the ASCII bytes at p, 64 or eight at a time where possible.
const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) {
    auto word = [](const unsigned char* at) {
        uint64_t w;
        __builtin_memcpy(&w, at, 8);
        return w;
    };
    while (end - p >= 64) {
        const uint64_t any = word(p) | word(p + 8) | word(p + 16) | word(p + 24) | word(p + 32) | word(p + 40) |
                             word(p + 48) | word(p + 56);
        if ((any & 0x8080808080808080ull) != 0) break;
        p += 64;
    }
    while (end - p >= 8) {
        uint64_t word;
        __builtin_memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        p += 8;
    }
    while (p != end && *p < 0x80) ++p;
    return p;
}

int encode_utf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

bool utf8_valid(Str bytes) {
    const unsigned char* p = bytes_of(bytes);
    const unsigned char* end = p + bytes.size();
    for (;;) {
        p = skip_ascii(p, end);
        if (p == end) return true;
        uint32_t cp;
        int n = decode(p, end, &cp);
        if (n < 0) return false;
        p += n;
    }
}

void utf8_append_lossy(String& out, Str bytes) {
    const unsigned char* base = bytes_of(bytes);
    const unsigned char* p = base;
    const unsigned char* end = p + bytes.size();
    const unsigned char* run = p;  // start of the well-formed text not yet appended
    for (;;) {
        p = skip_ascii(p, end);
        if (p == end) break;
        uint32_t cp;
        int n = decode(p, end, &cp);
        if (n > 0) {
            p += n;
            continue;
        }
        out.append(bytes.substr(static_cast<size_t>(run - base), static_cast<size_t>(p - run)));
        out.append(Str(kReplacement, 3));
        p += -n;
        run = p;
    }
    out.append(bytes.substr(static_cast<size_t>(run - base), static_cast<size_t>(end - run)));
}

String utf8_lossy(Str bytes) {
    String out;
    out.reserve(bytes.size());
    utf8_append_lossy(out, bytes);
    return out;
}

Vec<char16_t> utf16_from_utf8(Str text) {
    Vec<char16_t> units;
    units.reserve(text.size() + 1);
    const unsigned char* p = bytes_of(text);
    const unsigned char* end = p + text.size();
    while (p != end) {
        uint32_t cp;
        int n = decode(p, end, &cp);
        if (n < 0) {
            cp = kReplacementPoint;
            n = -n;
        }
        p += n;
        if (cp < 0x10000) {
            units.push(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            units.push(static_cast<char16_t>(0xD800 | (cp >> 10)));
            units.push(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        }
    }
    units.push(0);
    units.pop();
    return units;
}

String utf8_from_utf16(const char16_t* units, size_t count) {
    String out;
    out.reserve(count);
    char buf[256];
    int len = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
                ++i;
            } else {
                cp = kReplacementPoint;
            }
        }
        if (len > static_cast<int>(sizeof buf) - 4) {
            out.append(buf, static_cast<size_t>(len));
            len = 0;
        }
        len += encode_utf8(cp, buf + len);
    }
    out.append(buf, static_cast<size_t>(len));
    return out;
}

}  // namespace quorl::rt
