#include "cost.h"

#include "host.h"
#include "session.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

namespace sim {

namespace {

// Real, CPU and file-service time at the moment the call reached each link.
struct Marks {
    std::array<uint64_t, kTimedChainLinks + 1> real{};
    std::array<uint64_t, kTimedChainLinks + 1> file{};
    std::array<uint64_t, kTimedChainLinks + 1> cpu{};
    std::array<uint64_t, kTimedChainLinks + 1> file_cpu{};
    std::array<bool, kTimedChainLinks + 1> seen{};
    std::array<uint64_t, kTimedChainLinks + 1> probed{};
    LinkProbe probe = nullptr;
    const void* context = nullptr;
};
// Only the thread whose call is being timed marks; hook calls of other
// threads pass through the links untouched.
thread_local Marks* t_marks = nullptr;

std::array<void*, kTimedChainLinks> g_next{};

template <size_t I>
uint64_t chain_link(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    if (Marks* m = t_marks) {
        m->real[I + 1] = real_ns();
        m->cpu[I + 1] = platform::thread_cpu_ns();
        m->file[I + 1] = file_service_ns();
        m->file_cpu[I + 1] = file_service_cpu_ns();
        m->seen[I + 1] = true;
        if (m->probe) m->probed[I + 1] = m->probe(m->context);
    }
    return call_cheat_input(g_next[I], a, b, c, d);
}

template <size_t... I>
constexpr std::array<uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t), sizeof...(I)> links(
    std::index_sequence<I...>) {
    return {&chain_link<I>...};
}
constexpr auto kLinks = links(std::make_index_sequence<kTimedChainLinks>{});

}  // namespace

std::vector<uint64_t> timed_chain(const std::vector<void*>& next) {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < next.size(); ++i) {
        if (i < kTimedChainLinks) {
            g_next[i] = next[i];
            out.push_back(reinterpret_cast<uint64_t>(kLinks[i]));
        } else {
            out.push_back(reinterpret_cast<uint64_t>(next[i]));
        }
    }
    return out;
}

bool relink(size_t i, void* next) {
    if (i >= kTimedChainLinks) return false;
    g_next[i] = next;
    return true;
}

void CostMeter::call(void* entry, uint64_t frame, size_t mods, bool counted, double simulated_s, LinkProbe probe,
                     const void* context) {
    Marks marks;
    size_t links = std::min(mods, kTimedChainLinks);
    marks.probe = probe;
    marks.context = context;
    if (probe) marks.probed[0] = probe(context);
    marks.real[0] = real_ns();
    marks.file[0] = file_service_ns();
    marks.file_cpu[0] = file_service_cpu_ns();
    marks.seen[0] = true;
    marks.cpu[0] = platform::thread_cpu_ns();
    t_marks = &marks;
    call_cheat_input(entry, frame, 2, 3, 4);
    t_marks = nullptr;
    // The end's marks stand in for the links the call never reached and for
    // the mods past the timed links. Read only when one of those needs them:
    // the thread's CPU clock is a system call, the most a frame costs the host.
    bool end_needed = mods > links;
    for (size_t i = 1; i <= links && !end_needed; ++i) end_needed = !marks.seen[i];
    uint64_t end_cpu = 0, end_real = 0, end_file = 0, end_file_cpu = 0;
    if (end_needed) {
        end_cpu = platform::thread_cpu_ns();
        end_real = real_ns();
        end_file = file_service_ns();
        end_file_cpu = file_service_cpu_ns();
    }
    m_probe_marks.clear();
    if (probe) {
        uint64_t end = probe(context);
        m_probe_marks.push_back(marks.probed[0]);
        for (size_t i = 1; i <= links; ++i) {
            bool reached = marks.seen[i] && (i < links || mods == links);
            m_probe_marks.push_back(reached ? marks.probed[i] : end);
        }
    }
    if (!counted || links == 0) return;
    if (m_mods.size() < links) m_mods.resize(links);
    // A link the call never reached (a mod that did not go on) takes the end.
    for (size_t i = 1; i <= links; ++i)
        if (!marks.seen[i]) {
            marks.real[i] = end_real;
            marks.file[i] = end_file;
            marks.cpu[i] = end_cpu;
            marks.file_cpu[i] = end_file_cpu;
        }
    if (mods > links) {
        marks.real[links] = end_real;
        marks.file[links] = end_file;
        marks.cpu[links] = end_cpu;
        marks.file_cpu[links] = end_file_cpu;
    }
    // The time between two marks less the file services' share of it, in ms.
    auto own_ms = [](uint64_t from, uint64_t to, uint64_t file) {
        uint64_t span = to > from ? to - from : 0;
        return static_cast<float>((span > file ? span - file : 0) / 1e6);
    };
    for (size_t i = 0; i < links; ++i) {
        uint64_t file = marks.file[i + 1] - marks.file[i];
        PerMod& p = m_mods[i];
        ++p.frames;
        p.wall.add(own_ms(marks.real[i], marks.real[i + 1], file), simulated_s);
        p.cpu.add(own_ms(marks.cpu[i], marks.cpu[i + 1], marks.file_cpu[i + 1] - marks.file_cpu[i]), simulated_s);
        p.file_ns += file;
    }
}

void CostMeter::Tally::add(float own, double simulated_s) {
    auto later = std::greater<float>();
    if (slowest.size() < kSlowestKept) {
        slowest.push_back(own);
        std::push_heap(slowest.begin(), slowest.end(), later);
    } else if (own > slowest.front()) {
        std::pop_heap(slowest.begin(), slowest.end(), later);
        slowest.back() = own;
        std::push_heap(slowest.begin(), slowest.end(), later);
    }
    sum_ms += own;
    if (own > max_ms) {
        max_ms = own;
        max_at_s = simulated_s;
    }
}

CostFigures CostMeter::Tally::figures(uint64_t frames) const {
    CostFigures c;
    if (frames == 0) return c;
    c.mean_ms = sum_ms / frames;
    // The frame at position k of all of them in ascending order is the
    // (frames - k)th slowest.
    uint64_t k = static_cast<uint64_t>(std::ceil(0.99 * static_cast<double>(frames))) - 1;
    std::vector<float> sorted = slowest;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    c.p99_ms = sorted[std::min<uint64_t>(frames - k, sorted.size()) - 1];
    c.max_ms = max_ms;
    c.max_at_s = max_at_s;
    return c;
}

std::vector<ModCost> CostMeter::costs() const {
    std::vector<ModCost> out;
    for (const PerMod& p : m_mods) {
        ModCost c;
        c.frames = p.frames;
        c.file_ms = p.file_ns / 1e6;
        c.cpu = p.cpu.figures(p.frames);
        c.wall = p.wall.figures(p.frames);
        out.push_back(c);
    }
    return out;
}

double CostMeter::worst_ms() const {
    double worst = 0;
    for (const PerMod& p : m_mods) worst = std::max(worst, static_cast<double>(p.cpu.max_ms));
    return worst;
}

}  // namespace sim
