// Bindings and [keys] overrides on any text. The whole input is read as one
// binding value, and as a configuration whose [keys] section overrides two
// actions. Properties: a parsed list is distinct bindings of known keys that
// carry their own modifier's flag, and its text reads back to the same list;
// an override takes the parsed list of the action's last value, or keeps the
// default with one warning when that value does not parse.
#include "config.h"
#include "fuzz_support.h"
#include "keys.h"

#include <vector>

using namespace quorl;
using quorl::fuzz::check;

namespace {

std::vector<Binding> list_of(const rt::Vec<Binding>& v) { return std::vector<Binding>(v.begin(), v.end()); }

void check_parsed(rt::Str value) {
    rt::ParsedBindings p = rt::parse_bindings(value);
    if (!p.ok) {
        check(p.bindings.empty());
        check(!rt::binding_error_text(p.error).empty());
        return;
    }
    for (size_t i = 0; i < p.bindings.size(); ++i) {
        Binding b = p.bindings[i];
        check(b.key < kKeyCount && b.ctrl <= 1 && b.shift <= 1 && b.alt <= 1);
        Key k = static_cast<Key>(b.key);
        check(k != Key::Ctrl || b.ctrl);
        check(k != Key::Shift || b.shift);
        check(k != Key::Alt || b.alt);
        for (size_t j = 0; j < i; ++j) check(!(p.bindings[j] == b));
    }
    rt::String text;
    if (p.bindings.empty())
        text.append("none");
    else
        rt::append_bindings(text, p.bindings.span());
    rt::ParsedBindings again = rt::parse_bindings(text.view());
    check(again.ok);
    check(list_of(again.bindings) == list_of(p.bindings));
}

void check_overrides(rt::Str text) {
    rt::ConfigDocument doc = rt::parse_config(text);
    for (const rt::ConfigEntry& e : doc.entries) check_parsed(e.value.view());

    const rt::Str names[] = {"menu", "overlay"};
    rt::Vec<Binding> lists[2];
    lists[0].push(bind(kCtrl, Key::Insert));
    lists[1].push(bind(kCtrl, Key::F5));
    lists[1].push(bind(kCtrl, Key::F5));
    rt::KeyOverrideTarget actions[2] = {{names[0], &lists[0]}, {names[1], &lists[1]}};
    rt::Vec<rt::String> warnings;
    rt::apply_key_overrides(actions, doc.entries.span(), true, warnings);

    std::map<std::string, std::string> last = fuzz::last_values(doc.entries);
    size_t expected_warnings = 0;
    for (const auto& [key, value] : last)
        if (key.starts_with("keys.") && key != "keys.menu" && key != "keys.overlay") ++expected_warnings;
    std::vector<Binding> defaults[2] = {{bind(kCtrl, Key::Insert)}, {bind(kCtrl, Key::F5)}};
    for (size_t i = 0; i < 2; ++i) {
        auto it = last.find("keys." + std::string(names[i]));
        std::vector<Binding> want = defaults[i];
        if (it != last.end()) {
            rt::ParsedBindings p = rt::parse_bindings(rt::Str(it->second));
            if (p.ok)
                want = list_of(p.bindings);
            else
                ++expected_warnings;
        }
        check(list_of(lists[i]) == want);
    }
    // The first warnings of a kind are kept, the rest counted on one line.
    const size_t kept = expected_warnings <= rt::kMaxFileWarnings ? expected_warnings : rt::kMaxFileWarnings + 1;
    check(warnings.size() == kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::host();
    rt::Str text = fuzz::str_of(data, size);
    check_parsed(text);
    check_overrides(text);
    return 0;
}
