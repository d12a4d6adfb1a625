// Profile scopes and the report.
#include "profile.h"

#include "fmt.h"
#include "link.h"

#include <algorithm>

namespace quorl {

using namespace rt;

namespace {

// The minimum starts at UINT64_MAX and the maximum at 0, so the first call sets both. Calls of 300
// and 500 µs give count 2, total 800, min 300 and max 500.
void add_call(ProfileScope& s, uint64_t us) {
    ++s.count;
    s.total_us += us;
    if (us < s.min_us) s.min_us = us;
    if (us > s.max_us) s.max_us = us;
}

bool is_scope(const ProfileScope& s, Str prefix, Str name) {
    Str n = s.name.view();
    // The lengths are compared first, which also keeps both substr calls inside the name.
    return n.size() == prefix.size() + name.size() && str_equal(n.substr(0, prefix.size()), prefix) &&
           str_equal(n.substr(prefix.size()), name);
}

// Byte order, unsigned, as the report sorts equal totals.
bool bytes_less(Str a, Str b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Plain char may be signed, and then bytes from 0x80 up would sort before the ASCII
        // letters.
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    // When one text begins with the other, the shorter comes first: "ab" before "abc".
    return a.size() < b.size();
}

String ms_text(uint64_t us) {
    String s;
    append_ms(s, us);
    return s;
}

}  // namespace

void profile_record(Vec<ProfileScope>& scopes, Str name, uint64_t duration_us) {
    profile_record(scopes, Str(), name, duration_us);
}

void profile_record(Vec<ProfileScope>& scopes, Str prefix, Str name, uint64_t duration_us) {
    for (ProfileScope& s : scopes) {
        if (is_scope(s, prefix, name)) {
            add_call(s, duration_us);
            return;
        }
    }
    ProfileScope& s = scopes.emplace();
    s.name.reserve(prefix.size() + name.size());
    s.name.append(prefix);
    s.name.append(name);
    add_call(s, duration_us);
}

bool Profile::take_due(uint64_t period_ms, uint64_t now_ms, Vec<ProfileScope>* out) {
    // With nothing recorded the clock isn't touched, so the first period starts at the first call
    // that finds a scope.
    if (period_ms == 0 || scopes.empty()) return false;
    if (last_report_ms == 0) {
        last_report_ms = now_ms;
        return false;
    }
    // With a period of 60000, a first call at 5000 starts the clock, 64999 is too early and 65000
    // reports. `out` is written only when the result is true.
    if (elapsed(last_report_ms, now_ms) < period_ms) return false;
    last_report_ms = now_ms;
    *out = std::move(scopes);
    // Assigning a new Vec makes the next period start empty without relying on what the move left
    // behind.
    scopes = Vec<ProfileScope>();
    return true;
}

void append_ms(String& out, uint64_t us) {
    append_u64(out, us / 1000);
    out.push('.');
    // The three digits are written one by one to keep leading zeros: 12045 µs leaves 45 here and
    // gives "12.045", not "12.45".
    uint64_t frac = us % 1000;
    out.push(static_cast<char>('0' + frac / 100));
    out.push(static_cast<char>('0' + frac / 10 % 10));
    out.push(static_cast<char>('0' + frac % 10));
}

Vec<String> profile_report_lines(Vec<ProfileScope> scopes) {
    std::sort(scopes.begin(), scopes.end(), [](const ProfileScope& a, const ProfileScope& b) {
        // The order is by total time and not by mean, so a cheap scope that runs very often can
        // stand above a slow one that ran once.
        if (a.total_us != b.total_us) return a.total_us > b.total_us;
        return bytes_less(a.name.view(), b.name.view());
    });
    Vec<String> lines;
    lines.push(format("\tprofile: {} scope(s) (count, total, mean, min, max; ms)", scopes.size()));
    for (const ProfileScope& s : scopes) {
        // Whole microseconds, rounded down: 1000 µs over 3 calls gives 333, shown as 0.333.
        // Without calls the mean and the minimum show as 0, which avoids a division by zero and
        // printing UINT64_MAX.
        uint64_t mean = s.count == 0 ? 0 : s.total_us / s.count;
        uint64_t min = s.count == 0 ? 0 : s.min_us;
        lines.push(format("\tprofile: {:<28} {:>6} {:>10} {:>9} {:>9} {:>9}", s.name, s.count, ms_text(s.total_us),
                          ms_text(mean), ms_text(min), ms_text(s.max_us)));
    }
    return lines;
}

}  // namespace quorl
