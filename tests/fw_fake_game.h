// A stand-in for the game behind the mod's table of game operations: it keeps
// what the mod set (densities, rain, weather lock, modifier and strength,
// loaded documents), records every call as a short text, and refuses or
// lacks things on request. Also captures the log's lines.
#pragma once

#include "fw_game.h"
#include "host.h"
#include "log.h"
#include "runtime.h"
#include "log_capture.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The state behind all the fake operations. Tests set the switches and inputs directly, the fake
// functions write what the mod asked for, and tests then compare the fields or the recorded calls.
struct FakeWorld {
    // What the game shows.
    std::optional<float> traffic, parked;  // none: the game's own density
    bool rain_held = false;
    bool weather_lock = false;
    // Hash and time of the latest lock. Unlocking leaves both as they were, so weather_lock alone
    // tells whether a lock is held.
    uint32_t lock_hash = 0;
    uint64_t lock_ms = 0;
    std::string modifier;  // empty: none active
    float strength = 0.0f;
    std::map<uint64_t, std::string> documents;  // handle to text
    // Starts at 1 and grows with each accepted load, so handles are not reused and 0 is not handed
    // out.
    uint64_t next_handle = 1;

    // Switches.
    bool has_clear_weather = true;
    bool reject_documents = false;
    bool refuse_traffic = false;
    bool refuse_parked = false;
    bool refuse_weather_clear = false;
    // The answer given by both notification calls. The text is recorded whatever the answer is.
    bool notify_up = true;
    std::optional<std::string> user_perf_xml;

    // Player and frame, for the sampler.
    float frame_seconds = 0.016f;
    // Has to be advanced by the test for the sampler to see a new frame.
    int32_t frame_counter = 1;
    bool player = true;
    quorl::Vec3 position{100.0f, 200.0f, 30.0f};
    bool in_vehicle = false;
    float player_speed = 1.5f;
    float vehicle_speed = 20.0f;
    float heading = 0.0f;
    uint32_t hour = 12;
    // Uses the hash whose existence is governed by has_clear_weather.
    quorl::WeatherTransition weather{0x36A83D84, 0x36A83D84, 0.0f};
    uint32_t interior = 0;
    // Indexed by the numeric value of PoolKind and independent of entities: adding or removing an
    // entity does not change these counts.
    uint64_t pool_counts[5] = {40, 25, 300, 0, 0};

    // Entities in the pools, for the culler, in pool order.
    struct Entity {
        fps::PoolKind kind = fps::PoolKind::Vehicle;
        quorl::Vec3 at;
        bool ambient = true;       // the game says it may be removed
        bool refuses = false;      // the removal fails all the same
        // Affects the position call alone; the entity can still be listed, checked and removed.
        bool unreadable = false;   // its position cannot be read
        bool alive = true;
        uint64_t address = 0;
    };
    // Removed entities stay here with alive set to false, which keeps the order and the addresses
    // derived from the index stable.
    std::vector<Entity> entities;
    quorl::Vec3 camera_at{100.0f, 190.0f, 32.0f};
    float pitch = 0.0f;
    bool camera_fails = false;
    std::vector<std::pair<std::string, std::string>> titled;  // title, text

    // The texture store: every dictionary made, by slot index, and the
    // images placed, by id.
    struct Texture {
        std::string name;
        uint32_t width = 0, height = 0;
        std::string rgba;
        // Copied from texture_polls at creation and counted down by fake_texture_load.
        int polls_left = 0;  // load-state polls that still read "loading"
        bool fails = false;  // reads "failed" once the polls are done
        bool released = false;
    };
    // The index is the slot given to the mod. Released textures keep their entry, so later slots
    // do not shift.
    std::vector<Texture> textures;
    struct Placed {
        std::string dictionary, texture;
        float x = 0, y = 0, width = 0, height = 0;
    };
    std::map<uint32_t, Placed> images;
    // Switches: polls a new texture reads "loading"; names whose creation
    // is refused, or whose load fails; the error of every placement.
    int texture_polls = 0;
    // Refusal makes the creation call itself return an error, whereas fail_texture lets creation
    // succeed and shows the failure later through the load state. Either may be left unset.
    std::function<bool(const std::string&)> refuse_texture;
    std::function<bool(const std::string&)> fail_texture;
    std::optional<RuntimeError> refuse_placement;
    size_t texture_creates = 0;  // attempts, refused ones included
    size_t image_removals = 0;
    size_t images_placed_again = 0;  // by place_images_again
    size_t images_moved = 0;         // by move_images

    // The live (not released) texture of that name, if any.
    const Texture* texture(const std::string& name) const {
        for (const Texture& t : textures)
            if (t.name == name && !t.released) return &t;
        return nullptr;
    }
    size_t live_textures() const {
        size_t n = 0;
        for (const Texture& t : textures) n += !t.released;
        return n;
    }

    // Adds an entity and gives its address.
    uint64_t add(fps::PoolKind kind, quorl::Vec3 at, bool ambient = true) {
        Entity e;
        e.kind = kind;
        e.at = at;
        e.ambient = ambient;
        // Addresses are 0x100 apart, so the third entity gets 0x100200. They start far above
        // 0x1000 and 0x2000, which stand for the player and the player's vehicle.
        e.address = 0x100000 + 0x100 * entities.size();
        entities.push_back(e);
        return e.address;
    }
    // A removed entity is not found, which is how the operations below come to report it as gone.
    // The pointer is good until the next add, which may move the vector's contents.
    Entity* entity(uint64_t address) {
        for (Entity& e : entities)
            if (e.address == address && e.alive) return &e;
        return nullptr;
    }
    size_t alive(fps::PoolKind kind) const {
        size_t n = 0;
        for (const Entity& e : entities) n += e.alive && e.kind == kind;
        return n;
    }

    std::vector<std::string> calls;
    std::vector<std::string> notes;

    void call(const std::string& c) { calls.push_back(c); }
    // Swapping empties the record, so the next call gives just what was recorded in between.
    std::vector<std::string> take_calls() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    // A plain text search for the name in double quotes over the documents still loaded. Once the
    // last document holding a modifier is released, the name can no longer be set.
    bool knows_modifier(const std::string& name) const {
        for (const auto& [h, text] : documents)
            if (text.find("name=\"" + name + "\"") != std::string::npos) return true;
        return false;
    }
};

// The game table holds plain function pointers that carry no context, so the functions find the
// current test's world here. The fixture sets it for the length of a test; calling a fake outside
// that time would dereference null.
inline FakeWorld* g_world = nullptr;

// Four significant digits keep recorded calls short and steady: 0.25 gives "0.25", 1 gives "1" and
// 0.333333 gives "0.3333".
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
inline quorl::rt::Result<quorl::Vec3> fake_position(const fps::EntityRef& ref) {
    // The player is recognised by the fixed address and is not in entities. The vehicle's address
    // 0x2000 has no such case, so asking for its position reports it as gone.
    if (ref.address == 0x1000) return g_world->position;
    FakeWorld::Entity* e = g_world->entity(ref.address);
    if (e == nullptr) return RuntimeError::of(quorl::rt::ErrorKind::EntityGone);
    if (e->unreadable) return RuntimeError::refused("no position");
    return e->at;
}
inline quorl::rt::Result<fps::EntityRef> fake_vehicle_of(const fps::EntityRef&) {
    // Being on foot is a success with an empty reference, not an error.
    if (!g_world->in_vehicle) return fps::EntityRef{};
    return fps::EntityRef{0x2000, 2, fps::PoolKind::Vehicle};
}
inline quorl::rt::Result<float> fake_speed(const fps::EntityRef& e) {
    // Chosen by kind and not by address, so every vehicle reports the same speed.
    return e.kind == fps::PoolKind::Vehicle ? g_world->vehicle_speed : g_world->player_speed;
}
inline quorl::rt::Result<quorl::CameraRotation> fake_camera() {
    if (g_world->camera_fails) return RuntimeError::refused("no camera");
    // The camera shares the heading field with the player, so setting heading turns the view.
    return quorl::CameraRotation{g_world->pitch, g_world->heading};
}
inline quorl::rt::Result<quorl::Vec3> fake_camera_position() {
    if (g_world->camera_fails) return RuntimeError::refused("no camera");
    return g_world->camera_at;
}
inline void fake_pool_entities(fps::PoolKind k, quorl::rt::Vec<uint64_t>& out) {
    // Emptied first, so entries left from an earlier call or another pool do not remain.
    out.clear();
    for (const FakeWorld::Entity& e : g_world->entities)
        if (e.alive && e.kind == k) out.push(e.address);
}
inline std::optional<uint32_t> fake_entity_check(fps::PoolKind k, uint64_t address) {
    FakeWorld::Entity* e = g_world->entity(address);
    if (e == nullptr || e->kind != k) return std::nullopt;
    // The address divided by 256 differs for each entity: 0x100200 gives 0x1002. An entity that is
    // gone or of another kind gives no value.
    return static_cast<uint32_t>(address >> 8);
}
inline bool fake_is_ambient(const fps::EntityRef& ref) {
    FakeWorld::Entity* e = g_world->entity(ref.address);
    return e != nullptr && e->ambient;
}
inline Status fake_remove(const fps::EntityRef& ref) {
    FakeWorld::Entity* e = g_world->entity(ref.address);
    if (e == nullptr) return RuntimeError::of(quorl::rt::ErrorKind::EntityGone);
    // Recorded after the gone check but before the refusal, so a refused attempt shows up in the
    // calls and one on a missing entity does not. The address is written in decimal: 0x100000
    // reads "remove 1048576".
    g_world->call("remove " + std::to_string(ref.address));
    if (e->refuses || !e->ambient) return RuntimeError::refused("a mission or the player needs it");
    e->alive = false;
    return {};
}
inline quorl::rt::Result<bool> fake_titled(Str title, Str text) {
    g_world->titled.emplace_back(std::string(title), std::string(text));
    return g_world->notify_up;
}
inline quorl::rt::Result<uint32_t> fake_hour() { return g_world->hour; }
inline quorl::rt::Result<quorl::WeatherTransition> fake_weather() { return g_world->weather; }
inline quorl::rt::Result<uint32_t> fake_interior(const fps::EntityRef&) { return g_world->interior; }
inline uint64_t fake_pool_count(fps::PoolKind k) {
    g_world->call("pool " + std::to_string(static_cast<int>(k)));
    return g_world->pool_counts[static_cast<int>(k)];
}

// Shared by traffic and parked. Switching off succeeds even while refusals are on. Switching on is
// recorded before any check, and a refused or invalid value leaves the slot as it was.
inline Status density(std::optional<float>& slot, bool refuse, const char* what, bool on, float f) {
    if (!on) {
        g_world->call(std::string(what) + " off");
        slot.reset();
        return {};
    }
    g_world->call(std::string(what) + " " + num(f));
    if (refuse) return RuntimeError::refused("no density today");
    // Written as a negated range so that NaN, which fails every comparison, is rejected too.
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
    // Every other hash counts as an existing weather.
    return hash == 0x36A83D84 ? g_world->has_clear_weather : true;
}
inline Status fake_clear_weather() {
    // Leaves only a record: the weather and the lock fields do not change.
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
    // The attempt is already recorded here. An unknown name leaves the active modifier in place.
    if (!g_world->knows_modifier(n)) return RuntimeError::of(quorl::rt::ErrorKind::NotFound);
    g_world->modifier = n;
    return {};
}
inline Status fake_strength(float x) {
    g_world->call("strength " + num(x));
    // Stored without a range check and whether or not a modifier is active, so tests see exactly
    // what the mod sent.
    g_world->strength = x;
    return {};
}
inline Status fake_clear_modifier() {
    g_world->call("clear modifier");
    g_world->modifier.clear();
    g_world->strength = 0.0f;
    return {};
}
// The index tells just active from inactive; 7 is the same for every modifier.
inline quorl::rt::Result<int32_t> fake_active_index() { return g_world->modifier.empty() ? -1 : 7; }
// The bytes of the latest registration. It lives outside FakeWorld, so unlike the world it is not
// reset between tests.
inline std::string g_registered;
inline quorl::rt::Result<String> fake_register(Str name, Str bytes) {
    g_world->call("register " + std::string(name) + " " + std::to_string(bytes.size()));
    g_registered.assign(bytes);
    return String(Str("memory:/" + std::string(name)));
}
inline quorl::rt::Result<uint64_t> fake_load(Str path) {
    g_world->call("load " + std::string(path));
    // A rejected load uses up no handle.
    if (g_world->reject_documents) return RuntimeError::of(quorl::rt::ErrorKind::NotFound);
    uint64_t h = g_world->next_handle++;
    // The path is recorded but not looked up: the document is whatever was registered last, so a
    // register must come directly before its own load.
    g_world->documents[h] = g_registered;
    return h;
}
inline Status fake_release(uint64_t h) {
    g_world->call("release " + std::to_string(h));
    // An unknown handle is ignored. The active modifier stays set even when its document goes.
    g_world->documents.erase(h);
    return {};
}
inline quorl::rt::Result<bool> fake_notify(Str text) {
    g_world->notes.emplace_back(text);
    return g_world->notify_up;
}
inline quorl::rt::Result<String> fake_read_mod_file(const quorl::Runtime&, Str path) {
    // An empty string still counts as a file that is present; leaving the optional unset is what
    // makes perf.xml missing.
    if (path == "perf.xml" && g_world->user_perf_xml) return String(Str(*g_world->user_perf_xml));
    return RuntimeError::of(quorl::rt::ErrorKind::NotFound);
}

inline quorl::rt::Result<int32_t> fake_create_texture(quorl::Runtime&, Str name, uint32_t width, uint32_t height,
                                                     Str rgba) {
    // Counted before any check, so refused attempts are included.
    ++g_world->texture_creates;
    const std::string n(name);
    if (g_world->refuse_texture && g_world->refuse_texture(n)) return RuntimeError::refused("the game did not take the texture");
    if (g_world->texture(n) != nullptr) return RuntimeError::refused("a texture dictionary by that name is loaded");
    // The cast makes the product size_t, so large sizes do not wrap at 32 bits. A 2 by 3 texture
    // needs 24 bytes.
    if (rgba.size() != size_t(width) * height * 4) return RuntimeError::invalid("pixels must be width * height * 4 bytes (RGBA)");
    FakeWorld::Texture t;
    t.name = n;
    t.width = width;
    t.height = height;
    t.rgba.assign(rgba);
    t.polls_left = g_world->texture_polls;
    // Decided at creation, so changing the switch later does not affect textures already made.
    t.fails = g_world->fail_texture && g_world->fail_texture(n);
    g_world->textures.push_back(t);
    return static_cast<int32_t>(g_world->textures.size() - 1);
}
inline std::optional<quorl::TextureLoad> fake_texture_load(int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= g_world->textures.size()) return std::nullopt;
    FakeWorld::Texture& t = g_world->textures[static_cast<size_t>(slot)];
    // With texture_polls at 2, the first two polls read Loading and the third gives the final
    // state. Asking is what moves the load forward; time plays no part.
    if (t.polls_left > 0) {
        --t.polls_left;
        return quorl::TextureLoad::Loading;
    }
    return t.fails ? quorl::TextureLoad::Failed : quorl::TextureLoad::Loaded;
}
inline void fake_release_texture(quorl::Runtime&, int32_t slot) {
    // Marks the entry instead of erasing it. The name becomes free for a new texture, which gets a
    // new slot.
    if (slot >= 0 && static_cast<size_t>(slot) < g_world->textures.size())
        g_world->textures[static_cast<size_t>(slot)].released = true;
}
inline Status fake_set_image(quorl::Runtime&, uint32_t id, Str dictionary, Str texture, float x, float y, float width,
                             float height) {
    if (g_world->refuse_placement) return *g_world->refuse_placement;
    // The size comparisons alone would let infinity through, so finiteness is tested as well.
    // Whether the named dictionary exists is not checked.
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && width > 0 &&
          height > 0))
        return RuntimeError::invalid("the image needs a finite position and a positive size");
    // An id already in use is overwritten.
    g_world->images[id] = FakeWorld::Placed{std::string(dictionary), std::string(texture), x, y, width, height};
    return {};
}
// Refuses as set_image does (the overlay then places the images anew).
inline uint32_t fake_place_images_again(quorl::Runtime&, uint32_t first_id, uint32_t count) {
    if (g_world->refuse_placement) return 0;
    uint32_t i = 0;
    while (i < count && g_world->images.count(first_id + i) != 0) ++i;
    // Counts the unbroken run from first_id: with images 5, 6 and 8, asking for 4 from 5 gives 2.
    g_world->images_placed_again += i;
    return i;
}
inline uint32_t fake_move_images(quorl::Runtime& r, uint32_t first_id, std::span<const quorl::ImagePlace> places) {
    uint32_t i = 0;
    for (; i < places.size(); ++i) {
        auto held = g_world->images.find(first_id + i);
        if (held == g_world->images.end()) break;
        const quorl::ImagePlace& p = places[i];
        const FakeWorld::Placed was = held->second;
        // Keeps the dictionary and texture and changes the place and size. Going through
        // fake_set_image applies its refusal and checks. The loop stops at the first failure, and
        // images before it stay moved.
        if (!fake_set_image(r, first_id + i, was.dictionary, was.texture, p.x, p.y, p.width, p.height).ok()) break;
    }
    g_world->images_moved += i;
    return i;
}
inline void fake_remove_image(quorl::Runtime&, uint32_t id) {
    // Counts the calls, including those for ids that hold no image.
    ++g_world->image_removals;
    g_world->images.erase(id);
}

// The entries are matched to GameApi by position, so they must follow its member order. Neighbours
// with the same signature, such as fake_traffic and fake_parked, would compile even if swapped.
inline constexpr fps::GameApi kFakeApi = {
    &fake_frame_time, &fake_frame_counter, &fake_player, &fake_position, &fake_vehicle_of, &fake_speed,
    &fake_camera, &fake_hour, &fake_weather, &fake_interior, &fake_pool_count, &fake_camera_position,
    &fake_pool_entities, &fake_entity_check, &fake_is_ambient, &fake_remove, &fake_traffic, &fake_parked,
    &fake_rain, &fake_weather_exists, &fake_clear_weather, &fake_lock, &fake_unlock, &fake_set_modifier,
    &fake_strength, &fake_clear_modifier, &fake_active_index, &fake_register, &fake_load, &fake_release,
    &fake_notify, &fake_titled, &fake_read_mod_file, &fake_create_texture, &fake_texture_load,
    &fake_release_texture, &fake_set_image, &fake_place_images_again, &fake_move_images, &fake_remove_image,
};

// A fixture with the fake game installed and the log going to a file of its own.
class FakeGameTest : public ::testing::Test {
protected:
    // The host first: fixtures of derived tests allocate through it.
    FakeGameTest() { quorl::test::install_test_host(); }
    void SetUp() override {
        // The world is set before the table is installed, so no fake can run without one. TearDown
        // goes the other way round.
        g_world = &world;
        fps::set_game_api(&kFakeApi);
        log_.open("fw_log");
    }
    void TearDown() override {
        log_.close();
        fps::set_game_api(nullptr);
        g_world = nullptr;
    }
    // The log's lines so far without their time stamps; each call gives only
    // the lines written since the last.
    std::vector<std::string> new_log_lines() { return log_.new_lines(); }

    // GoogleTest builds a new fixture for each test, so every test starts from the default values.
    FakeWorld world;

private:
    quorl::test::LogCapture log_;
};

// The fake game with a real game folder under the temporary folder, for the
// files the mod writes through its storage (mods/quorl_fps/…), and the host's
// file faults switched off again after each test.
class FakeGameFolderTest : public FakeGameTest {
protected:
    void SetUp() override {
        // The base comes first so the fake game and the log are ready; a derived fixture that
        // overrides SetUp must call it likewise.
        FakeGameTest::SetUp();
        game_ = std::filesystem::temp_directory_path() / "quorl-unit" /
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folder is named after the suite and the test and is not deleted at the end, so files
        // of an earlier run, such as a stored count, have to go before this one starts.
        std::filesystem::remove_all(game_);
        std::filesystem::create_directories(mod_dir());
        quorl::test::use_game_dir(game_.string());
        // Must match the folder name in mod_dir, or the mod's files and the test's helpers would
        // point to different places.
        r.mod_name = "quorl_fps";
    }
    void TearDown() override {
        // The faults belong to the shared host state and would otherwise carry over into the next
        // test, even when a failed assertion ended this one early.
        sim::host_state().faults.clear();
        FakeGameTest::TearDown();
    }
    std::filesystem::path mod_dir() const { return game_ / "mods" / "quorl_fps"; }
    bool exists(const std::string& rel) const { return std::filesystem::exists(mod_dir() / rel); }
    // A missing file reads as an empty string, just like an empty one; use exists to tell them
    // apart. Binary mode keeps line ends as written.
    std::string read(const std::string& rel) const {
        std::ifstream in(mod_dir() / rel, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Creates the folders on the way and replaces a file that is already there.
    void put(const std::string& rel, const std::string& text) const {
        std::filesystem::create_directories((mod_dir() / rel).parent_path());
        std::ofstream(mod_dir() / rel, std::ios::binary) << text;
    }

    quorl::Runtime r;

private:
    std::filesystem::path game_;
};

}  // namespace fwtest
