// The mod's folder and what lives in it.
//
// [SECTION] Paths
// [SECTION] Reading and replacing files
// [SECTION] Settings
// [SECTION] settings.toml
// [SECTION] store.txt
#include "storage.h"

#include "fmt.h"
#include "link.h"
#include "log.h"
#include "num.h"
#include "runtime.h"
#include "sys.h"
#include "utf.h"

namespace quorl {

using namespace rt;

namespace {

// Reads and writes files in one folder per mod, and keeps the mod's saved settings and its
// key/value store there. Each path is checked and rebuilt before it is joined to the folder, and a
// write goes through a temporary file first. Settings live in two lists: the saved ones, which are
// written out, and the full list of entries, where the last match for a key wins. The store is
// loaded on first use, changed in memory, and written by a direct save or by the tick's upkeep
// once changes have paused.
constexpr size_t kMaxPathBytes = 200;
constexpr size_t kMaxFileBytes = 16u * 1024 * 1024;
constexpr uint64_t kStoreSaveDelayMs = 1000;

constexpr Str kPathError = "a path inside the mod's folder (no `..`, drive or leading slash)";
constexpr Str kKeyError = "a setting key (letters, digits, `_`, `-`, dots between sections)";
constexpr Str kStoreKeyError = "a store key that is not empty and does not begin with `#`";
constexpr Str kModFolderError = "can't create the mod's folder";
constexpr Str kSubfolderError = "can't create a folder in the mod's folder";
constexpr Str kWriteError = "can't write the file";
constexpr Str kReadInPartError = "the file is over 16 MiB and was read only in part: left as it is";

constexpr Str kSettingsFile = "settings.toml";
constexpr Str kStoreFile = "store.txt";
constexpr Str kSettingsHeader =
    "# Saved by the mod; read on the next start on top of the other settings. Edit freely.\n";
constexpr Str kStoreHeader = "# Quorl store 1";

}  // namespace

// [SECTION] Paths ---------------------------------------------------------------

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// One component of a path inside the mod's folder: a name Windows keeps as it
// is, that names no drive, device stream or parent.
bool component_ok(Str c) {
    // Empty components come from doubled or trailing separators, so "a//b" and "a/" are refused
    // here.
    if (c.empty() || c == "." || c == "..") return false;
    char last = c.back();
    // Windows drops trailing dots and spaces, so "a." would end up naming "a".
    if (last == '.' || last == ' ') return false;
    for (size_t i = 0; i < c.size(); ++i) {
        // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fail
        // the test for control characters.
        auto b = static_cast<unsigned char>(c[i]);
        if (b < 0x20 || b == 0x7F) return false;
        // U+0080 to U+009F are encoded C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < c.size()) {
            auto next = static_cast<unsigned char>(c[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
        switch (b) {
        // The colon covers both a drive ("C:") and a stream ("a.txt:x").
        case '"': case '*': case ':': case '<': case '>': case '?': case '|': return false;
        default: break;
        }
    }
    return true;
}

}  // namespace

// Splits the path at either slash, checks each component and joins them again with single
// backslashes: "a/b\c.txt" becomes "a\b\c.txt". write_mod_file counts on that form when it looks
// for the subfolders to create.
Result<String> mod_relative_path(Str path) {
    if (path.empty() || path.size() > kMaxPathBytes || is_separator(path[0])) return RuntimeError::invalid(kPathError);
    String rebuilt;
    rebuilt.reserve(path.size());
    size_t start = 0;
    // Runs one step past the end, so that the last component is closed and checked like the
    // others.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !is_separator(path[i])) continue;
        Str component = path.substr(start, i - start);
        if (!component_ok(component)) return RuntimeError::invalid(kPathError);
        if (start != 0) rebuilt.push('\\');
        rebuilt.append(component);
        start = i + 1;
    }
    return rebuilt;
}

// The result ends in a backslash, ready for a relative path to be appended. An empty string means
// there is no usable folder, and callers must test for it before appending.
String mod_folder(Str mod) {
    // The mod's name comes from its definition; a name that is not one plain
    // folder name would put the folder somewhere else.
    if (mod.size() > kMaxPathBytes || !component_ok(mod)) return String();
    // component_ok lets slashes through, since mod_relative_path has already split on them; a
    // mod's name is not split, so they are refused here.
    for (char c : mod)
        if (is_separator(c)) return String();
    String folder = game_folder();
    if (folder.empty()) return folder;
    format_to(folder, "mods\\{}\\", mod);
    return folder;
}

// [SECTION] Reading and replacing files -----------------------------------------

Result<String> read_mod_file(Str mod, Str path, bool* cut) {
    if (cut != nullptr) *cut = false;
    Result<String> rel = mod_relative_path(path);
    if (!rel) return rel.error();
    String full = mod_folder(mod);
    if (full.empty()) return RuntimeError::of(ErrorKind::NotFound);
    full.append(rel->view());
    String bytes;
    // One byte past the limit tells a file of exactly 16 MiB from a longer one.
    if (!read_file_limited(full.view(), kMaxFileBytes + 1, &bytes)) return RuntimeError::of(ErrorKind::NotFound);
    if (bytes.size() > kMaxFileBytes) {
        bytes.truncate(kMaxFileBytes);
        if (cut != nullptr) *cut = true;
    }
    return bytes;
}

namespace {

bool write_and_close(FileHandle h, Str bytes) {
    bool ok = write_all(h, bytes);
    close_file(h);
    return ok;
}

}  // namespace

Status write_mod_file(Str mod, Str path, Str bytes) {
    Result<String> rel = mod_relative_path(path);
    if (!rel) return rel.error();
    String folder = mod_folder(mod);
    if (folder.empty()) return RuntimeError::file(kModFolderError);

    // The mod's folder itself (only its last level is ours to create), then
    // each subfolder of the path, one level at a time.
    folder.truncate(folder.size() - 1);
    if (!ensure_folder(folder.view())) return RuntimeError::file(kModFolderError);
    folder.push('\\');
    Str r = rel->view();
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i] != '\\') continue;
        String sub = folder.clone();
        sub.append(r.substr(0, i));
        if (!ensure_folder(sub.view())) return RuntimeError::file(kSubfolderError);
    }

    String full = std::move(folder);
    full.append(r);
    String temp = full.clone();
    temp.append(".tmp");
    // Until the new bytes are all on disk beside it, the old file stays as it
    // is: a failed write must never cost the user what was there. The
    // temporary file is always a new one of our own, so a link planted at its
    // name never carries the bytes (or the move) anywhere else.
    FileHandle temp_file = create_new_file(temp.view());
    if (temp_file == nullptr) return RuntimeError::file(kWriteError);
    if (!write_and_close(temp_file, bytes)) {
        delete_file(temp.view());
        return RuntimeError::file(kWriteError);
    }
    if (move_replace(temp.view(), full.view())) return {};

    // The platform could not replace the file in one step: write it directly,
    // but only into a file of its own (no link at its name, no other names).
    // A failure here may leave it damaged, and is reported.
    delete_file(temp.view());
    FileHandle direct = open_own_file(full.view());
    if (direct == nullptr || !write_and_close(direct, bytes)) return RuntimeError::file(kWriteError);
    return {};
}

// A file read only in part (over the read limit) is never replaced: what
// the mod would write back lacks its end. Every rewrite goes through
// write_file, so this one rule covers them all.
namespace {

bool read_in_part(const Runtime& r, Str rel) {
    for (const String& p : r.read_in_part)
        if (str_equal(p.view(), rel)) return true;
    return false;
}

}  // namespace

Result<String> read_file(const Runtime& r, Str path) {
    bool cut = false;
    Result<String> bytes = read_mod_file(r.mod_name.view(), path, &cut);
    if (!cut) return bytes;
    Result<String> rel = mod_relative_path(path);
    if (rel && !read_in_part(r, rel->view())) {
        log_fmt("store: mods\\{}\\{} is over 16 MiB: only its first 16 MiB are read, and it is not rewritten",
                r.mod_name, *rel);
        r.read_in_part.push(rel.take());
    }
    return bytes;
}

Result<String> read_text(const Runtime& r, Str path) {
    Result<String> bytes = read_file(r, path);
    if (!bytes) return bytes.error();
    if (utf8_valid(bytes->view())) return bytes;  // as it is, no copy
    return utf8_lossy(bytes->view());
}

Status write_file(const Runtime& r, Str path, Str bytes) {
    Result<String> rel = mod_relative_path(path);
    if (!rel) return rel.error();
    if (read_in_part(r, rel->view())) return RuntimeError::file(kReadInPartError);
    return write_mod_file(r.mod_name.view(), path, bytes);
}

Status append_file(const Runtime& r, Str path, Str bytes) {
    Result<String> old = read_file(r, path);
    Result<String> rel = mod_relative_path(path);
    if (!rel) return rel.error();
    if (!read_in_part(r, rel->view())) {
        String whole = old ? old.take() : String();
        whole.append(bytes);
        return write_file(r, path, whole.view());
    }
    String full = mod_folder(r.mod_name.view());
    full.append(rel->view());
    if (!append_to_file(full.view(), bytes)) return RuntimeError::file(kWriteError);
    return {};
}

// [SECTION] Settings ------------------------------------------------------------

namespace {

bool key_char_ok(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Entries at or above this index belong to the saved layer; recorded before
// that layer first grows.
void mark_saved_layer(Runtime& r) {
    // SIZE_MAX means "not recorded yet". Later calls must leave the index alone, because by then
    // the entries include saved ones.
    if (r.settings.base_entries == SIZE_MAX) r.settings.base_entries = r.entries.size();
}

// Puts the value in both lists. The saved list drops the key's older entry, so the file gets one
// line per key; the full list only grows, as lookups take the last match. Setting "hud" twice
// leaves one saved entry and two in the full list.
Status put_setting(Runtime& r, Str key, Str value) {
    Result<String> full = setting_key(key);
    if (!full) return full.error();
    mark_saved_layer(r);
    Str k = full->view();
    r.settings.saved.remove_if([&](const ConfigEntry& e) { return str_equal(e.key.view(), k); });
    // A clone, because the key's text is needed once more; it is given away with take() below,
    // after the last use of the view k.
    r.settings.saved.push(ConfigEntry{full->clone(), String(value)});
    r.entries.push(ConfigEntry{full.take(), String(value)});
    return {};
}

}  // namespace

Result<String> setting_key(Str key) {
    if (key.empty()) return RuntimeError::invalid(kKeyError);
    size_t part = 0;
    for (char c : key) {
        if (c == '.') {
            if (part == 0) return RuntimeError::invalid(kKeyError);
            part = 0;
        } else if (key_char_ok(c)) {
            ++part;
        } else {
            return RuntimeError::invalid(kKeyError);
        }
    }
    if (part == 0) return RuntimeError::invalid(kKeyError);
    String full;
    full.reserve(4 + key.size());
    full.append("mod.");
    for (char c : key) full.push(ascii_lower(c));
    return full;
}

std::optional<String> get_text(const Runtime& r, Str key) {
    Result<String> full = setting_key(key);
    if (!full) return std::nullopt;
    // Searched from the end, because later layers are appended: a saved or newly set value is met
    // before the configuration's own.
    for (size_t i = r.entries.size(); i > 0; --i) {
        const ConfigEntry& e = r.entries[i - 1];
        // Returns a copy, so the result stays valid when the list of entries grows or is rebuilt.
        if (str_equal_ascii_nocase(e.key.view(), full->view())) return e.value.clone();
    }
    return std::nullopt;
}

std::optional<bool> get_bool(const Runtime& r, Str key) {
    std::optional<String> text = get_text(r, key);
    if (!text) return std::nullopt;
    return parse_bool(text->view());
}

std::optional<uint64_t> get_u64(const Runtime& r, Str key) {
    std::optional<String> text = get_text(r, key);
    if (!text) return std::nullopt;
    return parse_unsigned(text->view());
}

std::optional<float> get_f32(const Runtime& r, Str key) {
    std::optional<String> text = get_text(r, key);
    if (!text) return std::nullopt;
    float v = 0;
    if (!parse_f32(trim(text->view()), &v)) return std::nullopt;
    // Infinity and NaN count as no value, so callers get a finite number or nothing.
    if (!__builtin_isfinite(v)) return std::nullopt;
    return v;
}

Status set_text(Runtime& r, Str key, Str text) { return put_setting(r, key, text); }

Status set_bool(Runtime& r, Str key, bool value) { return put_setting(r, key, value ? "true" : "false"); }

Status set_number(Runtime& r, Str key, double value) { return put_setting(r, key, format("{}", value).view()); }
// A separate overload, so that format sees the float itself: 0.1f widened to a double is
// 0.10000000149.
Status set_number(Runtime& r, Str key, float value) { return put_setting(r, key, format("{}", value).view()); }
Status set_number(Runtime& r, Str key, int64_t value) { return put_setting(r, key, format("{}", value).view()); }
Status set_number(Runtime& r, Str key, uint64_t value) { return put_setting(r, key, format("{}", value).view()); }

Status forget(Runtime& r, Str key) {
    Result<String> full = setting_key(key);
    if (!full) return full.error();
    Str k = full->view();
    size_t before = r.settings.saved.size();
    r.settings.saved.remove_if([&](const ConfigEntry& e) { return str_equal(e.key.view(), k); });
    // Forgetting a key that was not saved succeeds and changes nothing. Returning here also keeps
    // the code below from using a base index that was not recorded yet.
    if (r.settings.saved.size() == before) return {};
    // Rebuild the saved layer from what is left, so that the configuration's
    // own value for the key is the last one again.
    size_t base = r.settings.base_entries;
    while (r.entries.size() > base) r.entries.pop();
    // With 10 configuration entries and "hud" and "color" saved, forgetting "hud" cuts the list
    // back to 10 and adds "color" again, giving 11.
    for (const ConfigEntry& e : r.settings.saved) r.entries.push(ConfigEntry{e.key.clone(), e.value.clone()});
    return {};
}

String settings_text(std::span<const ConfigEntry> saved) {
    String out(kSettingsHeader);
    bool first = true;
    for (const Section& section : sections_with_children(saved)) {
        if (!first) out.push('\n');
        first = false;
        format_to(out, "[{}]\n", section.name);
        for (const NamedValue& kv : section.children) {
            format_to(out, "{} = \"", kv.name);
            for (char c : kv.value) {
                switch (c) {
                case '\t': out.append("\\t"); break;
                case '\n': out.append("\\n"); break;
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                // Carriage returns are dropped, not escaped, so a value with "\r\n" comes back
                // from the file with "\n" alone.
                case '\r': break;
                default: out.push(c); break;
                }
            }
            out.append("\"\n");
        }
    }
    return out;
}

// The setters and forget change memory only; a change reaches the next start only through this
// call. The whole file is rewritten from the saved list, which is how forgotten keys leave it.
Status save_settings(Runtime& r) {
    String text = settings_text(r.settings.saved.span());
    return write_file(r, kSettingsFile, text.view());
}

// [SECTION] settings.toml -------------------------------------------------------

void read_saved_settings(Runtime& r, Vec<String>& warnings) {
    Result<String> bytes = read_file(r, kSettingsFile);
    if (!bytes) return;
    String text = utf8_lossy(bytes->view());
    ConfigDocument doc = parse_config(text.view());
    FileWarnings file_warnings(warnings, kSettingsFile);
    file_warnings.add_errors(doc);

    mark_saved_layer(r);
    size_t first_taken = r.settings.saved.size();
    r.settings.saved.reserve(first_taken + doc.entries.size());
    for (const Section& s : sections_with_children(doc.entries.span())) {
        Str section = s.name;
        bool read = section == "mod" || section == "keys" || starts_with(section, "mod.");
        if (!read) {
            if (file_warnings.take())
                warnings.push(format("{}: section `[{}]` ignored (only [mod...] and [keys] are read there)",
                                     kSettingsFile, section));
            continue;
        }
        for (const NamedValue& kv : s.children) {
            String key;
            key.reserve(section.size() + 1 + kv.name.size());
            for (char c : section) key.push(ascii_lower(c));
            key.push('.');
            for (char c : kv.name) key.push(ascii_lower(c));
            r.settings.saved.push(ConfigEntry{std::move(key), String(kv.value)});
        }
    }
    file_warnings.finish();
    size_t taken = r.settings.saved.size() - first_taken;
    r.entries.reserve(r.entries.size() + taken);
    for (size_t i = first_taken; i < r.settings.saved.size(); ++i) {
        const ConfigEntry& e = r.settings.saved[i];
        r.entries.push(ConfigEntry{e.key.clone(), e.value.clone()});
    }
    if (taken > 0) log_fmt("config: {} saved setting(s) read from mods\\{}\\{}", taken, r.mod_name, kSettingsFile);
}

// [SECTION] store.txt -----------------------------------------------------------

namespace {

// A tab divides key from value and a line feed ends the entry, so neither may appear raw in the
// text. The carriage return is escaped too, because the reader strips it from the end of a line.
void append_store_escaped(String& out, Str s) {
    for (char c : s) {
        switch (c) {
        case '\\': out.append("\\\\"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        default: out.push(c); break;
        }
    }
}

// The reverse of append_store_escaped. On false, `out` may already hold part of the text, so the
// caller must discard it.
bool store_unescape(Str s, String& out) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out.push(s[i]);
            continue;
        }
        // A backslash at the very end has nothing to escape, which makes the line unreadable.
        if (++i == s.size()) return false;
        switch (s[i]) {
        case '\\': out.push('\\'); break;
        case 'n': out.push('\n'); break;
        case 'r': out.push('\r'); break;
        case 't': out.push('\t'); break;
        default: return false;
        }
    }
    return true;
}

KeyValueStore& loaded_store(Runtime& r) {
    KeyValueStore& s = r.store;
    if (s.loaded) return s;
    // Set before the read, so a missing file counts as an empty store and is not looked for again
    // on each access.
    s.loaded = true;
    Result<String> bytes = read_file(r, kStoreFile);
    if (!bytes) return s;
    String text = utf8_lossy(bytes->view());
    size_t unreadable = 0;
    s.map = parse_store(text.view(), &unreadable);
    if (unreadable > 0) log_fmt("store: {} unreadable line(s) in {} ignored", unreadable, kStoreFile);
    return s;
}

}  // namespace

String store_text(std::span<const StoreEntry> map) {
    // The header begins with "#", so parse_store skips it as a comment.
    String out(kStoreHeader);
    out.push('\n');
    for (const StoreEntry& e : map) {
        append_store_escaped(out, e.key.view());
        out.push('\t');
        append_store_escaped(out, e.value.view());
        out.push('\n');
    }
    return out;
}

StoreMap parse_store(Str text, size_t* unreadable) {
    StoreMap map;
    *unreadable = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed; it then runs to the end of the text.
        if (end == Str::npos) end = text.size();
        Str line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        String key, value;
        // Refuses an empty key, a line without a tab and a bad escape. The tests on the tab come
        // first, so substr is not called with npos. Only the first tab divides the line; a later
        // one stays in the value.
        if (tab == 0 || tab == Str::npos || !store_unescape(line.substr(0, tab), key) ||
            !store_unescape(line.substr(tab + 1), value)) {
            ++*unreadable;
            continue;
        }
        map.put(StoreEntry{std::move(key), std::move(value)});
    }
    return map;
}

// The span points into the store itself, so it must not be kept across a change to the store.
std::span<const StoreEntry> store_map(Runtime& r) { return loaded_store(r).map.span(); }

std::optional<Str> store_get(Runtime& r, Str key) {
    const StoreMap& map = loaded_store(r).map;
    size_t at = map.find(key);
    if (at == map.npos) return std::nullopt;
    // A view of the store's own text: copy it if it must outlive a later change.
    return map[at].value.view();
}

Status store_set(Runtime& r, Str key, Str value, uint64_t now_ms) {
    // Neither could be read back: the reader takes a line beginning with "#"
    // for a comment, and an empty key for an unreadable line.
    if (key.empty() || key[0] == '#') return RuntimeError::invalid(kStoreKeyError);
    // Loads before the change, because loading replaces the whole map and would wipe an entry put
    // in earlier.
    KeyValueStore& s = loaded_store(r);
    s.map.put(StoreEntry{String(key), String(value)});
    s.dirty = true;
    // Each change restarts the delay, so a burst of changes ends in one write.
    s.changed_ms = now_ms;
    return {};
}

Status store_save(Runtime& r) {
    // Loading first keeps a save before any read from wiping the file.
    KeyValueStore& s = loaded_store(r);
    String text = store_text(s.map.span());
    Status st = write_file(r, kStoreFile, text.view());
    // After a failed save the store stays marked as changed, and the caller gets the error.
    if (st) s.dirty = false;
    return st;
}

void store_upkeep(Runtime& r, uint64_t now_ms) {
    // Takes the store directly, not through loaded_store, so a mod that doesn't use the store has
    // no file read for it on a tick.
    KeyValueStore& s = r.store;
    // With changes at 5000 and 5600, the first tick at or after 6600 saves.
    if (!s.dirty || elapsed(s.changed_ms, now_ms) < kStoreSaveDelayMs) return;
    Status st = store_save(r);
    if (!st) log_fmt("store: {}", st.error());
    // Cleared even after a failure, so a write that keeps failing is not tried and logged again on
    // every tick. The entries stay in memory, and the next store_set schedules another try.
    s.dirty = false;
}

}  // namespace quorl
