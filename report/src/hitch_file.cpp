// Reader of hitches.csv.
#include "hitch_file.h"

#include "text.h"

#include <optional>

namespace report {

namespace {

// Compared as a whole with the first line, so a renamed, added or moved column rejects the file
// before any value lands in the wrong field. The column order is also the index order in read_row.
constexpr std::string_view kHeader =
    "t_ms,frame_ms,x,y,z,peds,vehicles,objects,tier,speed,in_vehicle,cam_turn_deg_s,weather,damping";

std::optional<bool> read_flag(std::string_view s) {
    if (s == "true") return true;
    if (s == "false") return false;
    return std::nullopt;
}

bool is_weather(std::string_view s) {
    return s == "Clear" || s == "Cloud" || s == "Rain" || s == "Storm" || s == "Fog" || s == "Other";
}

// Parses each column into its own optional first and copies them into the Hitch after all have
// passed, so a row is taken whole or not at all.
std::optional<Hitch> read_row(std::string_view line) {
    std::vector<std::string_view> f = split(line, ",");
    if (f.size() != 14) return std::nullopt;
    Hitch h;
    auto t = read_count(f[0]);
    auto frame = read_fixed(f[1], 2);
    auto x = read_fixed(f[2], 1), y = read_fixed(f[3], 1), z = read_fixed(f[4], 1);
    auto peds = read_count(f[5]), vehicles = read_count(f[6]), objects = read_count(f[7]);
    auto speed = read_fixed(f[9], 1);
    auto in_vehicle = read_flag(f[10]);
    auto turn = read_fixed(f[11], 0);
    auto damping = read_flag(f[13]);
    // Tier and weather must be known words as well. The page groups hitches by cause, and an
    // unknown weather would otherwise pass for harmless in hitch_causes.
    if (!t || !frame || !x || !y || !z || !peds || !vehicles || !objects || !tier_index(f[8]) || !speed ||
        !in_vehicle || !turn || !is_weather(f[12]) || !damping)
        return std::nullopt;
    h.t_ms = *t;
    h.frame_ms = *frame;
    h.x = *x;
    h.y = *y;
    h.z = *z;
    h.peds = *peds;
    h.vehicles = *vehicles;
    h.objects = *objects;
    h.tier = std::string(f[8]);
    h.speed = *speed;
    h.in_vehicle = *in_vehicle;
    h.cam_turn = *turn;
    h.weather = std::string(f[12]);
    h.damping = *damping;
    return h;
}

}  // namespace

// The order of the tests is the priority, since the map colours by the first cause. In a vehicle
// at 30 m/s, turning at -95 degrees per second in rain, a hitch gets FastDriving, FastTurn and
// Weather, and is drawn as FastDriving.
std::vector<HitchCause> hitch_causes(const Hitch& h) {
    std::vector<HitchCause> causes;
    if (h.in_vehicle && h.speed >= 25.0) causes.push_back(HitchCause::FastDriving);
    // The sign of the turn gives its direction, so both ends are tested.
    if (h.cam_turn >= 90.0 || h.cam_turn <= -90.0) causes.push_back(HitchCause::FastTurn);
    if (h.weather == "Rain" || h.weather == "Storm" || h.weather == "Fog") causes.push_back(HitchCause::Weather);
    if (h.damping) causes.push_back(HitchCause::Damping);
    // Keeps the list from being empty; the page's data block reads element 0 without a check.
    if (causes.empty()) causes.push_back(HitchCause::Nothing);
    return causes;
}

std::vector<Hitch> read_hitches(std::string_view text, Notes& notes) {
    std::vector<Hitch> rows;
    std::vector<std::string_view> lines = split_lines(text);
    if (lines.empty() || lines[0] != kHeader) {
        notes.push_back("hitches.csv does not start with the hitch log's header line; no hitches are shown");
        return rows;
    }
    size_t bad = 0, first_bad = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (auto h = read_row(lines[i]))
            rows.push_back(std::move(*h));
        else if (bad++ == 0)
            first_bad = i + 1;
    }
    if (bad)
        notes.push_back("hitches.csv: " + std::to_string(bad) + " damaged row" + (bad == 1 ? "" : "s") +
                        " left out (the first is line " + std::to_string(first_bad) + ")");
    return rows;
}

}  // namespace report
