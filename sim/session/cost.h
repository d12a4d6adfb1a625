// What the mods cost the game per frame, in the thread's own CPU time and by
// the real clock: the host puts a link of its own between the hooks of the
// chain (mod i's game_input is chain link i, which notes the times and goes on
// to mod i + 1 or the game), so each mod's own share of a frame's hook call is
// the time between two links. The time spent in file services within that
// share is counted apart (host.h): a disk's flush is not the mod's work. The
// CPU time is the figure to judge by: other work on a busy machine stretches
// the real time of a call, not the CPU time the call itself used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Mods beyond this many are chained directly; the last timed one's share then
// holds theirs too.
inline constexpr size_t kTimedChainLinks = 32;

// Points chain link i at `next[i]` and gives the address to put in mod i's
// game_input: the link for i < kTimedChainLinks, else next[i] itself.
std::vector<uint64_t> timed_chain(const std::vector<void*>& next);
// Points chain link i at `next` (a mod reloaded after it); false when i is
// past the timed links, whose mods hold the next hook themselves.
bool relink(size_t i, void* next);

// One mod's cost over the frames that counted, per frame, file services
// excluded.
struct CostFigures {
    double mean_ms = 0;
    double p99_ms = 0;
    double max_ms = 0;
    double max_at_s = 0;  // simulated time of the frame with the maximum
};
struct ModCost {
    uint64_t frames = 0;
    CostFigures cpu;     // the thread's own CPU time
    CostFigures wall;    // real time
    double file_ms = 0;  // file-service real time over the same frames, in all
};

// A count read when the timed call starts and at every link it passes (for
// example the game commands made so far in the frame), so that a caller can
// tell which mod's hook did what.
using LinkProbe = uint64_t (*)(const void* context);

class CostMeter {
public:
    // Makes one call of the hook chain (`mods` links long, beginning at
    // `entry`) on the calling thread, as the game's frame `frame` makes it,
    // and times it. Only a counted call adds to the figures.
    void call(void* entry, uint64_t frame, size_t mods, bool counted, double simulated_s, LinkProbe probe = nullptr,
              const void* context = nullptr);
    // With a probe: its value at the start of the last call and after each
    // of its timed mods (links + 1 values; a link the call never reached
    // takes the value at the end).
    const std::vector<uint64_t>& probe_marks() const { return m_probe_marks; }
    std::vector<ModCost> costs() const;
    // The worst single mod frame over all mods, in ms of CPU time (0 before
    // any).
    double worst_ms() const;

private:
    // The P99 needs only the slowest 1% of the frames: the slowest
    // kSlowestKept are kept (a min-heap), exact up to 100 times that many
    // frames, so that a session of many hours holds no per-frame list.
    static constexpr size_t kSlowestKept = 65536;
    struct Tally {
        std::vector<float> slowest;
        double sum_ms = 0;
        float max_ms = -1;
        double max_at_s = 0;
        void add(float ms, double simulated_s);
        CostFigures figures(uint64_t frames) const;
    };
    struct PerMod {
        uint64_t frames = 0;
        Tally cpu, wall;
        uint64_t file_ns = 0;
    };
    std::vector<PerMod> m_mods;
    std::vector<uint64_t> m_probe_marks;
};

}  // namespace sim
