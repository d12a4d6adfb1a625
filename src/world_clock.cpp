/*
 * Turns microsecond readings into milliseconds for steady mode: a first reading of 1234567 keeps
 * phase 567, so 1235567 gives 1235.
 */
#include "world_clock.h"

#include "fw_settings.h"

namespace fps {

bool keeps_world_clock(const FpsSettings& s) { return s.auto_tune && s.auto_mode == AutoMode::Steady; }

uint64_t world_time_ms(WorldClock& c, uint64_t now_us) {
    if (!c.phase_known) {
        c.phase_us = now_us % 1000;
        c.phase_known = true;
    }
    return now_us > c.phase_us ? (now_us - c.phase_us) / 1000 : 0;
}

}  // namespace fps
