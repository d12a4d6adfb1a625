/*
 * Renders a session's course and its result as plain text. Progress limits how often the bar is
 * drawn, has progress_line build it and writes it over the previous one with a carriage return;
 * finish() blanks it so that later output starts on an empty line. format_summary is independent
 * of the bar and writes to no stream: it builds one string from a SummaryInput, block by block,
 * and leaves out or replaces with a short note several blocks that have nothing to show.
 */
#include "progress.h"

#include "text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

namespace sim {

namespace {

// Seconds on a clock that never goes back, so a change of the system time can't upset the
// intervals. Only differences between two values mean anything.
double wall_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string size_text(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1024 * 1024) return fixed(bytes / 1024.0, 1) + " KiB";
    return fixed(bytes / (1024.0 * 1024.0), 1) + " MiB";
}

// Messages beyond this many show only as a count.
constexpr size_t kSummaryMessages = 20;

// The negated test also catches NaN, and keeps zero out of the division below. 50 gives "50.0 fps
// (20.00 ms)".
std::string rate(double fps) {
    if (!(fps > 0)) return "-";
    return fixed(fps, 1) + " fps (" + fixed(1000.0 / fps, 2) + " ms)";
}

}  // namespace

std::string progress_line(double done_s, double total_s, double recent_fps, int width) {
    // A total of zero counts as finished. The clamp keeps `filled` between 0 and `width` when the
    // run overshoots its total; a negative count would become a huge string length below. `width`
    // itself must not be negative.
    double share = total_s > 0 ? std::clamp(done_s / total_s, 0.0, 1.0) : 1.0;
    // Rounded down, so the bar is full only at the end: 59.9 of 60 s at width 30 is 29.95, which
    // fills 29.
    int filled = static_cast<int>(std::floor(share * width));
    std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    std::ostringstream ss;
    ss << bar << ' ';
    std::string pct = std::to_string(static_cast<int>(std::floor(share * 100))) + "%";
    // Pads the percentage to four columns so that the text after it doesn't shift: "45%" gets one
    // space, "100%" none. The min keeps the unsigned subtraction from wrapping.
    ss << std::string(4 - std::min<size_t>(4, pct.size()), ' ') << pct;
    ss << "  " << fixed(done_s, 1) << '/' << fixed(total_s, 1) << " s";
    if (recent_fps > 0) ss << "  " << static_cast<int>(std::lround(recent_fps)) << " fps";
    return ss.str();
}

Progress::Progress(std::FILE* out, double total_s, bool enabled)
    : m_out(out), m_total(total_s), m_enabled(enabled), m_started(wall_now()) {}

Progress::~Progress() { finish(); }

void Progress::update(double simulated_s, uint64_t frames) {
    if (!m_enabled) return;
    double now = wall_now();
    if (now - m_started < 0.5 || now - m_last_draw < 0.1) return;
    // Frames per simulated second since the last draw, not per second of wall time: 12 frames over
    // 0.2 simulated seconds give 60. When simulated time hasn't moved the rate is 0, which
    // progress_line leaves out.
    double fps = simulated_s > m_last_sim ? (frames - m_last_frames) / (simulated_s - m_last_sim) : 0;
    m_last_draw = now;
    m_last_sim = simulated_s;
    m_last_frames = frames;
    std::string line = progress_line(simulated_s, m_total, fps, 30);
    // Pad over a longer previous line; no escape sequences, so any console works.
    size_t width = line.size();
    // After a line of 52 characters, one of 50 gets two spaces, which wipe the old tail.
    if (line.size() < m_width) line += std::string(m_width - line.size(), ' ');
    // Keeps the longest length drawn so far, measured before padding, because finish() has to
    // blank every column the bar has used.
    m_width = std::max(m_width, width);
    std::fputs(("\r" + line).c_str(), m_out);
    std::fflush(m_out);
    m_shown = true;
}

// Does nothing unless a bar is on the screen, so the destructor can follow an explicit call
// without writing again. A later update() may draw the bar anew.
void Progress::finish() {
    if (!m_shown) return;
    std::fputs(("\r" + std::string(m_width, ' ') + "\r").c_str(), m_out);
    std::fflush(m_out);
    m_shown = false;
}

std::string format_summary(const SummaryInput& in) {
    const SessionReport& r = in.report;
    std::ostringstream ss;
    ss << "quorl-sim: " << r.frames << " frames, " << fixed(r.simulated_s, 1) << " s simulated in "
       << fixed(r.wall_s, 2) << " s\n";
    ss << "  scenario      " << in.scenario << ", seed " << in.seed << "\n";
    ss << "  frame times   " << in.source << "\n";
    ss << "  average       " << rate(r.average_fps) << "\n";
    ss << "  1% low        " << rate(r.low1_fps) << "\n";
    ss << "  slow frames   " << r.slow_frames << " of 50 ms or more\n";
    const WorldStats& w = r.world;
    // Guards the average below against division by zero; a session without world frames skips this
    // whole block.
    if (w.frames) {
        ss << "  vehicles      " << static_cast<uint64_t>(std::lround(w.vehicle_sum / w.frames)) << " on average, "
           << w.vehicle_max << " at most\n";
        if (!w.modifier_seconds.empty()) {
            ss << "  post-FX time ";
            const char* sep = " ";
            for (const auto& [name, seconds] : w.modifier_seconds) {
                ss << sep << (name.empty() ? std::string("no modifier") : name) << " " << fixed(seconds, 1) << " s";
                sep = ", ";
            }
            ss << "\n";
        }
        ss << "  world         " << w.spawned << " ambient entities came, " << w.despawned << " went, "
           << w.deleted_by_script << " removed by scripts; " << w.weather_changes << " weather changes\n";
    }
    const auto& removed = w.removed_by_script;
    ss << "  culled        " << removed[static_cast<size_t>(gb::PoolKind::Vehicle)] << " vehicles, "
       << removed[static_cast<size_t>(gb::PoolKind::Ped)] << " peds removed by the mods\n";
    for (size_t i = 0; i < r.costs.size(); ++i) {
        const ModCost& c = r.costs[i];
        ss << "  mod " << i + 1 << " cost    ";
        // A mod without counted frames has figures that are all zero, which would read as a
        // measured cost of nothing, so a note takes their place.
        if (c.frames == 0) {
            ss << "no frames after the start hooks\n";
            continue;
        }
        ss << "mean " << fixed(c.cpu.mean_ms, 3) << " ms, P99 " << fixed(c.cpu.p99_ms, 3) << " ms, max "
           << fixed(c.cpu.max_ms, 3) << " ms at " << fixed(c.cpu.max_at_s, 1)
           << " s a frame of the thread's CPU time over " << c.frames
           << " frames after the start hooks, file services excluded (real time: mean " << fixed(c.wall.mean_ms, 3)
           << " ms, P99 " << fixed(c.wall.p99_ms, 3) << " ms, max " << fixed(c.wall.max_ms, 3) << " ms at "
           << fixed(c.wall.max_at_s, 1) << " s); file services " << fixed(c.file_ms, 1) << " ms in all\n";
    }
    if (r.messages.empty()) {
        ss << "  messages      none\n";
    } else {
        size_t shown = std::min(r.messages.size(), kSummaryMessages);
        ss << "  messages      " << r.messages.size() << (shown < r.messages.size() ? ", the last " + std::to_string(shown) : std::string())
           << ":\n";
        // Starts at the first of the last `shown` messages: with 50 messages and 20 shown, i runs
        // from 30 to 49.
        for (size_t i = r.messages.size() - shown; i < r.messages.size(); ++i) {
            const Message& m = r.messages[i];
            ss << "    " << fixed(m.t, 1) << " s  " << (m.title.empty() ? std::string() : m.title + ": ") << m.text
               << "\n";
        }
    }
    // The statuses drive the loop; a status without a matching name in `mods` is still printed,
    // with "?" for the name.
    for (size_t i = 0; i < in.unload_status.size(); ++i)
        ss << "  mod " << i + 1 << " (" << (i < in.mods.size() ? in.mods[i] : std::string("?"))
           << "): quorl_unload returned " << in.unload_status[i] << "\n";
    // Inside this loop `r` is the reload and hides the session report of the same name, which the
    // code after the loop uses again.
    for (const SummaryInput::Reloaded& r : in.reloads) {
        char at[32];
        std::snprintf(at, sizeof at, "%.3f s", r.at_s);
        ss << "  mod " << r.mod << " reloaded at " << at << " (the old copy's quorl_unload returned " << r.status
           << ")\n";
    }
    if (!r.write_failures.empty()) {
        ss << "  not written   the mods' logs say these files could not be written:\n";
        for (const WriteFailure& f : r.write_failures)
            ss << "    " << (f.file.empty() ? std::string("(a file)") : f.file) << "  " << f.log << ": " << f.line
               << (f.count > 1 ? " (" + std::to_string(f.count) + " times)" : std::string()) << "\n";
        // Shown only along with failures, since a missing mods folder may explain them.
        if (!r.mods_folder)
            ss << "    the game folder has no mods folder, in which each mod makes its own (quorl-sim run makes it "
                  "unless --no-mods-folder is given)\n";
    }
    if (r.written.empty()) {
        ss << "  the mods wrote no files in " << in.game_dir << "\n";
    } else {
        ss << "  files the mods wrote in " << in.game_dir << ":\n";
        for (const WrittenFile& f : r.written) ss << "    " << f.path << "  (" << size_text(f.bytes) << ")\n";
    }
    return ss.str();
}

}  // namespace sim
