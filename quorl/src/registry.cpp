// Registration, lookup by name, the shared-hotkey check and the start-up's
// binding lines.
#include "registry.h"

#include "log.h"

namespace quorl {

using namespace rt;

// Only ASCII passes: "menu_2" is valid, while "Menu", "fps-auto" and an empty name are not.
bool is_valid_action_name(Str name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Both checks come before the table is touched, so a refused action leaves no gap and the indices
// run from 0 without holes. The warnings are only collected here, not logged.
std::optional<uint32_t> Registry::register_action(Str name, Vec<Binding> bindings, ActionFn callback) {
    if (!is_valid_action_name(name)) {
        warnings.push(format("action name `{}` is not lower-case letters, digits and `_`; not registered", name));
        return std::nullopt;
    }
    if (find(name)) {
        warnings.push(format("action `{}` registered twice; keeping the first", name));
        return std::nullopt;
    }
    Action& a = m_actions.emplace();
    a.name = String(name);
    a.bindings = std::move(bindings);
    a.callback = std::move(callback);
    return static_cast<uint32_t>(m_actions.size() - 1);
}

// Names in the table are unique because register_action asks here first, so the first match is the
// only one.
std::optional<uint32_t> Registry::find(Str name) const {
    for (size_t i = 0; i < m_actions.size(); ++i)
        if (str_equal(m_actions[i].name.view(), name)) return static_cast<uint32_t>(i);
    return std::nullopt;
}

// Compares the bindings as they are at the time of the call. A pair gets one warning however many
// hotkeys it shares, but three actions on the same hotkey give three warnings, one per pair.
void Registry::check_shared_hotkeys() {
    for (size_t i = 0; i < m_actions.size(); ++i) {
        for (size_t j = i + 1; j < m_actions.size(); ++j) {
            bool shared = false;
            for (const Binding& b : m_actions[i].bindings) shared = shared || m_actions[j].bindings.contains(b);
            if (shared)
                warnings.push(format("`{}` and `{}` share a hotkey; both will run", m_actions[i].name,
                                     m_actions[j].name));
        }
    }
}

void Registry::log_bindings() const {
    for (const Action& a : m_actions) {
        if (a.bindings.empty()) {
            log_fmt("action `{}` (unbound)", a.name);
            continue;
        }
        String line = format("action `{}` on ", a.name);
        append_bindings(line, a.bindings.span());
        log_line(line.view());
    }
}

// The targets point into the table: a view of each name and the address of its bindings, through
// which an override can replace them in place. Registering another action may move the table's
// storage and leave these pointers dangling, so use the result before the table grows.
Vec<KeyOverrideTarget> Registry::override_targets() {
    Vec<KeyOverrideTarget> out;
    out.reserve(m_actions.size());
    for (Action& a : m_actions) out.push(KeyOverrideTarget{a.name.view(), &a.bindings});
    return out;
}

}  // namespace quorl
