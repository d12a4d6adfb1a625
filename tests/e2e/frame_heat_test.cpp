// A machine that heats as it plays: the frame-time model's cost factor over
// the minutes of frames drawn, as the scenario's [machine] keys give it.
#include "frame_time.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The scenario's machine: no noise and no hitches, so that a frame's time is
// its price times the heat alone.
sim::MachineProfile quiet_machine(const std::string& heat) {
    sim::Scenario s;
    std::string error;
    EXPECT_TRUE(sim::parse_scenario("[machine]\nprofile = \"mid\"\nnoise = 0\nhitch_rate = 0\n" + heat, "heat.toml",
                                    &s, &error))
        << error;
    return s.machine;
}

TEST(FrameHeat, FactorRisesPerMinuteUpToItsLimit) {
    sim::MachineProfile m = quiet_machine("heat_per_minute = 0.04\nheat_max = 0.2\n");
    struct {
        double played_s, factor;
    } cases[] = {
        {0, 1.0}, {30, 1.02}, {60, 1.04}, {150, 1.10}, {300, 1.20}, {301, 1.20}, {3600, 1.20}, {-5, 1.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(sim::heat_factor(m, c.played_s), c.factor, 1e-12) << c.played_s;

    sim::MachineProfile cold = quiet_machine("");
    EXPECT_EQ(cold.heat_per_minute, 0);
    EXPECT_EQ(sim::heat_factor(cold, 3600), 1.0);
}

TEST(FrameHeat, AMachineThatCoolsFallsBackAndHeatsAgain) {
    // Up 5% a minute for four minutes, down 10% a minute for two: a cycle of six.
    sim::MachineProfile m = quiet_machine("heat_per_minute = 0.05\nheat_max = 0.2\ncool_per_minute = 0.1\n");
    struct {
        double played_s, factor;
    } cases[] = {
        {0, 1.0},    {120, 1.10}, {240, 1.20}, {270, 1.15}, {330, 1.05},
        {360, 1.0},  {420, 1.05}, {600, 1.20}, {690, 1.05}, {720, 1.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(sim::heat_factor(m, c.played_s), c.factor, 1e-9) << c.played_s;
}

TEST(FrameHeat, LoadBurstsComeEveryPeriodForTheirLength) {
    sim::MachineProfile m = quiet_machine("burst_every_s = 20\nburst_s = 4\nburst_ms = 6\n");
    struct {
        double played_s, extra_ms;
    } cases[] = {{0, 6}, {3.99, 6}, {4, 0}, {19.9, 0}, {20, 6}, {23.5, 6}, {24.5, 0}, {-1, 6}};
    for (const auto& c : cases) EXPECT_EQ(sim::burst_cost_ms(m, c.played_s), c.extra_ms) << c.played_s;
    EXPECT_EQ(sim::burst_cost_ms(quiet_machine(""), 1), 0);

    // The model adds it to the frame's cost, and the heat scales it too.
    sim::MachineProfile hot = quiet_machine("burst_every_s = 20\nburst_s = 4\nburst_ms = 6\nheat_per_minute = 1\nheat_max = 1\n");
    sim::FrameTimeModel model(hot, 1);
    sim::FrameInputs in;
    const double plain = model.price(in).total();
    double played_ms = 0;
    for (int i = 0; i < 3000; ++i) {
        double ms = model.next_ms(in);
        const double s = played_ms / 1000.0;
        ASSERT_NEAR(ms, (plain + sim::burst_cost_ms(hot, s)) * sim::heat_factor(hot, s), 1e-9) << "frame " << i;
        played_ms += ms;
    }
}

TEST(FrameHeat, FramesCostMoreAsTheModelDrawsThem) {
    sim::MachineProfile m = quiet_machine("heat_per_minute = 0.1\nheat_max = 0.5\n");
    sim::FrameTimeModel model(m, 7), again(m, 7);
    sim::FrameInputs in;
    in.vehicles = 40;
    in.peds = 20;
    const double cold = model.price(in).total();
    double played_ms = 0;
    for (int i = 0; i < 20000; ++i) {
        double ms = model.next_ms(in);
        // Each frame is priced with the heat of the frames before it.
        ASSERT_NEAR(ms, cold * sim::heat_factor(m, played_ms / 1000.0), 1e-9) << "frame " << i;
        ASSERT_EQ(ms, again.next_ms(in)) << "frame " << i;
        played_ms += ms;
    }
    // 20000 frames of about 17 to 25 ms: past the five minutes to full heat.
    EXPECT_GT(played_ms, 300000.0);
    EXPECT_NEAR(model.next_ms(in), cold * 1.5, 1e-9);
}

TEST(FrameHeat, HitchesDoNotHeat) {
    sim::MachineProfile m = quiet_machine("heat_per_minute = 1\nheat_max = 1\n");
    m.hitch_rate = 1000;  // four frames in ten hitch
    sim::FrameTimeModel model(m, 3);
    sim::FrameInputs in;
    const double cold = model.price(in).total();
    for (int i = 0; i < 5000; ++i) model.next_ms(in);
    double ms = model.next_ms(in);
    while (model.last().hitch == 0) ms = model.next_ms(in);
    EXPECT_NEAR(ms, cold * 2.0 + model.last().hitch, 1e-9);
}

TEST(FrameHeat, KeysAreCheckedLikeTheOthers) {
    sim::Scenario s;
    std::string error;
    EXPECT_FALSE(sim::parse_scenario("[machine]\nheat_per_minute = -0.1\n", "bad.toml", &s, &error));
    EXPECT_NE(error.find("heat_per_minute"), std::string::npos) << error;
    EXPECT_FALSE(sim::parse_scenario("[machine]\nheat_max = 4\n", "bad.toml", &s, &error));
    EXPECT_NE(error.find("heat_max"), std::string::npos) << error;
    for (const char* key : {"cool_per_minute = 2", "burst_every_s = -1", "burst_s = -1", "burst_ms = 600"}) {
        EXPECT_FALSE(sim::parse_scenario(std::string("[machine]\n") + key + "\n", "bad.toml", &s, &error)) << key;
        EXPECT_NE(error.find(std::string(key).substr(0, std::string(key).find(' '))), std::string::npos) << error;
    }
    ASSERT_TRUE(sim::load_scenario("hot_laptop", &s, &error)) << error;
    EXPECT_GT(s.machine.heat_per_minute, 0);
    EXPECT_GT(s.machine.heat_max, 0);
}

}  // namespace
