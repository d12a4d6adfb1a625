// The weather of game.h: the game's weather types, the current weather and
// its transition, and the runtime's weather lock that the tick keeps up.
#include "game.h"

#include "command.h"
#include "engine.h"
#include "game_internal.h"
#include "link.h"

namespace quorl {

using namespace rt;
namespace gb = game_build;

namespace {

constinit WeatherLock g_weather_lock = {};
// Time of the last upkeep check; none right after the lock is set, so the
// first tick after it puts the type in place at once.
constinit uint64_t g_weather_lock_mark = 0;
constinit bool g_weather_lock_checked = false;

struct WeatherTable {
    uint64_t address = 0;
    uint32_t count = 0;
};

// The game's weather type table, its length capped at 512; empty when the
// table's pointer is bad.
WeatherTable weather_table(const GameProfile& p) {
    WeatherTable t;
    uint64_t address = read_game<uint64_t>(game_global(p, p.weather_types));
    uint32_t count = read_game<uint32_t>(game_global(p, p.weather_type_count));
    if (count > gb::kMaxWeatherTypes) count = gb::kMaxWeatherTypes;
    if (!address_ok(address, 4) || !range_ok(address, 4ull * count)) return t;
    t.address = address;
    t.count = count;
    return t;
}

bool table_has(const WeatherTable& t, uint32_t hash) {
    for (uint32_t i = 0; i < t.count; ++i)
        if (read_game<uint32_t>(t.address + 4ull * i) == hash) return true;
    return false;
}

}  // namespace

void forget_weather_lock() {
    g_weather_lock = {};
    g_weather_lock_checked = false;
}

Result<bool> weather_exists(uint32_t hash) {
    Result<const GameProfile*> p = profile_for("weather types");
    if (!p) return p.error();
    return table_has(weather_table(**p), hash);
}

Result<bool> set_weather_now(uint32_t hash) {
    Result<bool> exists = weather_exists(hash);
    if (!exists) return exists.error();
    if (!*exists) return false;
    CommandContext c;
    reset_args(c);
    push_args(c, {hash});
    if (Status s = run_command(gb::kSetWeatherNow, c, 0); !s) return s.error();
    return true;
}

Status clear_weather_override() {
    CommandContext c;
    return simple_command(gb::kClearWeatherOverride, c, 0);
}

Result<std::optional<WeatherIndex>> current_weather() {
    Result<const GameProfile*> p = profile_for("weather types");
    if (!p) return p.error();
    CommandContext c;
    if (Status s = simple_command(gb::kCurrentWeather, c, 1); !s) return s.error();
    int32_t index = result_i32(c, 0);
    WeatherTable t = weather_table(**p);
    if (index < 0 || static_cast<uint32_t>(index) >= t.count) return std::optional<WeatherIndex>{};
    uint32_t hash = read_game<uint32_t>(t.address + 4ull * static_cast<uint32_t>(index));
    return std::optional<WeatherIndex>{WeatherIndex{static_cast<uint32_t>(index), hash}};
}

Result<WeatherTransition> weather_transition() {
    CommandContext c;
    if (Status s = simple_command(gb::kWeatherTransition, c, 3); !s) return s.error();
    return WeatherTransition{result_u32(c, 0), result_u32(c, 1), result_f32(c, 2)};
}

void set_weather_lock(uint32_t hash, uint64_t now_ms) {
    g_weather_lock = WeatherLock{true, hash, now_ms};
    g_weather_lock_checked = false;
}

void clear_weather_lock() { g_weather_lock = {}; }

WeatherLock weather_lock() { return g_weather_lock; }

void weather_lock_upkeep(uint64_t now_ms) {
    if (!g_weather_lock.on) return;
    if (g_weather_lock_checked && elapsed(g_weather_lock_mark, now_ms) < 1000) return;
    g_weather_lock_checked = true;
    g_weather_lock_mark = now_ms;
    uint32_t hash = g_weather_lock.hash;
    Result<bool> exists = weather_exists(hash);
    if (!exists || !*exists) return;
    Result<std::optional<WeatherIndex>> now = current_weather();
    if (!now) return;
    if (*now && (**now).hash == hash) return;
    (void)set_weather_now(hash);
}

}  // namespace quorl
