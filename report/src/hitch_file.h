// The hitch log, hitches.csv in the mod's folder: the last hitches of the
// mod's latest run with where and in what situation each happened.
#pragma once

#include "notes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

struct Hitch {
    uint64_t t_ms = 0;
    double frame_ms = 0, x = 0, y = 0, z = 0, speed = 0, cam_turn = 0;
    uint64_t peds = 0, vehicles = 0, objects = 0;
    std::string tier, weather;
    bool in_vehicle = false, damping = false;
};

// What went with a hitch, the situations the insights single out.
enum class HitchCause { FastDriving, FastTurn, Weather, Damping, Nothing };
inline constexpr const char* kCauseKeys[] = {"fast_driving", "fast_turn", "weather", "damping", "none"};
inline constexpr const char* kCauseWords[] = {"fast driving", "fast camera turn", "bad weather", "damper on", "-"};

// Each cause that applies: in a vehicle at 25 m/s or more; the camera turning
// at 90 degrees per second or more; rain, storm or fog; the hitch damper on.
// Nothing when none does. The first is the one the map colours by.
std::vector<HitchCause> hitch_causes(const Hitch& h);

// The rows of hitches.csv, oldest first. A wrong header rejects the file; a
// damaged row is skipped and noted.
std::vector<Hitch> read_hitches(std::string_view text, Notes& notes);

}  // namespace report
