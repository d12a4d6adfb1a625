// KeyedList: items in first-come order under distinct keys, checked against
// a plain model (a vector searched by key) through random runs of every
// operation, items appended without a look-up (add_new) among them.
#include "keyed.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using quorl::rt::Str;

// Copyable (for clone): the key is a view of text that outlives the list.
struct Entry {
    Str key;
    int value = 0;
};
Str key_of(const Entry& e) { return e.key; }
using List = quorl::rt::KeyedList<Entry, key_of>;

struct Model {
    std::vector<std::pair<std::string, int>> items;
    size_t find(const std::string& k) const {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].first == k) return i;
        return SIZE_MAX;
    }
};

// Same items in the same order, and every key (and none other) found at its place.
void expect_same(const List& list, const Model& m, const std::vector<std::string>& keys, const char* step) {
    ASSERT_EQ(list.size(), m.items.size()) << step;
    for (size_t i = 0; i < m.items.size(); ++i) {
        EXPECT_EQ(std::string(list[i].key), m.items[i].first) << step;
        EXPECT_EQ(list[i].value, m.items[i].second) << step;
    }
    for (const std::string& k : keys) EXPECT_EQ(list.find(k), m.find(k) == SIZE_MAX ? List::npos : m.find(k)) << step;
}

class KeyedTest : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

TEST_F(KeyedTest, EveryOperationMatchesAPlainListAlsoWithItemsAppendedUnlooked) {
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(i));
    std::mt19937 rng(25);
    for (int run = 0; run < 40; ++run) {
        List list;
        Model m;
        for (int step = 0; step < 400; ++step) {
            const std::string& k = keys[rng() % keys.size()];
            const int v = static_cast<int>(rng() % 1000);
            switch (rng() % 9) {
            case 0:
            case 1: {  // add_new only for a key the list lacks, as its callers promise
                if (m.find(k) != SIZE_MAX) break;
                list.add_new(Entry{Str(k), v});
                m.items.emplace_back(k, v);
                break;
            }
            case 2:
            case 3: {
                const bool added = list.add(Entry{Str(k), v});
                EXPECT_EQ(added, m.find(k) == SIZE_MAX);
                if (added) m.items.emplace_back(k, v);
                break;
            }
            case 4:
            case 5: {
                EXPECT_EQ(list.put(Entry{Str(k), v}).value, v);
                if (size_t at = m.find(k); at != SIZE_MAX)
                    m.items[at].second = v;
                else
                    m.items.emplace_back(k, v);
                break;
            }
            case 6: EXPECT_EQ(list.find(k), m.find(k) == SIZE_MAX ? List::npos : m.find(k)); break;
            case 7:
                if (rng() % 2)
                    list.reserve(list.size() + rng() % 600);
                else
                    list.reserve_items(list.size() + rng() % 600);
                break;
            default: {  // a copy knows the same items, and the original stays as it was
                List copy = list.clone();
                expect_same(copy, m, keys, "clone");
                break;
            }
            }
        }
        expect_same(list, m, keys, "end of run");
        list.clear();
        m.items.clear();
        expect_same(list, m, keys, "cleared");
        list.add_new(Entry{Str(keys[1]), 1});
        EXPECT_EQ(list.find("k1"), 0u);
    }
}

TEST_F(KeyedTest, AListMovedFromIsEmptyAndFindsWhatItIsGivenAfterwards) {
    std::vector<std::string> keys = {"a", "b", "c", "d"};
    List from;
    for (int i = 0; i < 3; ++i) from.add_new(Entry{Str(keys[i]), i});
    ASSERT_EQ(from.find("b"), 1u);
    List to(static_cast<List&&>(from));
    EXPECT_EQ(to.find("c"), 2u);
    EXPECT_EQ(from.size(), 0u);
    from.add_new(Entry{Str(keys[3]), 3});
    EXPECT_EQ(from.find("d"), 0u);
    EXPECT_EQ(from.find("a"), List::npos);
    to = static_cast<List&&>(from);
    EXPECT_EQ(to.find("d"), 0u);
    from.add_new(Entry{Str(keys[0]), 0});
    EXPECT_EQ(from.find("a"), 0u);
}

TEST_F(KeyedTest, ManyItemsAppendedUnlookedAreAllFoundAtTheNextLookUp) {
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i) keys.push_back("key" + std::to_string(i));
    List list;
    list.reserve(16);  // the index must grow past its room when they join it
    for (int i = 0; i < 5000; ++i) list.add_new(Entry{Str(keys[i]), i});
    for (int i = 0; i < 5000; i += 7) ASSERT_EQ(list.find(keys[i]), static_cast<size_t>(i));
    EXPECT_EQ(list.find("key5000"), List::npos);
    EXPECT_FALSE(list.add(Entry{Str(keys[4999]), 0}));
    EXPECT_EQ(list.put(Entry{Str(keys[0]), 9}).value, 9);
    EXPECT_EQ(list[0].value, 9);
    EXPECT_EQ(list.size(), 5000u);
}

}  // namespace
