// The frame sampler and its probes of the pools and the play context.
#include "sampler.h"

#include "fps_state.h"
#include "fw_benchmark.h"
#include "fw_game.h"
#include "fw_tiers.h"
#include "fw_world.h"
#include "lib.h"
#include "link.h"

namespace fps {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kDegreesPerRadian = 57.29578f;

// Once a hitch qualifies for a row: where the player was, and fresh pool counts.
void take_hitch_row(FpsState& s, uint64_t now_ms, float ms) {
    // The time is stored here, so only hitches that got a row push back the next one; a hitch that
    // note_hitch turns down leaves the spacing untouched.
    s.last_row_ms = now_ms;
    ++s.rows_taken;
    const GameApi& g = game();
    // When the player or the position can't be read, the row is still recorded, with the position
    // this starts with.
    quorl::Vec3 pos;
    if (Result<EntityRef> player = g.player_character()) {
        if (Result<quorl::Vec3> p = g.entity_position(*player)) pos = *p;
    }
    HitchRecord row;
    row.time_ms = now_ms;
    row.peds = g.pool_live_count(PoolKind::Ped);
    row.vehicles = g.pool_live_count(PoolKind::Vehicle);
    row.objects = g.pool_live_count(PoolKind::Object);
    // A tier outside the table is recorded as kLightestTier, so a stored row's tier always fits a
    // table of kTierCount entries.
    row.tier = s.tier < kTierCount ? s.tier : kLightestTier;
    // The context is the last one sample_context took, so it can be older than the pool counts
    // beside it.
    row.context = s.context;
    row.frame_ms = ms;
    row.x = pos.x;
    row.y = pos.y;
    row.z = pos.z;
    // The oldest row goes before the new one is pushed, which keeps the list within kMaxHitchRows.
    if (s.hitch_rows.size() >= kMaxHitchRows) s.hitch_rows.remove(0);
    s.hitch_rows.push(row);
    s.hitch_rows_pending = true;
}

// A hitch: the recent list the damper watches, and a row when one is due.
// Apart from the frame's common path, whose stack and registers it would
// otherwise cost on every frame.
[[gnu::noinline]] void note_hitch(FpsState& s, uint64_t now_ms, float ms) {
    ++s.hitch_frames;
    // Pushed before the old times are removed and counted, so the damper's count includes this
    // hitch.
    s.recent_hitches.push(now_ms);
    s.recent_hitches.remove_if([now_ms](uint64_t t) { return quorl::rt::elapsed(t, now_ms) > kHitchSpanMs; });
    hitch_damper_check(s, now_ms, s.recent_hitches.size());

    // The damper hears of every hitch, the rows only of spaced ones: with a row taken at 1000 ms,
    // a hitch at 1100 gets none and one at 1260 does.
    if (quorl::rt::elapsed(s.last_row_ms, now_ms) >= kRowSpacingMs) take_hitch_row(s, now_ms, ms);
}

}  // namespace

uint8_t weather_class(uint32_t type_hash) {
    switch (type_hash) {
    case 0x36A83D84: case 0x614A1F91:
        return 0;
    case 0x19D4F1D9: case 0x30FDAF5C: case 0xBB898D2D:
        return 1;
    case 0x54A69840: case 0x995C7F44: case 0xE72679D5:
        return 2;
    case 0x320D0951: case 0x75A9E268: case 0x7C1C4A13: case 0xB677829F:
        return 3;
    case 0x5974E8E5: case 0xD61BDE01:
        return 4;
    default:
        return 5;
    }
}

void sample_frame(const FpsShared& shared, quorl::Runtime& r, uint64_t now_ms) {
    timed(shared, [&](FpsState& s) {
        // In steady mode the world's jobs keep a time of their own, and run
        // from here.
        const bool steady = keeps_world_clock(s.settings);
        const uint64_t now =
            steady ? world_time_ms(s.world_clock, quorl::rt::now_us_at(shared.counter_frequency())) : now_ms;
        // This returns early on a repeated or unreadable frame, yet the governor and the world's
        // jobs still run on that tick, with the same clock.
        sample_frame_body(s, now);
        governor_frame(s, r, now);
        world_beats(s, r, now, steady);
    });
}

void sample_frame_body(FpsState& s, uint64_t now_ms) {
    const GameApi& g = game();
    Result<float> seconds = g.frame_time();
    Result<int32_t> counter = g.frame_counter();
    if (!seconds || !counter) return;
    const float ms = *seconds * 1000.0f;

    // Several ticks within one frame see the same counter and time.
    if (*counter == s.last_frame_counter &&
        __builtin_bit_cast(uint32_t, ms) == __builtin_bit_cast(uint32_t, s.last_frame_ms))
        return;
    // Stored before the range check, so later ticks of a rejected frame count as repeats too. The
    // comparison above is on bits because a NaN never equals itself.
    s.last_frame_counter = *counter;
    s.last_frame_ms = ms;
    if (!(ms >= kMinFrameMs && ms <= kMaxFrameMs)) return;  // NaN and infinities too

    s.main_window.push(ms);
    s.governor_window.push(ms);
    // The first accepted frame seeds the average; after that each moves it by 8 % of the
    // difference: from 10 ms, a 20 ms frame gives 10.8.
    s.smoothed_ms = s.smoothed_ms ? *s.smoothed_ms + (ms - *s.smoothed_ms) * kSmoothing : ms;
    if (s.benchmark) bench_capture(s, now_ms, ms);

    // The median comes from the last computed statistics, not from this frame. While it isn't
    // above 0, the adaptive test is skipped and spike_ms alone decides.
    const float median = s.stats.median_ms;
    // With spike_ms at 30 and a median of 20, the adaptive test passes over a 35 ms frame and
    // takes one of 40.
    const bool hitch = ms >= s.settings.spike_ms && (!s.settings.adaptive_hitch || !(median > 0.0f) || ms >= 2.0f * median) &&
                       s.main_window.lifetime_count() > kHitchWarmup;

    fade_step(s.world, now_ms);
    accumulate_frame(s.insights, ms, hitch, s.tier, s.context);

    if (hitch) note_hitch(s, now_ms, ms);
}

// sample_context copies these counts instead of asking the game, so its own are as old as the last
// call here.
void count_pools(FpsState& s) {
    const GameApi& g = game();
    s.pools.peds = g.pool_live_count(PoolKind::Ped);
    s.pools.vehicles = g.pool_live_count(PoolKind::Vehicle);
    s.pools.objects = g.pool_live_count(PoolKind::Object);
}

void sample_context(FpsState& s, uint64_t now_ms) {
    // Marked before the player is looked up, so a failed attempt counts as a sample too.
    s.marks.context = now_ms;
    const GameApi& g = game();
    ContextSample& c = s.context;
    Result<EntityRef> player = g.player_character();
    if (!player) {
        // Only the flag is cleared: the other fields keep their old values, and night and weather
        // fall back on them later.
        c.valid = false;
        return;
    }

    quorl::Vec3 pos;
    if (Result<quorl::Vec3> p = g.entity_position(*player)) pos = *p;

    Result<EntityRef> vehicle = g.vehicle_of(*player);
    const bool in_vehicle = vehicle && !vehicle->is_none();
    Result<float> speed = g.entity_speed(in_vehicle ? *vehicle : *player);

    // Stays 0 without a camera reading, on the first one, and when no time has passed, which would
    // otherwise divide by zero.
    float turn = 0.0f;
    if (Result<quorl::CameraRotation> cam = g.camera_rotation()) {
        const float h = cam->heading;
        TurnTracker& t = s.turn;
        const uint64_t since_ms = quorl::rt::elapsed(t.time_ms, now_ms);
        if (t.valid && since_ms > 0) {
            // The difference is taken the short way round: from 3.1 to -3.1 radians it is -6.2,
            // which becomes about 0.083.
            float d = h - t.heading;
            if (d > kPi)
                d -= kTwoPi;
            else if (d < -kPi)
                d += kTwoPi;
            const float magnitude = d < 0.0f ? -d : d;
            // Degrees per second: 0.083 radians over 500 ms is about 9.5.
            turn = magnitude * kDegreesPerRadian * 1000.0f / static_cast<float>(since_ms);
        }
        // Left alone when the camera can't be read, so the next turn is averaged over the longer
        // gap.
        t = TurnTracker{true, h, now_ms};
    }

    // A clock or weather read that fails keeps the previous answer.
    bool night = c.night;
    if (Result<uint32_t> hour = g.clock_hour()) night = *hour >= 20 || *hour < 6;
    // From the halfway point of a transition the incoming weather counts.
    uint8_t weather = c.weather_class;
    if (Result<quorl::WeatherTransition> w = g.weather_transition())
        weather = weather_class(w->fraction >= 0.5f ? w->to : w->from);
    Result<uint32_t> interior = g.interior_of(*player);

    c.vehicles = s.pools.vehicles;
    c.peds = s.pools.peds;
    c.objects = s.pools.objects;
    c.speed = speed ? *speed : 0.0f;
    c.camera_turn = turn;
    c.x = pos.x;
    c.y = pos.y;
    c.weather_class = weather;
    c.in_vehicle = in_vehicle;
    c.night = night;
    // A failed read counts as outdoors.
    c.inside = interior && *interior != 0;
    c.damper_active = now_ms < s.damping_until && s.settings.hitch_damper;
    c.valid = true;
}

}  // namespace fps
