// The insight store's two costly paths, for insights_callgrind.sh and
// cost_session.sh full-store:
//   insights_driver frames [count] [frames per context]
//                                    accumulate_frame `count` times inside
//                                    accumulate_frames(), with every key and
//                                    cell already in the store and the play
//                                    context changing every 30 frames (or as
//                                    given); prints the host allocations of
//                                    those frames and fails when there were any.
//   insights_driver save [count]     the texts of `count` saves of a full
//                                    store (4000 cells, every condition key of
//                                    ten bands per family, 50 benchmarks),
//                                    data.txt and the report, inside
//                                    save_texts(); prints their size.
//   insights_driver data FILE        writes that full store's data.txt to FILE.
#include "fps_state.h"
#include "host.h"
#include "insights.h"
#include "insights_full_store.h"
#include "test_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using fps::ContextSample;
using fps::InsightStore;
using insights_bench::context_at;
using insights_bench::fill_full;

// The measured calls, kept out of line so that callgrind can name them.
// The play context changes every `frames_per_context` frames (30 at 60 fps
// for the sampler's 500 ms; 1 for the worst case of a new context each frame).
__attribute__((noinline)) void accumulate_frames(InsightStore& s, const ContextSample* contexts, int count,
                                                 int frames_per_context) {
    for (int i = 0; i < count; ++i)
        fps::accumulate_frame(s, 16.0f + static_cast<float>(i % 9), i % 97 == 0, static_cast<uint64_t>(i % 5),
                              contexts[(i / frames_per_context) % 4]);
}

// A save's own work: the two texts it writes. The files themselves are the
// host's (quorl-sim leaves their time out of the mod's cost too).
__attribute__((noinline)) size_t save_texts(const InsightStore& s, int count) {
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        bytes += fps::data_text(s).size();
        bytes += fps::write_report(s, 60.0f, true, 2).size();
    }
    return bytes;
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "frames";
    quorl::test::install_test_host();
    int failed = 0;
    InsightStore* s = quorl::rt::make<InsightStore>();
    if (std::strcmp(mode, "frames") == 0) {
        const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
        const int per_context = argc > 3 && std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : 30;
        // Four play contexts that differ in every key and cell, each seen once before.
        const ContextSample contexts[4] = {
            context_at(0, 0, 0, 100.0f, 100.0f), context_at(3, 2, 63, -900.0f, 2500.0f),
            context_at(12, 4, 21, 40000.0f, -3000.0f), context_at(1234, 5, 42, -1.0f, -1.0f)};
        accumulate_frames(*s, contexts, 4, 1);
        const uint64_t before = sim::host_state().alloc_calls.load();
        accumulate_frames(*s, contexts, count, per_context);
        const uint64_t allocations = sim::host_state().alloc_calls.load() - before;
        std::printf("insights_driver: %d frames, a new context every %d, %zu conditions, %zu cells, %llu allocations\n",
                    count, per_context, s->conditions.size(), s->cells.size(),
                    static_cast<unsigned long long>(allocations));
        failed = allocations != 0;
    } else if (std::strcmp(mode, "save") == 0) {
        const int count = argc > 2 ? std::atoi(argv[2]) : 10;
        fill_full(*s);
        const size_t bytes = save_texts(*s, count);
        std::printf("insights_driver: %d saves of %zu conditions, %zu cells, %zu benchmarks: %zu bytes each\n", count,
                    s->conditions.size(), s->cells.size(), s->bench.size(), bytes / static_cast<size_t>(count));
    } else if (std::strcmp(mode, "data") == 0 && argc > 2) {
        fill_full(*s);
        const quorl::rt::String text = fps::data_text(*s);
        FILE* f = std::fopen(argv[2], "wb");
        failed = f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size();
        if (f != nullptr) std::fclose(f);
    } else {
        std::fprintf(stderr, "usage: insights_driver frames [count] | save [count] | data FILE\n");
        failed = 2;
    }
    quorl::rt::destroy(s);
    return failed;
}
