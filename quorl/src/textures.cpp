// Texture dictionaries from RGBA pixels, and the images layer.
//
// Sections:
//   [dictionaries]  the DDS file, creating, polling and releasing
//   [images]        the list, its text, the tick's step and the stop
#include "textures.h"

#include "game.h"
#include "link.h"
#include "log.h"
#include "num.h"
#include "runtime.h"
#include "scenes.h"
#include "ui_objects.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

// ---------------------------------------------------------------------------
// [dictionaries]

namespace {

constexpr size_t kMaxNameBytes = 63;
constexpr uint32_t kMaxSide = 4096;
// The four bytes of the "DDS " mark plus the 124-byte header. It only sizes the reservation in
// dds_file, so the fields written there must add up to it.
constexpr size_t kDdsHeaderBytes = 128;

// DDS header values: the flags for caps, height, width and pitch; a pixel
// format of RGB with alpha; the texture cap.
constexpr uint32_t kDdsHeaderSize = 124;
// 0x1, 0x2, 0x4 and 0x8 for the four fields, plus 0x1000, which marks the pixel format as present.
constexpr uint32_t kDdsFlags = 0x100F;
constexpr uint32_t kPixelFormatSize = 32;
// 0x40 for RGB joined with 0x01 for alpha.
constexpr uint32_t kPixelFormatRgbAlpha = 0x41;
constexpr uint32_t kCapsTexture = 0x1000;

// The range 33 to 126 leaves out the space (32), control characters and every byte of a multi-byte
// UTF-8 character.
bool printable_name(Str name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    for (char c : name) {
        uint8_t b = static_cast<uint8_t>(c);
        if (b < 33 || b > 126) return false;
    }
    return true;
}

// Appends the value lowest byte first, as DDS stores its numbers: 0x100F becomes 0F 10 00 00.
void put_u32(String& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push(static_cast<char>(v >> (8 * i)));
}

// The game's store object with the three functions called on it. self() gives the object pointer
// those functions take as their first argument.
struct TextureStore {
    uint64_t object = 0;
    decltype(gb::TextureStore::find) find = nullptr;
    decltype(gb::TextureStore::load) load = nullptr;
    decltype(gb::TextureStore::release) release = nullptr;
    auto self() const { return reinterpret_cast<gb::TextureStore*>(object); }
};

// Looks the store up afresh on each call and gives it only when the object and all three functions
// were found, so callers can use the pointers without testing them.
std::optional<TextureStore> texture_store() {
    TextureStore s;
    s.object = ui_global<gb::TextureStore>(&GameProfile::texture_store, gb::kTextureStoreClass);
    if (s.object == 0) return std::nullopt;
    s.find = QUORL_UI_FUNCTION(TextureStore, s.object, find);
    s.load = QUORL_UI_FUNCTION(TextureStore, s.object, load);
    s.release = QUORL_UI_FUNCTION(TextureStore, s.object, release);
    if (!s.find || !s.load || !s.release) return std::nullopt;
    return s;
}

// The same hash serves find and load, so a name given to load is the one a later find looks for.
uint32_t hash_of(Str name) { return gb::name_hash(name.data(), name.size()); }

// True only for the Loaded state: an absent store, a negative slot and a dictionary still loading
// all give false.
bool loaded_by_name(Str name) {
    std::optional<TextureStore> store = texture_store();
    if (!store) return false;
    int32_t slot = store->find(store->self(), hash_of(name));
    std::optional<TextureDictionaryState> state = texture_dictionary_state(slot);
    return state && state->load() == TextureLoad::Loaded;
}

}  // namespace

TextureLoad TextureDictionaryState::load() const {
    if (state == gb::kTextureStateLoaded) return TextureLoad::Loaded;
    for (uint32_t failed : gb::kTextureStatesFailed)
        if (state == failed) return TextureLoad::Failed;
    return TextureLoad::Loading;
}

// After the mark come 31 four-byte fields: 7 up to the mip count, 11 reserved, 8 of pixel format,
// the caps and 4 zeros, which makes 31 * 4 = 124 bytes. Adding, dropping or moving a field shifts
// everything after it, including the start of the pixels. Height comes before width.
String dds_file(uint32_t width, uint32_t height, Str rgba) {
    String out;
    out.reserve(kDdsHeaderBytes + rgba.size());
    out.append("DDS ");
    put_u32(out, kDdsHeaderSize);
    put_u32(out, kDdsFlags);
    put_u32(out, height);
    put_u32(out, width);
    put_u32(out, width * 4);  // pitch
    put_u32(out, 0);          // depth
    put_u32(out, 1);          // mip levels
    for (int i = 0; i < 11; ++i) put_u32(out, 0);
    put_u32(out, kPixelFormatSize);
    put_u32(out, kPixelFormatRgbAlpha);
    put_u32(out, 0);  // no four-character code
    // Bits per pixel, then the masks for red, green, blue and alpha. With the low byte first these
    // match the R, G, B, A byte order of the input, so the rows need no conversion.
    put_u32(out, 32);
    put_u32(out, 0x0000'00FF);
    put_u32(out, 0x0000'FF00);
    put_u32(out, 0x00FF'0000);
    put_u32(out, 0xFF00'0000);
    put_u32(out, kCapsTexture);
    for (int i = 0; i < 4; ++i) put_u32(out, 0);
    out.append(rgba);
    return out;
}

// Checks the arguments first, then wraps the pixels in a DDS file held in memory and has the game
// load it by path. A slot returned here means only that the load was accepted;
// texture_dictionary_state tells when it has finished. The dictionary enters the runtime's list
// only on success, and that entry is what later permits its release.
Result<int32_t> create_texture_dictionary(Runtime& runtime, Str name, uint32_t width, uint32_t height, Str rgba) {
    if (!printable_name(name)) return RuntimeError::invalid("the name is 1 to 63 printable characters");
    if (loaded_by_name(name)) return RuntimeError::refused("a texture dictionary by that name is loaded");
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
        return RuntimeError::invalid("width and height are 1 to 4096");
    // The sides are already limited, so the largest product is 4096 * 4096 * 4 = 67,108,864. A 2
    // by 3 image needs exactly 24 bytes.
    if (rgba.size() != uint64_t(width) * height * 4)
        return RuntimeError::invalid("pixels must be width * height * 4 bytes (RGBA)");

    Result<String> path = register_memory_file(name, dds_file(width, height, rgba).view());
    std::optional<TextureStore> store = texture_store();
    if (!path || !store) return RuntimeError::refused("the game did not take the texture");
    int32_t slot = store->load(store->self(), path->c_str(), hash_of(name));
    if (slot < 0) return RuntimeError::refused("the game did not take the texture");
    runtime.images.dictionaries.push(TextureDictionary{slot, String(name)});
    return slot;
}

std::optional<TextureDictionaryState> texture_dictionary_state(int32_t slot) {
    if (slot < 0) return std::nullopt;
    uint64_t store = ui_global<gb::TextureStore>(&GameProfile::texture_store, gb::kTextureStoreClass);
    if (store == 0) return std::nullopt;
    uint64_t entries = read_game<uint64_t>(store + offsetof(gb::TextureStore, entries));
    uint32_t count = read_game<uint32_t>(store + offsetof(gb::TextureStore, count));
    // The whole table is checked against the count before any entry is read, and the
    // multiplication is done in 64 bits so that a large count can't wrap.
    if (!address_ok(entries) || !range_ok(entries, sizeof(gb::TextureEntry) * uint64_t(count))) return std::nullopt;
    // The cast is sound because negative slots were turned away at the top.
    if (static_cast<uint32_t>(slot) >= count) return std::nullopt;
    uint64_t entry = entries + sizeof(gb::TextureEntry) * uint64_t(slot);
    TextureDictionaryState s;
    s.first_word = read_game<uint64_t>(entry + offsetof(gb::TextureEntry, first));
    s.state = read_game<uint32_t>(entry + offsetof(gb::TextureEntry, state));
    return s;
}

// The list decides ownership. The entry is dropped even when the store can't be found, in which
// case the game isn't asked to release the slot.
void release_texture_dictionary(Runtime& runtime, int32_t slot) {
    Vec<TextureDictionary>& list = runtime.images.dictionaries;
    bool ours = false;
    for (const TextureDictionary& d : list) ours = ours || d.slot == slot;
    if (!ours) return;
    list.remove_if([slot](const TextureDictionary& d) { return d.slot == slot; });
    if (std::optional<TextureStore> store = texture_store()) store->release(store->self(), slot);
}

// ---------------------------------------------------------------------------
// [images]

namespace {

// A tab or line break would split the image's line in the movie's text,
// and a NUL would be dropped on the way.
bool fits_a_line(Str s) {
    for (char c : s)
        if (c == '\t' || c == '\n' || c == '\r' || c == '\0') return false;
    return true;
}

// The same bytes at the same place (a texture named as its dictionary).
bool same_view(Str a, Str b) { return a.data() == b.data() && a.size() == b.size(); }

// Step 4 or 5 failed: the layer stays off for the rest of the run.
void give_up(ImagesLayer& l, Str error) {
    log_fmt("images: can't be shown: {}", error);
    l.disabled = true;
    l.dirty = false;
}

}  // namespace

namespace {

// The index of the image with that id, or -1. A caller that places its
// images again in the same order (the overlay, every refresh) finds each
// one at the hint, right after the previous one.
int64_t find_image_from_start(ImagesLayer& l, uint32_t id);
[[gnu::always_inline]] inline int64_t find_image(ImagesLayer& l, uint32_t id) {
    if (l.next_hint < l.images.size() && l.images[l.next_hint].id == id) return static_cast<int64_t>(l.next_hint++);
    return find_image_from_start(l, id);
}
int64_t find_image_from_start(ImagesLayer& l, uint32_t id) {
    size_t n = l.images.size();
    for (size_t i = 0; i < n; ++i)
        if (l.images[i].id == id) {
            l.next_hint = i + 1;
            return static_cast<int64_t>(i);
        }
    return -1;
}

// Short texts compared here, eight bytes at a time (the last eight may
// overlap the ones before): for a name or two a call of the host's compare
// service costs more than the comparison.
[[gnu::always_inline]] inline bool same_text(Str a, Str b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    auto word = [](Str s, size_t at) {
        uint64_t w;
        __builtin_memcpy(&w, s.data() + at, 8);
        return w;
    };
    if (n < 8) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    for (size_t i = 0; i + 8 < n; i += 8)
        if (word(a, i) != word(b, i)) return false;
    return word(a, n - 8) == word(b, n - 8);
}

// Whether the image's source is "img://{dictionary}/{texture}": its line
// always starts with the scheme, so the names are what is compared.
[[gnu::always_inline]] inline bool source_is(const Image& image, Str dictionary, Str texture) {
    constexpr size_t kScheme = 6;  // "img://"
    const Str source = image.source();
    return source.size() == kScheme + dictionary.size() + 1 + texture.size() &&
           same_text(Str(source.data() + kScheme, dictionary.size()), dictionary) &&
           source[kScheme + dictionary.size()] == '/' &&
           same_text(Str(source.data() + source.size() - texture.size(), texture.size()), texture);
}

// The most a float's shortest decimal form takes ("-0.000…00140129846"), and
// room for a table entry's whole block after it.
constexpr size_t kLongestNumber = 50;
constexpr size_t kNumbersRoom = 4 * (1 + kLongestNumber) + sizeof(NumberText::text);

// A number not in the table: formatted, and put first in its pair of entries
// when it fits (the first one going second).
[[gnu::noinline]] size_t format_number(NumberText* pair, float v, char* out) {
    static_assert(kLongestNumber + sizeof(NumberText::text) >= kShortFloatRoom);
    size_t size = short_float_text(out, v);
    if (size == 0) {
        String text;
        append_shortest(text, v);
        size = text.size() < kLongestNumber ? text.size() : kLongestNumber;
        rt::copy_inline(out, text.data(), size);
    }
    if (size <= sizeof pair[0].text) {
        pair[1] = pair[0];
        NumberText& e = pair[0];
        e.bits = __builtin_bit_cast(uint32_t, v);
        e.size = static_cast<uint8_t>(size);
        rt::copy_inline(e.text, out, size);
    }
    return size;
}

// Writes v's shortest decimal form at `out` (from the table when it was
// placed lately) and gives its size. `out` has room for the form and for a
// whole table entry.
[[gnu::always_inline]] inline size_t number_text(NumberTexts& numbers, float v, char* out) {
    const uint32_t bits = __builtin_bit_cast(uint32_t, v);
    NumberText* const pair = &numbers.entries[((bits * 0x9E37'79B1u) >> (32 - NumberTexts::kBits)) & ~1u];
    for (int k = 0; k < 2; ++k)
        if (pair[k].size != 0 && pair[k].bits == bits) {
            __builtin_memcpy(out, pair[k].text, sizeof pair[k].text);  // one fixed block; the size says what counts
            return pair[k].size;
        }
    return format_number(pair, v, out);
}

[[gnu::always_inline]] inline bool same_bits(float a, float b) {
    return __builtin_bit_cast(uint32_t, a) == __builtin_bit_cast(uint32_t, b);
}

// The room a line's block keeps for its numbers after the source: enough
// for most (a longer line grows it), so that a line's room depends on its
// source alone.
constexpr size_t kLineNumbersRoom = 0;

[[gnu::always_inline]] inline size_t numbers_room(size_t n) { return n + 16 > kLineNumbersRoom ? n + 16 : kLineNumbersRoom; }

// The most a moved line's numbers take after x: a tab, y and a table block,
// a tab and the width's block, a tab, the height and a table block.
constexpr size_t kMovedRoom = 1 + kLongestNumber + sizeof(NumberText::text) + 1 + 16 + 1 + kLongestNumber +
                              sizeof(NumberText::text);

// The image's line from its source and numbers; the source is written only
// when it changed (`was`: the numbers the line holds). With the same source,
// x and width (a graph's bar moved up or down), x's text stays where it is.
// The numbers are put together here and copied in at once, and the line's
// block always has 16 bytes of room after its text.
void write_line(Image& image, NumberTexts& numbers, Str dictionary, Str texture, bool same_source,
                const float (&was)[4]) {
    TextBlock& line = image.line;
    if (same_source && same_bits(image.x, was[0]) && same_bits(image.width, was[2]) && image.number_sizes[2] <= 16) {
        const size_t at = image.source_size + 1 + image.number_sizes[0];  // after x's text
        const size_t y_size = image.number_sizes[1], w_size = image.number_sizes[2];
        const char* const old = line.data() + at;
        char tail[kMovedRoom];
        size_t n = 1;
        tail[0] = '\t';
        size_t y_now = y_size;
        if (same_bits(image.y, was[1]))
            rt::copy_inline(tail + n, old + 1, y_size);
        else
            y_now = number_text(numbers, image.y, tail + n);
        n += y_now;
        tail[n++] = '\t';
        __builtin_memcpy(tail + n, old + 1 + y_size + 1, 16);  // the width's text, within the room after the line
        n += w_size;
        tail[n++] = '\t';
        const size_t h_now = number_text(numbers, image.height, tail + n);
        n += h_now;
        rt::copy_inline(line.room(at, numbers_room(n)), tail, n);
        image.number_sizes[1] = static_cast<uint8_t>(y_now);
        image.number_sizes[3] = static_cast<uint8_t>(h_now);
        line.set_size(at + n);
        image.rewritten = true;
        return;
    }
    constexpr Str kScheme = "img://";
    // A new source at the same place (a glyph of a figure that changed): the
    // numbers' text the line holds stays, after the new source.
    char kept[kNumbersRoom];
    const size_t kept_size = image.line.size() - image.source_size;
    const bool numbers_stay = !same_source && image.line.size() > image.source_size && kept_size <= kNumbersRoom &&
                              same_bits(image.x, was[0]) && same_bits(image.y, was[1]) &&
                              same_bits(image.width, was[2]) && same_bits(image.height, was[3]);
    if (numbers_stay) rt::copy_inline(kept, line.data() + image.source_size, kept_size);
    if (!same_source) {
        const size_t size = kScheme.size() + dictionary.size() + 1 + texture.size();
        char* p = line.room(0, size + kLineNumbersRoom);
        rt::copy_inline(p, kScheme.data(), kScheme.size());
        p += kScheme.size();
        rt::copy_inline(p, dictionary.data(), dictionary.size());
        p += dictionary.size();
        *p++ = '/';
        rt::copy_inline(p, texture.data(), texture.size());
        image.source_size = static_cast<uint32_t>(size);
    }
    if (numbers_stay) {
        rt::copy_inline(line.room(image.source_size, numbers_room(kept_size)), kept, kept_size);
        line.set_size(image.source_size + kept_size);
        image.rewritten = true;
        return;
    }
    char tail[kNumbersRoom];
    size_t n = 0;
    const float now[4] = {image.x, image.y, image.width, image.height};
    for (size_t k = 0; k < 4; ++k) {
        tail[n++] = '\t';
        const size_t size = number_text(numbers, now[k], tail + n);
        image.number_sizes[k] = static_cast<uint8_t>(size);
        n += size;
    }
    rt::copy_inline(line.room(image.source_size, numbers_room(n)), tail, n);
    line.set_size(image.source_size + n);
    image.rewritten = true;
}

// A moved image whose x stays and whose y, width and height are those of
// `from` (a graph's bar taking the place of one further on as it scrolls):
// its line after x becomes `from`'s after its x, as write_line would make it.
[[gnu::always_inline]] inline void take_numbers_after_x(Image& image, const Image& from) {
    const size_t at = image.source_size + 1 + image.number_sizes[0];
    const size_t from_at = from.source_size + 1 + from.number_sizes[0];
    const size_t n = from.line.size() - from_at;
    rt::copy_inline(image.line.room(at, numbers_room(n)), from.line.data() + from_at, n);
    image.line.set_size(at + n);
    image.number_sizes[1] = from.number_sizes[1];
    image.number_sizes[2] = from.number_sizes[2];
    image.number_sizes[3] = from.number_sizes[3];
    image.rewritten = true;
}

// How far along the list move_images looks for such an image.
constexpr size_t kScrollLook = 48;

}  // namespace

namespace {

// The image at `index` placed now: it comes after every other. Placings at
// one index after another up to the list's end keep the list in order (the
// ones placed come last already), which the next tick then need not check.
[[gnu::always_inline]] inline void note_placing(ImagesLayer& l, Image& image, size_t index) {
    if (!l.placed_again) {
        l.placed_again = true;
        l.placed_in_order = true;
    } else if (index != l.next_in_order) {
        l.placed_in_order = false;
    }
    l.next_in_order = index + 1;
    image.placed = ++l.placings;
}

[[gnu::always_inline]] inline bool valid_place(float x, float y, float width, float height) {
    return __builtin_isfinite(x) && __builtin_isfinite(y) && __builtin_isfinite(width) &&
           __builtin_isfinite(height) && width > 0 && height > 0;
}

}  // namespace

Status set_image(Runtime& runtime, uint32_t id, Str dictionary, Str texture, float x, float y, float width,
                 float height) {
    ImagesLayer& l = runtime.images;
    const int64_t found = find_image(l, id);
    Image* image = found >= 0 ? &l.images[static_cast<size_t>(found)] : nullptr;
    const bool same_source = image != nullptr && source_is(*image, dictionary, texture);
    // Equal to the image as it was placed before, the placing needs no check
    // and changes nothing but the order.
    const bool same = same_source && image->x == x && image->y == y && image->width == width &&
                      image->height == height;
    size_t index = static_cast<size_t>(found);
    if (!same) {
        if (!valid_place(x, y, width, height))
            return RuntimeError::invalid("the image needs a finite position and a positive size");
        // A source the image has already was checked when it was placed.
        if (!same_source && (!fits_a_line(dictionary) || (!same_view(texture, dictionary) && !fits_a_line(texture))))
            return RuntimeError::invalid("the image's names can't hold tabs, line breaks or NULs");
        if (image == nullptr) {
            l.images.push(Image{});
            image = &l.images.back();
            image->id = id;
            index = l.images.size() - 1;
            l.next_hint = l.images.size();
            l.list_changed = true;
        }
        const float was[4] = {image->x, image->y, image->width, image->height};
        image->x = x;
        image->y = y;
        image->width = width;
        image->height = height;
        const size_t before = image->line.size();
        write_line(*image, l.numbers, dictionary, texture, same_source, was);
        l.line_bytes += image->line.size() - before;
        l.dirty = true;
    }
    // The image now comes after every other; whether that changed the
    // order is seen when the list is put in order at the next tick.
    note_placing(l, *image, index);
    return {};
}

uint32_t place_images_again(Runtime& runtime, uint32_t first_id, uint32_t count) {
    ImagesLayer& l = runtime.images;
    uint32_t i = 0;
    while (i < count) {
        const int64_t found = find_image(l, first_id + i);
        if (found < 0) return i;
        // The ones after it that follow in the list, at once.
        Image* const list = l.images.data();
        size_t at = static_cast<size_t>(found);
        const size_t n = l.images.size();
        note_placing(l, list[at], at);
        uint64_t placed = l.placings;
        for (++i, ++at; i < count && at < n && list[at].id == first_id + i; ++i, ++at) list[at].placed = ++placed;
        l.placings = placed;
        l.next_in_order = at;
        l.next_hint = at;
    }
    return count;
}

uint32_t move_images(Runtime& runtime, uint32_t first_id, std::span<const ImagePlace> places) {
    ImagesLayer& l = runtime.images;
    const uint32_t count = static_cast<uint32_t>(places.size());
    uint32_t i = 0;
    size_t ahead = 0;  // how far on an image held a moved one's new numbers (0: none found)
    bool looked = false;
    while (i < count) {
        const int64_t found = find_image(l, first_id + i);
        if (found < 0) return i;
        // The ones after it that follow in the list, at once.
        Image* const list = l.images.data();
        const size_t n = l.images.size();
        size_t at = static_cast<size_t>(found);
        do {
            Image& image = list[at];
            const ImagePlace& p = places[i];
            if (!(image.x == p.x && image.y == p.y && image.width == p.width && image.height == p.height)) {
                // With x the same, the image `ahead` places further on in
                // the list may hold the new y, width and height (the first
                // such one in reach found, then the same distance kept).
                const bool x_stays = same_bits(image.x, p.x);
                const auto holds = [&](const Image& o) {
                    return same_bits(o.y, p.y) && same_bits(o.width, p.width) && same_bits(o.height, p.height);
                };
                if (x_stays && !looked) {
                    looked = true;
                    for (size_t k = 1; k <= kScrollLook && at + k < n; ++k)
                        if (holds(list[at + k])) {
                            ahead = k;
                            break;
                        }
                }
                const bool take = x_stays && ahead != 0 && at + ahead < n && holds(list[at + ahead]);
                // Numbers the list's images hold were checked when placed.
                if (!take && !valid_place(p.x, p.y, p.width, p.height)) {
                    l.next_hint = at;
                    return i;
                }
                const size_t before = image.line.size();
                if (take) {
                    image.y = p.y;
                    image.width = p.width;
                    image.height = p.height;
                    take_numbers_after_x(image, list[at + ahead]);
                } else {
                    const float was[4] = {image.x, image.y, image.width, image.height};
                    image.x = p.x;
                    image.y = p.y;
                    image.width = p.width;
                    image.height = p.height;
                    write_line(image, l.numbers, {}, {}, true, was);
                }
                l.line_bytes += image.line.size() - before;
                l.dirty = true;
            }
            note_placing(l, image, at);
            ++i;
            ++at;
        } while (i < count && at < n && list[at].id == first_id + i);
        l.next_hint = at;
    }
    return count;
}

void remove_image(Runtime& runtime, uint32_t id) {
    ImagesLayer& l = runtime.images;
    int64_t at = find_image(l, id);
    if (at < 0) return;
    l.line_bytes -= l.images[static_cast<size_t>(at)].line.size();
    l.images.remove(static_cast<size_t>(at));
    l.next_hint = static_cast<size_t>(at);
    // The images placed since the last tick shift by one with the rest.
    if (static_cast<size_t>(at) < l.next_in_order) --l.next_in_order;
    l.dirty = true;
    l.list_changed = true;
}

// The list in the order placed. Images placed again in their order keep it;
// any other order is restored here, before the text is made.
// True when that moved an image.
bool sort_by_placing(Vec<Image>& images) {
    // Placed again in their order, the images are in order already: a look
    // along the list finds the first one out of place, if any.
    const Image* list = images.data();
    size_t first = 1;
    while (first < images.size() && list[first - 1].placed < list[first].placed) ++first;
    bool moved = false;
    for (size_t i = first; i < images.size(); ++i)
        for (size_t j = i; j > 0 && images[j - 1].placed > images[j].placed; --j) {
            std::swap(images[j - 1], images[j]);
            moved = true;
        }
    return moved;
}

namespace {

// The images' lines in list order, joined by line feeds.
void join_lines(const Vec<Image>& images, String& out) {
    out.clear();
    for (size_t i = 0; i < images.size(); ++i) {
        if (i > 0) out.push('\n');
        out.append(images[i].line.view());
    }
}

// The same into `l.spare`, followed by a NUL, which then changes places with
// `l.text`. While no image came, went or moved since the last join, every
// line not made again since lies in the last joined text (`l.text`, or
// `l.sent` once sent) in the same order, and each run of such lines is
// copied from there at once.
void join_images(ImagesLayer& l) {
    Image* const images = l.images.data();
    const size_t n = l.images.size();
    const size_t total = l.line_bytes + n + 1;  // room for the line feeds and the NUL
    // The last joined text is the movie's: in `sent` once sent, or in `text`
    // when it was found the same as `sent`, which is then dropped for it.
    if (!l.joined_in_sent && l.joined_is_sent) {
        std::swap(l.text, l.sent);
        l.joined_in_sent = true;
    }
    // The new text goes into `text` unless the lines kept are to be copied
    // from the last one there, still to be sent (the scene was not ready):
    // then into `spare`.
    const bool keep = !l.list_changed;
    TextBlock& into = l.joined_in_sent || !keep ? l.text : l.spare;
    char* const out = into.room(0, total);
    const char* const old = l.joined_in_sent ? l.sent.data() : l.text.data();
    size_t at = 0;
    size_t run_from = 0, run_size = 0;  // lines kept, not yet copied: where in the old text, how many bytes
    for (size_t i = 0; i < n; ++i) {
        Image& image = images[i];
        const size_t size = image.line.size() + (i + 1 < n ? 1 : 0);  // with its line feed
        if (keep && !image.rewritten) {
            if (run_size == 0) run_from = image.at;
            run_size += size;
            image.at = static_cast<uint32_t>(at);
            at += size;
            continue;
        }
        if (run_size > 0) {
            rt::copy_inline(out + at - run_size, old + run_from, run_size);
            run_size = 0;
        }
        rt::copy_inline(out + at, image.line.data(), image.line.size());
        if (i + 1 < n) out[at + image.line.size()] = '\n';
        image.at = static_cast<uint32_t>(at);
        image.rewritten = false;
        at += size;
    }
    if (run_size > 0) rt::copy_inline(out + at - run_size, old + run_from, run_size);
    out[at] = '\0';
    into.set_size(at);
    if (&into == &l.spare) std::swap(l.text, l.spare);
    l.list_changed = false;
    l.joined_in_sent = false;
    l.joined_is_sent = false;
}

}  // namespace

void images_text(Vec<Image>& images, String& out) {
    // Lines that moved are no longer where the last join put them.
    if (sort_by_placing(images))
        for (Image& image : images) image.rewritten = true;
    join_lines(images, out);
}

void serve_images(Runtime& runtime) {
    ImagesLayer& l = runtime.images;
    if (l.disabled) return;
    if (l.placed_again) {
        l.placed_again = false;
        const bool in_order = l.placed_in_order && l.next_in_order == l.images.size();
        if (!in_order && sort_by_placing(l.images)) {
            l.dirty = true;
            l.list_changed = true;
        }
    }
    if (!l.dirty) return;
    join_images(l);  // in order since the step above
    if (str_equal(l.text.view(), l.sent.view())) {
        l.dirty = false;
        l.joined_is_sent = true;
        return;
    }
    if (l.movie.state != MovieState::Loaded) {
        SceneName scene = images_scene(host().mod_position);
        MovieLoad loaded = load_movie(scene.name.view(), scene.key);
        if (!loaded.ok()) return give_up(l, loaded.status.error);
        l.movie = loaded.handle;
    }
    if (!l.movie.shown) {
        if (!movie_loaded(l.movie)) return;
        MovieStatus shown = show_movie(l.movie);
        if (!shown.ok()) return give_up(l, shown.error);
    }
    // The lines hold no NUL (set_image refuses names with one), and the join
    // ends the text with one.
    MovieValue text = MovieValue::string(l.text.view());
    text.terminated = true;
    switch (call_movie(l.movie, "root.quorl_images", std::span<const MovieValue>(&text, 1))) {
    case MovieCall::NotReady: return;
    case MovieCall::Failed: log_line("images: the movie didn't take the update"); break;
    case MovieCall::Ok: break;
    }
    std::swap(l.sent, l.text);
    l.joined_in_sent = true;
    l.dirty = false;
}

void clear_images(Runtime& runtime) {
    ImagesLayer& l = runtime.images;
    l.images.clear();
    l.line_bytes = 0;
    l.dirty = false;
    l.placed_again = false;
    l.next_hint = 0;
    l.list_changed = true;
    // The joined texts go with the images (a stopped copy keeps its record).
    l.text = TextBlock{};
    l.spare = TextBlock{};
    l.joined_in_sent = false;
    l.joined_is_sent = false;
    if (!l.movie.shown) return;
    MovieValue empty = MovieValue::string("");
    (void)call_movie(l.movie, "root.quorl_images", std::span<const MovieValue>(&empty, 1));
    l.sent = TextBlock{};
}

}  // namespace quorl
