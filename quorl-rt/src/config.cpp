// Placeholder configuration reader until the full implementation lands.
#include "config.h"

namespace quorl::rt {

String display(const ConfigError& e) {
    String s;
    s.append("line ");
    s.append(e.message);
    return s;
}
ConfigDocument parse_config(Str) { return {}; }
bool is_valid_key(Str k) { return !k.empty(); }
Vec<NamedValue> section_entries(std::span<const ConfigEntry>, Str) { return {}; }
Vec<NamedValue> section_children(std::span<const ConfigEntry>, Str) { return {}; }
Vec<Str> section_names(std::span<const ConfigEntry>) { return {}; }
std::optional<bool> parse_bool(Str) { return std::nullopt; }
std::optional<uint64_t> parse_unsigned(Str) { return std::nullopt; }

StartupConfig load_startup_config(Str embedded, const String* file) {
    StartupConfig c;
    c.embedded_bytes = embedded.size();
    c.file_read = file != nullptr;
    return c;
}

}  // namespace quorl::rt
