// Helpers shared by the fuzz targets: the property check that stops the run,
// the test host installed once (its debugger output dropped for each input),
// and conversions to standard strings for comparing results.
#pragma once

#include "config.h"
#include "host.h"
#include "test_host.h"
#include "text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <source_location>
#include <string>
#include <string_view>

namespace quorl::fuzz {

// A violated property is a finding like a crash: libFuzzer keeps the input.
inline void check(bool holds, std::source_location at = std::source_location::current()) {
    if (holds) return;
    std::fprintf(stderr, "property violated at %s:%u\n", at.file_name(), static_cast<unsigned>(at.line()));
    __builtin_trap();
}

// Runtime code allocates, logs and reads the clock through the link record.
// The host keeps every debugger-output line it is sent: the lines of earlier
// inputs are dropped here, or a long run would hold gigabytes of log text
// (and end as an out-of-memory finding).
inline void host() {
    quorl::test::install_test_host();
    sim::host_state().debug_text.clear();
}

inline rt::Str str_of(const uint8_t* data, size_t size) {
    return rt::Str(reinterpret_cast<const char*>(data), size);
}

inline std::string text(rt::Str s) { return std::string(s); }

// The configuration's meaning: each key with its last value.
inline std::map<std::string, std::string> last_values(const rt::Vec<rt::ConfigEntry>& entries) {
    std::map<std::string, std::string> out;
    for (const rt::ConfigEntry& e : entries) out[text(e.key.view())] = text(e.value.view());
    return out;
}

// Splits the input at its first byte pair "\n\x00" (absent: all of it is the
// first part), for targets that take two texts.
inline void split(rt::Str all, rt::Str* first, rt::Str* second) {
    size_t at = all.find(std::string_view("\n\0", 2));
    *first = all.substr(0, at);
    *second = at == rt::Str::npos ? rt::Str() : all.substr(at + 2);
}

}  // namespace quorl::fuzz
