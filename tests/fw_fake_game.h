// A stand-in for the game behind the mod's table of game operations: it keeps
// what the mod set (densities, rain, weather lock, modifier and strength,
// loaded documents), records every call as a short text, and refuses or
// lacks things on request. Also captures the log's lines.
#pragma once

#include "fw_game.h"
#include "log.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fwtest {

using quorl::rt::RuntimeError;
using quorl::rt::Status;
using quorl::rt::Str;
using quorl::rt::String;

struct FakeWorld {
    // What the game shows.
    std::optional<float> traffic, parked;  // none: the game's own density
    bool rain_held = false;
    bool weather_lock = false;
    uint32_t lock_hash = 0;
    uint64_t lock_ms = 0;
    std::string modifier;  // empty: none active
    float strength = 0.0f;
    std::map<uint64_t, std::string> documents;  // handle to text
    uint64_t next_handle = 1;

    // Switches.
    bool has_clear_weather = true;
    bool reject_documents = false;
    bool refuse_traffic = false;
    bool refuse_parked = false;
    bool refuse_weather_clear = false;
    bool notify_up = true;
    std::optional<std::string> user_perf_xml;

    // Player and frame, for the sampler.
    float frame_seconds = 0.016f;
    int32_t frame_counter = 1;
    bool player = true;
    quorl::Vec3 position{100.0f, 200.0f, 30.0f};
    bool in_vehicle = false;
    float player_speed = 1.5f;
    float vehicle_speed = 20.0f;
    float heading = 0.0f;
    uint32_t hour = 12;
    quorl::WeatherTransition weather{0x36A83D84, 0x36A83D84, 0.0f};
    uint32_t interior = 0;
    uint64_t pool_counts[5] = {40, 25, 300, 0, 0};

    std::vector<std::string> calls;
    std::vector<std::string> notes;

    void call(const std::string& c) { calls.push_back(c); }
    std::vector<std::string> take_calls() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    bool knows_modifier(const std::string& name) const {
        for (const auto& [h, text] : documents)
            if (text.find("name=\"" + name + "\"") != std::string::npos) return true;
        return false;
    }
};

inline FakeWorld* g_world = nullptr;

inline std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

inline quorl::rt::Result<float> fake_frame_time() { return g_world->frame_seconds; }
inline quorl::rt::Result<int32_t> fake_frame_counter() { return g_world->frame_counter; }
inline quorl::rt::Result<fps::EntityRef> fake_player() {
    if (!g_world->player) return RuntimeError::of(quorl::rt::ErrorKind::NotInGame);
    return fps::EntityRef{0x1000, 1, fps::PoolKind::Ped};
}
inline quorl::rt::Result<quorl::Vec3> fake_position(const fps::EntityRef&) { return g_world->position; }
inline quorl::rt::Result<fps::EntityRef> fake_vehicle_of(const fps::EntityRef&) {
    if (!g_world->in_vehicle) return fps::EntityRef{};
    return fps::EntityRef{0x2000, 2, fps::PoolKind::Vehicle};
}
inline quorl::rt::Result<float> fake_speed(const fps::EntityRef& e) {
    return e.kind == fps::PoolKind::Vehicle ? g_world->vehicle_speed : g_world->player_speed;
}
inline quorl::rt::Result<quorl::CameraRotation> fake_camera() { return quorl::CameraRotation{0.0f, g_world->heading}; }
inline quorl::rt::Result<uint32_t> fake_hour() { return g_world->hour; }
inline quorl::rt::Result<quorl::WeatherTransition> fake_weather() { return g_world->weather; }
inline quorl::rt::Result<uint32_t> fake_interior(const fps::EntityRef&) { return g_world->interior; }
inline uint64_t fake_pool_count(fps::PoolKind k) {
    g_world->call("pool " + std::to_string(static_cast<int>(k)));
    return g_world->pool_counts[static_cast<int>(k)];
}

inline Status density(std::optional<float>& slot, bool refuse, const char* what, bool on, float f) {
    if (!on) {
        g_world->call(std::string(what) + " off");
        slot.reset();
        return {};
    }
    g_world->call(std::string(what) + " " + num(f));
    if (refuse) return RuntimeError::refused("no density today");
    if (!(f >= 0.0f && f <= 1.0f)) return RuntimeError::invalid("the density is 0 to 1");
    slot = f;
    return {};
}
inline Status fake_traffic(bool on, float f) { return density(g_world->traffic, g_world->refuse_traffic, "traffic", on, f); }
inline Status fake_parked(bool on, float f) { return density(g_world->parked, g_world->refuse_parked, "parked", on, f); }
inline Status fake_rain(bool on) {
    g_world->call(on ? "rain hold" : "rain release");
    g_world->rain_held = on;
    return {};
}
inline quorl::rt::Result<bool> fake_weather_exists(uint32_t hash) {
    return hash == 0x36A83D84 ? g_world->has_clear_weather : true;
}
inline Status fake_clear_weather() {
    g_world->call("weather clear");
    if (g_world->refuse_weather_clear) return RuntimeError::refused("the weather stays");
    return {};
}
inline void fake_lock(uint32_t hash, uint64_t now) {
    g_world->call("lock");
    g_world->weather_lock = true;
    g_world->lock_hash = hash;
    g_world->lock_ms = now;
}
inline void fake_unlock() {
    g_world->call("unlock");
    g_world->weather_lock = false;
}
inline Status fake_set_modifier(Str name) {
    std::string n(name);
    g_world->call("modifier " + n);
    if (!g_world->knows_modifier(n)) return RuntimeError::of(quorl::rt::ErrorKind::NotFound);
    g_world->modifier = n;
    return {};
}
inline Status fake_strength(float x) {
    g_world->call("strength " + num(x));
    g_world->strength = x;
    return {};
}
inline Status fake_clear_modifier() {
    g_world->call("clear modifier");
    g_world->modifier.clear();
    g_world->strength = 0.0f;
    return {};
}
inline quorl::rt::Result<int32_t> fake_active_index() { return g_world->modifier.empty() ? -1 : 7; }
inline std::string g_registered;
inline quorl::rt::Result<String> fake_register(Str name, Str bytes) {
    g_world->call("register " + std::string(name) + " " + std::to_string(bytes.size()));
    g_registered.assign(bytes);
    return String(Str("memory:/" + std::string(name)));
}
inline quorl::rt::Result<uint64_t> fake_load(Str path) {
    g_world->call("load " + std::string(path));
    if (g_world->reject_documents) return RuntimeError::of(quorl::rt::ErrorKind::NotFound);
    uint64_t h = g_world->next_handle++;
    g_world->documents[h] = g_registered;
    return h;
}
inline Status fake_release(uint64_t h) {
    g_world->call("release " + std::to_string(h));
    g_world->documents.erase(h);
    return {};
}
inline quorl::rt::Result<bool> fake_notify(Str text) {
    g_world->notes.emplace_back(text);
    return g_world->notify_up;
}
inline quorl::rt::Result<String> fake_read_mod_file(const quorl::Runtime&, Str path) {
    if (path == "perf.xml" && g_world->user_perf_xml) return String(Str(*g_world->user_perf_xml));
    return RuntimeError::of(quorl::rt::ErrorKind::NotFound);
}

inline constexpr fps::GameApi kFakeApi = {
    &fake_frame_time, &fake_frame_counter, &fake_player, &fake_position, &fake_vehicle_of, &fake_speed,
    &fake_camera, &fake_hour, &fake_weather, &fake_interior, &fake_pool_count, &fake_traffic, &fake_parked,
    &fake_rain, &fake_weather_exists, &fake_clear_weather, &fake_lock, &fake_unlock, &fake_set_modifier,
    &fake_strength, &fake_clear_modifier, &fake_active_index, &fake_register, &fake_load, &fake_release,
    &fake_notify, &fake_read_mod_file,
};

// A fixture with the fake game installed and the log going to a file of its own.
class FakeGameTest : public ::testing::Test {
protected:
    // The host first: fixtures of derived tests allocate through it.
    FakeGameTest() { quorl::test::install_test_host(); }
    void SetUp() override {
        g_world = &world;
        fps::set_game_api(&kFakeApi);
        log_path_ = (std::filesystem::temp_directory_path() /
                     ("fw_log_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log"))
                        .string();
        String path(Str(log_path_.c_str()));
        quorl::rt::open_log(&path);
    }
    void TearDown() override {
        quorl::rt::open_log(nullptr);
        std::filesystem::remove(log_path_);
        fps::set_game_api(nullptr);
        g_world = nullptr;
    }
    // The log's lines so far without their time stamps; each call gives only
    // the lines written since the last.
    std::vector<std::string> new_log_lines() {
        std::ifstream in(log_path_, std::ios::binary);
        std::vector<std::string> all;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t close = line.find("] ");
            all.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
        std::vector<std::string> out(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
        seen_ = all.size();
        return out;
    }

    FakeWorld world;

private:
    std::string log_path_;
    size_t seen_ = 0;
};

}  // namespace fwtest
