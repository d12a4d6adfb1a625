// The insight store's file, insights/data.txt, read by the mod's own rules
// (unreadable numbers read as 0, unknown lines are skipped), and the figures
// the insights report derives from it.
#pragma once

#include "notes.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace report {

struct FrameStat {
    uint64_t frames = 0;
    double sum_ms = 0, sum_sq_ms = 0;
    uint64_t hitches = 0;

    float avg_fps() const;
    float hitches_per_min() const;
    float hitch_rate() const;  // per 1000 frames
};

struct TierRecord {
    FrameStat stat;
    uint64_t time_ms = 0, auto_ms = 0;
    std::array<uint32_t, 77> histogram{};
};

struct InsightData {
    uint64_t sessions = 0, play_ms = 0, cost_ticks = 0, cost_us = 0;
    std::array<TierRecord, 5> tiers;
    std::map<std::string, FrameStat> conditions;
    std::map<std::pair<int32_t, int32_t>, FrameStat> cells;
    FrameStat overall;
};

// The store as data.txt describes it. Lines that the store itself would
// skip are counted in one note; `sessions` is the file's count (the mod adds
// the running session only when it loads the file).
InsightData read_insight_data(std::string_view text, Notes& notes);

// The low-fps estimate from a tier's histogram (fraction 0.01 for the 1% low).
float low_fps(const std::array<uint32_t, 77>& histogram, float fraction);
float jitter_ms(const FrameStat& s);

}  // namespace report
