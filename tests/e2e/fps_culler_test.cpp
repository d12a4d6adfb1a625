// The ambient culler in the simulated game: POTATO in a dense city thins the
// far traffic and crowds in passes of at most 12 per kind, never a mission
// entity nor one in the camera's view, and the pools and the frame time fall;
// MEDIUM follows the tier and culls nothing unless told; cull now works with
// the culler off.
#include "fps_run.h"

#include <cmath>
#include <map>
#include <regex>

namespace {

namespace gb = quorl::game_build;

// Dense, wide and standing still: the player stops in the city while the
// camera swings, and nothing drives out of range, so the world itself
// removes nothing and every entity that goes was culled.
sim::Scenario dense_city(double seconds) {
    sim::Scenario sc = fpsrun::city(seconds, sim::Travel::Stop);
    sc.route[0].camera = 30;
    sc.world.vehicles = 160;
    sc.world.parked = 90;
    sc.world.peds = 150;
    sc.world.spawn_radius = 600;
    sc.world.despawn_radius = 5000;
    sc.world.mission_vehicles = 4;
    sc.world.mission_peds = 4;
    sc.machine.hitch_rate = 0;
    return sc;
}

struct Seen {
    sim::Role role;
    double x, y, z;
};

// Live peds and vehicles by (kind, slot, handle).
std::map<std::tuple<int, uint32_t, uint32_t>, Seen> live(sim::World& w) {
    std::map<std::tuple<int, uint32_t, uint32_t>, Seen> out;
    for (gb::PoolKind k : {gb::PoolKind::Ped, gb::PoolKind::Vehicle}) {
        sim::EntityPool& p = w.pool(k);
        for (uint32_t i = 0; i < p.slot_count(); ++i) {
            if (!p.in_use(i)) continue;
            const auto& s = p.slot(i);
            out[{static_cast<int>(k), i, s.tail.script_handle}] = {static_cast<sim::Role>(s.tail.role), s.record.position[0],
                                                                   s.record.position[1], s.record.position[2]};
        }
    }
    return out;
}

TEST(FpsCuller, PotatoThinsTheFarAmbientPopulationOutOfSight) {
    const sim::Scenario sc = dense_city(60);
    fpsrun::Run run;
    run.start("fps_cull_potato", sc, "[mod]\ntier = \"POTATO\"\ntraffic = \"1\"\nparked = \"1\"\n");
    sim::World& w = run.s.world();
    const double r = 200;
    uint64_t culled = 0;
    while (run.s.simulated_ms() < 60000) {
        auto before = live(w);
        const sim::Vec3 p = w.player_position(), c = w.camera_position();
        const double h = w.camera_heading(), pitch = w.camera_pitch();
        const double fx = -std::sin(h) * std::cos(pitch), fy = std::cos(h) * std::cos(pitch), fz = std::sin(pitch);
        const uint64_t deleted = w.stats().deleted_by_script;
        run.s.frame();
        const uint64_t now_deleted = w.stats().deleted_by_script - deleted;
        if (now_deleted == 0) continue;
        auto after = live(w);
        uint64_t gone = 0;
        for (const auto& [key, e] : before) {
            if (after.count(key)) continue;
            ++gone;
            EXPECT_NE(e.role, sim::Role::MissionVehicle);
            EXPECT_NE(e.role, sim::Role::MissionPed);
            EXPECT_NE(e.role, sim::Role::PlayerCar);
            const double d = std::hypot(e.x - p.x, e.y - p.y, e.z - p.z);
            EXPECT_GT(d, r - 0.5) << "culled inside the radius";
            // With safe culling: outside 1.6 r of the camera or out of its
            // cone (with a little room for one frame's motion).
            const double dx = e.x - c.x, dy = e.y - c.y, dz = e.z - c.z, dc = std::hypot(dx, dy, dz);
            const bool seen = dc <= 1.6 * r - 1 && (dc <= 0.9 || (dx * fx + dy * fy + dz * fz) / dc >= 0.12);
            EXPECT_FALSE(seen) << "culled in the camera's view at " << dc << " m";
        }
        EXPECT_EQ(gone, now_deleted) << "the world itself removed nothing";
        culled += now_deleted;
    }
    std::vector<std::string> passes = run.lines("quorl_fps: culled ");
    ASSERT_GE(passes.size(), 10u);
    const std::regex pass("quorl_fps: culled ([0-9]+) vehicles, ([0-9]+) peds past 200 m");
    uint64_t logged = 0;
    for (const std::string& l : passes) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, pass)) << l;
        EXPECT_LE(std::stoi(m[1]), 12);
        EXPECT_LE(std::stoi(m[2]), 12);
        logged += std::stoull(m[1]) + std::stoull(m[2]);
    }
    EXPECT_EQ(logged, culled);
    EXPECT_EQ(w.count(sim::Role::MissionVehicle), 4u);
    EXPECT_EQ(w.count(sim::Role::MissionPed), 4u);
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
}

// The mean of the frames from `from` seconds on, and the mean vehicle count.
struct Load {
    double frame_ms = 0;
    double vehicles = 0;
    uint64_t culled = 0;
};
Load run_potato(const std::string& test, const std::string& settings) {
    sim::Scenario sc = dense_city(90);
    sc.route[0].travel = sim::Travel::Drive;
    sc.route[0].speed = 8;
    sc.world.despawn_radius = 700;
    fpsrun::Run run;
    run.start(test, sc, settings);
    run.run_to(30);
    const sim::WorldStats start = run.s.world().stats();
    const size_t first = run.s.frame_times().size();
    run.run_to(90);
    Load l;
    const sim::WorldStats& end = run.s.world().stats();
    l.vehicles = (end.vehicle_sum - start.vehicle_sum) / static_cast<double>(end.frames - start.frames);
    double sum = 0;
    for (size_t i = first; i < run.s.frame_times().size(); ++i) sum += run.s.frame_times()[i];
    l.frame_ms = sum / static_cast<double>(run.s.frame_times().size() - first);
    l.culled = end.deleted_by_script;
    EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
    return l;
}

TEST(FpsCuller, CullingLowersThePoolsAndTheFrameTime) {
    const Load culled = run_potato("fps_cull_load_on", "[mod]\ntier = \"POTATO\"\n");
    const Load kept = run_potato("fps_cull_load_off", "[mod]\ntier = \"POTATO\"\ncull = \"false\"\n");
    EXPECT_GT(culled.culled, 50u);
    EXPECT_EQ(kept.culled, 0u);
    EXPECT_LT(culled.vehicles, kept.vehicles - 2) << culled.vehicles << " vs " << kept.vehicles;
    EXPECT_LT(culled.frame_ms, kept.frame_ms) << culled.frame_ms << " vs " << kept.frame_ms;
}

TEST(FpsCuller, MediumFollowsTheTierUnlessToldAndCullNowUsesItsOwnRadius) {
    struct Case {
        const char* what;
        const char* settings;
        std::vector<std::string> passes;  // the radius of the timer's passes
        const char* cull_now;             // the radius in the message
    } cases[] = {
        {"MEDIUM, cull unset", "[mod]\ntier = \"MEDIUM\"\n", {}, "300"},
        {"MEDIUM, cull on with a radius", "[mod]\ntier = \"MEDIUM\"\ncull = \"true\"\ncull_radius = \"250\"\n",
         {"250"}, "250"},
        {"POTATO, cull off", "[mod]\ntier = \"POTATO\"\ncull = \"false\"\n", {}, "300"},
        {"POTATO, cull off with a radius", "[mod]\ntier = \"POTATO\"\ncull = \"false\"\ncull_radius = \"400\"\n", {},
         "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Scenario sc = dense_city(30);
        sc.actions = {{25.0, "fps_cull_now"}};  // between the timer's passes at 24 and 28 s
        fpsrun::Run run;
        run.start(std::string("fps_cull_") + std::to_string(&c - cases), sc, c.settings);
        run.run_to(24.9);
        std::vector<std::string> passes = run.lines("quorl_fps: culled ");
        if (c.passes.empty()) {
            EXPECT_TRUE(passes.empty());
            EXPECT_EQ(run.s.world().stats().deleted_by_script, 0u);
        } else {
            ASSERT_FALSE(passes.empty());
            for (const std::string& l : passes) EXPECT_NE(l.find(" past " + c.passes[0] + " m"), std::string::npos) << l;
        }
        const uint64_t before = run.s.world().stats().deleted_by_script;
        run.run_to(25.1);
        const std::vector<std::string>& notes = run.s.world().notifications();
        ASSERT_EQ(notes.size(), 1u);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(notes[0], m, std::regex("Culled ([0-9]+) vehicles, ([0-9]+) people past ([0-9]+) m")))
            << notes[0];
        EXPECT_EQ(m[3].str(), c.cull_now);
        EXPECT_GT(std::stoull(m[1]) + std::stoull(m[2]), 0u);
        EXPECT_LE(std::stoi(m[1]), 64);
        EXPECT_EQ(run.s.world().stats().deleted_by_script - before, std::stoull(m[1]) + std::stoull(m[2]));
        EXPECT_EQ(run.s.unload_all(), std::vector<int32_t>{0});
    }
}

}  // namespace
