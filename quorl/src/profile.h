// Profile scopes: how long the mod's timers, actions, event handlers and bus
// commands run, summed per name and reported to the log once per period.
#pragma once

#include "text.h"
#include "vec.h"

#include <stdint.h>

namespace quorl {

using rt::Str;
using rt::String;
using rt::Vec;

struct ProfileScope {
    String name;
    uint64_t count = 0;
    uint64_t total_us = 0;
    uint64_t min_us = UINT64_MAX;
    uint64_t max_us = 0;
};

// Adds one call to the scope of that exact name, appending it when new. The
// two-part form names the scope "{prefix}{name}" ("action:fps_auto") without
// building the text unless the scope is new.
void profile_record(Vec<ProfileScope>& scopes, Str name, uint64_t duration_us);
void profile_record(Vec<ProfileScope>& scopes, Str prefix, Str name, uint64_t duration_us);

class Profile {
public:
    Vec<ProfileScope> scopes;
    uint64_t last_report_ms = 0;  // 0: the first period has not started

    // The end-of-tick step: with a period and something recorded, the first
    // call starts the period; once a full period has passed, the scopes are
    // taken out (the next period starts empty) and returned for the report.
    bool take_due(uint64_t period_ms, uint64_t now_ms, Vec<ProfileScope>* out);
};

// The report's lines, each beginning with a tab: a heading with the number of
// scopes, then one line per scope, largest total first, equal totals by name.
Vec<String> profile_report_lines(Vec<ProfileScope> scopes);
// "{whole}.{thousandths}" in milliseconds: 12345 µs gives "12.345".
void append_ms(String& out, uint64_t us);

}  // namespace quorl
