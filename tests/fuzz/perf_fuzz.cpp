// perf.xml on any text: the simulated game's reader of timecycle-modifier
// documents, which the mod hands the user's perf.xml (or its built-in
// document) to. Properties: the built-in document reads with its four
// modifiers; a document that reads gives modifiers with names, and those
// modifiers written out again as a document read back to the same names and
// tag values.
#include "fuzz_support.h"
#include "fw_tiers.h"
#include "timecycle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using quorl::fuzz::check;

namespace {

void append_escaped(std::string& out, const std::string& s) {
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
}

std::string document_of(const std::vector<sim::Modifier>& modifiers) {
    std::string out = "<timecycle_modifier_data>\n";
    for (const sim::Modifier& m : modifiers) {
        out += "  <modifier name=\"";
        append_escaped(out, m.name);
        out += "\">\n";
        for (const auto& [tag, value] : m.tags) {
            char number[48];
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value));
            out += "    <" + tag + ">" + number + " 0</" + tag + ">\n";
        }
        out += "  </modifier>\n";
    }
    out += "</timecycle_modifier_data>\n";
    return out;
}

bool same_value(float a, float b) { return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0; }

bool same_modifiers(const std::vector<sim::Modifier>& a, const std::vector<sim::Modifier>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].hash != b[i].hash || a[i].tags.size() != b[i].tags.size()) return false;
        for (auto x = a[i].tags.begin(), y = b[i].tags.begin(); x != a[i].tags.end(); ++x, ++y)
            if (x->first != y->first || !same_value(x->second, y->second)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool builtin_reads = [] {
        std::vector<sim::Modifier> m;
        std::string error;
        return sim::parse_modifier_document(std::string(fps::kBuiltinTierDocument), &m, &error) && m.size() == 4;
    }();
    check(builtin_reads);

    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<sim::Modifier> modifiers;
    std::string error;
    if (!sim::parse_modifier_document(text, &modifiers, &error)) {
        check(!error.empty());
        return 0;
    }
    for (const sim::Modifier& m : modifiers) {
        check(!m.name.empty());
        // A character reference to NUL cannot be written back into a document.
        if (m.name.find('\0') != std::string::npos) return 0;
    }
    std::vector<sim::Modifier> again;
    check(sim::parse_modifier_document(document_of(modifiers), &again, &error));
    check(same_modifiers(modifiers, again));
    return 0;
}
