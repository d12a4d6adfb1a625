// KeyedList: items in order, each under a distinct text key, found through a
// hashed index. Everything a user can edit or a session can grow (the store,
// the configuration's sections) is kept in one of these, so that reading a
// file of n lines costs n steps, not n².
#pragma once

#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <span>
#include <type_traits>

namespace quorl::rt {

// The key's bytes mixed eight at a time (a multiply and a shift a word), the
// tail by FNV-1a, and the high half folded into the low bits the index uses.
// Only the probe order depends on it, never the items' order.
constexpr uint64_t hash_key(Str s) {
    uint64_t h = 0xcbf29ce484222325ull;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w = 0;
        if (std::is_constant_evaluated()) {
            for (size_t b = 8; b-- > 0;) w = (w << 8) | static_cast<unsigned char>(s.data()[i + b]);
        } else {
            __builtin_memcpy(&w, s.data() + i, 8);  // little-endian, as the loop above
        }
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < s.size(); ++i) h = (h ^ static_cast<unsigned char>(s.data()[i])) * 0x100000001b3ull;
    return h ^ (h >> 32);
}

// Items keep the order in which their keys first came; a replaced item keeps
// its place. `KeyOf` gives an item's key (a view into the item or into text
// that outlives the list). Items appended by add_new join the index at the
// next look-up, so that reading a file in key order does no look-up at all.
template <class Item, auto KeyOf>
class KeyedList {
public:
    static constexpr size_t npos = SIZE_MAX;

    KeyedList() = default;
    // A list moved from is empty, its index too.
    KeyedList(KeyedList&& o) noexcept
        : m_items(static_cast<Vec<Item>&&>(o.m_items)), m_slots(static_cast<Vec<uint64_t>&&>(o.m_slots)),
          m_indexed(o.m_indexed) {
        o.m_indexed = 0;
    }
    KeyedList& operator=(KeyedList&& o) noexcept {
        if (this != &o) {
            m_items = static_cast<Vec<Item>&&>(o.m_items);
            m_slots = static_cast<Vec<uint64_t>&&>(o.m_slots);
            m_indexed = o.m_indexed;
            o.m_indexed = 0;
        }
        return *this;
    }

    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const Item* begin() const { return m_items.begin(); }
    const Item* end() const { return m_items.end(); }
    Item& operator[](size_t i) { return m_items[i]; }
    const Item& operator[](size_t i) const { return m_items[i]; }
    std::span<const Item> span() const { return m_items.span(); }

    // The position of the item under `key`, or npos.
    size_t find(Str key) const {
        catch_up();
        return find_hashed(key, hash_key(key));
    }

    // Appends the item unless its key is already there; true when it was added.
    bool add(Item item) {
        catch_up();
        uint64_t h = hash_key(KeyOf(item));
        if (find_hashed(KeyOf(item), h) != npos) return false;
        append(static_cast<Item&&>(item), h);
        return true;
    }

    // Replaces the item under the same key in its place, or appends it.
    Item& put(Item item) {
        catch_up();
        uint64_t h = hash_key(KeyOf(item));
        size_t at = find_hashed(KeyOf(item), h);
        if (at != npos) {
            m_items[at] = static_cast<Item&&>(item);
            return m_items[at];
        }
        append(static_cast<Item&&>(item), h);
        return m_items.back();
    }

    // Appends an item whose key the caller knows is not in the list (a key
    // above every key before it, say), without a look-up; it joins the
    // index at the next find, add or put. Until then a find, though const,
    // writes the index: such a list is read by one thread at a time.
    void add_new(Item item) { m_items.push(static_cast<Item&&>(item)); }

    void clear() {
        m_items.clear();
        m_slots.clear();
        m_indexed = 0;
    }

    // Room for `count` items in all, so that filling the list to that size
    // neither moves the items nor rebuilds the index.
    void reserve(size_t count) {
        m_items.reserve(count);
        size_t slots = m_slots.empty() ? 16 : m_slots.size();
        while (count * 2 > slots) slots *= 2;
        if (slots != m_slots.size()) rehash(slots);
    }

    // Room for `count` items in all, for items that add_new will append:
    // the index is sized once, when they join it.
    void reserve_items(size_t count) { m_items.reserve(count); }

    // A copy, for items that can be copied.
    KeyedList clone() const {
        KeyedList c;
        c.m_items = m_items.clone();
        c.m_slots = m_slots.clone();
        c.m_indexed = m_indexed;
        return c;
    }

    // The items, in order; the list is empty afterwards.
    Vec<Item> take() {
        m_slots.clear();
        m_indexed = 0;
        return static_cast<Vec<Item>&&>(m_items);
    }

private:
    // A slot holds an item's position in its low 32 bits and the high 32 bits
    // of its key's hash above them, which also choose where its probe starts:
    // a probe passes over other keys, and a rehash moves the slots, without
    // reading the items (in a list of a million, each read is a cache miss).
    static constexpr uint64_t kEmpty = ~uint64_t{0};
    static constexpr uint64_t tag_of(uint64_t h) { return h & 0xFFFFFFFF00000000ull; }
    size_t start_of(uint64_t tagged) const { return static_cast<size_t>(tagged >> 32) & (m_slots.size() - 1); }

    size_t find_hashed(Str key, uint64_t h) const {
        if (m_slots.empty()) return npos;
        size_t mask = m_slots.size() - 1;
        for (size_t s = start_of(h);; s = (s + 1) & mask) {
            uint64_t slot = m_slots[s];
            if (slot == kEmpty) return npos;
            if (tag_of(slot) != tag_of(h)) continue;
            uint32_t at = static_cast<uint32_t>(slot);
            if (str_equal(KeyOf(m_items[at]), key)) return at;
        }
    }

    void append(Item&& item, uint64_t h) {
        // At most half the slots are taken, so a probe ends soon.
        if ((m_items.size() + 1) * 2 > m_slots.size()) rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        m_items.push(static_cast<Item&&>(item));
        place(tag_of(h) | static_cast<uint32_t>(m_items.size() - 1));
        m_indexed = m_items.size();
    }

    // The items add_new appended since the last look-up, put in the index.
    // The index is a cache of the items' places, so a const look-up may
    // bring it up to date.
    void catch_up() const {
        if (m_indexed == m_items.size()) return;
        size_t slots = m_slots.empty() ? 16 : m_slots.size();
        while (m_items.size() * 2 > slots) slots *= 2;
        if (slots != m_slots.size()) rehash(slots);
        for (; m_indexed < m_items.size(); ++m_indexed)
            place(tag_of(hash_key(KeyOf(m_items[m_indexed]))) | static_cast<uint32_t>(m_indexed));
    }

    void place(uint64_t slot) const {
        size_t mask = m_slots.size() - 1;
        size_t s = start_of(slot);
        while (m_slots[s] != kEmpty) s = (s + 1) & mask;
        m_slots[s] = slot;
    }

    void rehash(size_t slots) const {
        Vec<uint64_t> old = static_cast<Vec<uint64_t>&&>(m_slots);
        m_slots.clear();
        m_slots.resize(slots, kEmpty);
        for (uint64_t slot : old)
            if (slot != kEmpty) place(slot);
    }

    Vec<Item> m_items;
    mutable Vec<uint64_t> m_slots;
    mutable size_t m_indexed = 0;  // items [0, m_indexed) are in the index
};

}  // namespace quorl::rt
