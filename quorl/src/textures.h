// Texture dictionaries made from raw RGBA pixels, and the images layer that
// shows their textures at given places on screen: the runtime keeps a list of
// images (at most one per id) and, every tick after the menus, sends it as
// text to the images scene of its user-interface movie when it changed.
// All of it runs on the game's script thread, inside the runtime's tick.
#pragma once

#include "error.h"
#include "text.h"

#include <stdint.h>

#include <optional>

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

// Asks the game to release the dictionary and drops it from the runtime's list.
void release_texture_dictionary(Runtime& runtime, int32_t slot);

// Places the texture `texture` of dictionary `dictionary` at (x, y), sized
// width × height, in stage units (1920 × 1080), replacing any image of that
// id. Error: invalid argument "the image needs a finite position and a
// positive size".
rt::Status set_image(Runtime& runtime, uint32_t id, Str dictionary, Str texture, float x, float y, float width,
                     float height);
// Removes every image of that id.
void remove_image(Runtime& runtime, uint32_t id);

}  // namespace quorl
