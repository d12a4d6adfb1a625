// What scripts ask of the player and the world beyond the frame's own
// simulation: invincibility and the player ped's weapon-slot limit, the
// streaming focus, teleports with the ground streaming in, model requests and
// the entities made from them, and the help text.
#include "world.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// The game's own bytes of a slot's tail that hold a ped's flags.
constexpr size_t kInvincibleByte = 0;
constexpr size_t kSlotLimitByte = 1;

}  // namespace

// ---- the player ped

void World::set_invincible(uint32_t ped, bool on) {
    EntityPool& p = pool(gb::PoolKind::Ped);
    if (p.in_use(ped)) p.slot(ped).tail.reserved[kInvincibleByte] = on ? 1 : 0;
}

bool World::invincible(uint32_t ped) const {
    const EntityPool& p = pool(gb::PoolKind::Ped);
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
    uint32_t old = *m_player;
    m_player.reset();
    despawn(gb::PoolKind::Ped, old);
    place_player();
}

// ---- teleport

bool World::set_entity_position(gb::PoolKind kind, uint32_t index, Vec3 at) {
    EntityPool& p = pool(kind);
    if (!p.in_use(index) || !std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return false;
    if (kind == gb::PoolKind::Ped && m_player == index) {
        // The route goes on from the new place; its ground streams in anew.
        m_pos = at;
        m_ground_ready_at = m_time + m_ground_load_s;
    }
    Slot& s = p.slot(index);
    s.record.position[0] = static_cast<float>(at.x);
    s.record.position[1] = static_cast<float>(at.y);
    s.record.position[2] = static_cast<float>(at.z);
    return true;
}

std::optional<double> World::ground_height(double, double, double from_z) const {
    if (m_time < m_ground_ready_at || from_z < m_ground_height) return std::nullopt;
    return m_ground_height;
}

void World::set_ground(double height, double load_s) {
    m_ground_height = height;
    m_ground_load_s = load_s;
}

// ---- models and spawning

std::optional<gb::PoolKind> World::model_kind(uint32_t hash) const { return model_pool_kind(hash); }

void World::request_model(uint32_t hash) {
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
    std::erase_if(m_model_requests, [&](const auto& r) { return r.first == hash; });
}

std::optional<uint32_t> World::create_entity(gb::PoolKind kind, uint32_t model, Vec3 at, double heading) {
    if (model_pool_kind(model) != kind || !model_loaded(model)) return std::nullopt;
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return std::nullopt;
    uint8_t population = gb::kPopulationScript;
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
    if (m_help != text) m_help_shown.push_back(text);
    m_help = std::move(text);
    return true;
}

}  // namespace sim
