// What quorl-sim tells the person watching: a progress bar on a terminal
// while a long run plays, and the summary at its end.
#pragma once

#include "session.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim {

// One line of the bar: "[#####.....]  45%  27.0/60.0 s  58 fps".
std::string progress_line(double done_s, double total_s, double recent_fps, int width);

class Progress {
public:
    // Draws nothing unless enabled; even then the bar only appears once the
    // run has taken half a second of wall time, so short runs stay quiet.
    Progress(std::FILE* out, double total_s, bool enabled);
    ~Progress();
    void update(double simulated_s, uint64_t frames);
    void finish();

private:
    std::FILE* m_out;
    double m_total;
    bool m_enabled;
    bool m_shown = false;
    double m_started;
    double m_last_draw = 0;
    double m_last_sim = 0;
    uint64_t m_last_frames = 0;
    size_t m_width = 0;
};

struct SummaryInput {
    std::string scenario;
    std::string source;  // frame-time source
    uint64_t seed = 0;
    std::string game_dir;
    std::vector<std::string> mods;
    std::vector<int32_t> unload_status;
    // The hot reloads of the session: time, mod (1 for the first) and the
    // old copy's quorl_unload status.
    struct Reloaded {
        double at_s = 0;
        uint32_t mod = 0;
        int32_t status = 0;
    };
    std::vector<Reloaded> reloads;
    SessionReport report;
};

std::string format_summary(const SummaryInput& in);

}  // namespace sim
