// The overlay's refresh with every texture loaded, for overlay_callgrind.sh:
// a full panel (detail lines, auto-tune with a lock, damping, a tip, a
// running benchmark) and a graph of 120 bars over a full 900-frame window,
// refreshed a fixed number of times inside overlay_refreshes(), the one
// function callgrind collects in. Prints the host allocations of those
// refreshes; fails when there were any.
//   overlay_driver [refreshes] [stand-in|runtime]
// With "stand-in" (the default) the texture service is a table that answers
// at once, so the count is the overlay's own; with "runtime" the images go
// into the runtime's own images list (set_image and remove_image), as in the
// game.
#include "fps_state.h"
#include "fw_game.h"
#include "host.h"
#include "overlay.h"
#include "runtime.h"
#include "test_host.h"
#include "textures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using quorl::rt::Result;
using quorl::rt::Status;
using quorl::rt::Str;

int32_t g_next_slot = 0;
struct Slot {
    const char* name;
    float x, y, w, h;
};
Slot g_slots[4096];
size_t g_placed = 0;

Result<int32_t> create(quorl::Runtime&, Str, uint32_t, uint32_t, Str) { return g_next_slot++; }
std::optional<quorl::TextureLoad> loaded(int32_t) { return quorl::TextureLoad::Loaded; }
void release(quorl::Runtime&, int32_t) {}
Status place(quorl::Runtime&, uint32_t id, Str dictionary, Str, float x, float y, float w, float h) {
    const uint32_t at = (id - fps::kOverlayFirstSlot) & 4095;
    g_slots[at] = Slot{dictionary.data(), x, y, w, h};
    if (at + 1 > g_placed) g_placed = at + 1;
    return {};
}
void remove(quorl::Runtime&, uint32_t) {}

fps::GameApi stand_in(bool runtime_images) {
    fps::GameApi a = fps::real_game_api();
    a.create_texture_dictionary = &create;
    a.texture_load = &loaded;
    a.release_texture_dictionary = &release;
    if (!runtime_images) {
        a.set_image = &place;
        a.remove_image = &remove;
    }
    return a;
}

void fill(fps::FpsState& s, uint64_t now) {
    uint64_t x = 1;
    for (int i = 0; i < 900; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const float ms = 12.0f + static_cast<float>((x >> 40) % 9000) / 1000.0f;
        s.main_window.push(i % 97 == 0 ? 45.0f : ms);
    }
    s.stats = s.main_window.snapshot(s.scratch);
    s.smoothed_ms = 16.4f;
    s.rows_taken = 12;
    s.pools = {64, 38, 412};
    s.cost_last_second_us = 2345;
    s.settings.auto_tune = true;
    s.governor.lock_active = 1;
    s.governor.locked_tier = 1;
    s.governor.lock_until = now + 1000000;
    s.tier = 2;
    s.damping_until = now + 1000000;
    s.insights.advice.push(fps::Advice{"LOW GIVES +18% OVER MEDIUM", "1% low +22%.", 1.5f});
    fps::start_benchmark(s, now, 3600);
    for (int i = 0; i < 300; ++i) fps::bench_capture(s, now + 16 * i, 16.0f);
}

}  // namespace

// The measured refreshes, kept out of line so that callgrind can name them.
__attribute__((noinline)) void overlay_refreshes(fps::FpsState& s, quorl::Runtime& r, uint64_t* now, int count) {
    for (int i = 0; i < count; ++i) fps::refresh_overlay(s, r, *now += 250);
}

int main(int argc, char** argv) {
    const int refreshes = argc > 1 ? std::atoi(argv[1]) : 100;
    const bool runtime_images = argc > 2 && std::strcmp(argv[2], "runtime") == 0;
    quorl::test::install_test_host();
    const fps::GameApi api = stand_in(runtime_images);
    fps::set_game_api(&api);

    int failed = 0;
    {
        uint64_t now = 100000;
        fps::FpsState* s = quorl::rt::make<fps::FpsState>();
        quorl::Runtime* r = quorl::rt::make<quorl::Runtime>();
        fill(*s, now);
        s->overlay = fps::create_overlay("4321", 18.0f, 18.0f, 2.0f);
        // 149 textures, six a refresh; then one more refresh for the buffers.
        for (int i = 0; i < 30; ++i) fps::refresh_overlay(*s, *r, now += 250);
        const size_t images = runtime_images ? r->images.images.size() : g_placed;

        const uint64_t before = sim::host_state().alloc_calls.load();
        overlay_refreshes(*s, *r, &now, refreshes);
        const uint64_t allocations = sim::host_state().alloc_calls.load() - before;
        std::printf("overlay_driver: %d refreshes (%s), %zu images each, %llu allocations\n", refreshes,
                    runtime_images ? "runtime images" : "stand-in", images,
                    static_cast<unsigned long long>(allocations));
        failed = !s->settings.overlay || images < 250 || (!runtime_images && allocations != 0);
        quorl::rt::destroy(r);
        quorl::rt::destroy(s);
    }
    fps::set_game_api(nullptr);
    return failed;
}
