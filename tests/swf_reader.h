// A small reader of uncompressed SWF files (signature "FWS" or "GFX") for
// the tests: the header, the tag list, and the few tags a test of the
// user-interface movie looks into (DefineFont3, SymbolClass, DoABC and the
// string pool of its ABC code). Every read is bounds-checked; a damaged file
// gives an error text instead of a movie.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace swf {

using Bytes = std::span<const uint8_t>;

enum TagCode : uint16_t {
    kEnd = 0,
    kShowFrame = 1,
    kDefineFont3 = 75,
    kSymbolClass = 76,
    kDoAbc = 82,
};

// Twips: 20 to a pixel.
struct Rect {
    int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

struct Tag {
    uint16_t code = 0;
    size_t offset = 0;  // of the tag's header in the file
    Bytes body;
};

struct Movie {
    std::string signature;
    uint8_t version = 0;
    uint32_t file_length = 0;
    Rect frame;
    uint16_t frame_rate = 0;  // 8.8 fixed point
    uint16_t frame_count = 0;
    std::vector<Tag> tags;  // up to and including End

    double frames_per_second() const { return frame_rate / 256.0; }
};

struct Font {
    uint16_t id = 0;
    uint8_t flags = 0;
    uint8_t language = 0;
    std::string name;
    std::vector<uint16_t> codes;  // one UCS-2 code per glyph

    bool has(char32_t c) const {
        for (uint16_t code : codes)
            if (code == c) return true;
        return false;
    }
};

struct Symbol {
    uint16_t id = 0;
    std::string name;
};

struct Code {
    uint32_t flags = 0;
    std::string name;
    Bytes abc;
};

// A value or the reason there is none.
template <typename T>
struct Result {
    std::optional<T> value;
    std::string error;

    static Result fail(std::string why) { return Result{std::nullopt, std::move(why)}; }
    bool ok() const { return value.has_value(); }
};

namespace detail {

// Little-endian reads with an error flag that sticks: once a read runs past
// the end, every later read gives 0 and the caller checks `failed` once.
class Cursor {
public:
    explicit Cursor(Bytes data, size_t at = 0) : m_data(data), m_at(at) {}

    bool failed() const { return m_failed; }
    size_t at() const { return m_at; }
    size_t left() const { return m_failed ? 0 : m_data.size() - m_at; }

    Bytes take(size_t n) {
        if (m_failed || n > m_data.size() - m_at) {
            m_failed = true;
            return {};
        }
        Bytes out = m_data.subspan(m_at, n);
        m_at += n;
        return out;
    }
    uint64_t le(size_t n) {
        Bytes b = take(n);
        uint64_t v = 0;
        for (size_t i = b.size(); i-- > 0;) v = v << 8 | b[i];
        return v;
    }
    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }

    std::string text(size_t n) {
        Bytes b = take(n);
        return std::string(b.begin(), b.end());
    }
    // A NUL-terminated string; the NUL is read but not kept.
    std::string cstring() {
        std::string out;
        for (;;) {
            uint8_t c = u8();
            if (m_failed || c == 0) return out;
            out.push_back(static_cast<char>(c));
        }
    }
    // ABC's variable-length 32-bit integer: 7 bits a byte, at most 5 bytes.
    uint32_t u30() {
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) {
            uint8_t b = u8();
            v |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) break;
        }
        return v;
    }

    // Bit fields, most significant bit first, as the header's RECT holds them.
    uint32_t bits(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (m_bit == 0) {
                m_byte = u8();
                m_bit = 8;
            }
            --m_bit;
            v = v << 1 | ((m_byte >> m_bit) & 1);
        }
        return v;
    }
    int32_t signed_bits(unsigned n) {
        uint32_t v = bits(n);
        if (n > 0 && n < 32 && (v >> (n - 1)) & 1) v |= ~0u << n;
        return static_cast<int32_t>(v);
    }
    void align() { m_bit = 0; }

private:
    Bytes m_data;
    size_t m_at;
    bool m_failed = false;
    uint8_t m_byte = 0;
    unsigned m_bit = 0;
};

inline std::string at_offset(const char* what, size_t offset) {
    return std::string(what) + " at offset " + std::to_string(offset);
}

}  // namespace detail

inline Result<Movie> read_movie(Bytes data) {
    detail::Cursor in(data);
    Movie m;
    m.signature = in.text(3);
    m.version = in.u8();
    m.file_length = in.u32();
    if (in.failed()) return Result<Movie>::fail("truncated header");
    if (m.signature != "FWS" && m.signature != "GFX")
        return Result<Movie>::fail("not an uncompressed SWF file (signature " + m.signature + ")");

    unsigned nbits = in.bits(5);
    m.frame.x_min = in.signed_bits(nbits);
    m.frame.x_max = in.signed_bits(nbits);
    m.frame.y_min = in.signed_bits(nbits);
    m.frame.y_max = in.signed_bits(nbits);
    in.align();
    m.frame_rate = in.u16();
    m.frame_count = in.u16();
    if (in.failed()) return Result<Movie>::fail("truncated header");

    for (;;) {
        size_t offset = in.at();
        if (in.left() == 0) return Result<Movie>::fail("no End tag");
        uint16_t head = in.u16();
        uint32_t length = head & 0x3F;
        if (length == 0x3F) length = in.u32();
        if (in.failed()) return Result<Movie>::fail(detail::at_offset("truncated tag header", offset));
        Tag tag{static_cast<uint16_t>(head >> 6), offset, in.take(length)};
        if (in.failed()) return Result<Movie>::fail(detail::at_offset("tag runs past the end", offset));
        m.tags.push_back(tag);
        if (tag.code == kEnd) break;
    }
    return Result<Movie>{std::move(m), {}};
}

inline std::vector<Tag> tags_of(const Movie& m, uint16_t code) {
    std::vector<Tag> out;
    for (const Tag& t : m.tags)
        if (t.code == code) out.push_back(t);
    return out;
}

// DefineFont3: the font's id, flags, language, name and code table.
inline Result<Font> read_font(const Tag& tag) {
    detail::Cursor in(tag.body);
    Font f;
    f.id = in.u16();
    f.flags = in.u8();
    f.language = in.u8();
    f.name = in.text(in.u8());
    while (!f.name.empty() && f.name.back() == '\0') f.name.pop_back();
    uint16_t glyphs = in.u16();
    bool wide_offsets = f.flags & 0x08;
    size_t offset_size = wide_offsets ? 4 : 2;
    size_t table = in.at();
    in.take(glyphs * offset_size);
    // The code table's place is counted from the start of the offset table.
    uint64_t code_table = in.le(offset_size);
    if (in.failed()) return Result<Font>::fail("truncated font header");
    detail::Cursor codes(tag.body);
    codes.take(table + code_table);
    for (uint16_t i = 0; i < glyphs; ++i) f.codes.push_back(codes.u16());
    if (codes.failed()) return Result<Font>::fail("font's code table runs past the tag");
    return Result<Font>{std::move(f), {}};
}

// SymbolClass: the character ids and the class names they are exported as.
inline Result<std::vector<Symbol>> read_symbols(const Tag& tag) {
    detail::Cursor in(tag.body);
    std::vector<Symbol> out;
    uint16_t count = in.u16();
    for (uint16_t i = 0; i < count && !in.failed(); ++i) {
        Symbol s;
        s.id = in.u16();
        s.name = in.cstring();
        out.push_back(s);
    }
    if (in.failed()) return Result<std::vector<Symbol>>::fail("truncated symbol table");
    return Result<std::vector<Symbol>>{std::move(out), {}};
}

// DoABC: flags, name and the ABC bytes.
inline Result<Code> read_code(const Tag& tag) {
    detail::Cursor in(tag.body);
    Code c;
    c.flags = in.u32();
    c.name = in.cstring();
    if (in.failed()) return Result<Code>::fail("truncated code header");
    c.abc = tag.body.subspan(in.at());
    return Result<Code>{std::move(c), {}};
}

// The strings of an ABC block's constant pool (entry 0, the empty string the
// format reserves, is not listed).
inline Result<std::vector<std::string>> abc_strings(Bytes abc) {
    detail::Cursor in(abc);
    in.u16();  // minor version
    in.u16();  // major version
    for (uint32_t n = in.u30(); n > 1 && !in.failed(); --n) in.u30();  // signed integers
    for (uint32_t n = in.u30(); n > 1 && !in.failed(); --n) in.u30();  // unsigned integers
    for (uint32_t n = in.u30(); n > 1 && !in.failed(); --n) in.take(8);  // doubles
    std::vector<std::string> out;
    for (uint32_t n = in.u30(); n > 1 && !in.failed(); --n) out.push_back(in.text(in.u30()));
    if (in.failed()) return Result<std::vector<std::string>>::fail("truncated constant pool");
    return Result<std::vector<std::string>>{std::move(out), {}};
}

}  // namespace swf
