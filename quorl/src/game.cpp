// The game services of the SDK, on top of the command layer and the pools:
// the one-call reads and commands of the player and the world. The entities
// (entities.cpp), the weather (weather.cpp) and the player requests the tick
// follows up (player_requests.cpp) have files of their own.
//
// Sections:
//   [helpers]   profile, entity words, text buffers
//   [player]    player, frame, camera, clock
//   [world]     densities, rain, modifiers, files, messages, controls
#include "game.h"

#include "command.h"
#include "engine.h"
#include "game_internal.h"
#include "link.h"
#include "runtime.h"
#include "utf.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

// ---------------------------------------------------------------------------
// [helpers]

constexpr size_t kNameHashLimit = 255;
constexpr size_t kNotifyLimit = 250;
constexpr size_t kTitleLimit = 120;
constexpr size_t kModifierPathLimit = 127;

namespace {

// The profile of the running build, found once: looked up again only when
// the link record names another game (its base address or time stamp is not
// the one the profile was found for), and while there is none.
struct ProfileCache {
    uint64_t base = 0;
    uint32_t timestamp = 0;
    const GameProfile* profile = nullptr;
};
constinit ProfileCache g_profile_cache;

[[gnu::noinline]] const GameProfile* look_up_profile() {
    const HostLink& l = host();
    g_profile_cache = ProfileCache{l.game_base, l.game_timestamp, game_profile()};
    return g_profile_cache.profile;
}

inline const GameProfile* kept_profile() {
    const HostLink& l = host();
    const ProfileCache& c = g_profile_cache;
    if (c.profile == nullptr || c.base != l.game_base || c.timestamp != l.game_timestamp) [[unlikely]]
        return look_up_profile();
    return c.profile;
}

}  // namespace

Result<const GameProfile*> profile_for(Str what) {
    const GameProfile* p = kept_profile();
    if (p == nullptr) return RuntimeError::unsupported(what);
    return p;
}

// A command of no arguments and `results` result words.
Status simple_command(const CommandSpec& command, CommandContext& context, uint32_t results) {
    // Callers that reuse one context for several commands would otherwise carry the previous
    // command's arguments into this one.
    reset_args(context);
    return run_command(command, context, results);
}

// A command whose argument is one entity, passed as (script handle, address).
Status entity_command(const CommandSpec& command, const EntityRef& ref, uint32_t handle, CommandContext& context,
                      uint32_t results) {
    reset_args(context);
    push_args(context, {handle, ref.address});
    return run_command(command, context, results);
}

namespace {

// Copies text into a NUL-ended buffer of capacity limit + 1, dropping NUL
// bytes and cutting at `limit` bytes. The cut moves back to the start of a
// UTF-8 sequence, so the game never sees half a character.
struct TextBuffer {
    char bytes[kNotifyLimit + 1];
    size_t size = 0;
};

// Long text is shortened rather than refused. The count `n` covers kept bytes, so dropped NULs
// don't use up the limit, and trailing NULs after a full buffer don't count as a cut.
void fill_text(TextBuffer& out, Str text, size_t limit) {
    size_t n = 0;
    bool cut = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '\0') continue;
        // Tested after the NUL check and before the write, so text of exactly `limit` bytes fits
        // whole and the byte at `limit` stays free for the ending NUL.
        if (n == limit) {
            cut = true;
            break;
        }
        out.bytes[n++] = text[i];
    }
    // A sequence has at most three continuation bytes after its lead byte;
    // anything else in front of the cut is not a character the cut splits.
    auto continuation = [](char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; };
    // The first dropped byte decides. If it starts a new character, the cut already lies between
    // two characters and nothing more is removed.
    if (cut && continuation(text[i])) {
        size_t start = n;
        // With a limit of 250 and a three-byte character at bytes 248 to 250, `text[i]` is byte
        // 250. The loop steps over byte 249, finds the lead byte at 248, and `n` becomes 248,
        // which drops the whole character.
        for (int k = 0; k < 3 && start > 0 && continuation(out.bytes[start - 1]); ++k) --start;
        if (start > 0 && static_cast<uint8_t>(out.bytes[start - 1]) >= 0xC0) n = start - 1;
    }
    out.bytes[n] = '\0';
    out.size = n;
}

}  // namespace

// ---------------------------------------------------------------------------
// [player]

Result<EntityRef> player_character() {
    // Two different failures come out of here: "unsupported" when there is no profile, and
    // NotInGame when the pointer is null or doesn't resolve to an entry of the ped pool. Callers
    // pass either on unchanged.
    Result<const GameProfile*> p = profile_for("the player character");
    if (!p) return p.error();
    uint64_t ped = read_game<uint64_t>(game_global(**p, (*p)->local_player));
    if (ped == 0) return RuntimeError::of(ErrorKind::NotInGame);
    std::optional<EntityRef> ref = entity_ref(PoolKind::Ped, ped);
    if (!ref) return RuntimeError::of(ErrorKind::NotInGame);
    return *ref;
}

// A missing profile also reads as false here, because every error of player_character is folded
// into "no player".
bool game_has_player(Runtime&) { return player_character().ok(); }

Result<float> frame_time() {
    Result<const GameProfile*> p = profile_for("frame time");
    if (!p) return p.error();
    return read_game<float>(game_global(**p, (*p)->frame_time));
}

Result<int32_t> frame_counter() {
    Result<const GameProfile*> p = profile_for("frame counter");
    if (!p) return p.error();
    // The bits are kept and reread as signed, so a counter of 0x80000000 comes out as -2147483648.
    // Compare samples by difference or equality rather than by size.
    return static_cast<int32_t>(read_game<uint32_t>(game_global(**p, (*p)->frame_counter)));
}

Result<Vec3> camera_position() {
    CommandContext c;
    // The result count must cover each index read below: three words for x, y and z.
    if (Status s = simple_command(gb::kCameraPosition, c, 3); !s) return s.error();
    return Vec3{result_f32(c, 0), result_f32(c, 1), result_f32(c, 2)};
}

Result<CameraRotation> camera_rotation() {
    CommandContext c;
    if (Status s = simple_command(gb::kCameraRotation, c, 2); !s) return s.error();
    return CameraRotation{result_f32(c, 0), result_f32(c, 1)};
}

Result<uint32_t> clock_hour() {
    CommandContext c;
    if (Status s = simple_command(gb::kClockHours, c, 1); !s) return s.error();
    return result_u32(c, 0);
}

// ---------------------------------------------------------------------------
// [world]

namespace {

Status density(const CommandSpec& set, const CommandSpec& reset, bool on, float factor) {
    CommandContext c;
    reset_args(c);
    // Switching off runs the reset command and ignores `factor`, so an out-of-range factor is no
    // error in that case.
    if (!on) return run_command(reset, c, 0);
    // NaN fails both comparisons.
    if (!(factor >= 0.0f && factor <= 1.0f)) return RuntimeError::invalid("the density is 0 to 1");
    push_args(c, {word_f32(factor)});
    return run_command(set, c, 0);
}

}  // namespace

void release_game_state() {
    forget_spawned();
    forget_weather_lock();
}

Status set_traffic_density(bool on, float factor) {
    return density(gb::kSetTrafficDensity, gb::kResetTrafficDensity, on, factor);
}

Status set_parked_density(bool on, float factor) {
    return density(gb::kSetParkedDensity, gb::kResetParkedDensity, on, factor);
}

Status hold_rain(bool on) {
    CommandContext c;
    reset_args(c);
    push_args(c, {word_bool(on)});
    return run_command(gb::kHoldRain, c, 0);
}

// Zero stands for text that can't be hashed: longer than 255 bytes, or containing a NUL. Callers
// must test for it, as set_modifier does, before using the hash.
uint32_t name_hash(Str text) {
    if (text.size() > kNameHashLimit) return 0;
    for (char ch : text)
        if (ch == '\0') return 0;
    return gb::name_hash(text.data(), text.size());
}

Status set_modifier(Str name) {
    uint32_t hash = name_hash(name);
    // No modifier is named by an empty or unhashable text.
    if (hash == 0) return RuntimeError::of(ErrorKind::NotFound);
    CommandContext c;
    reset_args(c);
    push_args(c, {hash});
    if (Status s = run_command(gb::kSetModifier, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::of(ErrorKind::NotFound);
    return {};
}

Status set_modifier_strength(float strength) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused along
    // with values outside 0 to 1.
    if (!(strength >= 0.0f && strength <= 1.0f)) return RuntimeError::invalid("the strength is 0 to 1");
    CommandContext c;
    reset_args(c);
    push_args(c, {word_f32(strength)});
    if (Status s = run_command(gb::kSetModifierStrength, c, 1); !s) return s;
    if (!result_bool(c, 0)) return RuntimeError::refused("no timecycle modifier is active");
    return {};
}

Status clear_modifier() {
    CommandContext c;
    return simple_command(gb::kClearModifier, c, 0);
}

Result<int32_t> active_modifier_index() {
    Result<const GameProfile*> p = profile_for("timecycle modifiers");
    if (!p) return p.error();
    return read_game<int32_t>(game_global(**p, (*p)->modifier_index));
}

// On success the caller owns the handle and gives it back through release_modifier_document. On
// failure no handle is returned.
Result<uint64_t> load_modifier_document(Str path) {
    if (!utf8_valid(path)) return RuntimeError::invalid("the name isn't UTF-8");
    char path_z[kModifierPathLimit + 1];
    bool ok = path.size() <= kModifierPathLimit;
    for (size_t i = 0; ok && i < path.size(); ++i) {
        ok = path[i] != '\0';
        path_z[i] = path[i];
    }
    if (!ok) return RuntimeError::invalid("the path is at most 127 bytes, without NULs");
    path_z[path.size()] = '\0';
    CommandContext c;
    reset_args(c);
    push_args(c, {word_address(path_z)});
    if (Status s = run_command(gb::kLoadModifierDocument, c, 2); !s) return s.error();
    // Taken as the full 64-bit word; the second result says whether the document loaded.
    uint64_t handle = c.results[0];
    if (handle != 0 && result_bool(c, 1)) return handle;
    // The game can hand out a handle even though loading failed. It is released here because the
    // caller gets just an error and could not do it; the release's own status doesn't change that
    // error.
    if (handle != 0) (void)release_modifier_document(handle);
    return RuntimeError::of(ErrorKind::NotFound);
}

Status release_modifier_document(uint64_t handle) {
    CommandContext c;
    reset_args(c);
    push_args(c, {handle});
    return run_command(gb::kReleaseModifierDocument, c, 0);
}

// An error means the command didn't run; the bool is the game's own answer. Text over 250 bytes is
// shortened by fill_text. The buffer is on the stack, so its address holds for the duration of the
// command.
Result<bool> notify(Str text) {
    TextBuffer buffer;
    fill_text(buffer, text, kNotifyLimit);
    CommandContext c;
    reset_args(c);
    push_args(c, {word_address(buffer.bytes)});
    if (Status s = run_command(gb::kNotify, c, 1); !s) return s.error();
    return result_bool(c, 0);
}

Result<bool> titled_message(Str title, Str text) {
    // Two buffers are needed because both addresses are passed to the same command.
    TextBuffer title_buffer, text_buffer;
    fill_text(title_buffer, title, kTitleLimit);
    fill_text(text_buffer, text, kNotifyLimit);
    CommandContext c;
    reset_args(c);
    push_args(c, {word_address(title_buffer.bytes), word_address(text_buffer.bytes)});
    if (Status s = run_command(gb::kTitledMessage, c, 1); !s) return s.error();
    return result_bool(c, 0);
}

Status disable_control(uint32_t pad, uint32_t control_hash) {
    CommandContext c;
    reset_args(c);
    push_args(c, {pad, control_hash});
    // No result word is requested, so success says that the command ran, not whether the game knew
    // the control's hash.
    return run_command(gb::kDisableControl, c, 0);
}

}  // namespace quorl
