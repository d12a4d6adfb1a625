/*
 * Compares the world and the UI after each frame with what the previous frame left in the
 * Timeline, and appends an event for each difference it finds. Frame times gather alongside until
 * close_second folds them into a row holding the state at that moment. Both lists grow in time
 * order, and record_jsonl depends on that when it merges them into JSON lines for write_record.
 * finish has to run before the rows are read, or the frames since the last full second are missing
 * from them.
 */
#include "record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <unordered_set>

namespace sim {

namespace {

// The modifiers of the mod's tier document and the tiers they make.
constexpr std::pair<const char*, const char*> kTierModifiers[] = {
    {"quorl_fps_high", "HIGH"},
    {"quorl_fps_medium", "MEDIUM"},
    {"quorl_fps_low", "LOW"},
    {"quorl_fps_potato", "POTATO"},
};

// Indexed by the value of gb::PoolKind, as close_second fills the pools, so the order must follow
// that enum. The names go into the JSON as keys without escaping.
constexpr const char* kPoolNames[gb::kPoolCount] = {"peds", "vehicles", "objects", "buildings", "other"};

// bench_seconds compares these two with the message character by character, spaces included, so
// they must change together with the message's wording.
constexpr const char kBenchStartHead[] = "Benchmark: ";
constexpr const char kBenchStartTail[] = " s. Play normally.";
constexpr const char kBenchDoneTitle[] = "Benchmark done";

std::string number(double v, int decimals) {
    // JSON has no NaN or infinity, so such a value is written as null to keep the line parseable.
    if (!std::isfinite(v)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The rate of the slowest 1% of `ms` (at least one frame), from their average.
double low1_of(std::vector<float> ms) {
    if (ms.empty()) return 0;
    // Integer division: 250 frames give n = 2, and 60 frames give 0, which is raised to 1.
    size_t n = std::max<size_t>(1, ms.size() / 100);
    // Only the n longest times need to be in order. The vector was taken by value, so the caller's
    // frame order survives.
    std::partial_sort(ms.begin(), ms.begin() + n, ms.end(), std::greater<float>());
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += ms[i];
    // n frames over their total time: a single slowest frame of 50 ms gives 20 fps.
    return sum > 0 ? 1000.0 * n / sum : 0;
}

// Whether a control is one of the runtime's menu controls.
bool menu_control(uint32_t control) {
    // Built from the runtime's table on the first call and kept, since this runs for every
    // disabled control of every frame.
    static const std::unordered_set<uint32_t> table(std::begin(gb::kMenuControls), std::end(gb::kMenuControls));
    return table.count(control) != 0;
}

bool same_view(const MenuViewCall& a, const MenuViewCall& b) {
    // Rows and help count as a change although the menu event doesn't write them, so two menu
    // events in a row can read the same.
    return a.title == b.title && a.search == b.search && a.position == b.position && a.rows == b.rows &&
           a.selected == b.selected && a.help == b.help;
}

// The label of the view's selected row; empty when none is.
std::string selected_label(const MenuViewCall& view) {
    std::vector<MenuViewRow> rows = menu_view_rows(view.rows);
    // The negative test comes first, because the cast would turn -1 into a huge index.
    if (view.selected < 0 || static_cast<size_t>(view.selected) >= rows.size()) return "";
    return rows[static_cast<size_t>(view.selected)].label;
}

// The length of a benchmark the message starts, if it is one.
std::optional<double> bench_seconds(const Message& m) {
    const std::string& s = m.text;
    // sizeof counts the terminating zero, hence the - 1.
    size_t head = sizeof kBenchStartHead - 1, tail = sizeof kBenchStartTail - 1;
    // The size test requires at least one character between head and tail; it also keeps the
    // subtraction below from wrapping and std::stod from getting an empty string.
    if (!m.title.empty() || s.size() <= head + tail || s.compare(0, head, kBenchStartHead) != 0 ||
        s.compare(s.size() - tail, tail, kBenchStartTail) != 0)
        return std::nullopt;
    // "Benchmark: 60 s. Play normally." has 31 characters; without the 11 of the head and the 18
    // of the tail, "60" is left.
    std::string digits = s.substr(head, s.size() - head - tail);
    // Digits only: a sign, a decimal point or a space means the message is not a benchmark start.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stod(digits);
}

std::string second_line(const SecondRow& r) {
    std::string out = "{\"t\":" + number(r.t, 3) + ",\"frames\":" + std::to_string(r.frames) +
                      ",\"fps\":" + number(r.fps, 2) + ",\"low1\":" + number(r.low1, 2) +
                      ",\"tier\":" + json_string(r.tier) + ",\"density\":" + number(r.density, 3) +
                      ",\"parked\":" + number(r.parked, 3) + ",\"pools\":{";
    for (size_t k = 0; k < gb::kPoolCount; ++k)
        out += std::string(k ? "," : "") + "\"" + kPoolNames[k] + "\":" + std::to_string(r.pools[k]);
    // Sixteen hex digits and the terminator. The digest is written as a string because many JSON
    // readers hold numbers as doubles, which are exact only up to 2^53.
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(r.images_digest));
    return out + "},\"weather\":" + json_string(r.weather) +
           ",\"menu_controls\":" + std::to_string(r.menu_control_frames) + ",\"images\":{\"texts\":" +
           std::to_string(r.images_texts) + ",\"digest\":\"" + digest + "\"}}";
}

std::string event_line(const Event& e) {
    // Opens the object with the key "event" still waiting for its value; each case supplies the
    // value, its own fields and the closing brace.
    std::string out = "{\"t\":" + number(e.t, 3) + ",\"event\":";
    switch (e.kind) {
    case EventKind::Tier:
        // game_dropped is not written; it is there only for readers of the Timeline itself.
        return out + "\"tier\",\"from\":" + json_string(e.from) + ",\"to\":" + json_string(e.to) + "}";
    case EventKind::Message:
        out += "\"message\"";
        if (!e.title.empty()) out += ",\"title\":" + json_string(e.title);
        return out + ",\"text\":" + json_string(e.text) + "}";
    case EventKind::Hitch: return out + "\"hitch\",\"ms\":" + number(e.ms, 2) + "}";
    case EventKind::BenchStart: return out + "\"bench_start\",\"seconds\":" + number(e.seconds, 0) + "}";
    case EventKind::BenchEnd: return out + "\"bench_end\",\"text\":" + json_string(e.text) + "}";
    case EventKind::Cull:
        return out + "\"cull\",\"vehicles\":" + std::to_string(e.vehicles) + ",\"peds\":" + std::to_string(e.peds) +
               "}";
    case EventKind::Controls:
        return out + "\"controls\",\"count\":" + std::to_string(e.controls) +
               ",\"menu\":" + std::to_string(e.menu_controls) + "}";
    case EventKind::MenuView:
        out += "\"menu\",\"scene\":" + json_string(e.scene) + ",\"title\":" + json_string(e.title);
        if (e.search) out += ",\"search\":" + json_string(*e.search);
        return out + ",\"position\":" + json_string(e.position) + ",\"selected\":" + json_string(e.selected) + "}";
    case EventKind::MenuHidden: return out + "\"menu_hidden\",\"scene\":" + json_string(e.scene) + "}";
    case EventKind::ModControls:
        return out + "\"mod_controls\",\"mod\":" + std::to_string(e.mod) +
               ",\"menu\":" + std::to_string(e.menu_controls) + "}";
    case EventKind::Reload:
        return out + "\"reload\",\"mod\":" + std::to_string(e.mod) + ",\"unload\":" + std::to_string(e.status) + "}";
    }
    // Reached only by a kind the switch doesn't know; the line is still valid JSON.
    return out + "null}";
}

}  // namespace

std::string tier_of_modifier(const Modifier* active) {
    if (!active) return "ULTRA";
    for (const auto& [modifier, tier] : kTierModifiers)
        if (active->name == modifier) return tier;
    return active->name;
}

// The second is closed last, so the frame that crosses its end still counts in it: a frame ending
// at 1.01 belongs to the row of 1.0, while its events, stamped 1.01, follow that row.
void Timeline::frame(const World& world, double t, float ms, const GameUi* ui) {
    if (m_frames.size() < kFrameHistoryCap) m_frames.emplace_back(t, ms);
    // Not capped like m_frames: close_second empties it, so the rows stay complete in a session of
    // any length.
    m_second_frames.push_back(ms);

    std::string tier = tier_of_modifier(world.timecycle().active());
    const uint64_t drops = world.stats().modifier_drops;
    if (tier != m_tier) {
        Event e;
        e.t = t;
        e.kind = EventKind::Tier;
        e.from = m_tier;
        e.to = tier;
        // Both must hold: the drop counter moved since the last frame, and nothing is active now.
        // A drop followed by a new modifier in the same frame is an ordinary tier change.
        e.game_dropped = drops != m_modifier_drops && world.timecycle().active() == nullptr;
        m_events.push_back(std::move(e));
        m_tier = std::move(tier);
    }
    // Taken over on every frame, so that an earlier drop is not blamed for a later tier change.
    m_modifier_drops = drops;

    const std::vector<Message>& messages = world.messages();
    // The index lasts across frames, so each message is reported once. This relies on the world's
    // list only growing.
    for (; m_messages_seen < messages.size(); ++m_messages_seen) {
        const Message& m = messages[m_messages_seen];
        Event e;
        e.t = t;
        e.kind = EventKind::Message;
        e.title = m.title;
        e.text = m.text;
        // Copied, not moved, because the same event is reused below as the benchmark's end.
        m_events.push_back(e);
        if (std::optional<double> seconds = bench_seconds(m)) {
            Event start;
            start.t = t;
            start.kind = EventKind::BenchStart;
            start.seconds = *seconds;
            m_events.push_back(std::move(start));
        } else if (m.title == kBenchDoneTitle) {
            e.kind = EventKind::BenchEnd;
            e.title.clear();
            m_events.push_back(std::move(e));
        }
    }

    if (ms >= kHitchMs) {
        Event e;
        e.t = t;
        e.kind = EventKind::Hitch;
        e.ms = ms;
        m_events.push_back(std::move(e));
    }

    // What scripts removed within one frame is one pass.
    const auto& removed = world.stats().removed_by_script;
    // The counters are running totals: vehicles going from 40 to 43 make a cull of 3. m_removed
    // may only be updated after both differences are taken.
    uint64_t vehicles = removed[static_cast<size_t>(gb::PoolKind::Vehicle)] -
                        m_removed[static_cast<size_t>(gb::PoolKind::Vehicle)];
    uint64_t peds = removed[static_cast<size_t>(gb::PoolKind::Ped)] - m_removed[static_cast<size_t>(gb::PoolKind::Ped)];
    m_removed = removed;
    if (vehicles || peds) {
        Event e;
        e.t = t;
        e.kind = EventKind::Cull;
        e.vehicles = vehicles;
        e.peds = peds;
        m_events.push_back(std::move(e));
    }

    follow_controls(world, t);
    if (ui) follow_menus(*ui, t);
    if (ui) follow_images(*ui);

    while (t >= m_second_start + 1.0) close_second(world, m_second_start + 1.0);
}

void Timeline::mod_controls(const World& world, double t, const std::vector<uint64_t>& marks) {
    const auto& calls = world.control_calls();
    std::vector<uint64_t> per_mod;
    // n mods need n + 1 marks: {0, 5, 8} gives calls 0 to 4 to the first mod and 5 to 7 to the
    // second. Fewer than two marks yield no mod and no event.
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        // A set, so a control that a mod disables twice in a frame counts once.
        std::unordered_set<uint32_t> menu;
        for (uint64_t c = marks[i]; c < marks[i + 1] && c < calls.size(); ++c)
            if (calls[c].first == 0 && menu_control(calls[c].second)) menu.insert(calls[c].second);
        per_mod.push_back(menu.size());
    }
    // New entries start at 0, so a mod that disables no menu control makes no event at first.
    if (m_mod_controls.size() < per_mod.size()) m_mod_controls.resize(per_mod.size(), 0);
    for (size_t i = 0; i < per_mod.size(); ++i) {
        if (per_mod[i] == m_mod_controls[i]) continue;
        m_mod_controls[i] = per_mod[i];
        Event e;
        e.t = t;
        e.kind = EventKind::ModControls;
        e.mod = static_cast<uint32_t>(i + 1);
        e.menu_controls = per_mod[i];
        m_events.push_back(std::move(e));
    }
}

// The session calls this before the same frame's frame(), with the same time, so the reload
// precedes that frame's other events.
void Timeline::reload(double t, uint32_t mod, int32_t status) {
    Event e;
    e.t = t;
    e.kind = EventKind::Reload;
    e.mod = mod;
    e.status = status;
    m_events.push_back(std::move(e));
}

void Timeline::follow_controls(const World& world, double t) {
    uint64_t count = 0, menu = 0;
    for (const auto& [pad, control] : world.disabled_controls()) {
        ++count;
        // Menu controls count on pad 0 only, whereas `count` takes in every pad.
        menu += pad == 0 && menu_control(control);
    }
    // Must precede the early return: a menu held open changes no count and makes no event, yet
    // each of its frames belongs in the row.
    if (menu == gb::kMenuControlCount) ++m_second_menu_frames;
    if (count == m_controls && menu == m_menu_controls) return;
    m_controls = count;
    m_menu_controls = menu;
    Event e;
    e.t = t;
    e.kind = EventKind::Controls;
    e.controls = count;
    e.menu_controls = menu;
    m_events.push_back(std::move(e));
}

void Timeline::follow_images(const GameUi& ui) {
    // Rebuilt from zero on each frame, since the scenes carry their own running totals; adding to
    // the old values would count texts again.
    m_images_texts = 0;
    m_images_digest = 0;
    for (const auto& scene : ui.scenes()) {
        // rfind at position 0 is a starts-with test.
        if (scene->name.rfind("quorl_images", 0) != 0) continue;
        m_images_texts += scene->images_texts;
        const uint64_t d = scene->images_digest;
        // Each scene's digest is mixed into the result so far, so the order of the scenes matters,
        // and so does the machine's byte order.
        m_images_digest = images_digest(m_images_digest, std::string_view(reinterpret_cast<const char*>(&d), sizeof d));
    }
}

void Timeline::follow_menus(const GameUi& ui, double t) {
    for (const auto& scene : ui.scenes()) {
        if (scene->name.rfind("quorl_menu", 0) != 0) continue;
        // A scene met for the first time gets an entry that is not visible, so its first visible
        // view makes an event.
        MenuSeen& seen = m_menus[scene->name];
        bool visible = scene->menu_visible && scene->menu.has_value();
        // A menu that comes back with an unchanged view is reported again, because seen.visible
        // was cleared while it was hidden.
        if (visible && (!seen.visible || !seen.view || !same_view(*seen.view, *scene->menu))) {
            const MenuViewCall& view = *scene->menu;
            Event e;
            e.t = t;
            e.kind = EventKind::MenuView;
            e.scene = scene->name;
            e.title = view.title;
            e.search = view.search;
            e.position = view.position;
            e.selected = selected_label(view);
            m_events.push_back(std::move(e));
            seen.view = view;
        } else if (!visible && seen.visible) {
            Event e;
            e.t = t;
            e.kind = EventKind::MenuHidden;
            e.scene = scene->name;
            m_events.push_back(std::move(e));
        }
        seen.visible = visible;
    }
}

void Timeline::finish(const World& world, double t) {
    // Without new frames there is nothing to close, so repeated calls add no empty rows. Frames
    // played after a finish at 2.4 go into a second that ends at 3.4.
    if (!m_second_frames.empty()) close_second(world, t);
}

// One long frame can close several seconds in a row: the first row gets the frame, the others have
// 0 frames and 0 fps but still carry the current state.
void Timeline::close_second(const World& world, double end) {
    SecondRow r;
    r.t = end;
    r.frames = m_second_frames.size();
    double sum = 0;
    for (float ms : m_second_frames) sum += ms;
    // Divided by the frames' own time and not by one second, so a partial second is right too: 30
    // frames of 20 ms give 50 fps.
    r.fps = sum > 0 ? r.frames * 1000.0 / sum : 0;
    r.low1 = low1_of(m_second_frames);
    r.tier = m_tier;
    r.density = world.traffic_density().value_or(1.0f);
    r.parked = world.parked_density().value_or(1.0f);
    for (size_t k = 0; k < gb::kPoolCount; ++k) r.pools[k] = world.pool(static_cast<gb::PoolKind>(k)).live();
    int32_t weather = world.current_weather();
    // A negative index means no weather is set and must not reach the table.
    r.weather = weather >= 0 ? gb::kWeatherTable[weather].label : "none";
    r.menu_control_frames = m_second_menu_frames;
    r.images_texts = m_images_texts;
    r.images_digest = m_images_digest;
    // Only this count is per second; the image totals stay, as the row gives them up to the
    // second's end.
    m_second_menu_frames = 0;
    m_seconds.push_back(std::move(r));
    m_second_frames.clear();
    m_second_start = end;
}

std::string record_jsonl(const Timeline& timeline) {
    std::string out;
    const auto& rows = timeline.seconds();
    const auto& events = timeline.events();
    size_t e = 0;
    for (const SecondRow& r : rows) {
        // With <=, an event at exactly the row's time comes before the row.
        for (; e < events.size() && events[e].t <= r.t; ++e) out += event_line(events[e]) + "\n";
        out += second_line(r) + "\n";
    }
    // Events later than the last row, such as those of a frame that ended just past it.
    for (; e < events.size(); ++e) out += event_line(events[e]) + "\n";
    return out;
}

bool write_record(const std::string& path, const Timeline& timeline, std::string* error) {
    // Binary mode keeps each "\n" a single byte on Windows as well.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    std::string text = record_jsonl(timeline);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the one test below catches a failed open, write or flush.
    f.close();
    if (!f) {
        if (error) *error = "can't write " + path;
        return false;
    }
    return true;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass for control
    // characters.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            const char* named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
            if (named) {
                out += named;
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // A well-formed UTF-8 sequence passes; anything else is one U+FFFD per byte.
            size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            // A length of 0 marks a byte that can't begin a sequence. The bound keeps the reads
            // below inside the text when it ends mid-sequence.
            bool ok = len && i + len <= n;
            for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
            // Refuses three-byte forms of characters that fit in two, and the surrogates U+D800 to
            // U+DFFF.
            if (ok && len == 3) ok = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0);
            // Refuses four-byte forms of characters that fit in three, and values above U+10FFFF.
            if (ok && len == 4) ok = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90);
            if (ok) {
                out.append(text, i, len);
                i += len;
            } else {
                // Only one byte is skipped, so the next is judged afresh: 0xC3 followed by "A"
                // gives U+FFFD and then "A".
                out += "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    return out + "\"";
}

}  // namespace sim
