// The session as the game saw it, second by second and event by event: frame
// rates, the mod's quality tier (from the active timecycle modifier), the
// traffic density it set, pool counts, weather, messages, hitches, benchmark
// runs (from their messages), cull passes (entities scripts removed in one
// frame), the game controls scripts disabled frame by frame (against the
// runtime's table of menu controls) and the menu views the UI movie was
// given. The session builds it as it plays; --record writes it as JSON
// lines (schema in docs/quorl-sim.md) and --plot draws it.
#pragma once

#include "game_ui.h"
#include "world.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Frames of this many ms or more are hitches: the mod's own default spike
// threshold, and the summary's "slow frames".
inline constexpr float kHitchMs = 50.0f;

// Per-frame histories (the timeline's frames, the session's frame times) keep
// the first this many frames, about 73 minutes at 60 fps, so that a session of
// many hours holds them in bounded memory; the second rows and events go on.
inline constexpr size_t kFrameHistoryCap = size_t{1} << 18;

// The tier whose modifier is active: the mod's tier names for the modifiers
// of its tier document, "ULTRA" (the game's own look) for none, any other
// modifier by its own name.
std::string tier_of_modifier(const Modifier* active);

struct SecondRow {
    double t = 0;  // simulated seconds at the end of the second
    uint64_t frames = 0;
    double fps = 0;
    double low1 = 0;  // the rate of the second's slowest 1% of frames (at least one)
    std::string tier;
    double density = 1;  // the traffic multiplier in force (1: the game's own)
    double parked = 1;
    std::array<uint32_t, gb::kPoolCount> pools{};
    std::string weather;
    // Frames of the second with every control of the menu table disabled.
    uint64_t menu_control_frames = 0;
    // The images scenes' texts up to the second's end: how many, and the
    // digest of all of them in order (Scene::images_digest, mixed over the
    // scenes).
    uint64_t images_texts = 0;
    uint64_t images_digest = 0;
};

enum class EventKind { Tier, Message, Hitch, BenchStart, BenchEnd, Cull, Controls, MenuView, MenuHidden, ModControls, Reload };

struct Event {
    double t = 0;
    EventKind kind = EventKind::Message;
    std::string from, to;    // tier
    // tier: the game dropped the mod's modifier on its own in this frame (at
    // an interior's door), which is why no modifier is active
    bool game_dropped = false;
    std::string title, text; // message, bench_end (the result text)
    double ms = 0;           // hitch: the frame's time
    double seconds = 0;      // bench_start: the run's length
    uint64_t vehicles = 0, peds = 0;  // cull
    // controls: the controls disabled in the frame, and how many of them are
    // the runtime's menu controls
    uint64_t controls = 0, menu_controls = 0;
    // menu view, menu hidden: the scene; the view's title, position text,
    // search text and the label of its selected row
    std::string scene, position, selected;
    std::optional<std::string> search;
    // mod controls: the mod (1 for the first), and in `menu_controls` the menu
    // controls its hook disabled in the frame
    // reload: the mod reloaded (1 for the first) and its quorl_unload status
    uint32_t mod = 0;
    int32_t status = 0;
};

class Timeline {
public:
    // After each frame's hook call: `t` is the simulated time at the frame's
    // end, `ms` its time; `ui` the game's UI, when there is one to follow.
    void frame(const World& world, double t, float ms, const GameUi* ui = nullptr);
    // With several mods, after the frame's hook call: `marks` are the counts
    // of the world's control calls at the start of the call and after each
    // mod's hook (CostMeter::probe_marks), so each mod's share of them is
    // known; an event follows for each mod whose count of menu controls
    // disabled changed.
    void mod_controls(const World& world, double t, const std::vector<uint64_t>& marks);
    // The host reloaded mod `mod` (1 for the first) at `t`; its quorl_unload said `status`.
    void reload(double t, uint32_t mod, int32_t status);
    // Closes the last, partial second.
    void finish(const World& world, double t);

    const std::vector<SecondRow>& seconds() const { return m_seconds; }
    const std::vector<Event>& events() const { return m_events; }
    // Each frame's end time and frame time, in order; the first
    // kFrameHistoryCap frames of a longer session.
    const std::vector<std::pair<double, float>>& frames() const { return m_frames; }

private:
    void close_second(const World& world, double t);
    void follow_controls(const World& world, double t);
    void follow_menus(const GameUi& ui, double t);
    void follow_images(const GameUi& ui);

    struct MenuSeen {
        bool visible = false;
        std::optional<MenuViewCall> view;
    };

    std::vector<SecondRow> m_seconds;
    std::vector<Event> m_events;
    std::vector<std::pair<double, float>> m_frames;
    std::vector<float> m_second_frames;
    double m_second_start = 0;
    std::string m_tier = "ULTRA";
    uint64_t m_modifier_drops = 0;
    size_t m_messages_seen = 0;
    std::array<uint64_t, gb::kPoolCount> m_removed{};
    uint64_t m_controls = 0, m_menu_controls = 0;
    uint64_t m_second_menu_frames = 0;
    uint64_t m_images_texts = 0, m_images_digest = 0;
    std::map<std::string, MenuSeen> m_menus;  // by scene name
    std::vector<uint64_t> m_mod_controls;
};

// The timeline as JSON lines: one per second and one per event, in time order.
std::string record_jsonl(const Timeline& timeline);
bool write_record(const std::string& path, const Timeline& timeline, std::string* error);

// Text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& text);

}  // namespace sim
