// The configuration reader on any text: the embedded field (raw bytes, cut at
// a NUL, not UTF-8 counts as empty) and quorl.toml (repaired to UTF-8 first,
// as the start-up does). Properties: every entry's key is a valid lower-case
// key; the start-up's entries are the embedded field's followed by the
// file's; and the settings writer's text of the entries reads back without
// errors to the same keys and last values.
#include "config.h"
#include "fuzz_support.h"
#include "storage.h"
#include "utf.h"

using namespace quorl;
using quorl::fuzz::check;

namespace {

void check_keys(const rt::ConfigDocument& doc) {
    for (const rt::ConfigEntry& e : doc.entries) {
        check(rt::is_valid_key(e.key.view()));
        check(e.key.view().find('.') != rt::Str::npos);
        for (char c : e.key.view()) check(!(c >= 'A' && c <= 'Z'));
    }
    for (const rt::ConfigError& e : doc.errors) check(e.line >= 1 && !e.message.empty());
}

// The writer drops carriage returns inside values; everything else is kept.
std::map<std::string, std::string> written_meaning(const rt::Vec<rt::ConfigEntry>& entries) {
    std::map<std::string, std::string> out = fuzz::last_values(entries);
    for (auto& [key, value] : out) std::erase(value, '\r');
    return out;
}

void check_written_text_reads_back(const rt::ConfigDocument& doc) {
    rt::String written = settings_text(doc.entries.span());
    rt::ConfigDocument again = rt::parse_config(written.view());
    check(again.errors.empty());
    check(fuzz::last_values(again.entries) == written_meaning(doc.entries));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::host();
    rt::Str embedded, file_bytes;
    fuzz::split(fuzz::str_of(data, size), &embedded, &file_bytes);
    rt::String file = rt::utf8_lossy(file_bytes.substr(0, 64 * 1024));

    rt::ConfigDocument file_doc = rt::parse_config(file.view());
    check_keys(file_doc);
    check_written_text_reads_back(file_doc);

    rt::StartupConfig startup = rt::load_startup_config(embedded, &file);
    rt::Str field = embedded.substr(0, 4096);
    field = field.substr(0, field.find('\0'));
    check(startup.embedded_bytes == field.size());
    check(startup.file_read);
    rt::Vec<rt::ConfigEntry> expected;
    if (rt::utf8_valid(field)) {
        rt::ConfigDocument embedded_doc = rt::parse_config(field);
        check_keys(embedded_doc);
        for (rt::ConfigEntry& e : embedded_doc.entries) expected.push(std::move(e));
    }
    for (rt::ConfigEntry& e : file_doc.entries) expected.push(std::move(e));
    check(startup.entries.size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        check(startup.entries[i].key.view() == expected[i].key.view());
        check(startup.entries[i].value.view() == expected[i].value.view());
    }
    return 0;
}
