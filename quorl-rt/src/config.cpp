// The configuration reader (a TOML subset: sections, `key = value` lines,
// basic and literal strings, bare values), the section views over its
// entries, the two value readers and the start-up loading of the embedded
// text and quorl.toml with the [quorl] settings.
#include "config.h"

#include "fmt.h"
#include "host_link.h"
#include "keyed.h"
#include "utf.h"

namespace quorl::rt {

// Error lines count from 1, as Reader::line raises the number before it reads a line.
String display(const ConfigError& e) { return format("line {}: {}", e.line, e.message); }

// [SECTION] Reader

namespace {

constexpr Str kBom = "\xEF\xBB\xBF";  // U+FEFF in UTF-8

// The dot counts as a key character here; is_valid_key decides where one may stand.
bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Trims, then drops byte-order marks at the start; trimming again after them
// keeps an indented line behind a mark readable like the same line without it.
Str clean_line(Str line) {
    line = trim(line);
    // Each pass removes at least one mark, so the loop ends; a line of nothing but marks and
    // blanks comes out empty and is skipped like a blank one.
    while (starts_with(line, kBom)) {
        while (starts_with(line, kBom)) line.remove_prefix(kBom.size());
        line = trim(line);
    }
    return line;
}

// After a header or a closing quote only a comment may follow.
bool only_comment(Str rest) {
    rest = trim(rest);
    return rest.empty() || rest[0] == '#';
}

// The outcome of reading one value: the unquoted text or an error message.
struct ValueRead {
    // An empty `error` means success. Test it before using `text`, which can hold the part read
    // before the error.
    String text;
    Str error;
};

// Expects `v` to start with the opening quote, hence the start at index 1. A `#` inside the quotes
// is ordinary text: `"a\"#b" # note` gives a"#b. Escapes only shorten the text, so the size of `v`
// is room enough.
ValueRead read_basic_string(Str v) {
    ValueRead r;
    r.text.reserve(v.size());
    size_t i = 1;
    for (;;) {
        if (i >= v.size()) {
            r.error = "string without a closing `\"`";
            return r;
        }
        char c = v[i];
        if (c == '"') break;
        if (c == '\\') {
            // A backslash at the very end has no character after it; the NUL stands in for it and
            // ends in the unknown-escape error instead of a read past the end.
            char e = i + 1 < v.size() ? v[i + 1] : '\0';
            switch (e) {
                case '"': r.text.push('"'); break;
                case '\\': r.text.push('\\'); break;
                case 'n': r.text.push('\n'); break;
                case 't': r.text.push('\t'); break;
                default: r.error = "unknown escape (use \\\" \\\\ \\n \\t)"; return r;
            }
            i += 2;
            continue;
        }
        r.text.push(c);
        ++i;
    }
    if (!only_comment(v.substr(i + 1))) r.error = "unexpected text after the closing quote";
    return r;
}

ValueRead read_literal_string(Str v) {
    ValueRead r;
    // There are no escapes here: 'C:\new' keeps its backslash and its n, and the first quote after
    // the opening one closes the string.
    size_t close = v.find('\'', 1);
    if (close == Str::npos) {
        r.error = "string without a closing `'`";
        return r;
    }
    if (!only_comment(v.substr(close + 1))) {
        r.error = "unexpected text after the closing quote";
        return r;
    }
    r.text.append(v.substr(1, close - 1));
    return r;
}

ValueRead read_value(Str v) {
    ValueRead r;
    if (v.empty()) {
        r.error = "missing value";
        return r;
    }
    if (v[0] == '"') return read_basic_string(v);
    if (v[0] == '\'') return read_literal_string(v);
    // In a bare value the first `#` starts a comment even without a space before it, so `a#b`
    // reads as a. A value that contains one needs quotes.
    size_t hash = v.find('#');
    Str bare = trim(hash == Str::npos ? v : v.substr(0, hash));
    if (bare.empty())
        r.error = "missing value";
    else if (bare[0] == '[' || bare[0] == '{')
        r.error = "arrays and inline tables are not supported";
    else
        r.text.append(bare);
    return r;
}

// Collects entries and errors side by side: a bad line is recorded and skipped, and reading goes
// on with the next one.
struct Reader {
    ConfigDocument doc;
    String section;  // empty before the first good header
    uint32_t line_no = 0;

    void error(Str message) { doc.errors.push(ConfigError{message, line_no}); }

    void header(Str line) {
        if (starts_with(line, "[[")) return error("arrays of tables (`[[...]]`) are not supported");
        size_t close = line.find(']');
        if (close == Str::npos) return error("section header without `]`");
        if (!only_comment(line.substr(close + 1))) return error("unexpected text after the section header");
        // Lowered because the lookups further down compare names exactly.
        String name = lower_ascii(trim(line.substr(1, close - 1)));
        if (!is_valid_key(name.view())) return error("bad section name");
        // Set only once every check has passed; after a rejected header, the keys that follow
        // still go to the section before it.
        section = std::move(name);
    }

    void assignment(Str line) {
        // Only the first `=` splits the line, so `a = b=c` gives the value b=c.
        size_t eq = line.find('=');
        if (eq == Str::npos) return error("expected `key = value`");
        // The key rule does not depend on case: the key is lowered as it is copied.
        Str key = trim(line.substr(0, eq));
        if (!is_valid_key(key)) return error("bad key (use letters, digits, `_`, `-` and `.`)");
        ValueRead v = read_value(trim(line.substr(eq + 1)));
        // Checked before an entry is made, so a line with a bad value leaves nothing behind in the
        // document.
        if (!v.error.empty()) return error(v.error);

        // One allocation for the full key: a settings file may hold millions.
        Str prefix = !section.empty() ? section.view() : key.find('.') == Str::npos ? Str("quorl") : Str();
        // The full key is the section, a dot and the key: `a.b` under [mod] becomes mod.a.b. Above
        // the first header `update` becomes quorl.update, while `keys.x` already names its section
        // and stays as it is. Every entry made here therefore has a dot in its key.
        ConfigEntry& e = doc.entries.emplace();
        e.key.reserve(prefix.size() + 1 + key.size());
        if (!prefix.empty()) {
            // Keys above the first header belong to [quorl].
            e.key.append(prefix);
            e.key.push('.');
        }
        for (char c : key) e.key.push(ascii_lower(c));
        e.value = std::move(v.text);
    }

    void line(Str raw) {
        // Counted before anything is skipped, so blank lines and comments keep the numbers in step
        // with the file.
        ++line_no;
        Str l = clean_line(raw);
        if (l.empty() || l[0] == '#') return;
        if (l[0] == '[')
            header(l);
        else
            assignment(l);
    }
};

}  // namespace

// Rejects empty parts such as `.a`, `a.` and `a..b`, since the section views split keys at their
// dots.
bool is_valid_key(Str key) {
    if (key.empty() || key.front() == '.' || key.back() == '.') return false;
    for (size_t i = 0; i < key.size(); ++i) {
        if (!is_key_char(key[i])) return false;
        if (key[i] == '.' && i + 1 < key.size() && key[i + 1] == '.') return false;
    }
    return true;
}

ConfigDocument parse_config(Str text) {
    Reader r;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == Str::npos ? text.size() : nl;
        Str line = text.substr(pos, end - pos);
        if (nl != Str::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        r.line(line);
        // Steps past the newline, so a text that ends in one has no extra empty line after it.
        pos = nl == Str::npos ? text.size() : nl + 1;
    }
    // The move is spelled out because a member of a local is not moved on return by itself.
    return std::move(r.doc);
}

// [SECTION] Section views

namespace {

Str name_of(const NamedValue& n) { return n.name; }
Str text_of(const Str& s) { return s; }
Str section_of(const Section& s) { return s.name; }

// Where a key's value went in sections_with_children.
struct ChildPlace {
    // Holds positions rather than pointers, because the lists in sections_with_children grow while
    // places are remembered, and growth can move their elements.
    Str key;
    uint32_t section;
    uint32_t child;
};
Str key_of(const ChildPlace& c) { return c.key; }

// The part of a full key before its last "." (empty without one), and after it.
Str section_part(Str key) {
    size_t dot = key.rfind('.');
    return dot == Str::npos ? Str() : key.substr(0, dot);
}

Vec<NamedValue> collect_section(std::span<const ConfigEntry> entries, Str section, bool children_only) {
    KeyedList<NamedValue, name_of> out;
    for (const ConfigEntry& e : entries) {
        Str key = e.key.view();
        // The size test comes first so that the index after it is in range. The dot test keeps the
        // section mod from matching a key such as modx.a.
        if (key.size() <= section.size() || key[section.size()] != '.' || !starts_with(key, section)) continue;
        Str name = key.substr(section.size() + 1);
        if (children_only && name.find('.') != Str::npos) continue;
        out.put(NamedValue{name, e.value.view()});
    }
    return out.take();
}

}  // namespace

Vec<NamedValue> section_entries(std::span<const ConfigEntry> entries, Str section) {
    return collect_section(entries, section, false);
}

Vec<NamedValue> section_children(std::span<const ConfigEntry> entries, Str section) {
    return collect_section(entries, section, true);
}

Vec<Str> section_names(std::span<const ConfigEntry> entries) {
    KeyedList<Str, text_of> out;
    for (const ConfigEntry& e : entries) out.add(section_part(e.key.view()));
    return out.take();
}

// Each section holds only its direct children: mod.sub.k goes to the section mod.sub as k, not to
// mod. A repeated key keeps its first place and takes the last value: a.x=1, b.y=2, a.x=3 gives a
// with x=3, then b with y=2. Names and values are views into `entries`.
Vec<Section> sections_with_children(std::span<const ConfigEntry> entries) {
    KeyedList<Section, section_of> sections;
    KeyedList<ChildPlace, key_of> places;
    // Keys of one section mostly come one after another: the last section
    // found is tried first.
    size_t s = sections.npos;
    for (const ConfigEntry& e : entries) {
        Str key = e.key.view();
        Str name = section_part(key);
        if (s == sections.npos || !str_equal(sections[s].name, name)) s = sections.find(name);
        if (s == sections.npos) {
            sections.add(Section{name, {}});
            s = sections.size() - 1;
        }
        // A key without a "." names a section but is no child of one.
        if (key.find('.') == Str::npos) continue;
        // Looked up by the full key, since the same child name can occur in several sections.
        size_t at = places.find(key);
        if (at != places.npos) {
            const ChildPlace& p = places[at];
            sections[p.section].children[p.child].value = e.value.view();
            continue;
        }
        // This reference holds because nothing is added to `sections` between here and the push.
        // The place is recorded before the push, while the size is still the index the new child
        // will get.
        Vec<NamedValue>& children = sections[s].children;
        places.add(ChildPlace{key, static_cast<uint32_t>(s), static_cast<uint32_t>(children.size())});
        children.push(NamedValue{key.substr(name.size() + 1), e.value.view()});
    }
    return sections.take();
}

// [SECTION] Warnings of one file

void FileWarnings::add_errors(const ConfigDocument& doc) {
    for (const ConfigError& e : doc.errors)
        if (take()) m_out.push(format("{} line {}: {}", m_file, e.line, e.message));
}

void FileWarnings::finish() {
    // The count runs on past the limit for warnings that were not written, and the excess becomes
    // the closing "more" line.
    if (m_count <= kMaxFileWarnings) return;
    size_t more = m_count - kMaxFileWarnings;
    if (m_file.empty())
        m_out.push(format("\u2026 and {} more", more));
    else
        m_out.push(format("{} \u2026 and {} more", m_file, more));
    // Brought back to the limit so that a second call adds no second closing line.
    m_count = kMaxFileWarnings;
}

// [SECTION] Value readers

std::optional<bool> parse_bool(Str text) {
    // Other text, the empty one included, gives no value rather than false, so that read_setting
    // can tell a bad setting from one switched off.
    text = trim(text);
    for (Str w : {Str("true"), Str("yes"), Str("on"), Str("1")})
        if (str_equal_ascii_nocase(text, w)) return true;
    for (Str w : {Str("false"), Str("no"), Str("off"), Str("0")})
        if (str_equal_ascii_nocase(text, w)) return false;
    return std::nullopt;
}

// Reads decimal, or hexadecimal after 0x, with an optional plus sign; underscores are skipped.
// 1_000 gives 1000 and 0x1F gives 1 * 16 + 15 = 31. A minus sign or any other character gives no
// value.
std::optional<uint64_t> parse_unsigned(Str text) {
    text = trim(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    uint64_t base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    bool any_digit = false;
    for (char c : text) {
        if (c == '_') continue;
        uint64_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint64_t>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<uint64_t>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<uint64_t>(c - 'A' + 10);
        else
            return std::nullopt;
        // Tests for overflow before multiplying, as the product itself would wrap. With
        // 1844674407370955161 read so far, a further 5 gives exactly UINT64_MAX and passes; for a
        // 6 the bound drops to 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - d) / base) return std::nullopt;
        value = value * base + d;
        any_digit = true;
    }
    // Refuses text that has no digit at all, such as an empty one, `+`, `0x` or `_`.
    if (!any_digit) return std::nullopt;
    return value;
}

// [SECTION] Start-up loading

namespace {

constexpr uint64_t kMaxModelWaitMs = 60000;

void append_entries(Vec<ConfigEntry>& to, ConfigDocument& doc) {
    // The entries are moved out, so the document's own list must not be used afterwards; its
    // errors are untouched.
    to.reserve(to.size() + doc.entries.size());
    for (ConfigEntry& e : doc.entries) to.push(std::move(e));
}

// Reads one [quorl] setting; false when the value is not valid for it.
bool read_setting(RuntimeConfig& c, Str name, Str value, bool* known) {
    *known = true;
    // The on/off settings share one path: the name picks the field, and a value that can't be read
    // leaves that field as it was.
    bool* flag = nullptr;
    if (str_equal(name, "enabled")) flag = &c.enabled;
    else if (str_equal(name, "log_file")) flag = &c.log_file;
    else if (str_equal(name, "update")) flag = &c.update;
    else if (str_equal(name, "profile_actions")) flag = &c.profile_actions;
    if (flag != nullptr) {
        std::optional<bool> b = parse_bool(value);
        if (b) *flag = *b;
        return b.has_value();
    }
    if (str_equal(name, "model_wait_ms")) {
        std::optional<uint64_t> n = parse_unsigned(value);
        // A wait above the limit is refused, not cut down to it: 60000 is taken, 60001 is reported
        // as a bad value and the earlier setting stays.
        if (!n || *n > kMaxModelWaitMs) return false;
        c.model_wait_ms = *n;
        return true;
    }
    if (str_equal(name, "profile_ms")) {
        std::optional<uint64_t> n = parse_unsigned(value);
        if (n) c.profile_ms = *n;
        return n.has_value();
    }
    // `known` stays true, so the name causes no warning whatever its value.
    if (str_equal(name, "runtime")) return true;  // accepted, not used
    *known = false;
    // The result means nothing for an unknown name; the caller must look at `known` first.
    return true;
}

}  // namespace

// A null `quorl_toml` means there is no file to read: `file_read` isn't set and only the embedded
// text counts.
StartupConfig load_startup_config(Str embedded_field, const String* quorl_toml) {
    StartupConfig c;

    Str embedded = embedded_field.substr(0, kEmbeddedConfigSize);
    // The text ends at the first NUL; without one it fills the whole field, which the cut above
    // bounds.
    size_t nul = embedded.find('\0');
    if (nul != Str::npos) embedded = embedded.substr(0, nul);
    c.embedded_bytes = embedded.size();
    // Text that isn't valid UTF-8 adds neither entries nor warnings, though its length is already
    // recorded in embedded_bytes.
    if (utf8_valid(embedded)) {
        ConfigDocument doc = parse_config(embedded);
        FileWarnings w(c.warnings, "embedded config");
        w.add_errors(doc);
        w.finish();
        append_entries(c.entries, doc);
    }

    if (quorl_toml != nullptr) {
        c.file_read = true;
        ConfigDocument doc = parse_config(quorl_toml->view());
        FileWarnings w(c.warnings, "quorl.toml");
        w.add_errors(doc);
        w.finish();
        // Must come after the embedded entries: where a key is in both, sections_with_children
        // lets the later value win.
        append_entries(c.entries, doc);
    }

    // The settings and sections of both sources, as one kind of warning.
    FileWarnings w(c.warnings, Str());
    // Names arrive without the quorl prefix, and deeper keys come too: quorl.a.b is looked up as
    // a.b and reported as an unknown setting.
    for (const NamedValue& s : section_entries(c.entries.span(), "quorl")) {
        bool known = false;
        bool ok = read_setting(c.quorl, s.name, s.value, &known);
        if (!known) {
            if (w.take()) c.warnings.push(format("unknown setting `quorl.{}`", s.name));
        } else if (!ok) {
            if (w.take()) c.warnings.push(format("bad value for `quorl.{}`: {}", s.name, s.value));
        }
    }

    // Remembers the sections already reported, so that one with many keys doesn't use up the
    // warning limit.
    KeyedList<Str, text_of> unknown;
    for (const ConfigEntry& e : c.entries) {
        Str key = e.key.view();
        // Only the part before the first dot counts, so keys of a subsection such as [mod.sub]
        // belong to mod and pass.
        Str first = key.substr(0, key.find('.'));
        if (str_equal(first, "quorl") || str_equal(first, "keys") || str_equal(first, "mod")) continue;
        if (unknown.add(first) && w.take())
            c.warnings.push(format("unknown section `[{}]` (known: [quorl], [keys], [mod])", first));
    }
    // Closes the settings and the sections together, as they share one limit.
    w.finish();
    return c;
}

}  // namespace quorl::rt
