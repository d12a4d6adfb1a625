// Texture dictionaries made from raw RGBA pixels, and the images layer that
// shows their textures at given places on screen: the runtime keeps a list of
// images (at most one per id) and, every tick after the menus, sends it as
// text to the images scene of its user-interface movie when it changed.
// All of it runs on the game's script thread, inside the runtime's tick.
#pragma once

#include "error.h"
#include "memory.h"
#include "movie.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <optional>
#include <span>

namespace quorl {

class Runtime;

using rt::Str;

// A texture dictionary's load state as the game reports it.
enum class TextureLoad : uint8_t { Loading, Loaded, Failed };

struct TextureDictionaryState {
    uint32_t state = 0;       // the game's load state code
    uint64_t first_word = 0;  // the first word of the game's entry
    // 9 loaded; 6, 7 and 10 failed; any other code still loading.
    TextureLoad load() const;
};

// A dictionary this copy made: the game's slot index and its name.
struct TextureDictionary {
    int32_t slot = -1;
    rt::String name;
};

// Bytes in a block of their own that grows to fit and never shrinks, written
// in place: a line of the images' text, or the whole text.
class TextBlock {
public:
    TextBlock() = default;
    ~TextBlock() { rt::mem_free(m_bytes); }
    TextBlock(TextBlock&& o) noexcept : m_bytes(o.m_bytes), m_size(o.m_size), m_capacity(o.m_capacity) {
        o.m_bytes = nullptr;
        o.m_size = o.m_capacity = 0;
    }
    TextBlock& operator=(TextBlock&& o) noexcept {
        if (this != &o) {
            rt::mem_free(m_bytes);
            m_bytes = o.m_bytes;
            m_size = o.m_size;
            m_capacity = o.m_capacity;
            o.m_bytes = nullptr;
            o.m_size = o.m_capacity = 0;
        }
        return *this;
    }
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    Str view() const { return Str(m_bytes, m_size); }
    const char* data() const { return m_bytes; }
    size_t size() const { return m_size; }
    // Room for `more` bytes after the first `keep`, which stay; gives where
    // they go. The size is then `keep` until set_size.
    char* room(size_t keep, size_t more) {
        if (keep + more > m_capacity) grow(keep + more);
        m_size = static_cast<uint32_t>(keep);
        return m_bytes + keep;
    }
    // After room(keep, more): the bytes written, at most keep + more.
    void set_size(size_t n) { m_size = static_cast<uint32_t>(n); }
    void clear() { m_size = 0; }

private:
    // To what the bytes need rounded up to 16 bytes (a line), or from 1 KiB
    // on (a text) to twice what it had at least.
    void grow(size_t n) {
        size_t want = (n + 15) & ~size_t(15);
        if (want > 1024 && want < 2 * size_t(m_capacity)) want = 2 * size_t(m_capacity);
        m_bytes = static_cast<char*>(rt::mem_realloc(m_bytes, m_capacity, want));
        m_capacity = static_cast<uint32_t>(want);
    }
    char* m_bytes = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};

// An image of the images layer: the texture "img://{dictionary}/{texture}"
// at (x, y), sized width × height, in stage units.
struct Image {
    uint32_t id = 0;
    float x = 0, y = 0, width = 0, height = 0;
    // When it was last placed: the list's order is the order of placing
    // (a placed image goes after every other), kept by these numbers so that
    // placing again updates the entry where it is.
    uint64_t placed = 0;
    // Its line of the movie's text, "{source}\t{x}\t{y}\t{width}\t{height}",
    // made again only when the image changes; the source is its first
    // `source_size` bytes.
    TextBlock line;
    uint32_t source_size = 0;
    uint8_t number_sizes[4] = {};  // the sizes of its numbers' texts, in order
    Str source() const { return Str(line.data(), source_size); }
    // Where its line starts in the layer's text as last joined, and whether
    // the line was made again since.
    uint32_t at = 0;
    bool rewritten = true;
};

// The shortest decimal texts of numbers placed lately, by their bits. Most
// numbers of a changed line were placed before (the same place, or a graph
// bar's height one bar further on), and formatting them is the costly part
// of a line; a text longer than an entry holds is made every time. A number
// has a pair of entries, the newest first, so that two numbers of one pair
// placed at every refresh do not push each other out.
struct NumberText {
    uint32_t bits = 0;
    uint8_t size = 0;  // 0: empty
    char text[15] = {};
};
struct NumberTexts {
    static constexpr uint32_t kBits = 13;
    NumberText entries[1u << kBits];
};

// What one copy of the runtime keeps for its textures and images (a member
// of the Runtime).
struct ImagesLayer {
    rt::Vec<TextureDictionary> dictionaries;
    rt::Vec<Image> images;  // at most one per id; in the order placed once sorted by `placed`
    uint64_t placings = 0;  // the last `placed` number given
    size_t next_hint = 0;   // where the next placing's id is looked for first
    NumberTexts numbers;
    rt::MovieHandle movie;  // the images scene, state Failed until loaded
    // The images' lines joined, followed by a NUL (not counted), as last
    // joined; the join goes into the block the movie's text is not in, from
    // the lines kept in the last joined text and the ones made again (`spare`
    // only while a joined text waits for the scene).
    TextBlock text, spare;
    // An image came, went or moved since the last join: the next one joins
    // every line anew.
    bool list_changed = true;
    size_t line_bytes = 0;  // the images' lines' bytes, all told
    TextBlock sent;  // the text the movie has (empty at first)
    // The last joined text was sent, and so changed places with `sent`; or
    // it was found the same as `sent`.
    bool joined_in_sent = false;
    bool joined_is_sent = false;
    // The list changed since its text was last sent (or found unchanged);
    // an idle tick looks at this flag and the next one only.
    bool dirty = false;
    // An image was placed again since the list was last put in order (which
    // may or may not change the order).
    bool placed_again = false;
    // Since then every placing was of the image after the one placed before;
    // the index after the last one placed.
    bool placed_in_order = false;
    size_t next_in_order = 0;
    bool disabled = false;  // for the rest of the run, after a scene error
};

// The DDS file of an RGBA image: a 128-byte header (uncompressed 32-bit
// pixels, red in the lowest byte) and the pixel rows unchanged. The caller
// has checked the size and the pixel count.
rt::String dds_file(uint32_t width, uint32_t height, Str rgba);

// Makes a texture dictionary of one texture from `rgba` (width × height × 4
// bytes, rows top to bottom) and asks the game to load it. Gives the game's
// slot index; errors: invalid argument "the name is 1 to 63 printable
// characters", "width and height are 1 to 4096", "pixels must be width *
// height * 4 bytes (RGBA)"; refused "a texture dictionary by that name is
// loaded", "the game did not take the texture".
rt::Result<int32_t> create_texture_dictionary(Runtime& runtime, Str name, uint32_t width, uint32_t height, Str rgba);

// The game's entry for that slot; nothing when the index is negative, the
// store is absent or the index is beyond the store's count.
std::optional<TextureDictionaryState> texture_dictionary_state(int32_t slot);

// Asks the game to release one of this copy's dictionaries and drops it from
// the list; a slot the copy did not make is left alone.
void release_texture_dictionary(Runtime& runtime, int32_t slot);

// Places the texture `texture` of dictionary `dictionary` at (x, y), sized
// width × height, in stage units (1920 × 1080), replacing any image of that
// id. Error: invalid argument "the image needs a finite position and a
// positive size".
rt::Status set_image(Runtime& runtime, uint32_t id, Str dictionary, Str texture, float x, float y, float width,
                     float height);
// Places the images of ids first_id to first_id + count - 1 again, in that
// order, as they are: what set_image with what each one holds does, without
// looking at names or numbers. Stops at the first id the list does not hold
// and gives how many were placed again.
uint32_t place_images_again(Runtime& runtime, uint32_t first_id, uint32_t count);
// A place and size for move_images.
struct ImagePlace {
    float x, y, width, height;
};
// Places the images of ids first_id onwards again, in that order, each with
// the source it has, at places[0], places[1] and so on: what set_image with
// that source and place does. Stops at the first id the list does not hold,
// or whose place set_image would refuse, and gives how many were placed.
uint32_t move_images(Runtime& runtime, uint32_t first_id, std::span<const ImagePlace> places);
// Removes every image of that id.
void remove_image(Runtime& runtime, uint32_t id);

// The list as the movie's text: the images' lines in the order placed (the
// list is put in that order first), "{source}\t{x}\t{y}\t{width}\t{height}"
// with the numbers in their shortest decimal form, joined by line feeds.
void images_text(rt::Vec<Image>& images, rt::String& out);

// The tick's step after the menus: sends the list to the images scene when
// it changed, loading and showing the scene first ("images: can't be shown:
// {error}" disables the layer for the run; "images: the movie didn't take the
// update"). A scene that isn't ready yet is tried again next tick.
void serve_images(Runtime& runtime);

// The stop: removes every image and, if the scene is on screen, sends it the
// empty text once.
void clear_images(Runtime& runtime);

}  // namespace quorl
