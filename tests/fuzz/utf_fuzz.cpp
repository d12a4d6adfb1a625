// UTF-8 validation and repair and the UTF-16 conversions on any bytes,
// against a reference decoder written from the Unicode standard (table 3-7,
// and U+FFFD once per maximal ill-formed subpart). Properties: validity and
// the repaired text agree with the reference; UTF-8 to UTF-16 gives the
// reference's code units, terminated by an uncounted 0; the input's bytes
// read as UTF-16 code units convert to the reference's UTF-8, and UTF-16
// made from UTF-8 converts back to the repaired text.
#include "fuzz_support.h"
#include "utf.h"

#include <string>
#include <vector>

using namespace quorl;
using quorl::fuzz::check;

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code points of the bytes, each maximal ill-formed subpart one U+FFFD.
std::vector<char32_t> reference_decode(const std::string& s, bool* valid) {
    std::vector<char32_t> out;
    *valid = true;
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            *valid = false;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (size_t k = 0; k < need; ++k, ++j) {
            unsigned char c = j < s.size() ? byte(j) : 0;
            if (j >= s.size() || c < lo || c > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
            lo = 0x80, hi = 0xBF;
        }
        if (ok) {
            out.push_back(cp);
        } else {
            out.push_back(kReplacement);
            *valid = false;
        }
        i = j;
    }
    return out;
}

std::string encode_utf8(const std::vector<char32_t>& cps) {
    std::string out;
    for (char32_t c : cps) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string encode_utf16(const std::vector<char32_t>& cps) {
    std::u16string out;
    for (char32_t c : cps) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// UTF-16 code units to code points, an unpaired surrogate one U+FFFD.
std::vector<char32_t> decode_utf16(const std::u16string& units) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(kReplacement);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::host();
    rt::Str bytes = fuzz::str_of(data, size);
    std::string input(bytes);

    bool valid = false;
    std::vector<char32_t> cps = reference_decode(input, &valid);
    std::string repaired = encode_utf8(cps);
    check(rt::utf8_valid(bytes) == valid);
    rt::String lossy = rt::utf8_lossy(bytes);
    check(lossy.view() == repaired);
    check(rt::utf8_valid(lossy.view()));
    if (valid) check(lossy.view() == bytes);

    rt::Vec<char16_t> units = rt::utf16_from_utf8(bytes);
    std::u16string want_units = encode_utf16(cps);
    check(units.size() == want_units.size() && units.data()[units.size()] == 0);
    check(std::u16string(units.data(), units.size()) == want_units);
    rt::String back = rt::utf8_from_utf16(units.data(), units.size());
    check(back.view() == repaired);

    std::u16string raw(size / 2, u'\0');
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    rt::String from_raw = rt::utf8_from_utf16(raw.data(), raw.size());
    check(from_raw.view() == encode_utf8(decode_utf16(raw)));
    return 0;
}
