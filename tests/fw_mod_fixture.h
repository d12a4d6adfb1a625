// A fixture with the mod's own definition (quorl_define_mod) over the stand-in
// game: a runtime to run its hooks and actions with, and its timers played
// frame by frame.
#pragma once

#include "fw_fake_game.h"
#include "mod.h"
#include "runtime.h"

namespace fwtest {

class ModDefinitionTest : public FakeGameTest {
protected:
    void SetUp() override {
        FakeGameTest::SetUp();
        def = quorl_define_mod();
    }
    // Runs the due timers at each 16-ms step from `from` up to `until`, one
    // new frame each.
    void play(uint64_t from, uint64_t until) {
        for (uint64_t now = from; now <= until; now += 16) {
            ++world.frame_counter;
            quorl::TickContext ctx{r, now};
            r.schedule.run_due(ctx, now);
        }
    }

    quorl::Runtime r;
    quorl::ModDefinition def;
};

}  // namespace fwtest
