// The mod's folder "mods\{mod}\" under the game folder: files by relative
// path that cannot leave it, writes that replace a file in one step, the small
// key/value store store.txt, and typed access to the mod's settings with
// settings.toml.
#pragma once

#include "config.h"
#include "error.h"
#include "keyed.h"
#include "text.h"
#include "vec.h"

#include <stdint.h>

#include <optional>
#include <span>
#include <type_traits>

namespace quorl {

using rt::Str;
using rt::String;
using rt::Vec;

class Runtime;

// The settings the mod saves. Every key is a full, lower-case key
// ("mod.{key}" or "keys.{action}").
struct SettingsStore {
    // What settings.toml holds: read at start-up, changed by every set and
    // forget, written by save_settings.
    Vec<rt::ConfigEntry> saved;
    // The number of runtime entries that came from the embedded config and
    // quorl.toml; the entries above it are the saved layer. Recorded when
    // that layer first grows.
    size_t base_entries = SIZE_MAX;
};

struct StoreEntry {
    String key;
    String value;
};
inline Str store_key_of(const StoreEntry& e) { return e.key.view(); }
// A key occurs once, a replaced value keeps its place, new keys go to the end.
using StoreMap = rt::KeyedList<StoreEntry, store_key_of>;

// store.txt, loaded on first use.
struct KeyValueStore {
    bool loaded = false;
    StoreMap map;
    bool dirty = false;
    uint64_t changed_ms = 0;
};

// ---- Paths and files --------------------------------------------------------

// The path rule: the accepted relative path rebuilt with "\" between its
// components, or the invalid-argument path error.
rt::Result<String> mod_relative_path(Str path);
// "{game folder}mods\{mod}\", or empty when the game folder is unknown or the
// mod's name is not a usable folder name.
String mod_folder(Str mod);

// The file's bytes (at most 16 MiB; `cut`, if given, says whether the file
// is longer); a missing file is kind "nothing found".
rt::Result<String> read_mod_file(Str mod, Str path, bool* cut = nullptr);
// Replaces the file in one step through "{path}.tmp", creating missing
// subfolders. A temporary file that cannot be written leaves the old file
// untouched; only a failed move falls back to writing the file directly.
rt::Status write_mod_file(Str mod, Str path, Str bytes);

// A file longer than 16 MiB is read cut, logged once, and from then on never
// replaced by this copy: write_file refuses it with a file error.
rt::Result<String> read_file(const Runtime& r, Str path);
// read_file decoded as UTF-8, ill-formed sequences replaced by U+FFFD.
rt::Result<String> read_text(const Runtime& r, Str path);
rt::Status write_file(const Runtime& r, Str path, Str bytes);
// Adds bytes at the end of the file: a file read whole (or missing) is
// replaced with its bytes and the new ones; one too long to read whole gets
// them written at its end in place.
rt::Status append_file(const Runtime& r, Str path, Str bytes);

// ---- Settings ---------------------------------------------------------------
// Keys are given without the "mod." prefix; dots separate sections.

// The setting-key rule: "mod.{key}" in ASCII lower case, or the
// invalid-argument key error.
rt::Result<String> setting_key(Str key);

// The last entry of the runtime's entries for the key, or none (also for an
// invalid key).
std::optional<String> get_text(const Runtime& r, Str key);
std::optional<bool> get_bool(const Runtime& r, Str key);
std::optional<uint64_t> get_u64(const Runtime& r, Str key);
// A finite decimal number, or none.
std::optional<float> get_f32(const Runtime& r, Str key);

// These change the saved list and the entries; nothing is written to disk.
rt::Status set_text(Runtime& r, Str key, Str text);
rt::Status set_bool(Runtime& r, Str key, bool value);
// The number's shortest decimal text that reads back to the same value.
rt::Status set_number(Runtime& r, Str key, double value);
rt::Status set_number(Runtime& r, Str key, float value);
rt::Status set_number(Runtime& r, Str key, int64_t value);
rt::Status set_number(Runtime& r, Str key, uint64_t value);
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
rt::Status set_number(Runtime& r, Str key, T value) {
    if constexpr (std::is_signed_v<T>)
        return set_number(r, key, static_cast<int64_t>(value));
    else
        return set_number(r, key, static_cast<uint64_t>(value));
}
// Drops the key from the saved settings, so that the values of quorl.toml and
// the embedded config show through again.
rt::Status forget(Runtime& r, Str key);

// The text save_settings writes for a saved list.
String settings_text(std::span<const rt::ConfigEntry> saved);
rt::Status save_settings(Runtime& r);

// Start-up: reads settings.toml from the mod's folder (the runtime's mod name
// must be set) and lays its [mod…] and [keys] entries over the configuration.
// Problems are appended to `warnings`; "config: {n} saved setting(s) read
// from …" is logged when entries were taken.
void read_saved_settings(Runtime& r, Vec<String>& warnings);

// ---- store.txt --------------------------------------------------------------

// The map, loaded on first use.
std::span<const StoreEntry> store_map(Runtime& r);
// The value of a key in the map (valid until the store changes), or none.
std::optional<Str> store_get(Runtime& r, Str key);
// Inserts or replaces; the tick saves the store 1000 ms after the last change.
// An empty key, or one beginning with "#", is refused: it could not be read
// back.
rt::Status store_set(Runtime& r, Str key, Str value, uint64_t now_ms);
// Writes store.txt now.
rt::Status store_save(Runtime& r);

// The store.txt text of a map, and its reader (unreadable lines are counted).
String store_text(std::span<const StoreEntry> map);
StoreMap parse_store(Str text, size_t* unreadable);

// The tick's autosave: a dirty store whose last change is at least 1000 ms
// old is saved ("store: {error}" on failure); dirty is cleared either way.
void store_upkeep(Runtime& r, uint64_t now_ms);

}  // namespace quorl
