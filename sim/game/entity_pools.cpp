#include "entity_pools.h"

#include <cstring>

namespace sim {

EntityPool::EntityPool(gb::PoolKind kind, uint32_t slot_count)
    : m_kind(kind), m_count(slot_count), m_storage(static_cast<size_t>(slot_count) * (kSlotSize / 8)), m_flags(slot_count) {
    m_record.slots = reinterpret_cast<uint64_t>(m_storage.data());
    m_record.slot_size = kSlotSize;
    m_record.slot_count = slot_count;
    m_record.flags = reinterpret_cast<uint64_t>(m_flags.data());
    m_record.in_use_mask = gb::kSlotInUse;
    // Generations start apart per pool so that handles of different pools
    // rarely look alike in logs.
    for (uint32_t i = 0; i < slot_count; ++i)
        m_flags[i] = ((static_cast<uint32_t>(kind) * 97 + i * 13) << 17) & gb::kSlotGenerationMask;
}

std::optional<uint32_t> EntityPool::allocate(uint32_t script_handle) {
    uint32_t n = slot_count();
    uint32_t i = m_lowest_free;
    while (i < n && (m_flags[i] & gb::kSlotInUse)) ++i;
    if (i >= n) return std::nullopt;
    uint32_t generation = ((m_flags[i] & gb::kSlotGenerationMask) + (1u << 17)) & gb::kSlotGenerationMask;
    m_flags[i] = generation | gb::kSlotInUse;
    std::memset(&slot(i), 0, kSlotSize);
    slot(i).tail.script_handle = script_handle;
    ++m_live;
    m_lowest_free = i + 1;
    if (i >= m_used_bound) m_used_bound = i + 1;
    return i;
}

void EntityPool::release(uint32_t index) {
    if (!in_use(index)) return;
    m_flags[index] &= ~gb::kSlotInUse;
    // A freed slot keeps its generation; the next allocation moves it on. The
    // record is scrubbed so nothing reads a stale position from it.
    std::memset(&slot(index), 0, kSlotSize);
    --m_live;
    if (index < m_lowest_free) m_lowest_free = index;
    while (m_used_bound > 0 && !(m_flags[m_used_bound - 1] & gb::kSlotInUse)) --m_used_bound;
}

std::optional<uint32_t> EntityPool::index_of(uint64_t address) const {
    uint64_t base = reinterpret_cast<uint64_t>(m_storage.data());
    if (address < base) return std::nullopt;
    uint64_t offset = address - base;
    if (offset % kSlotSize != 0 || offset / kSlotSize >= slot_count()) return std::nullopt;
    return static_cast<uint32_t>(offset / kSlotSize);
}

}  // namespace sim
