/*
 * Turns a TOML description of a simulated session into a checked Scenario, and finds the text: a
 * file, a named scenario in a list of folders, or a built-in default. load_scenario and
 * default_scenario both go through parse_scenario, which starts from the struct defaults,
 * overwrites what the file gives, checks rules that span several keys and sorts timed lists before
 * handing the result over. The first problem ends the parse with a message naming its place. Each
 * table is read through a Reader that remembers the keys asked for, so finish() must follow the
 * reads. Clock jumps and reloads also have one-line text forms with parsers of their own.
 */
#include "scenario.h"

#include "game_build.h"
#include "input_scripts.h"
#include "pad.h"
#include "program_paths.h"

// Must stand before the toml++ include. With exceptions off, toml::parse returns a result that is
// tested for failure, which is what parse_scenario relies on; with them on, a syntax error would
// be thrown past it.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace sim {

namespace gb = quorl::game_build;

// The words match those kTravels accepts in a scenario file, so a new enumerator needs an entry in
// both. The switch has no default label, which lets the compiler warn about a forgotten case; "?"
// is left for values outside the enum.
const char* travel_name(Travel t) {
    switch (t) {
        case Travel::Walk: return "walk";
        case Travel::Drive: return "drive";
        case Travel::Stop: return "stop";
    }
    return "?";
}

// Same spelling as the keys of kAreas; keep the two in step.
const char* area_name(Area a) {
    switch (a) {
        case Area::City: return "city";
        case Area::Suburb: return "suburb";
        case Area::Highway: return "highway";
        case Area::Countryside: return "countryside";
    }
    return "?";
}

// The factors come in the order vehicles, parked, peds, objects, and city is the reference at 1.
// With the default 70 vehicles, a highway gives 70 * 0.8 = 56, while its 60 peds shrink to 60 *
// 0.03 = 1.8. A value outside the enum counts as city.
AreaDensity area_density(Area a) {
    switch (a) {
        case Area::City: return {1.0, 1.0, 1.0, 1.0};
        case Area::Suburb: return {0.6, 0.8, 0.45, 0.7};
        case Area::Highway: return {0.8, 0.08, 0.03, 0.25};
        case Area::Countryside: return {0.25, 0.15, 0.1, 0.4};
    }
    return {1, 1, 1, 1};
}

namespace {

// The scenario quorl-sim plays when none is named: a walk through the city, a
// drive out to the highway and back into town, a stop in a garage, weather
// turning from clear to rain and an evening falling.
constexpr const char* kDefaultScenario = R"(name = "default"
description = "A walk in the city, a drive out onto the highway and back, a stop in a garage; clear weather turning to rain towards evening."
seconds = 60

[machine]
profile = "mid"

[world]
start_hour = 18.5
time_scale = 60

[[route]]
travel = "walk"
seconds = 10
speed = 1.6
turn = 4
camera = 25

[[route]]
travel = "drive"
seconds = 15
speed = 14
turn = 3
camera = 15

[[route]]
travel = "drive"
seconds = 15
speed = 32
area = "highway"
camera = 10

[[route]]
travel = "drive"
seconds = 10
speed = 12
area = "suburb"
turn = 6
camera = 120

[[route]]
travel = "stop"
seconds = 10
interior = 7

[[weather]]
at = 0
type = "clear"

[[weather]]
at = 20
type = "cloudy"
transition = 15

[[weather]]
at = 42
type = "rain"
transition = 10
)";

// Builds the message prefix, for example "rain.toml:12:5: ", from the position toml++ keeps with
// each node.
std::string where(const toml::source_region& r, const std::string& source) {
    std::ostringstream ss;
    ss << source << ':' << r.begin.line << ':' << r.begin.column << ": ";
    return ss.str();
}

// The last separator is " or ", the earlier ones are commas: three items give "a, b or c", a
// single one stands alone and an empty list gives an empty string.
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += i + 1 == items.size() ? " or " : ", ";
        out += items[i];
    }
    return out;
}

// Reads the keys of one table, rejects the ones nobody asked for, and stops
// at the first problem with a message that names the place.
class Reader {
public:
    // The table and the source name are held by reference and the error by pointer, so they must
    // outlive the Reader. The error pointer must not be null, as fail() and its siblings write
    // through it unchecked.
    Reader(const toml::table& table, std::string section, const std::string& source, std::string* error)
        : m_table(table), m_section(std::move(section)), m_source(source), m_error(error) {}

    // An absent key is fine and leaves *out as it was, so callers put the default there first.
    // value<double>() also takes integers, so `speed = 14` works. TOML can spell nan and inf; nan
    // would slip through both range comparisons, hence the isfinite test. Both bounds are allowed
    // values.
    bool number(const char* key, double* out, double lo, double hi) {
        const toml::node* n = take(key);
        if (!n) return true;
        std::optional<double> v = n->value<double>();
        if (!n->is_number() || !v) return fail(*n, in(key) + " must be a number");
        if (!std::isfinite(*v) || *v < lo || *v > hi) return fail(*n, in(key) + " must be " + range(lo, hi));
        *out = *v;
        return true;
    }

    // value_exact refuses 60.0 where 60 is wanted. The range is checked on the 64-bit value before
    // the cast, so -1 is reported and does not turn into 4294967295.
    bool count(const char* key, uint32_t* out, uint32_t hi) {
        const toml::node* n = take(key);
        if (!n) return true;
        std::optional<int64_t> v = n->value_exact<int64_t>();
        if (!v) return fail(*n, in(key) + " must be a whole number");
        if (*v < 0 || *v > hi) return fail(*n, in(key) + " must be 0 to " + std::to_string(hi));
        *out = static_cast<uint32_t>(*v);
        return true;
    }

    // With `required`, both an absent key and an empty string are errors. Without it an empty
    // string is accepted, and a caller that objects to one must check for itself, as [[keys]]
    // does.
    bool text(const char* key, std::string* out, bool required = false) {
        const toml::node* n = take(key);
        if (!n) return required ? missing(key) : true;
        std::optional<std::string> v = n->value_exact<std::string>();
        if (!v) return fail(*n, in(key) + " must be a string");
        if (required && v->empty()) return fail(*n, in(key) + " must not be empty");
        *out = *v;
        return true;
    }

    bool flag(const char* key, bool* out) {
        const toml::node* n = take(key);
        if (!n) return true;
        std::optional<bool> v = n->value_exact<bool>();
        if (!v) return fail(*n, in(key) + " must be true or false");
        *out = *v;
        return true;
    }

    // Matches the whole word, case included, and writes *out only on a match. The names gathered
    // along the way serve the error message; a value that is no string gets the same message
    // without the "(not ...)" part.
    template <class E>
    bool choice(const char* key, E* out, const std::vector<std::pair<const char*, E>>& options) {
        const toml::node* n = take(key);
        if (!n) return true;
        std::optional<std::string> v = n->value_exact<std::string>();
        std::vector<std::string> names;
        for (const auto& o : options) {
            names.push_back(o.first);
            if (v && *v == o.first) {
                *out = o.second;
                return true;
            }
        }
        std::string got = v ? " (not \"" + *v + "\")" : "";
        return fail(*n, in(key) + " must be " + join(names) + got);
    }

    // Unlike the other readers this one always demands its key. The value may be a label or the
    // hash itself, and either way it must be in kWeatherTable. The hash is compared in 64 bits, so
    // a too-large number in the file can't be cut down to one that happens to match.
    bool weather(const char* key, uint32_t* out) {
        const toml::node* n = take(key);
        if (!n) return missing(key);
        if (std::optional<int64_t> h = n->value_exact<int64_t>()) {
            for (const gb::WeatherType& w : gb::kWeatherTable)
                if (static_cast<int64_t>(w.hash) == *h) {
                    *out = w.hash;
                    return true;
                }
            std::ostringstream ss;
            ss << in(key) << " is not a weather type of this game: 0x" << std::hex << std::uppercase << *h;
            return fail(*n, ss.str());
        }
        std::optional<std::string> v = n->value_exact<std::string>();
        if (v) {
            for (const gb::WeatherType& w : gb::kWeatherTable)
                if (*v == w.label) {
                    *out = w.hash;
                    return true;
                }
        }
        std::vector<std::string> names;
        for (const gb::WeatherType& w : gb::kWeatherTable) names.push_back(w.label);
        return fail(*n, in(key) + " must be a weather type (" + join(names) + ") or its hash" +
                            (v ? " (not \"" + *v + "\")" : ""));
    }

    // The node of `key`, marked as read; null when absent.
    const toml::node* take(const char* key) {
        // The name is noted even when the key is absent, which does no harm: finish() only looks
        // up keys that the table really has.
        m_used.insert(key);
        return m_table.get(key);
    }

    // The node of `key` without marking it read; null when absent.
    const toml::node* peek(const char* key) const { return m_table.get(key); }

    // Catches misspelt keys, which would otherwise be dropped silently and leave a default in
    // force. Call it after the last take(), since a key not yet read counts as unknown.
    bool finish() {
        for (const auto& [k, v] : m_table) {
            if (m_used.count(std::string(k.str()))) continue;
            *m_error = where(k.source(), m_source) + "unknown key `" + std::string(k.str()) + "` in " + section();
            return false;
        }
        return true;
    }

    // Returns false in every case, so that a reader can report and give up in one statement:
    // `return fail(...)`.
    bool fail(const toml::node& n, const std::string& what) {
        *m_error = where(n.source(), m_source) + what;
        return false;
    }
    // There is no node to point at when a key is absent, so the message gives the position of the
    // table that should hold it.
    bool missing(const char* key) {
        *m_error = where(m_table.source(), m_source) + section() + " needs `" + key + "`";
        return false;
    }
    bool missing_one(const char* key, const char* other) {
        *m_error = where(m_table.source(), m_source) + section() + " needs `" + key + "` or `" + other + "`";
        return false;
    }

private:
    std::string section() const { return m_section.empty() ? "the top level" : m_section; }
    std::string in(const char* key) const {
        return "`" + std::string(key) + "`" + (m_section.empty() ? "" : " in " + m_section);
    }
    // A stream prints 0.5 as "0.5", where std::to_string would give "0.500000".
    static std::string range(double lo, double hi) {
        std::ostringstream ss;
        ss << lo << " to " << hi;
        return ss.str();
    }

    const toml::table& m_table;
    std::string m_section;
    const std::string& m_source;
    std::string* m_error;
    std::set<std::string> m_used;
};

// Runs `each` over the tables of an array-of-tables key.
template <class F>
bool each_table(Reader& top, const char* key, const std::string& source, std::string* error, F each) {
    const toml::node* n = top.take(key);
    if (!n) return true;
    const toml::array* array = n->as_array();
    if (!array) return top.fail(*n, "`" + std::string(key) + "` must be an array of tables ([[" + key + "]])");
    // Each entry gets a Reader of its own, so the record of used keys starts afresh and an unknown
    // key is reported for the entry it stands in. `each` does the reading and finish() the check
    // for leftovers, in that order. An empty array runs neither and succeeds.
    for (const toml::node& item : *array) {
        const toml::table* t = item.as_table();
        if (!t) return top.fail(item, "each entry of `" + std::string(key) + "` must be a table");
        Reader r(*t, "[[" + std::string(key) + "]]", source, error);
        if (!each(r) || !r.finish()) return false;
    }
    return true;
}

bool read_machine(Reader& r, MachineProfile* m) {
    // The profile replaces the whole struct, so it has to be applied before the single keys,
    // wherever it stands in the table. That way `profile = "mid"` with `base_ms = 20` means the
    // mid machine with only that one value changed.
    if (const toml::node* n = r.take("profile")) {
        std::optional<std::string> name = n->value_exact<std::string>();
        const MachineProfile* p = name ? find_profile(*name) : nullptr;
        if (!p) {
            std::vector<std::string> names;
            for (const MachineProfile& q : machine_profiles()) names.push_back(q.name);
            return r.fail(*n, "`profile` in [machine] must be " + join(names) +
                                  (name ? " (not \"" + *name + "\")" : ""));
        }
        *m = *p;
    }
    // The chain stops at the first bad value, leaving later keys unmarked. parse_scenario
    // therefore skips finish() after a failure, or good keys would be called unknown and the real
    // message overwritten.
    return r.number("base_ms", &m->base_ms, 0.5, 500) && r.number("postfx_ms", &m->postfx_ms, 0, 200) &&
           r.number("vehicle_ms", &m->vehicle_ms, 0, 10) && r.number("ped_ms", &m->ped_ms, 0, 10) &&
           r.number("object_ms", &m->object_ms, 0, 10) && r.number("rain_ms", &m->rain_ms, 0, 200) &&
           r.number("storm_ms", &m->storm_ms, 0, 200) && r.number("fog_ms", &m->fog_ms, 0, 200) &&
           r.number("night_ms", &m->night_ms, 0, 200) &&
           r.number("light_ms", &m->light_ms, 0, 10) && r.number("interior_ms", &m->interior_ms, 0, 200) &&
           r.number("hitch_ms", &m->hitch_ms, 0, 800) && r.number("hitch_rate", &m->hitch_rate, 0, 100) &&
           r.number("noise", &m->noise, 0, 0.5) && r.number("heat_per_minute", &m->heat_per_minute, 0, 1) &&
           r.number("heat_max", &m->heat_max, 0, 3) && r.number("cool_per_minute", &m->cool_per_minute, 0, 1) &&
           r.number("burst_every_s", &m->burst_every_s, 0, 3600) && r.number("burst_s", &m->burst_s, 0, 3600) &&
           r.number("burst_ms", &m->burst_ms, 0, 500);
}

// Values are checked one by one here. That despawn_radius exceeds spawn_radius is tested in
// parse_scenario, once both are settled, because either may still be the default.
bool read_world(Reader& r, WorldSetup* w) {
    return r.number("start_hour", &w->start_hour, 0, 24) && r.number("time_scale", &w->time_scale, 0, 3600) &&
           r.number("player_after", &w->player_after, 0, 3600) && r.number("feed_after", &w->feed_after, 0, 3600) &&
           r.count("vehicles", &w->vehicles, 2000) && r.count("parked", &w->parked, 2000) &&
           r.count("peds", &w->peds, 2000) && r.count("objects", &w->objects, 5000) &&
           r.count("buildings", &w->buildings, 20000) && r.count("mission_vehicles", &w->mission_vehicles, 50) &&
           r.count("mission_peds", &w->mission_peds, 50) && r.number("spawn_radius", &w->spawn_radius, 80, 5000) &&
           r.number("despawn_radius", &w->despawn_radius, 100, 10000) &&
           r.flag("interiors_drop_modifier", &w->interiors_drop_modifier);
}

bool read_ui(Reader& r, UiSetup* u) {
    return r.number("ui_up_after_s", &u->up_after_s, 0, 86400) &&
           r.count("texture_delay_frames", &u->texture_delay_frames, 100000) &&
           r.text("fail_textures", &u->fail_textures) && r.flag("refuse_textures", &u->refuse_textures) &&
           r.count("movie_store_capacity", &u->movie_store_capacity, 4096);
}

const std::vector<std::pair<const char*, Travel>> kTravels = {
    {"walk", Travel::Walk}, {"drive", Travel::Drive}, {"stop", Travel::Stop}};
const std::vector<std::pair<const char*, Area>> kAreas = {
    {"city", Area::City}, {"suburb", Area::Suburb}, {"highway", Area::Highway}, {"countryside", Area::Countryside}};

bool read_leg(Reader& r, RouteLeg* leg) {
    if (!r.choice("travel", &leg->travel, kTravels)) return false;
    // The default speed depends on the way of travelling, so `travel` is read first: 1.5 for a
    // walk, 14 for a drive, 0 for a stop. A `speed` in the file then replaces it.
    leg->speed = leg->travel == Travel::Walk ? 1.5 : leg->travel == Travel::Drive ? 14.0 : 0.0;
    uint32_t interior = 0;
    if (!r.number("seconds", &leg->seconds, 0.001, 86400) || !r.number("speed", &leg->speed, 0, 120) ||
        !r.number("turn", &leg->turn, -360, 360) || !r.number("camera", &leg->camera, 0, 2000) ||
        !r.number("spin", &leg->spin, 0, 300) ||
        !r.choice("area", &leg->area, kAreas) || !r.count("interior", &interior, 0xFFFFFF))
        return false;
    leg->interior = interior;
    // A stop stands still even when the file gives it a speed; that speed is still range-checked
    // above.
    if (leg->travel == Travel::Stop) leg->speed = 0;
    return true;
}

}  // namespace

namespace {

// "12.5s", "-100ms", "+2s": a number with a unit.
bool read_duration(const std::string& word, double unit_s, double* out) {
    // A scale of 0 means no unit was found, so a bare "5" is refused. "ms" has to be tried before
    // "s", as "100ms" ends in both; cutting only the "s" would leave "100m", which isn't a number.
    double scale = 0;
    std::string t = word;
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "ms") == 0) {
        t.resize(t.size() - 2);
        scale = 0.001;
    } else if (t.size() > 1 && t.back() == 's') {
        t.pop_back();
        scale = 1;
    }
    if (scale == 0 || t.empty()) return false;
    // std::stod throws on text without a number and on one out of range, and it stops quietly at
    // the first character it can't use. Comparing `used` with the length turns down "5x"; isfinite
    // turns down "inf", which stod accepts.
    try {
        size_t used = 0;
        double v = std::stod(t, &used);
        if (used != t.size() || !std::isfinite(v)) return false;
        *out = v * scale / unit_s;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Expects exactly two words, the first in seconds and not negative, the second in milliseconds
// with either sign: "5s -100ms" gives at = 5 and by_ms = -100. *out changes only on success, and
// here `error` may be null.
bool parse_clock_jump(const std::string& text, ClockJump* out, std::string* error) {
    std::istringstream in(text);
    std::string when, by, extra;
    ClockJump j;
    if (!(in >> when >> by) || (in >> extra) || !read_duration(when, 1, &j.at) || j.at < 0 ||
        !read_duration(by, 0.001, &j.by_ms)) {
        if (error) *error = "a clock jump reads \"{seconds}s {+/-}{ms}ms\", e.g. \"5s -100ms\"; got \"" + text + "\"";
        return false;
    }
    *out = j;
    return true;
}

bool parse_reload(const std::string& text, Reload* out, std::string* error) {
    std::istringstream in(text);
    std::string when, extra;
    // Read wider than the field it ends up in, so that 65536 or -1 fails the range test and isn't
    // wrapped into a valid number. In "30s 1.5" the extraction stops after the 1, and the
    // left-over ".5" lands in `extra` and is refused.
    long long mod = 0;
    Reload r;
    if (!(in >> when >> mod) || (in >> extra) || !read_duration(when, 1, &r.at) || r.at < 0 || mod < 1 ||
        mod > 0xFFFF) {
        if (error)
            *error = "a reload reads \"{seconds}s {mod}\", the first mod being 1, e.g. \"30s 1\"; got \"" + text + "\"";
        return false;
    }
    r.mod = static_cast<uint32_t>(mod);
    *out = r;
    return true;
}

// The same names are spelled out in the [[faults]] error message in parse_scenario; a new fault
// belongs in both.
bool known_fault(const std::string& name) {
    static const char* const names[] = {"create_fails", "write_fails", "short_write",
                                        "folder_create_fails", "move_fails", "create_fail_after"};
    return std::find_if(std::begin(names), std::end(names), [&](const char* n) { return name == n; }) !=
           std::end(names);
}

bool parse_scenario(const std::string& text, const std::string& source, Scenario* out, std::string* error) {
    toml::parse_result parsed = toml::parse(text, source);
    if (!parsed) {
        const toml::parse_error& e = parsed.error();
        *error = where(e.source(), source) + std::string(e.description());
        return false;
    }
    const toml::table& root = parsed.table();
    // Filled in locally and moved to *out at the very end, so a failed parse leaves the caller's
    // scenario untouched.
    Scenario s;
    s.source = source;
    s.route.clear();
    Reader top(root, "", source, error);
    if (!top.text("name", &s.name) || !top.text("description", &s.description) ||
        !top.number("seconds", &s.seconds, 0, 86400 * 7))
        return false;
    // Read by hand because count() stops at 32 bits. An absent seed leaves the optional empty,
    // which is different from a seed of 0.
    if (const toml::node* n = top.take("seed")) {
        std::optional<int64_t> v = n->value_exact<int64_t>();
        if (!v || *v < 0) return top.fail(*n, "`seed` must be a whole number, 0 or more");
        s.seed = static_cast<uint64_t>(*v);
    }

    for (const char* section : {"machine", "world", "ui"}) {
        const toml::node* n = top.take(section);
        if (!n) continue;
        const toml::table* t = n->as_table();
        if (!t) return top.fail(*n, "`" + std::string(section) + "` must be a table ([" + section + "])");
        Reader r(*t, "[" + std::string(section) + "]", source, error);
        std::string name = section;
        bool ok = name == "machine" ? read_machine(r, &s.machine)
                  : name == "world" ? read_world(r, &s.world)
                                    : read_ui(r, &s.ui);
        if (!ok || !r.finish()) return false;
    }
    // The defaults, 450 and 320, pass this test, so a failure means the file has a [world] with at
    // least one of the two keys, and neither pointer below can be null. With only `spawn_radius =
    // 500` given, 450 <= 500 fails and the message points at spawn_radius.
    if (s.world.despawn_radius <= s.world.spawn_radius) {
        const toml::node* world = root.get("world");
        const toml::node* at = world->as_table()->get("despawn_radius");
        if (!at) at = world->as_table()->get("spawn_radius");
        return top.fail(*at, "`despawn_radius` in [world] must be larger than `spawn_radius`");
    }

    if (!each_table(top, "route", source, error, [&](Reader& r) {
            RouteLeg leg;
            if (!read_leg(r, &leg)) return false;
            s.route.push_back(leg);
            return true;
        }))
        return false;
    if (!each_table(top, "weather", source, error, [&](Reader& r) {
            WeatherChange w;
            if (!r.number("at", &w.at, 0, 86400 * 7) || !r.weather("type", &w.type) ||
                !r.number("transition", &w.transition, 0, 3600))
                return false;
            s.weather.push_back(w);
            return true;
        }))
        return false;
    if (!each_table(top, "hotspots", source, error, [&](Reader& r) {
            Hotspot h;
            if (!r.number("x", &h.x, -1e6, 1e6) || !r.number("y", &h.y, -1e6, 1e6) ||
                !r.number("radius", &h.radius, 1, 10000) ||
                !r.number("hitches_per_1000", &h.hitches_per_1000, 0, 200))
                return false;
            s.hotspots.push_back(h);
            return true;
        }))
        return false;
    if (!each_table(top, "keys", source, error, [&](Reader& r) {
            KeyPress k;
            // These nodes are looked up first because the readers leave defaults in place:
            // afterwards a `count` of 1 could be the file's or the default. They also give the
            // messages below their positions.
            const toml::node* key = r.peek("key");
            const toml::node* text = r.peek("text");
            const toml::node* count = r.peek("count");
            const toml::node* where = key ? key : text;
            if (!r.number("at", &k.at, 0, 86400 * 7) || !r.text("key", &k.key) || !r.text("text", &k.text) ||
                !r.number("hold", &k.hold, 0, 3600) || !r.count("count", &k.count, 100000) ||
                !r.number("every", &k.every, 0, 3600))
                return false;
            if (key && k.key.empty()) return r.fail(*key, "`key` in [[keys]] must not be empty");
            if (key && text) return r.fail(*text, "[[keys]] takes `key` or `text`, not both");
            if (!key && !text) return r.missing_one("key", "text");
            if (text && count) return r.fail(*count, "`count` in [[keys]] goes with `key`, not `text`");
            std::string why;
            // Only the verdict matters here. The key codes are thrown away and the scenario keeps
            // the binding as text; checking it now gives a bad name a line and column.
            std::vector<uint8_t> vks;
            if (key && !binding_keys(k.key, &vks, &why)) return r.fail(*key, "`key` in [[keys]]: " + why);
            if (text && k.text.empty()) return r.fail(*text, "`text` in [[keys]] must not be empty");
            std::string binding;
            for (char c : k.text)
                if (!typed_binding(c, &binding, &why)) return r.fail(*text, "`text` in [[keys]]: " + why);
            // Typed text has no count, so 2 is passed to have its spacing checked like that of
            // repeated presses, even for a single character. `where` can't be null, as an entry
            // with neither `key` nor `text` was refused above.
            if (!check_repeat(k.hold, text ? 2 : k.count, k.every, &why)) return r.fail(*where, "[[keys]]: " + why);
            s.keys.push_back(k);
            return true;
        }))
        return false;
    if (!each_table(top, "pad", source, error, [&](Reader& r) {
            PadPress p;
            const toml::node* buttons = r.peek("buttons");
            if (!r.number("at", &p.at, 0, 86400 * 7) || !r.text("buttons", &p.buttons, true) ||
                !r.number("hold", &p.hold, 0, 3600) || !r.count("count", &p.count, 100000) ||
                !r.number("every", &p.every, 0, 3600))
                return false;
            PadInput input;
            std::string why;
            // `buttons` is a required text, so its node is known to exist by now. As with key
            // bindings, the decoded input is dropped and the text is kept.
            if (!pad_input(p.buttons, &input, &why)) return r.fail(*buttons, "`buttons` in [[pad]]: " + why);
            if (!check_repeat(p.hold, p.count, p.every, &why)) return r.fail(*buttons, "[[pad]]: " + why);
            s.pads.push_back(p);
            return true;
        }))
        return false;
    if (!each_table(top, "actions", source, error, [&](Reader& r) {
            QueuedAction a;
            if (!r.number("at", &a.at, 0, 86400 * 7) || !r.text("name", &a.name, true)) return false;
            s.actions.push_back(a);
            return true;
        }))
        return false;
    if (!each_table(top, "faults", source, error, [&](Reader& r) {
            FaultWindow f;
            // Taken in advance for the position of the message about an unknown name. It is only
            // used after the required read of the same key has succeeded, so it isn't null there.
            const toml::node* n = r.take("fault");
            if (!r.text("fault", &f.fault, true)) return false;
            if (!known_fault(f.fault))
                return r.fail(*n, "`fault` in [[faults]] must be create_fails, write_fails, short_write, "
                                  "folder_create_fails, move_fails or create_fail_after (not \"" +
                                      f.fault + "\")");
            uint32_t after = 0;
            // `until` can't be negative in a file; leaving it out keeps the default of -1, which
            // stands for the end of the session.
            if (!r.number("from", &f.from, 0, 86400 * 7) || !r.number("until", &f.until, 0, 86400 * 7) ||
                !r.count("after", &after, 100000))
                return false;
            f.after = static_cast<int>(after);
            s.faults.push_back(f);
            return true;
        }))
        return false;

    if (!each_table(top, "clock_jumps", source, error, [&](Reader& r) {
            ClockJump j;
            if (!r.number("at", &j.at, 0, 86400 * 7) || !r.number("by_ms", &j.by_ms, -86400e3, 86400e3)) return false;
            s.clock_jumps.push_back(j);
            return true;
        }))
        return false;
    if (!each_table(top, "reloads", source, error, [&](Reader& r) {
            Reload reload;
            const toml::node* mod = r.peek("mod");
            if (!r.number("at", &reload.at, 0, 86400 * 7) || !r.count("mod", &reload.mod, 0xFFFF)) return false;
            // Without a `mod` key the default of 1 stands, so only a written 0 can get here.
            if (mod && reload.mod < 1) return r.fail(*mod, "`mod` in [[reloads]] counts from 1 (the first mod)");
            s.reloads.push_back(reload);
            return true;
        }))
        return false;

    if (const toml::node* n = top.take("frame_times")) {
        const toml::array* a = n->as_array();
        if (!a) return top.fail(*n, "`frame_times` must be an array of milliseconds");
        for (const toml::node& item : *a) {
            std::optional<double> v = item.value<double>();
            // Written as !(*v > 0) so that nan is refused along with zero and negatives; inf falls
            // to the upper limit.
            if (!item.is_number() || !v || !(*v > 0) || *v > 10000)
                return top.fail(item, "each of `frame_times` must be a number of milliseconds above 0, at most 10000");
            s.frame_times.push_back(*v);
        }
    }
    // The last check on the top level, after the scalar keys, the sections and the arrays have
    // been taken. A new top-level key must be read above this line or it will be reported as
    // unknown.
    if (!top.finish()) return false;

    // Without a route of its own the player walks about the city.
    if (s.route.empty()) s.route.push_back(RouteLeg{});
    // A file may list its events in any order. The sorts are stable, so entries with the same `at`
    // keep the order they were written in. Hotspots, faults and frame times stay in file order.
    std::stable_sort(s.weather.begin(), s.weather.end(),
                     [](const WeatherChange& a, const WeatherChange& b) { return a.at < b.at; });
    std::stable_sort(s.keys.begin(), s.keys.end(), [](const KeyPress& a, const KeyPress& b) { return a.at < b.at; });
    std::stable_sort(s.pads.begin(), s.pads.end(), [](const PadPress& a, const PadPress& b) { return a.at < b.at; });
    std::stable_sort(s.actions.begin(), s.actions.end(),
                     [](const QueuedAction& a, const QueuedAction& b) { return a.at < b.at; });
    std::stable_sort(s.clock_jumps.begin(), s.clock_jumps.end(),
                     [](const ClockJump& a, const ClockJump& b) { return a.at < b.at; });
    std::stable_sort(s.reloads.begin(), s.reloads.end(), [](const Reload& a, const Reload& b) { return a.at < b.at; });
    *out = std::move(s);
    return true;
}

// The built-in text takes the same path as a file. Its legs last 10 + 15 + 15 + 10 + 10 = 60
// seconds, the length of the session, and at a time_scale of 60 the game clock moves one hour,
// from 18.5 to 19.5.
Scenario default_scenario() {
    Scenario s;
    std::string error;
    // The built-in text is part of the program; it failing to parse is a bug
    // that the tests catch.
    if (!parse_scenario(kDefaultScenario, "built-in default", &s, &error)) {
        s = Scenario{};
        s.description = "built-in default (unreadable: " + error + ")";
        s.route.push_back(RouteLeg{});
    }
    // parse_scenario stored the label used for messages; an empty source is what marks a scenario
    // as built in.
    s.source.clear();
    return s;
}

// The order is the priority, since load_scenario takes the first match. Folders are listed without
// checking that they exist, and the environment variable is taken as one folder, not split into
// several.
std::vector<std::string> scenario_dirs() {
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("QUORL_SIM_SCENARIOS"); env && *env) dirs.push_back(env);
    if (!program_dir().empty()) {
        dirs.push_back((fs::path(program_dir()) / "scenarios").string());
        dirs.push_back((fs::path(program_dir()) / ".." / "share" / "quorl-sim" / "scenarios").lexically_normal().string());
    }
#ifdef QUORL_SIM_SCENARIO_DIR
    dirs.push_back(QUORL_SIM_SCENARIO_DIR);
#endif
    return dirs;
}

bool load_scenario(const std::string& file_or_name, Scenario* out, std::string* error) {
    std::error_code ec;
    fs::path path = file_or_name;
    bool looks_like_file = path.has_parent_path() || path.extension() == ".toml";
    // The path is tried as given first, so a file called "city_drive" in the working directory
    // wins over the named scenario. The error_code overload reports a missing file as false and
    // doesn't throw.
    if (!fs::is_regular_file(path, ec)) {
        fs::path found;
        // Only a bare name is searched for; a path with a folder in it means that one file. The
        // ending is appended, not swapped, so "city.v2" becomes "city.v2.toml".
        if (!path.has_parent_path()) {
            std::string file = path.extension() == ".toml" ? file_or_name : file_or_name + ".toml";
            for (const std::string& dir : scenario_dirs()) {
                fs::path candidate = fs::path(dir) / file;
                if (fs::is_regular_file(candidate, ec)) {
                    found = candidate;
                    break;
                }
            }
        }
        if (found.empty()) {
            if (looks_like_file && path.has_parent_path()) {
                *error = "no scenario file " + file_or_name;
            } else {
                *error = "no scenario file or named scenario `" + file_or_name + "` (looked in ";
                std::vector<std::string> dirs = scenario_dirs();
                for (size_t i = 0; i < dirs.size(); ++i) *error += (i ? ", " : "") + dirs[i];
                *error += ")";
            }
            return false;
        }
        path = found;
    }
    // Binary mode passes the bytes on without newline translation. An empty file is valid TOML and
    // yields a scenario made of defaults.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "can't read " + path.string();
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return parse_scenario(ss.str(), path.string(), out, error);
}

}  // namespace sim
