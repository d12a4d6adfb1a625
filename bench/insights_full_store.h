// A full insight store for the benchmarks: every condition key of bands 0-9
// with every weather and flag, 4000 map cells with a few hundred frames each
// (some hitches), 50 benchmark results, play time in every tier.
#pragma once

#include "fps_state.h"
#include "insights.h"

namespace insights_bench {

using fps::ContextSample;
using fps::InsightStore;

inline ContextSample context_at(uint64_t band, uint8_t weather, uint32_t flags, float x, float y) {
    ContextSample c;
    c.vehicles = band * 100 + 20;
    c.peds = band * 50 + 10;
    c.objects = band * 2000 + 300;
    c.weather_class = weather;
    c.in_vehicle = (flags & 1) != 0;
    c.speed = (flags & 2) != 0 ? 30.0f : 0.5f;
    c.camera_turn = (flags & 4) != 0 ? 120.0f : 10.0f;
    c.night = (flags & 8) != 0;
    c.inside = (flags & 16) != 0;
    c.damper_active = (flags & 32) != 0;
    c.x = x;
    c.y = y;
    c.valid = true;
    return c;
}

// The store as load would leave it, so that save writes it.
inline void fill_full(InsightStore& s) {
    uint64_t x = 7;
    auto next = [&x] {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return x >> 33;
    };
    for (uint32_t i = 0; i < 4000; ++i) {
        const ContextSample c = context_at(i % 10, static_cast<uint8_t>(i % 6), i % 64, 200.0f * (i % 80) - 8000.0f,
                                           200.0f * (i / 80) - 5000.0f);
        const uint32_t frames = 100 + static_cast<uint32_t>(next() % 300);
        for (uint32_t f = 0; f < frames; ++f) {
            const float ms = 12.0f + static_cast<float>(next() % 20000) / 1000.0f;
            const bool hitch = next() % 400 == 0;
            fps::accumulate_frame(s, hitch ? 80.0f : ms, hitch, i % 5, c);
        }
    }
    for (uint32_t t = 0; t < fps::kInsightTiers; ++t) {
        s.tiers[t].time_ms = 3600000 + t * 100000;
        s.tiers[t].auto_ms = 1200000 + t * 50000;
    }
    s.sessions = 120;
    s.play_ms = 72000000;
    s.cost_ticks = 288000;
    s.cost_us = 41000000;
    s.loaded = true;
    for (int i = 0; i < 50; ++i)
        fps::push_bench(s, static_cast<uint64_t>(i % 5), 60.0f + static_cast<float>(i % 17), 41.5f, 30.25f, 60.0f,
                        true, 2);
}

}  // namespace insights_bench
