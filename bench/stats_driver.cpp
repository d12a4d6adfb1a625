// FrameStats against the two single-precision sums that any exact mean and
// variance need, for stats_callgrind.sh: a main window of the given size,
// wrapped as in a long session, then `count` snapshots inside
// frame_stats_calls() and `count` times the two sums alone inside
// two_pass_sums().
//   stats_driver SAMPLES COUNT
#include "long_session_window.h"
#include "stats.h"
#include "test_host.h"

#include <cstdio>
#include <cstdlib>

// The measured calls, kept out of line so that callgrind can name them.
__attribute__((noinline)) float frame_stats_calls(const fps::FrameWindow& w, fps::StatsScratch& scratch, int count) {
    float out = 0;
    for (int i = 0; i < count; ++i) out += w.snapshot(scratch).p99_ms;
    return out;
}

// The sum and the sum of squared deviations over the same two spans, in the
// same order.
__attribute__((noinline)) float two_pass_sums(const fps::FrameWindow& w, int count) {
    float out = 0;
    for (int i = 0; i < count; ++i) {
        std::span<const float> a, b;
        w.recent(w.filled(), &a, &b);
        float sum = 0.0f;
        for (float x : a) sum += x;
        for (float x : b) sum += x;
        const float mean = sum / static_cast<float>(a.size() + b.size());
        float squares = 0.0f;
        for (float x : a) squares += (x - mean) * (x - mean);
        for (float x : b) squares += (x - mean) * (x - mean);
        asm volatile("" : : "x"(squares));
        out += squares;
    }
    return out;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stats_driver SAMPLES COUNT\n");
        return 2;
    }
    quorl::test::install_test_host();
    uint64_t n = std::strtoull(argv[1], nullptr, 10);
    int count = std::atoi(argv[2]);
    fps::FrameWindow w(n);
    bench::fill_as_in_a_long_session(w, n);
    fps::StatsScratch scratch;
    (void)w.snapshot(scratch);  // scratch at full size
    float a = frame_stats_calls(w, scratch, count);
    float b = two_pass_sums(w, count);
    std::printf("stats_driver: %llu samples, %d snapshots (%g %g)\n", static_cast<unsigned long long>(n), count, a, b);
    return 0;
}
