// Insight stores built by hand for the report and advice tests: records of a
// chosen frame count, frame rate and hitch count (every frame equally long),
// tiers whose 1% low sits in a chosen histogram bucket, and look-ups into an
// advice list by title.
#pragma once

#include "insights.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace insights_test {

inline fps::FrameStat stat(uint64_t frames, double fps, uint64_t hitches) {
    fps::FrameStat s;
    const double ms = 1000.0 / fps;
    s.frames = frames;
    s.sum_ms = static_cast<double>(frames) * ms;
    s.sum_sq_ms = static_cast<double>(frames) * ms * ms;
    s.hitches = hitches;
    return s;
}

// The tier's slowest frames (more than 1% of them) fall into `low_bucket`, the
// rest into bucket 0, so both lows are 1000 / that bucket's middle.
inline void set_tier(fps::InsightStore& s, uint32_t tier, uint64_t frames, double fps, size_t low_bucket) {
    fps::TierRecord& t = s.tiers[tier];
    t.stat = stat(frames, fps, 0);
    t.histogram = {};
    const uint64_t slow = frames / 100 + 1;
    t.histogram.counts[low_bucket] = static_cast<uint32_t>(slow);
    t.histogram.counts[0] = static_cast<uint32_t>(frames - slow);
}

inline void put_condition(fps::InsightStore& s, const char* key, const fps::FrameStat& st) {
    s.conditions.put(fps::ConditionEntry{fps::String(key), st});
}

inline void put_cell(fps::InsightStore& s, int32_t cx, int32_t cy, const fps::FrameStat& st) {
    s.cells.put(fps::CellEntry{fps::CellKey{cx, cy}, st});
}

inline std::vector<std::string> titles(const quorl::rt::Vec<fps::Advice>& list) {
    std::vector<std::string> out;
    for (const fps::Advice& a : list) out.emplace_back(a.title.view());
    return out;
}

// The entry with this title, or null.
inline const fps::Advice* find_title(const quorl::rt::Vec<fps::Advice>& list, const std::string& title) {
    for (const fps::Advice& a : list)
        if (a.title.view() == title) return &a;
    return nullptr;
}

// Entries whose title begins with `prefix`.
inline size_t count_titled(const quorl::rt::Vec<fps::Advice>& list, const std::string& prefix) {
    size_t n = 0;
    for (const fps::Advice& a : list)
        if (a.title.view().substr(0, prefix.size()) == prefix) ++n;
    return n;
}

}  // namespace insights_test
