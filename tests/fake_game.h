// A game of the known build in the test's own memory, for unit tests of the
// command layer, the pools and the game services: a module image with the
// globals, five pools, a weather table and a command lookup whose handlers
// record every call and answer from plain fields the test sets.
#pragma once

#include "game_build.h"
#include "link.h"
#include "test_host.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorl::test {

namespace gb = quorl::game_build;

// Constructing a FakeGame points QUORL_LINK at a zeroed block that stands for the module and
// writes the addresses of its lookup function, pools and weather list at the build's offsets. A
// command hash then resolves to a trampoline that ends in handle(), which logs the call before
// answering from the public fields. The static functions reach the object through g_fake_game, so
// only one instance can be in use at a time. The game side holds raw pointers into the vectors
// here, so storage that moves has to be published again.
struct FakePool {
    std::vector<uint64_t> storage;  // 8-byte aligned slots
    std::vector<uint32_t> flags;
    gb::PoolRecord record{};
    uint32_t slot_size = 0;

    // The division turns bytes into 8-byte words, so size has to be a multiple of 8: 16 slots of
    // 0x60 bytes give 1536 / 8 = 192 words. The record keeps raw pointers into both vectors, so
    // they must not be resized except through here.
    void init(uint32_t count, uint32_t size = 0x60) {
        slot_size = size;
        storage.assign(static_cast<size_t>(count) * size / 8, 0);
        flags.assign(count, 0);
        record.slots = reinterpret_cast<uint64_t>(storage.data());
        record.slot_size = size;
        record.slot_count = count;
        record.flags = reinterpret_cast<uint64_t>(flags.data());
        record.in_use_mask = gb::kSlotInUse;
    }
    uint64_t address(uint32_t i) const { return record.slots + uint64_t(i) * slot_size; }
    gb::EntityRecord& entity(uint32_t i) { return *reinterpret_cast<gb::EntityRecord*>(address(i)); }
    // Puts a new entity in the slot: the generation moves on, as the game does.
    uint64_t occupy(uint32_t i) {
        // The sum is masked again so that a carry past the generation bits is dropped and the
        // count wraps without touching other flags.
        uint32_t generation = ((flags[i] & gb::kSlotGenerationMask) + (1u << 17)) & gb::kSlotGenerationMask;
        flags[i] = generation | gb::kSlotInUse;
        // Clears the whole slot, so nothing of the previous occupant can be read through the new
        // entity.
        std::memset(&entity(i), 0, slot_size);
        return address(i);
    }
    // Only the in-use bit goes: the generation stays for the next occupy to count on from, and the
    // slot's bytes remain as they were.
    void free_slot(uint32_t i) { flags[i] &= ~gb::kSlotInUse; }
};

struct Call {
    std::string command;
    std::vector<uint64_t> args;
    uint32_t result_count = 0;
    // Taken before the handler answers, so it tells whether the caller cleared the results array.
    bool results_were_zero = true;
};

class FakeGame;
inline FakeGame* g_fake_game = nullptr;

class FakeGame {
public:
    static constexpr size_t kCommandCount = sizeof(gb::kCommands) / sizeof(gb::kCommands[0]);

    FakeGame() {
        install_test_host();
        // Globals not written below read as zero, so there is no local player until set_player is
        // called.
        m_module = static_cast<uint8_t*>(std::calloc(1, gb::kModuleSize));
        m_saved_base = QUORL_LINK.game_base;
        m_saved_timestamp = QUORL_LINK.game_timestamp;
        QUORL_LINK.game_base = reinterpret_cast<uint64_t>(m_module);
        QUORL_LINK.game_timestamp = gb::kKnownTimestamp;
        g_fake_game = this;
        global<uint64_t>(gb::kCommandLookup) = reinterpret_cast<uint64_t>(&lookup);
        for (uint32_t k = 0; k < gb::kPoolCount; ++k) {
            pools[k].init(16);
            // The pool globals are consecutive 8-byte pointers, so pool 2 is at kPools + 16. The
            // records are members of this object and keep their addresses as long as it lives.
            global<uint64_t>(gb::kPools + 8 * k) = reinterpret_cast<uint64_t>(&pools[k].record);
        }
        for (const gb::WeatherType& w : gb::kWeatherTable) weather.push_back(w.hash);
        for (const gb::WeaponType& w : gb::kWeaponTable) weapons.insert(w.hash);
        // Has to follow the filling loop, because push_back may move the storage whose address is
        // published.
        publish_weather();
        // The zeroed image would otherwise read as index 0.
        global<int32_t>(gb::kModifierIndex) = -1;
    }
    // The link is restored before the block is freed, so it never names freed memory.
    ~FakeGame() {
        QUORL_LINK.game_base = m_saved_base;
        QUORL_LINK.game_timestamp = m_saved_timestamp;
        g_fake_game = nullptr;
        std::free(m_module);
    }
    // A copy would free the same module block twice, and the globals would still name the first
    // object's pools.
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    template <class T>
    T& global(uint32_t offset) {
        // The offset is in bytes from the start of the image and is not checked, so a whole T must
        // fit below kModuleSize.
        return *reinterpret_cast<T*>(m_module + offset);
    }
    void publish_weather() {
        global<uint64_t>(gb::kWeatherTypes) = reinterpret_cast<uint64_t>(weather.data());
        global<uint32_t>(gb::kWeatherTypeCount) = static_cast<uint32_t>(weather.size());
    }
    FakePool& pool(gb::PoolKind k) { return pools[static_cast<size_t>(k)]; }

    // A live entity in slot i of the pool with a script handle.
    uint64_t spawn(gb::PoolKind k, uint32_t i, uint8_t population = 1, uint32_t handle = 0) {
        uint64_t a = pool(k).occupy(i);
        // Written after occupy, which zeroes the record.
        pool(k).entity(i).population = population;
        // Automatic handles run 0x100, 0x101 and so on; an explicit one does not advance the
        // counter. Reusing a slot replaces the handle, since the address is the same.
        script_handles[a] = handle != 0 ? handle : next_handle++;
        return a;
    }
    void set_player(uint64_t ped_address) { global<uint64_t>(gb::kLocalPlayer) = ped_address; }

    std::vector<Call> calls_of(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.command == name) out.push_back(c);
        return out;
    }

    // ---- game state the handlers answer from ----
    FakePool pools[gb::kPoolCount];
    std::vector<uint32_t> weather;
    std::vector<Call> calls;
    std::set<std::string> missing;  // commands the lookup does not know
    std::map<uint64_t, uint32_t> script_handles;
    // All three hold entity addresses. kept makes delete_entity leave the entity alone, while
    // undeletable only changes what ped_can_be_deleted answers.
    std::set<uint64_t> needed, undeletable, kept;
    std::map<uint64_t, uint32_t> interiors;
    uint32_t next_handle = 0x100;
    int32_t current_weather = 0;
    uint32_t hour = 12;
    float camera[5] = {1.5f, -2.0f, 30.0f, 0.25f, 3.0f};
    bool feed_up = true;
    std::vector<std::string> shown;
    std::set<uint32_t> modifiers;  // hashes the game knows
    bool modifier_active = false;
    std::string path_to_write = "memory:/";  // prefix; empty writes nothing
    // Takes precedence over path_to_write.
    bool fill_path_without_nul = false;
    std::map<std::string, std::string> files;
    bool document_loads = true;
    uint64_t document_handle = 0x77;
    // Seating: vehicles (by address) whose setup is not done, or that the game
    // won't seat anyone in; a seated ped's record names its vehicle.
    std::set<uint64_t> seating_not_ready, seating_refused;
    // Weapons: the types the game has, peds without an inventory, and what
    // the game has added to the inventories (give_weapon adds nothing: the
    // test puts a weapon there when the game would have).
    std::set<uint32_t> weapons;
    std::set<uint64_t> no_inventory;
    std::set<std::pair<uint64_t, uint32_t>> inventory;
    // When false, equip_weapon gives no success even for a weapon in the inventory;
    // set_current_weapon ignores it.
    bool equip_takes = true;
    uint32_t in_hand = 0;

private:
    // Null answers both an unknown hash and a command listed in missing. The set is read at lookup
    // time, so a handler already handed out keeps working.
    static gb::CommandHandler lookup(uint64_t hash) {
        FakeGame* g = g_fake_game;
        for (size_t i = 0; i < kCommandCount; ++i)
            if (gb::kCommands[i]->hash == hash) {
                if (g->missing.count(gb::kCommands[i]->name)) return nullptr;
                return trampolines()[i];
            }
        return nullptr;
    }

    template <size_t... I>
    static const gb::CommandHandler* make_trampolines(std::index_sequence<I...>) {
        static const gb::CommandHandler table[] = {+[](gb::CommandContext* c) { g_fake_game->handle(I, c); }...};
        return table;
    }
    static const gb::CommandHandler* trampolines() {
        return make_trampolines(std::make_index_sequence<kCommandCount>{});
    }

    static float f32(uint64_t w) {
        float f;
        uint32_t u = static_cast<uint32_t>(w);
        std::memcpy(&f, &u, 4);
        return f;
    }
    // The float's bits fill the low half and the upper half is zero: 0.75f becomes 0x3F400000.
    static uint64_t word(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    bool names_entity(const gb::CommandContext* c) const { return c->arg_count == 2 && names(c, 0); }
    // The words at i and i + 1 are one live entity's (script handle, address).
    bool names(const gb::CommandContext* c, uint32_t i) const {
        // The count is checked before args[i + 1] is read: for i = 2, four arguments pass and
        // three fail. A deleted entity fails too, as its address is no longer in the map.
        auto it = c->arg_count >= i + 2 ? script_handles.find(c->args[i + 1]) : script_handles.end();
        return it != script_handles.end() && it->second == c->args[i];
    }

    // A command without a branch below is still recorded. Branches that refuse a call often leave
    // the results untouched, so a refusal reads as 0 only if the caller cleared them.
    void handle(size_t index, gb::CommandContext* c) {
        const std::string name = gb::kCommands[index]->name;
        // Arguments are kept as raw words, so a recorded string argument is just an address that
        // may no longer be valid when the test looks.
        Call call{name, std::vector<uint64_t>(c->args, c->args + c->arg_count), c->result_count, true};
        for (uint64_t r : c->results) call.results_were_zero &= r == 0;
        calls.push_back(call);
        uint64_t* r = c->results;
        const uint64_t* a = c->args;
        if (name == "entity_script_handle") {
            auto it = script_handles.find(a[0]);
            r[0] = it == script_handles.end() ? 0 : it->second;
        } else if (name == "entity_interior") {
            if (names_entity(c)) r[0] = interiors.count(a[1]) ? interiors[a[1]] : 0;
        } else if (name == "entity_is_needed") {
            if (names_entity(c)) r[0] = needed.count(a[1]) ? 1 : 0;
        } else if (name == "ped_can_be_deleted") {
            if (names_entity(c)) r[0] = undeletable.count(a[1]) ? 0 : 1;
        } else if (name == "delete_entity") {
            if (names_entity(c) && !kept.count(a[1])) {
                // Turns the address back into a pool and slot: 0x120 bytes past the start of a
                // pool of 0x60-byte slots is slot 3.
                for (FakePool& p : pools)
                    if (a[1] >= p.record.slots && a[1] < p.record.slots + uint64_t(p.record.slot_count) * p.slot_size)
                        p.free_slot(static_cast<uint32_t>((a[1] - p.record.slots) / p.slot_size));
                script_handles.erase(a[1]);
                r[0] = 1;
            }
        } else if (name == "clock_hours") {
            r[0] = hour;
        } else if (name == "camera_position") {
            for (int i = 0; i < 3; ++i) r[i] = word(camera[i]);
        } else if (name == "camera_rotation") {
            r[0] = word(camera[3]);
            r[1] = word(camera[4]);
        } else if (name == "current_weather") {
            // The cast through uint32_t keeps the upper half zero, so -1 is answered as
            // 0xFFFFFFFF.
            r[0] = static_cast<uint32_t>(current_weather);
        } else if (name == "set_weather_now") {
            // The list index is stored, not the hash; an unknown hash leaves the weather as it
            // was.
            for (size_t i = 0; i < weather.size(); ++i)
                if (weather[i] == a[0]) current_weather = static_cast<int32_t>(i);
        } else if (name == "weather_transition") {
            // A fixed answer that does not follow current_weather.
            r[0] = 0x19D4F1D9;
            r[1] = 0x54A69840;
            r[2] = word(0.75f);
        } else if (name == "set_modifier") {
            // An unknown hash also switches off a modifier that was active, after which
            // set_modifier_strength answers 0.
            modifier_active = modifiers.count(static_cast<uint32_t>(a[0])) != 0;
            r[0] = modifier_active ? 1 : 0;
        } else if (name == "set_modifier_strength") {
            r[0] = modifier_active ? 1 : 0;
        } else if (name == "register_file") {
            const char* file = reinterpret_cast<const char*>(a[0]);
            // The contents are copied by length, so NUL bytes inside survive and the caller may
            // release its buffer afterwards.
            files[file] = std::string(reinterpret_cast<const char*>(a[1]), a[2]);
            char* out = reinterpret_cast<char*>(a[3]);
            if (fill_path_without_nul) {
                std::memset(out, 'x', gb::kFilePathBuffer);
            } else if (!path_to_write.empty()) {
                std::string p = path_to_write + file;
                std::memcpy(out, p.c_str(), p.size() + 1);
            }
            // Success is answered even when no path was written, so the caller has to inspect the
            // buffer itself.
            r[0] = 1;
        } else if (name == "load_modifier_document") {
            // The handle is given even when the document does not load; only the second word
            // tells.
            r[0] = document_handle;
            r[1] = document_loads ? 1 : 0;
        } else if (name == "notify") {
            if (feed_up) shown.push_back(reinterpret_cast<const char*>(a[0]));
            r[0] = feed_up ? 1 : 0;
        } else if (name == "vehicle_seating_ready") {
            if (names_entity(c)) r[0] = seating_not_ready.count(a[1]) ? 0 : 1;
        } else if (name == "seat_ped_in_vehicle") {
            // Words 0 and 1 name the ped, 2 and 3 the vehicle; both pairs must match live
            // entities.
            bool ok = c->arg_count == 4 && names(c, 0) && names(c, 2) && !seating_not_ready.count(a[3]) &&
                      !seating_refused.count(a[3]);
            if (ok) reinterpret_cast<gb::EntityRecord*>(a[1])->vehicle = a[3];
            r[0] = ok ? 1 : 0;
        } else if (name == "weapon_exists") {
            r[0] = weapons.count(static_cast<uint32_t>(a[0])) ? 1 : 0;
        } else if (name == "give_weapon") {
            if (c->arg_count == 3 && names(c, 0)) r[0] = no_inventory.count(a[1]) ? 0 : 1;
        } else if (name == "ped_has_weapon") {
            if (c->arg_count == 3 && names(c, 0)) r[0] = inventory.count({a[1], uint32_t(a[2])});
        } else if (name == "equip_weapon") {
            if (c->arg_count == 3 && names(c, 0) && equip_takes && inventory.count({a[1], uint32_t(a[2])})) {
                in_hand = static_cast<uint32_t>(a[2]);
                r[0] = 1;
            }
        } else if (name == "set_current_weapon") {
            // Writes no result, unlike equip_weapon.
            if (c->arg_count == 3 && names(c, 0) && inventory.count({a[1], uint32_t(a[2])}))
                in_hand = static_cast<uint32_t>(a[2]);
        } else if (name == "titled_message") {
            // Title and text share one entry, such as "Title|Text", and feed_up has no say here.
            shown.push_back(std::string(reinterpret_cast<const char*>(a[0])) + "|" +
                            reinterpret_cast<const char*>(a[1]));
            r[0] = 1;
        }
    }

    uint8_t* m_module = nullptr;
    uint64_t m_saved_base = 0;
    uint32_t m_saved_timestamp = 0;
};

}  // namespace quorl::test
