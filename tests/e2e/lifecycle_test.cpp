// The library's life in a host: start on the first hook call, the start-up
// lines, the stop with its status codes.
#include "e2e_support.h"

#include <gtest/gtest.h>

namespace {

TEST(Lifecycle, FirstHookStartsSecondTicksUnloadStops) {
    std::string dir = e2e::fresh_game_dir("lifecycle_basic");
    sim::Session s;
    sim::SessionOptions o;
    o.game_dir = dir;
    o.mods = {e2e::mod_path()};
    std::string err;
    ASSERT_TRUE(s.start(o, &err)) << err;
    s.run_seconds(1.0);
    auto status = s.unload_all();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(s.mod(0).unload(), 1);
    auto lines = e2e::log_lines(dir + "/quorl.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Quorl 0.2.21 running quorl_fps 1.0.0 (mod 1 of 1); game timestamp 0x6af783d4");
    EXPECT_TRUE(e2e::has_line(lines, "unloaded"));
}

}  // namespace
