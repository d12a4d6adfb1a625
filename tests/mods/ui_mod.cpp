// A small mod for the end-to-end tests of textures and images: actions,
// queued by name, that make a texture dictionary of a known picture, report
// its load state, place, move and remove its image and release it, each
// logging what the runtime answered. The dictionary's name carries the
// copy's index, so that two copies make two dictionaries.
#include "fmt.h"
#include "link.h"
#include "log.h"
#include "mod.h"
#include "textures.h"

using namespace quorl;
using rt::Status;

namespace {

// The picture: 16 × 8, red across, green down, blue falling across, the
// right half at half opacity. The tests compute the same.
constexpr uint32_t kWidth = 16, kHeight = 8;
constexpr uint32_t kImageId = 1;

constinit int32_t g_slot = -1;

rt::String dictionary_name() { return rt::format("ui_tex_{}", rt::mod_index()); }

rt::String picture() {
    rt::String rgba;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            rgba.push(static_cast<char>(16 * x + 8));
            rgba.push(static_cast<char>(32 * y + 16));
            rgba.push(static_cast<char>(255 - 16 * x));
            rgba.push(static_cast<char>(x < kWidth / 2 ? 255 : 128));
        }
    return rgba;
}

void log_status(Str what, const Status& s) {
    if (s.ok())
        rt::log_fmt("ui_mod: {}: ok", what);
    else
        rt::log_fmt("ui_mod: {}: {}", what, s.error());
}

ActionResult create(TickContext& ctx) {
    rt::String name = dictionary_name();
    rt::String rgba = picture();
    rt::Result<int32_t> slot = create_texture_dictionary(ctx.runtime, name.view(), kWidth, kHeight, rgba.view());
    if (!slot) {
        rt::log_fmt("ui_mod: create {}: {}", name, slot.error());
        return {};
    }
    g_slot = *slot;
    rt::log_fmt("ui_mod: created {} in slot {}", name, *slot);
    return {};
}

ActionResult state(TickContext&) {
    std::optional<TextureDictionaryState> s = texture_dictionary_state(g_slot);
    if (!s) {
        rt::log_line("ui_mod: no state");
        return {};
    }
    Str load = s->load() == TextureLoad::Loaded ? "loaded" : s->load() == TextureLoad::Failed ? "failed" : "loading";
    rt::log_fmt("ui_mod: state {} {}", s->state, load);
    return {};
}

ActionResult place_at(TickContext& ctx, float x, float y) {
    rt::String name = dictionary_name();
    log_status("place", set_image(ctx.runtime, kImageId, name.view(), "main", x, y, 4.0f * kWidth, 4.0f * kHeight));
    return {};
}

}  // namespace

// "ui_mod", and for the copies loaded after it "ui_mod_{n}", n from 2: a
// second copy of one name would stand down.
constinit char g_name[] = "ui_mod_0";

ModInfo quorl_mod_info() {
    uint32_t index = rt::mod_index();
    if (index == 0 || index > 8) return {"ui_mod", "0.1", "", "textures and images test mod", ""};
    g_name[7] = static_cast<char>('1' + index);
    return {ModName::at_run_time(Str(g_name, 8)), "0.1", "", "textures and images test mod", ""};
}

ModDefinition quorl_define_mod() {
    ModDefinition def;
    def.action("ui_create", {}, create);
    def.action("ui_state", {}, state);
    def.action("ui_place", {}, [](TickContext& ctx) { return place_at(ctx, 100, 200); });
    def.action("ui_move", {}, [](TickContext& ctx) { return place_at(ctx, 900.5f, 500); });
    def.action("ui_remove", {}, [](TickContext& ctx) -> ActionResult {
        remove_image(ctx.runtime, kImageId);
        rt::log_line("ui_mod: removed");
        return {};
    });
    def.action("ui_release", {}, [](TickContext& ctx) -> ActionResult {
        release_texture_dictionary(ctx.runtime, g_slot);
        rt::log_line("ui_mod: released");
        return {};
    });
    def.action("ui_bad_image", {}, [](TickContext& ctx) -> ActionResult {
        log_status("bad image", set_image(ctx.runtime, 2, "ui_tex_0", "main", 0, 0, 0, 10));
        return {};
    });
    return def;
}
