// hitches.csv: one line per kept hitch row, built with the number appenders
// directly, so that a full log of 1000 rows takes no template parsing.
#include "fw_hitch_log.h"

#include "fmt.h"
#include "fps_state.h"
#include "fw_tiers.h"
#include "link.h"
#include "log.h"
#include "num.h"
#include "storage.h"

namespace fps {

namespace {

using quorl::rt::Str;
using quorl::rt::String;

// Builds the hitch log as CSV text in memory and hands it to the store in one write.
// hitch_log_step is the timed way in and calls write_hitch_log, which can also be called directly;
// both do nothing unless hitch_rows_pending is set. The column order is kept in two places, this
// header and the sequence of field calls in hitch_log_text, so a new column has to go into both at
// the same position.
constexpr Str kHeader = "t_ms,frame_ms,x,y,z,peds,vehicles,objects,tier,speed,in_vehicle,cam_turn_deg_s,weather,damping\n";
// Enough for a row of large but plausible figures; longer ones only grow the text.
constexpr size_t kRowBytes = 128;

constexpr Str kWeatherNames[] = {"Clear", "Cloud", "Rain", "Storm", "Fog", "Other"};

// Classes 0 to 4 pick their own name; 5 and above share the last one, so a class of 200 still
// stays inside the table.
Str weather_name(uint8_t c) { return kWeatherNames[c < 5 ? c : 5]; }
Str yes_no(bool b) { return b ? "true" : "false"; }

void field_fixed(String& out, float v, unsigned decimals) {
    quorl::rt::append_fixed(out, v, decimals);
    out.push(',');
}
void field_u64(String& out, uint64_t v) {
    quorl::rt::append_u64(out, v);
    out.push(',');
}
// The text goes in unquoted, so a name holding a comma would shift the columns after it.
void field_text(String& out, Str t) {
    out.append(t);
    out.push(',');
}

}  // namespace

void hitch_log_text(String& out, const quorl::rt::Vec<HitchRecord>& rows) {
    out.reserve(out.size() + kHeader.size() + rows.size() * kRowBytes);
    out.append(kHeader);
    for (const HitchRecord& h : rows) {
        const ContextSample& c = h.context;
        field_u64(out, h.time_ms);
        field_fixed(out, h.frame_ms, 2);
        field_fixed(out, h.x, 1);
        field_fixed(out, h.y, 1);
        field_fixed(out, h.z, 1);
        field_u64(out, h.peds);
        field_u64(out, h.vehicles);
        field_u64(out, h.objects);
        field_text(out, tier_name(static_cast<uint32_t>(h.tier)));
        field_fixed(out, c.speed, 1);
        field_text(out, yes_no(c.in_vehicle));
        field_fixed(out, c.camera_turn, 0);
        field_text(out, weather_name(c.weather_class));
        // The last column goes in without field_text, as a trailing comma would give the row a
        // 15th field against the header's 14.
        out.append(yes_no(c.damper_active));
        out.push('\n');
    }
}

void write_hitch_log(FpsState& s, const quorl::Runtime& r) {
    if (!s.hitch_rows_pending) return;
    // Cleared before the write is tried, so a failing write is not repeated until something sets
    // the flag again.
    s.hitch_rows_pending = false;
    String text;
    hitch_log_text(text, s.hitch_rows);
    if (quorl::rt::Status st = quorl::write_file(r, "hitches.csv", text.view()); !st) {
        String line;
        quorl::rt::format_to(line, "quorl_fps: can't write hitches.csv: {}", st.error());
        quorl::rt::log_line(line.view());
    }
}

void hitch_log_step(FpsState& s, const quorl::Runtime& r, uint64_t now_ms) {
    if (!s.hitch_rows_pending || quorl::rt::elapsed(s.marks.hitch_log, now_ms) < kHitchLogMs) return;
    // Moved before the write and whatever its result: with the mark at 10000, the next turn comes
    // at 40000 at the earliest.
    s.marks.hitch_log = now_ms;
    write_hitch_log(s, r);
}

}  // namespace fps
