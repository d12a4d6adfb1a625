// The tier names, the built-in tier document, and the tier's post-FX
// modifier in the game with its smooth fades.
#include "fw_tiers.h"

#include "fps_state.h"
#include "fw_game.h"
#include "link.h"
#include "log.h"

namespace fps {

// Builds the tier document's text at compile time, loads it into the game when a tier first needs
// it, and switches the game's post-FX modifier to the one of the current tier. apply_tier_modifier
// chooses the modifier and may start a fade, fade_step then moves the strength along with the
// clock, and reassert_modifier sets the modifier again when the game reports none active. They
// share the document, active_modifier and fade in WorldControls. During a fade out active_modifier
// is already empty while the game still shows the modifier, so both fields are needed to know what
// is on.
std::optional<uint32_t> tier_from_name(quorl::rt::Str name) {
    for (uint32_t i = 0; i < kTierCount; ++i)
        if (quorl::rt::str_equal_ascii_nocase(name, kTiers[i].name)) return i;
    return std::nullopt;
}

namespace {

// The modifiers of the tiers from HIGH on (kTiers[1] to [4]), each with the
// tags it adds to the tier before it. In the document each modifier repeats
// every tag of the ones before and adds its own, so that a user copy can be
// edited tier by tier without cross references.
struct ModifierStep {
    quorl::rt::Str comment;
    quorl::rt::Str tags;  // its own tag lines
};

constexpr ModifierStep kModifierSteps[] = {
    {"HIGH: film effects that only cost time and clarity.",
     "    <postfx_noise>0.000000 0.000000</postfx_noise>\n"
     "    <chrom_aberration_coeff>0.000000 0.000000</chrom_aberration_coeff>\n"
     "    <chrom_aberration_coeff2>0.000000 0.000000</chrom_aberration_coeff2>\n"
     "    <lens_dist_coeff>0.000000 0.000000</lens_dist_coeff>\n"
     "    <lens_dist_cube_coeff>0.000000 0.000000</lens_dist_cube_coeff>\n"},
    {"MEDIUM: + no motion blur, lens flares or depth of field.",
     "    <postfx_motionblurlength>0.000000 0.000000</postfx_motionblurlength>\n"
     "    <postfx_motionblur_strength_scale>0.000000 0.000000</postfx_motionblur_strength_scale>\n"
     "    <postfx_lens_flares_intensity>0.000000 0.000000</postfx_lens_flares_intensity>\n"
     "    <postfx_dof_override_fnumber_blend>1.000000 0.000000</postfx_dof_override_fnumber_blend>\n"
     "    <postfx_dof_fnumber>64.000000 0.000000</postfx_dof_fnumber>\n"
     "    <postfx_dof_max_plane_coc>0.000000 0.000000</postfx_dof_max_plane_coc>\n"
     "    <postfx_dof_max_plane_start_dist>0.000000 0.000000</postfx_dof_max_plane_start_dist>\n"
     "    <postfx_dof_max_plane_end_dist>10000.000000 0.000000</postfx_dof_max_plane_end_dist>\n"
     "    <postfx_ptfx_dof>0.000000 0.000000</postfx_ptfx_dof>\n"},
    {"LOW: + no bloom or vignette.",
     "    <postfx_intensity_bloom>0.000000 0.000000</postfx_intensity_bloom>\n"
     "    <postfx_vignette_intensity>0.000000 0.000000</postfx_vignette_intensity>\n"
     "    <postfx_vignette_bloom_intensity>0.000000 0.000000</postfx_vignette_bloom_intensity>\n"},
    {"POTATO: + no local exposure pass.",
     "    <postfx_local_exposure_enabled>0.000000 0.000000</postfx_local_exposure_enabled>\n"},
};

constexpr char kDocumentHead[] = R"XML(<?xml version="1.0" encoding="UTF-8"?>

<!--
  Quorl FPS Framework: quality tiers as timecycle modifiers (the game's own format).
  Only tag names known to work in the game are used; unknown tags are silently ignored by the game.
  A copy placed at mods\quorl_fps\perf.xml in the game folder is read first, and re-read by the
  menu's "Reload perf.xml" while the game runs.
-->

<timecycle_modifier_data version="1.000000">

)XML";
constexpr char kDocumentTail[] = "</timecycle_modifier_data>\n";

// Gives `put` the document's texts in order.
template <class Put>
constexpr void document_texts(Put&& put) {
    put(kDocumentHead);
    // The loop reads kModifierSteps[i] together with kTiers[i + 1], so a tier added to one table
    // needs its row in the other.
    static_assert(sizeof kModifierSteps / sizeof kModifierSteps[0] == kTierCount - 1);
    for (uint32_t i = 0; i + 1 < kTierCount; ++i) {
        put("  <!-- ");
        put(kModifierSteps[i].comment);
        put(" -->\n  <modifier name=\"");
        put(*kTiers[i + 1].modifier);
        put("\" description=\"\" groupApplyTag=\"final\" localApplyIndex=\"0\" userFlags=\"0\">\n");
        // Tags add up: at i = 2 the LOW modifier gets the tags of steps 0, 1 and 2.
        for (uint32_t j = 0; j <= i; ++j) put(kModifierSteps[j].tags);
        put("  </modifier>\n\n");
    }
    put(kDocumentTail);
}

// Runs the same texts through a counter first, so that the array make_document fills has exactly
// their total length. Both passes must go through document_texts, or size and content would drift
// apart.
constexpr size_t document_size() {
    size_t n = 0;
    document_texts([&](quorl::rt::Str text) { n += text.size(); });
    return n;
}

struct DocumentText {
    char bytes[document_size()];
};

constexpr DocumentText make_document() {
    DocumentText d{};
    size_t n = 0;
    document_texts([&](quorl::rt::Str text) {
        for (char c : text) d.bytes[n++] = c;
    });
    return d;
}

constexpr DocumentText kDocument = make_document();

}  // namespace

// The length is passed explicitly because the array sets no room aside for a terminating zero.
constexpr quorl::rt::Str kBuiltinTierDocument = quorl::rt::Str(kDocument.bytes, sizeof kDocument.bytes);

namespace {

using quorl::rt::Status;

void start_fade(WorldControls& w, quorl::rt::Str modifier, uint64_t now_ms, float from, float to) {
    w.fade = PostFxFade{modifier, now_ms, kFadeMs, from, to};
}

}  // namespace

// Does nothing once a document is loaded. The file is registered first because loading takes the
// path that registration returns. w.document is set only after both succeed, so a failed attempt
// is repeated at the next call.
Status ensure_tier_document(WorldControls& w, const quorl::Runtime& r) {
    if (w.document) return {};
    quorl::rt::Result<quorl::rt::String> user = game().read_mod_file(r, "perf.xml");
    quorl::rt::Str bytes = kBuiltinTierDocument;
    // A user copy that can't be read or is empty leaves the built-in text in use.
    if (user && !user->empty()) {
        quorl::rt::log_fmt("quorl_fps: using mods\\quorl_fps\\perf.xml ({} bytes)", user->size());
        bytes = user->view();
    }
    quorl::rt::Result<quorl::rt::String> path = game().register_memory_file("quorl_fps_perf.xml", bytes);
    if (!path) return path.error();
    quorl::rt::Result<uint64_t> handle = game().load_modifier_document(path->view());
    if (!handle) return handle.error();
    w.document = TierDocument{path.take(), *handle};
    return {};
}

// Brings the game to the modifier of s.tier, or to none when the tier has none or keep_postfx is
// set. An error returns before active_modifier changes, so a later call tries again.
Status apply_tier_modifier(FpsState& s, const quorl::Runtime& r, uint64_t now_ms) {
    WorldControls& w = s.world;
    const bool smooth = s.settings.smooth_fades;
    const TierSpec& row = tier_spec(s.tier);
    if (s.settings.keep_postfx || !row.modifier) {
        if (w.active_modifier) {
            if (smooth) {
                start_fade(w, *w.active_modifier, now_ms, 1.0f, 0.0f);
            } else {
                (void)game().clear_modifier();
                w.fade.reset();
            }
        }
        // Emptied at once, even while the fade out still runs: a repeated call then doesn't
        // restart the fade, and fade_step can tell that the modifier may be cleared at its end.
        w.active_modifier.reset();
        return {};
    }
    const quorl::rt::Str name = *row.modifier;
    // Also keeps a repeated call from restarting a fade in that is under way.
    if (w.active_modifier && *w.active_modifier == name) return {};

    if (Status st = ensure_tier_document(w, r); !st) return st;
    if (Status st = game().set_modifier(name); !st) return st;
    // A fade in only from no modifier; between two tiers' modifiers the swap
    // is at full strength at once, as a fade through zero would flash.
    if (smooth && !w.active_modifier) {
        (void)game().set_modifier_strength(0.0f);
        start_fade(w, name, now_ms, 0.0f, 1.0f);
    } else {
        (void)game().set_modifier_strength(1.0f);
        w.fade.reset();
    }
    w.active_modifier = name;
    return {};
}

// Moves the fade under way to where it should be at now_ms. Strength depends on the time elapsed,
// not on the number of calls, so uneven calls don't change the fade's length.
void fade_step(WorldControls& w, uint64_t now_ms) {
    if (!w.fade) return;
    const PostFxFade& f = *w.fade;
    // A duration of zero would divide by zero below; 1 ms ends the fade almost at once.
    uint64_t duration = f.duration_ms == 0 ? 1 : f.duration_ms;
    uint64_t since_start = quorl::rt::elapsed(f.start_ms, now_ms);
    float t = static_cast<float>(since_start) / static_cast<float>(duration);
    if (t > 1.0f) t = 1.0f;
    // Eases in and out: a quarter through a fade in, t = 0.25 gives 0.0625 * 2.5, about 0.16, and
    // halfway gives 0.5.
    float strength = f.from + (f.to - f.from) * (t * t * (3.0f - 2.0f * t));
    (void)game().set_modifier_strength(strength);
    if (t >= 1.0f) {
        // Only a finished fade out takes the modifier off; a fade in ends at 1 and leaves it on.
        if (f.to <= 0.0f && !w.active_modifier) (void)game().clear_modifier();
        w.fade.reset();
    }
}

void reassert_modifier(FpsState& s) {
    WorldControls& w = s.world;
    // During a fade the strength belongs to fade_step; setting it to full here would make it jump.
    if (w.fade || !w.active_modifier) return;
    quorl::rt::Result<int32_t> index = game().active_modifier_index();
    // A negative index means that no modifier is active. A failed query changes nothing, and
    // neither does another modifier being active.
    if (!index || *index >= 0) return;
    if (game().set_modifier(*w.active_modifier)) (void)game().set_modifier_strength(1.0f);
}

void release_tier_document(WorldControls& w) {
    if (!w.document) return;
    (void)game().release_modifier_document(w.document->handle);
    w.document.reset();
}

// Leaves no modifier active, so the next apply_tier_modifier sets the tier's modifier afresh from
// the newly read document.
Status reload_tier_document(FpsState& s, const quorl::Runtime& r) {
    WorldControls& w = s.world;
    // A modifier still fading out is on in the game too; it goes before its
    // document, which the game must not keep using once released.
    if (w.active_modifier || w.fade) {
        (void)game().clear_modifier();
        w.active_modifier.reset();
    }
    w.fade.reset();
    release_tier_document(w);
    return ensure_tier_document(w, r);
}

}  // namespace fps
