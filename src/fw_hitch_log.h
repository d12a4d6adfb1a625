// The hitch log: the kept hitch rows, written whole as hitches.csv in the
// mod's folder, at most every 30 s while new rows wait, and at unload.
#pragma once

#include "text.h"
#include "vec.h"

#include <stdint.h>

namespace quorl {
class Runtime;
}

namespace fps {

struct FpsState;
struct HitchRecord;

inline constexpr uint64_t kHitchLogMs = 30000;

// The file's text: the header and one line per row, oldest first.
void hitch_log_text(quorl::rt::String& out, const quorl::rt::Vec<HitchRecord>& rows);

// Writes hitches.csv when rows are pending. A failed write is logged and
// keeps the rows; they are written again after the next hitch.
void write_hitch_log(FpsState& s, const quorl::Runtime& r);

// The update step's turn: rows pending and 30 s since the last write.
void hitch_log_step(FpsState& s, const quorl::Runtime& r, uint64_t now_ms);

}  // namespace fps
