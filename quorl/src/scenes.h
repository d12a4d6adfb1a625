// The names and keys of the runtime's scenes in the game's UI: the menus'
// scenes and the images scene. The key keeps the scenes of different copies
// apart (its low 16 bits pick the scene id); both follow from the host link's
// mod word (mod_position: this copy's index in the low 16 bits, the number of
// mods in the high 16 bits, 0 read as 1).
#pragma once

#include "text.h"

#include <stdint.h>

namespace quorl {

struct SceneName {
    rt::String name;
    uint32_t key = 0;
};

// The scene of the mod's menu number `menu` (1 for the first): "quorl_menu",
// or "quorl_menu_{index}" when the host runs several mods; a later menu adds
// "_m{menu}" to the name and 8192 × min(menu, 7) to the key, which is the mod
// word itself for the first.
SceneName menu_scene(uint32_t mod_word, uint32_t menu);

// The images scene: "quorl_images_{index}", key = the mod word + 256.
SceneName images_scene(uint32_t mod_word);

}  // namespace quorl
