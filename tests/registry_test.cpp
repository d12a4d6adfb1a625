// The action registry: the name rule, duplicates, lookup byte for byte and
// the shared-hotkey check.
#include "registry.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorl;

namespace {

// GoogleTest builds a new fixture object for each test, so the registry starts empty and the first
// accepted action gets index 0.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { test::install_test_host(); }

    // Copies the warnings into standard strings, so that a test can compare the whole list, order
    // included, with one EXPECT_EQ.
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const rt::String& w : registry.warnings) out.emplace_back(w.view());
        return out;
    }

    Registry registry;
};

// The callback keeps the pointer, not the number, so the counter has to be alive whenever the
// callback runs.
ActionFn counting(int* calls) {
    return [calls](TickContext&) -> ActionResult {
        ++*calls;
        return {};
    };
}

TEST_F(RegistryTest, NameRule) {
    struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"fps_overlay", true}, {"a", true},     {"_", true},         {"menu_2", true},     {"9lives", true},
        {"", false},           {"Fps_Overlay", false}, {"fps-auto", false}, {"fps auto", false}, {"fps.auto", false},
        {"caf\xC3\xA9", false},
    };
    // A leading digit and a lone underscore pass; the empty name, capitals, other punctuation and
    // bytes beyond ASCII fail.
    for (auto& c : cases) EXPECT_EQ(is_valid_action_name(c.name), c.valid) << "name: " << c.name;
}

TEST_F(RegistryTest, RefusedNamesWarnAndLeaveNoAction) {
    EXPECT_FALSE(registry.register_action("Fps_Overlay", {bind(kCtrl, Key::Home)}, {}));
    EXPECT_FALSE(registry.register_action("", {}, {}));
    // The two refusals above used up no index, so this first accepted action gets 0. The duplicate
    // below uses none either, which leaves 1 for `fps_overlay`.
    EXPECT_EQ(registry.register_action("fps_auto", {bind(kCtrl, Key::End)}, {}), 0u);
    EXPECT_FALSE(registry.register_action("fps_auto", {bind(kCtrl, Key::F9)}, {}));
    EXPECT_EQ(registry.register_action("fps_overlay", {}, {}), 1u);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "action name `Fps_Overlay` is not lower-case letters, digits and `_`; not registered",
                              "action name `` is not lower-case letters, digits and `_`; not registered",
                              "action `fps_auto` registered twice; keeping the first",
                          }));
    ASSERT_EQ(registry.size(), 2u);
    // The first registration keeps its bindings.
    EXPECT_EQ(registry[0].bindings.size(), 1u);
    EXPECT_EQ(registry[0].bindings[0], bind(kCtrl, Key::End));
}

TEST_F(RegistryTest, RefusedCallbacksAreDestroyed) {
    // A callback owning a resource: destroying it is the registry's job.
    struct Owner {
        int* alive;
        explicit Owner(int* a) : alive(a) { ++*alive; }
        // Moving hands the pointer over and clears the source, so a moved-from object no longer
        // counts when it dies. Declaring this constructor also removes the implicit copy, so the
        // registry has to take the callback by moving.
        Owner(Owner&& o) noexcept : alive(o.alive) { o.alive = nullptr; }
        ~Owner() {
            if (alive != nullptr) --*alive;
        }
        ActionResult operator()(TickContext&) { return {}; }
    };
    // The registry is the test's own, so that the kept callback is destroyed
    // while the count it points at still lives.
    int alive = 0;
    {
        Registry own;
        own.register_action("kept", {}, Owner(&alive));
        own.register_action("kept", {}, Owner(&alive));
        own.register_action("Bad", {}, Owner(&alive));
        // Three owners were made; the duplicate and the badly named one are gone already, which
        // leaves the kept one.
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0) << "the kept callback goes with the registry";
}

TEST_F(RegistryTest, FindComparesBytesExactly) {
    int calls = 0;
    registry.register_action("fps_auto", {}, counting(&calls));
    registry.register_action("fps_auto_2", {}, counting(&calls));
    // Refused for its capitals, so looking it up in either spelling finds nothing.
    registry.register_action("Fps_Overlay", {}, counting(&calls));
    struct {
        const char* name;
        int index;  // -1: none
    } cases[] = {
        {"fps_auto", 0}, {"fps_auto_2", 1}, {"FPS_AUTO", -1}, {"fps_aut", -1},
        {"fps_auto ", -1}, {"", -1},        {"Fps_Overlay", -1}, {"fps_overlay", -1},
    };
    for (auto& c : cases) {
        std::optional<uint32_t> i = registry.find(c.name);
        // An empty result becomes -1, which no real index can be, so index 0 stays distinct from
        // no match.
        EXPECT_EQ(i ? static_cast<int>(*i) : -1, c.index) << "name: " << c.name;
    }
    // A name with a NUL inside is compared by its length, not up to the NUL.
    EXPECT_FALSE(registry.find(rt::Str("fps_auto\0x", 10)));
}

// `a` and `c` share two hotkeys, listed in opposite order, yet get one warning. The pairs come out
// by the first action's place: `a` at index 0 before `b` at 1.
TEST_F(RegistryTest, SharedHotkeysWarnOncePerPairInOrder) {
    registry.register_action("a", {bind(kCtrl, Key::F5), bind(kAlt, Key::F1)}, {});
    registry.register_action("b", {bind(kCtrl, Key::F6)}, {});
    registry.register_action("c", {bind(kAlt, Key::F1), bind(kCtrl, Key::F5)}, {});
    registry.register_action("d", {bind(kCtrl | kShift, Key::F5)}, {});  // other modifiers: not shared
    registry.register_action("e", {bind(kCtrl, Key::F6)}, {});
    registry.register_action("f", {}, {});
    registry.check_shared_hotkeys();
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "`a` and `c` share a hotkey; both will run",
                              "`b` and `e` share a hotkey; both will run",
                          }));
}

TEST_F(RegistryTest, OverrideTargetsFollowRegistrationOrder) {
    registry.register_action("one", {bind(Key::F1)}, {});
    registry.register_action("Two", {bind(Key::F2)}, {});
    registry.register_action("three", {bind(Key::F3)}, {});
    rt::Vec<rt::KeyOverrideTarget> targets = registry.override_targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].name, "one");
    EXPECT_EQ(targets[1].name, "three");
    // Compares addresses: the target refers to the registry's own binding list, not to a copy.
    // `Two` was refused, so `three` has index 1 in both lists.
    EXPECT_EQ(targets[1].bindings, &registry[1].bindings);
}

}  // namespace
