// The configuration reader: a TOML subset for quorl.toml, the host's embedded
// configuration text and the mod's settings.toml, the two value readers, and
// the start-up loading of the [quorl] settings.
#pragma once

#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <optional>
#include <span>

namespace quorl::rt {

struct ConfigEntry {
    String key;    // full key, lower case: "{section}.{key}"
    String value;  // after unquoting
};

struct ConfigError {
    Str message;  // static text
    uint32_t line;
};

struct ConfigDocument {
    Vec<ConfigEntry> entries;
    Vec<ConfigError> errors;
};

// "line {line}: {message}"
String display(const ConfigError& e);

ConfigDocument parse_config(Str text);
bool is_valid_key(Str key);

struct NamedValue {
    Str name;
    Str value;
};

// Entries whose key begins with "{section}."; each name once, in order of
// first occurrence, with its last value.
Vec<NamedValue> section_entries(std::span<const ConfigEntry> entries, Str section);
// As section_entries, keeping only names without a further ".".
Vec<NamedValue> section_children(std::span<const ConfigEntry> entries, Str section);
// Each distinct key prefix up to the last "." (empty without one), in order of first occurrence.
Vec<Str> section_names(std::span<const ConfigEntry> entries);

// Every name of section_names with its section_children, made in one pass
// (calling section_children for each section costs sections × entries).
struct Section {
    Str name;
    Vec<NamedValue> children;
};
Vec<Section> sections_with_children(std::span<const ConfigEntry> entries);

// The warnings of one file (or of one kind): the first kMaxFileWarnings go
// to the list, the rest are only counted, and finish() adds one line
// "{file} … and {count} more" for them. A file of a million bad lines costs
// a few log lines, each written and flushed on its own, not a million.
inline constexpr size_t kMaxFileWarnings = 20;
class FileWarnings {
public:
    FileWarnings(Vec<String>& out, Str file) : m_out(out), m_file(file) {}
    // Counts one warning; true when it is to be formatted and pushed.
    bool take() { return m_count++ < kMaxFileWarnings; }
    void add(String w) {
        if (take()) m_out.push(static_cast<String&&>(w));
    }
    // Each parse error as "{file} line {line}: {message}".
    void add_errors(const ConfigDocument& doc);
    void finish();

private:
    Vec<String>& m_out;
    Str m_file;  // empty: the line reads "… and {count} more"
    size_t m_count = 0;
};

std::optional<bool> parse_bool(Str text);
std::optional<uint64_t> parse_unsigned(Str text);

// The [quorl] settings the runtime keeps.
struct RuntimeConfig {
    bool enabled = true;
    bool log_file = true;
    uint64_t model_wait_ms = 5000;
    bool update = true;
    uint64_t profile_ms = 0;
    bool profile_actions = false;
};

// What the start-up's configuration step yields, before the log is open.
struct StartupConfig {
    RuntimeConfig quorl;
    Vec<ConfigEntry> entries;  // embedded entries, then quorl.toml's
    Vec<String> warnings;      // in the order collected, without the "config: " prefix
    size_t embedded_bytes = 0;
    bool file_read = false;
};

// Parses the embedded text (the raw 4096-byte field: up to its first NUL, or
// all of it; not UTF-8 counts as empty) and then, if it could be read, the
// text of quorl.toml (already cut to 64 KiB and repaired to UTF-8), reads the
// [quorl] settings and collects every warning.
StartupConfig load_startup_config(Str embedded_field, const String* quorl_toml);

}  // namespace quorl::rt
