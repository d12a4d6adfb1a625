// What scripts ask of the player and the world beyond the frame's own
// simulation: invincibility and the player ped's weapon-slot limit, the
// streaming focus, teleports with the ground streaming in, model requests and
// the entities made from them, the help text, and seats and weapons.
#include "world.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// The game's own bytes of a slot's tail that hold a ped's flags.
constexpr size_t kInvincibleByte = 0;
// Each flag has its own byte, so writing one leaves the other as it was.
constexpr size_t kSlotLimitByte = 1;

}  // namespace

// ---- the player ped

void World::set_invincible(uint32_t ped, bool on) {
    EntityPool& p = pool(gb::PoolKind::Ped);
    // An index whose slot is not in use is ignored, so a stale ped index cannot write into a free
    // slot.
    if (p.in_use(ped)) p.slot(ped).tail.reserved[kInvincibleByte] = on ? 1 : 0;
}

bool World::invincible(uint32_t ped) const {
    const EntityPool& p = pool(gb::PoolKind::Ped);
    // The in-use test comes first, so an index without a live ped reads as not invincible and its
    // slot is never looked at.
    return p.in_use(ped) && p.slot(ped).tail.reserved[kInvincibleByte] != 0;
}

void World::set_weapon_slot_limit_lifted(uint32_t ped, bool lifted) {
    EntityPool& p = pool(gb::PoolKind::Ped);
    if (p.in_use(ped)) p.slot(ped).tail.reserved[kSlotLimitByte] = lifted ? 1 : 0;
}

bool World::weapon_slot_limit_lifted(uint32_t ped) const {
    const EntityPool& p = pool(gb::PoolKind::Ped);
    return p.in_use(ped) && p.slot(ped).tail.reserved[kSlotLimitByte] != 0;
}

void World::replace_player() {
    if (!m_player) return;
    // The index is copied out first because the reset drops it. m_player is already empty while
    // despawn and place_player run.
    uint32_t old = *m_player;
    m_player.reset();
    despawn(gb::PoolKind::Ped, old);
    place_player();
}

// ---- teleport

bool World::set_entity_position(gb::PoolKind kind, uint32_t index, Vec3 at) {
    EntityPool& p = pool(kind);
    // Everything is checked before the first write, so a refused move leaves player, ground and
    // record unchanged. NaN and infinite coordinates are refused too.
    if (!p.in_use(index) || !std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return false;
    if (kind == gb::PoolKind::Ped && m_player == index) {
        // The route goes on from the new place; its ground streams in anew.
        m_pos = at;
        // Each player teleport restarts the wait, however short the move. At time 10 with a load
        // time of 0.5, ground_height finds nothing until 10.5.
        m_ground_ready_at = m_time + m_ground_load_s;
    }
    Slot& s = p.slot(index);
    s.record.position[0] = static_cast<float>(at.x);
    s.record.position[1] = static_cast<float>(at.y);
    s.record.position[2] = static_cast<float>(at.z);
    return true;
}

std::optional<double> World::ground_height(double, double, double from_z) const {
    // The ground is flat, so x and y play no part. A probe looks downwards: with the ground at 30,
    // starting from 29 finds nothing, while starting from 30 or above finds 30.
    if (m_time < m_ground_ready_at || from_z < m_ground_height) return std::nullopt;
    return m_ground_height;
}

void World::set_ground(double height, double load_s) {
    // A wait already running keeps its end time. The new load time counts from the next teleport
    // of the player, but the new height applies at once.
    m_ground_height = height;
    m_ground_load_s = load_s;
}

// ---- models and spawning

std::optional<gb::PoolKind> World::model_kind(uint32_t hash) const { return model_pool_kind(hash); }

void World::request_model(uint32_t hash) {
    // A repeated request does not restart the load, and it keeps the list to one entry per model,
    // which lets model_loaded stop at the first match.
    if (!model_pool_kind(hash) || model_requested(hash)) return;
    m_model_requests.emplace_back(hash, m_time + m_model_load_s);
}

bool World::model_requested(uint32_t hash) const {
    return std::any_of(m_model_requests.begin(), m_model_requests.end(),
                       [&](const auto& r) { return r.first == hash; });
}

bool World::model_loaded(uint32_t hash) const {
    for (const auto& r : m_model_requests)
        if (r.first == hash) return r.second <= m_time;
    return false;
}

void World::release_model(uint32_t hash) {
    // Requests are not counted: one release undoes however many were made. A later request waits
    // the full load time again.
    std::erase_if(m_model_requests, [&](const auto& r) { return r.first == hash; });
}

std::optional<uint32_t> World::create_entity(gb::PoolKind kind, uint32_t model, Vec3 at, double heading) {
    // An unknown model has no pool kind, and an empty optional equals no kind, so this one
    // comparison refuses both unknown models and models of another pool.
    if (model_pool_kind(model) != kind || !model_loaded(model)) return std::nullopt;
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return std::nullopt;
    uint8_t population = gb::kPopulationScript;
    // The entity starts at rest, and objects alone are made without physics. spawn may still yield
    // nothing, which is passed on to the caller.
    std::optional<uint32_t> idx = spawn(kind, Role::Scripted, population, at, heading, 0, kind != gb::PoolKind::Object);
    if (!idx) return std::nullopt;
    Slot& s = pool(kind).slot(*idx);
    s.record.model = model;
    s.tail.deletable = 1;
    return idx;
}

// ---- help text

bool World::show_help_text(std::string text) {
    if (!feed_up()) return false;
    // The history grows only when the text differs from the one on screen, so a script repeating
    // its text each frame adds one entry. After clear_help_text the same text is logged again. The
    // copy must come before the move below, which empties the parameter.
    if (m_help != text) m_help_shown.push_back(text);
    m_help = std::move(text);
    return true;
}

// ---- seating and weapons

bool World::seating_ready(uint32_t vehicle) const {
    const EntityPool& p = pool(gb::PoolKind::Vehicle);
    // The setup is done once the clock reaches the stored time, so an infinite time never becomes
    // ready.
    return p.in_use(vehicle) && p.slot(vehicle).tail.seating_ready_at <= m_time;
}

bool World::seat_ped(uint32_t ped, uint32_t vehicle) {
    // All refusals come before the first write, so a failed call leaves the player where he was.
    if (m_player != ped || !seating_ready(vehicle)) return false;
    Slot& car = pool(gb::PoolKind::Vehicle).slot(vehicle);
    if (car.tail.seating_refused) return false;
    car.tail.player_needs = 1;
    m_seated_in = vehicle;
    // The record holds the vehicle's address rather than its slot index. equip_weapon reads this
    // field, where 0 means on foot.
    pool(gb::PoolKind::Ped).slot(ped).record.vehicle = pool(gb::PoolKind::Vehicle).address(vehicle);
    return true;
}

bool World::give_weapon(uint32_t ped, uint32_t weapon) {
    if (m_player != ped || !m_has_inventory || !weapon_known(weapon)) return false;
    auto same = [&](const auto& a) { return a.first == weapon; };
    // Giving a weapon twice succeeds without a second entry, and one still on its way keeps its
    // first arrival time.
    if (has_weapon(ped, weapon) || std::any_of(m_arriving.begin(), m_arriving.end(), same)) return true;
    double delay = 0;
    for (const auto& d : m_weapon_delays)
        if (d.first == weapon) delay = d.second;
    // Without a positive delay the weapon is there at once. With a delay of 2 given at time 10, it
    // waits in m_arriving marked 12, and has_weapon stays false meanwhile.
    if (delay <= 0)
        m_inventory.push_back(weapon);
    else
        m_arriving.emplace_back(weapon, m_time + delay);
    return true;
}

bool World::has_weapon(uint32_t ped, uint32_t weapon) const {
    // Turning the inventory off hides the weapons without erasing them, so turning it on again
    // brings them back.
    return m_player == ped && m_has_inventory &&
           std::find(m_inventory.begin(), m_inventory.end(), weapon) != m_inventory.end();
}

bool World::equip_weapon(uint32_t ped, uint32_t weapon) {
    // has_weapon runs first because it proves that the ped is the player before his slot is read.
    if (!has_weapon(ped, weapon) || pool(gb::PoolKind::Ped).slot(ped).record.vehicle != 0) return false;
    m_in_hand = weapon;
    return true;
}

void World::set_current_weapon(uint32_t ped, uint32_t weapon) {
    if (has_weapon(ped, weapon)) m_in_hand = weapon;
}

void World::set_seating_setup(uint32_t vehicle, double after_s) {
    EntityPool& p = pool(gb::PoolKind::Vehicle);
    // The time is stored as an absolute game time: 5 seconds set at time 20 gives 25. Zero or less
    // makes the vehicle ready at once.
    if (p.in_use(vehicle)) p.slot(vehicle).tail.seating_ready_at = m_time + after_s;
}

void World::set_seating_refused(uint32_t vehicle, bool refused) {
    EntityPool& p = pool(gb::PoolKind::Vehicle);
    if (p.in_use(vehicle)) p.slot(vehicle).tail.seating_refused = refused ? 1 : 0;
}

void World::set_weapon_delay(uint32_t weapon, double after_s) {
    // Replacing an existing entry keeps one delay per weapon. Weapons already in m_arriving keep
    // the time they were given.
    for (auto& d : m_weapon_delays)
        if (d.first == weapon) {
            d.second = after_s;
            return;
        }
    m_weapon_delays.emplace_back(weapon, after_s);
}

}  // namespace sim
