// The action registry: the runtime's ordered table of named actions, filled
// once by the start-up and fixed afterwards, so that an action's index (its
// place in registration order) names it everywhere in the runtime.
#pragma once

#include "keys.h"
#include "mod.h"

#include <stdint.h>

#include <optional>

namespace quorl {

struct Action {
    String name;
    Vec<Binding> bindings;
    ActionFn callback;
    // Hotkey poll state: its bindings' press edge with the bounce rule.
    rt::KeyEdge edge;
};

class Registry {
public:
    // Appends the action, or refuses it with a warning (a name that is not
    // lower-case letters, digits and `_`, or one already taken). Returns the
    // new action's index when it was registered.
    std::optional<uint32_t> register_action(Str name, Vec<Binding> bindings, ActionFn callback);

    // The first action whose name has the same length and bytes.
    std::optional<uint32_t> find(Str name) const;

    // A warning for every pair of actions that share a binding, i before j.
    void check_shared_hotkeys();
    // "action `{name}` on {bindings}" or "action `{name}` (unbound)", in order.
    void log_bindings() const;
    // The overrides' view of every action, in registration order.
    Vec<rt::KeyOverrideTarget> override_targets();

    size_t size() const { return m_actions.size(); }
    Action& operator[](size_t i) { return m_actions[i]; }
    const Action& operator[](size_t i) const { return m_actions[i]; }
    Action* begin() { return m_actions.begin(); }
    Action* end() { return m_actions.end(); }
    const Action* begin() const { return m_actions.begin(); }
    const Action* end() const { return m_actions.end(); }

    // Warnings of registration and of the shared-hotkey check, in the order
    // produced, without the "config: " prefix.
    Vec<String> warnings;

private:
    Vec<Action> m_actions;
};

// True for a name of one or more of 'a'-'z', '0'-'9' and '_'.
bool is_valid_action_name(Str name);

}  // namespace quorl
