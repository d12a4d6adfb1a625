// The parts of the mod's definition that the menu, benchmarks and tests
// reach: the 250-ms update step, and the work of the actions that menu rows
// do as well, so that a row and its action behave alike.
#pragma once

#include "error.h"
#include "text.h"

#include <stdint.h>

namespace quorl {
class Runtime;
}

namespace fps {

struct FpsState;

// One run of the update step, the state already taken. Kept out of line so
// that instruction counts can name it.
__attribute__((noinline)) void update_step(FpsState& s, quorl::Runtime& r, uint64_t now_ms);

// From the per-frame timer, in steady mode (`steady`): the update step every
// 250 ms and the culler's pass every 4 s of the world's time
// (world_clock.h), in place of the runtime's timers for them; otherwise
// nothing, and those timers run them.
void world_beats(FpsState& s, quorl::Runtime& r, uint64_t now_ms, bool steady);

// A short on-screen message; an error only when the game could not be asked.
quorl::rt::Status show(quorl::rt::Str text);

// The advice list and the insight files with the target, auto-tune and tier
// in effect. A failed save is logged by the store.
void refresh_tips(FpsState& s);
void save_store(FpsState& s, quorl::Runtime& r);

// fps_insights_report: the advice refreshed, the files saved, the message
// shown also when the save failed (its log line tells).
quorl::rt::Status write_insights_report(FpsState& s, quorl::Runtime& r);

// fps_reset_stats: both frame windows emptied (their lifetime counts stay),
// the smoothed frame time forgotten, the snapshot zero.
void reset_stats(FpsState& s);

// fps_restore: the game's own settings back, the matching settings neutral
// and the message. The settings file is not written.
quorl::rt::Status restore_game_defaults(FpsState& s);

}  // namespace fps
