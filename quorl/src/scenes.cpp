// Scene names and keys.
#include "scenes.h"

#include "fmt.h"

namespace quorl {

namespace {
// Builds a scene's name and key from the mod word alone, so a copy gets the same scenes each time
// it asks.
constexpr uint32_t kMenuKeyStep = 8192;
constexpr uint32_t kMenuKeySteps = 7;
constexpr uint32_t kImagesKeyOffset = 256;

uint32_t index_of(uint32_t mod_word) { return mod_word & 0xFFFFu; }
bool several_mods(uint32_t mod_word) { return (mod_word >> 16) > 1; }
}  // namespace

SceneName menu_scene(uint32_t mod_word, uint32_t menu) {
    SceneName s;
    s.name = rt::String("quorl_menu");
    if (several_mods(mod_word)) rt::format_to(s.name, "_{}", index_of(mod_word));
    s.key = mod_word;
    if (menu > 1) {
        rt::format_to(s.name, "_m{}", menu);
        // Menu 2 adds 16384. Menu 7 adds 57344, the most there is, so with an index below 8192 the
        // sum stays within the low 16 bits.
        s.key += kMenuKeyStep * (menu < kMenuKeySteps ? menu : kMenuKeySteps);
    }
    return s;
}

SceneName images_scene(uint32_t mod_word) {
    return SceneName{rt::format("quorl_images_{}", index_of(mod_word)), mod_word + kImagesKeyOffset};
}

}  // namespace quorl
