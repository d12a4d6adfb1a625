// The simulated world as a game worth measuring: the same seed plays the same
// session with the real library loaded, the density multipliers set how many
// ambient vehicles exist, a modifier that turns post-FX tags off makes frames
// cheaper, and the default scenario runs the library from quorl-sim's
// command line.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;

namespace {

namespace gb = quorl::game_build;

// Noon in the city for ever: the clock stands still, no mission entities, so
// only the densities move the ambient counts.
sim::Scenario city_at_noon(const char* travel) {
    // The travel mode is appended after the raw string, so `travel = ` has to stay the last key
    // there and in the [[route]] table. EXPECT rather than ASSERT, because ASSERT's bare return
    // does not compile in a function that returns a value.
    sim::Scenario s;
    std::string error;
    bool ok = sim::parse_scenario(std::string(R"(
        [world]
        start_hour = 12
        time_scale = 0
        mission_vehicles = 0
        mission_peds = 0
        [[weather]]
        type = "clear"
        [[route]]
        seconds = 10000
        speed = 10
        travel = )") + "\"" + travel + "\"",
                                  "city.toml", &s, &error);
    EXPECT_TRUE(ok) << error;
    return s;
}
sim::Scenario standing_in_the_city() { return city_at_noon("stop"); }

// A failed ASSERT here returns from this helper and not from the test, so the calling test goes on
// with a session that did not start.
void start(sim::Session& s, sim::SessionOptions o) {
    // Sessions in one process share the host's virtual clock; start each at
    // the same reading so that the library's millisecond boundaries agree.
    sim::host_state().virtual_counter = 1'000'000'000;
    std::string error;
    ASSERT_TRUE(s.start(o, &error)) << error;
}

// Sets no mods, so a test that wants the library adds its path to the returned options, as the
// tier test does.
sim::SessionOptions world_only(const sim::Scenario& sc) {
    sim::SessionOptions o;
    o.game_dir = e2e::fresh_game_dir("world_only");
    o.scenario = sc;
    return o;
}

// Arguments travel as 64-bit words: floats go through float_word and pointers through
// reinterpret_cast. The caller gets a single result word. Commands whose second result matters
// too, such as loading a modifier document, are called with a CommandContext of the test's own.
uint64_t call(sim::Session& s, const gb::CommandSpec& cmd, std::initializer_list<uint64_t> args = {},
              size_t result = 0) {
    gb::CommandContext c = sim::command_context(args);
    EXPECT_TRUE(s.game_side().call(cmd.hash, c)) << cmd.name;
    return c.results[result];
}

// ---------------------------------------------------------------------------

struct Played {
    // What two runs are compared by, copied out so that it outlives the session.
    std::vector<float> frames;
    sim::WorldStats stats;
    // Indexed by the numeric value of PoolKind.
    uint32_t live[gb::kPoolCount];
};

Played play_default(uint64_t seed, const std::string& dir_name) {
    sim::Session s;
    sim::SessionOptions o;
    o.game_dir = e2e::fresh_game_dir(dir_name);
    o.mods = {e2e::mod_path()};
    o.seed = seed;
    o.frame_ms = 0;
    start(s, o);
    s.run_seconds(25);
    Played p;
    p.frames = s.frame_times();
    // The stats and live counts are read before the unload, so nothing the library does on its way
    // out can enter the comparison.
    p.stats = s.world().stats();
    for (size_t k = 0; k < gb::kPoolCount; ++k) p.live[k] = s.world().pool(static_cast<gb::PoolKind>(k)).live();
    // One status per loaded mod, and 0 is the clean result; with a single mod the list is exactly
    // {0}.
    EXPECT_EQ(s.unload_all(), std::vector<int32_t>{0});
    return p;
}

// The two runs with seed 7 use different directories, so a path that leaked into the simulation
// would show up as a difference. The run with seed 8 guards against a world that ignores its seed,
// which would pass the equality checks.
TEST(World, SameSeedPlaysTheSameSessionWithTheLibrary) {
    Played a = play_default(7, "world_seed_a");
    Played b = play_default(7, "world_seed_b");
    Played c = play_default(8, "world_seed_c");

    // Two empty lists would compare equal, so the run must first prove that it made frames: more
    // than 500 in 25 seconds is an average above 20 fps.
    ASSERT_GT(a.frames.size(), 500u);
    // Exact float equality on purpose: repeatable means the same bits, not nearly the same times.
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.stats.spawned, b.stats.spawned);
    EXPECT_EQ(a.stats.despawned, b.stats.despawned);
    EXPECT_EQ(a.stats.vehicle_sum, b.stats.vehicle_sum);
    for (size_t k = 0; k < gb::kPoolCount; ++k) EXPECT_EQ(a.live[k], b.live[k]) << "pool " << k;

    EXPECT_NE(a.frames, c.frames) << "another seed, other noise and hitches";
    EXPECT_NE(a.stats.vehicle_sum, c.stats.vehicle_sum) << "another seed, another street";
}

TEST(World, DensityMultipliersSetTheAmbientVehicleCount) {
    // Driving on, so that the game has far-away entities to thin out: it
    // never makes vehicles vanish close to the player.
    sim::Session s;
    start(s, world_only(city_at_noon("drive")));
    const sim::World& w = s.world();
    // The city holds 70 moving and 40 parked ambient vehicles at the game's own density.
    struct Case {
        // An empty value sends the reset command; it does not mean that the density of the case
        // before is kept.
        std::optional<float> traffic, parked;
        // The expected counts are the city's own counts times the multiplier, rounded: 70 * 0.25 =
        // 17.5 gives 18, 40 * 0.1 gives 4 and 40 * 0.6 gives 24.
        uint32_t moving, parked_cars;
    } cases[] = {
        {std::nullopt, std::nullopt, 70, 40},
        {0.5f, std::nullopt, 35, 40},
        {0.25f, 0.1f, 18, 4},
        {0.0f, 0.0f, 0, 0},
        {std::nullopt, std::nullopt, 70, 40},  // reset: the game's own density returns
        {1.0f, 0.6f, 70, 24},
    };
    // All cases run in one session, so each starts from the counts the one before left. That is
    // what makes the fifth case a test of resetting from zero, and why the order of the table
    // matters.
    for (const Case& c : cases) {
        if (c.traffic) call(s, gb::kSetTrafficDensity, {sim::float_word(*c.traffic)});
        else call(s, gb::kResetTrafficDensity);
        if (c.parked) call(s, gb::kSetParkedDensity, {sim::float_word(*c.parked)});
        else call(s, gb::kResetParkedDensity);
        // Long enough for the counts to settle, since vehicles come and go gradually after a
        // density change.
        s.run_seconds(40);

        std::string label = "traffic " + (c.traffic ? std::to_string(*c.traffic) : "reset") + ", parked " +
                            (c.parked ? std::to_string(*c.parked) : "reset");
        // Traffic drives off past the despawn radius and is replaced a few at a
        // time, and the game thins an excess only down to a small slack.
        uint32_t slack = std::max(2u, c.moving / 20);
        // The allowance is added on the left because the counts are unsigned and 0 - 3 would wrap.
        // For 70 moving vehicles the slack is 70 / 20 = 3, so 67 to 73 pass; for 18 it is the
        // minimum of 2, so 15 to 20 pass.
        EXPECT_GE(w.count(sim::Role::Traffic) + 3, c.moving) << label;
        EXPECT_LE(w.count(sim::Role::Traffic), c.moving + slack) << label;
        // Parked cars get no allowance below the target, since they do not drive out of range: 40
        // expected allows 40 to 42.
        EXPECT_GE(w.count(sim::Role::Parked), c.parked_cars) << label;
        EXPECT_LE(w.count(sim::Role::Parked), c.parked_cars + std::max(2u, c.parked_cars / 20)) << label;
        // The vehicle pool the runtime walks holds exactly these and the player's car.
        EXPECT_EQ(w.pool(gb::PoolKind::Vehicle).live(),
                  w.count(sim::Role::Traffic) + w.count(sim::Role::Parked) + w.count(sim::Role::PlayerCar))
            << label;
        EXPECT_EQ(w.count(sim::Role::PlayerCar), 1u);
    }
}

// A document in the game's timecycle-modifier format with four modifiers, each
// turning off more post-FX tags than the one before, and one whose tags the
// game does not know.
std::string tier_document() {
    // The groups add up from tier to tier: film has 5 tags, lens makes it 14, glow 17, and the
    // exposure tag of t_potato 18. The cost test relies on each tier holding all the tags of the
    // one before.
    const std::vector<std::string> film = {"postfx_noise", "chrom_aberration_coeff", "chrom_aberration_coeff2",
                                           "lens_dist_coeff", "lens_dist_cube_coeff"};
    const std::vector<std::string> lens = {"postfx_motionblurlength",          "postfx_motionblur_strength_scale",
                                           "postfx_lens_flares_intensity",     "postfx_dof_override_fnumber_blend",
                                           "postfx_dof_fnumber",               "postfx_dof_max_plane_coc",
                                           "postfx_dof_max_plane_start_dist", "postfx_dof_max_plane_end_dist",
                                           "postfx_ptfx_dof"};
    const std::vector<std::string> glow = {"postfx_intensity_bloom", "postfx_vignette_intensity",
                                           "postfx_vignette_bloom_intensity"};
    // Writes the groups in the order given. t_low passes lens before film, unlike its neighbours,
    // so that a reader depending on tag order would be caught.
    auto modifier = [](const std::string& name, std::vector<std::vector<std::string>> groups) {
        std::string m = "  <modifier name=\"" + name +
                        "\" description=\"\" groupApplyTag=\"final\" localApplyIndex=\"0\" userFlags=\"0\">\n";
        // Depth of field is turned off by a blend to a tiny aperture over the whole view.
        auto value = [](const std::string& tag) -> std::string {
            // Zero does not switch these three tags off, so they need values of their own; the
            // rest are off at zero.
            if (tag == "postfx_dof_override_fnumber_blend") return "1.000000";
            if (tag == "postfx_dof_fnumber") return "64.000000";
            if (tag == "postfx_dof_max_plane_end_dist") return "10000.000000";
            return "0.000000";
        };
        for (const auto& group : groups)
            for (const std::string& tag : group)
                m += "    <" + tag + ">" + value(tag) + " 0.000000</" + tag + ">\n";
        return m + "  </modifier>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<timecycle_modifier_data version=\"1.000000\">\n" +
           modifier("t_high", {film}) + modifier("t_medium", {film, lens}) + modifier("t_low", {lens, film, glow}) +
           modifier("t_potato", {film, lens, glow, {"postfx_local_exposure_enabled"}}) +
           modifier("t_unknown_tags", {{"postfx_sparkle"}}) + "</timecycle_modifier_data>\n";
}

// Modifiers are selected by the hash of their name, taken over the characters without the
// terminating zero.
uint64_t hash_word(const char* name) { return gb::name_hash(name, std::strlen(name)); }

TEST(World, ModifierThatTurnsPostFxOffMakesFramesCheaper) {
    sim::Session s;
    start(s, world_only(standing_in_the_city()));
    s.run_seconds(1);
    // This model is separate from the session's own. No time is run between the calls of cost(),
    // so the world stays as it is and a change in price can come only from the modifier commands.
    sim::FrameTimeModel model(s.scenario().machine, 1);
    auto cost = [&] { return model.price(s.world().frame_inputs()).total(); };

    std::string doc = tier_document();
    char path[gb::kFilePathBuffer] = {};
    // The command takes a file name, the data, its size and a buffer, into which it writes the
    // path that the load below must use.
    ASSERT_EQ(call(s, gb::kRegisterFile,
                   {reinterpret_cast<uint64_t>("tiers.xml"), reinterpret_cast<uint64_t>(doc.data()), doc.size(),
                    reinterpret_cast<uint64_t>(path)}),
              1u);
    doc.assign(doc.size(), 'x');  // the game kept its own copy
    gb::CommandContext load = sim::command_context({reinterpret_cast<uint64_t>(path)});
    ASSERT_TRUE(s.game_side().call(gb::kLoadModifierDocument.hash, load));
    // Result 0 is the request handle, needed later for the release; result 1 tells whether the
    // document loaded.
    uint64_t handle = load.results[0];
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(load.results[1], 1u) << s.world().timecycle().last_error();

    // Taken after the load and before any modifier is set, so this is the price with full
    // post-processing.
    double none = cost();
    // Setting it still returns 1: the modifier exists in the document, and only its tag is
    // unknown.
    EXPECT_EQ(call(s, gb::kSetModifier, {hash_word("t_unknown_tags")}), 1u);
    EXPECT_DOUBLE_EQ(cost(), none) << "tags the game does not know change nothing";

    // Each lighter modifier turns off more; the order of tags in the document does not matter.
    double previous = none;
    for (const char* name : {"t_high", "t_medium", "t_low", "t_potato"}) {
        EXPECT_EQ(call(s, gb::kSetModifier, {hash_word(name)}), 1u) << name;
        // The index in game memory, which is where the library can look, has to agree with the
        // world's own record.
        EXPECT_EQ(*s.game().at<int32_t>(gb::kModifierIndex), s.world().timecycle().active_index());
        double c = cost();
        // The margin of 0.05 ms asks for a real saving at every step, not a rounding difference.
        EXPECT_LT(c, previous - 0.05) << name;
        previous = c;
    }
    double potato = previous;
    // A fixed share of the post-processing time is charged whatever the tags say, so the saving is
    // the whole cost less that share.
    EXPECT_NEAR(none - potato, s.scenario().machine.postfx_ms * (1 - sim::kFixedPostFxShare), 1e-6)
        << "all the switchable post-processing is gone";

    // At half strength the modifier saves half as much.
    EXPECT_EQ(call(s, gb::kSetModifierStrength, {sim::float_word(0.5f)}), 1u);
    // Half strength lands midway: if the full price were 20 ms and t_potato's 18 ms, this would be
    // 19 ms.
    EXPECT_NEAR(cost(), (none + potato) / 2, 1e-6);

    // Released with its document, the modifier is gone from the game.
    call(s, gb::kReleaseModifierDocument, {handle});
    // A negative index means that no modifier is active.
    EXPECT_LT(*s.game().at<int32_t>(gb::kModifierIndex), 0);
    EXPECT_DOUBLE_EQ(cost(), none);
    // The release also takes the names away, so setting one of them now reports 0.
    EXPECT_EQ(call(s, gb::kSetModifier, {hash_word("t_potato")}), 0u);
}

TEST(World, LighterTiersOfTheModMakeFramesCheaper) {
    // Four presses of the tier hotkey take the mod from ULTRA to POTATO: its
    // own modifier document, lower densities and no rain.
    sim::Scenario sc = city_at_noon("stop");
    sc.weather = {{0, 0x54A69840, 0}};  // rain
    // The first press comes at 2 seconds, after the 1.5 seconds that are measured as ULTRA below.
    // An earlier press would mix a lighter tier into that average.
    for (double at : {2.0, 3.0, 4.0, 5.0}) sc.keys.push_back({at, "Ctrl+PageUp", 0.1});
    sim::Session s;
    sim::SessionOptions o = world_only(sc);
    o.mods = {e2e::mod_path()};
    o.frame_ms = 0;
    start(s, o);
    s.run_seconds(1.5);
    double ultra = 0;
    for (float t : s.frame_times()) ultra += t;
    ultra /= s.frame_times().size();
    double ultra_postfx = s.world().timecycle().postfx_share();

    // Leaves about 40 seconds after the last press for the traffic to thin out to the new
    // densities.
    s.run_seconds(45);
    const sim::World& w = s.world();
    auto lines = e2e::log_lines(o.game_dir + "/quorl.log");
    // The last of the four steps; if a press had been missed, the tier would have stopped short of
    // POTATO and the checks below would mean nothing.
    ASSERT_TRUE(e2e::has_line(lines, "quorl_fps: tier LOW -> POTATO (hotkey)"));
    ASSERT_NE(w.timecycle().active(), nullptr);
    EXPECT_EQ(w.timecycle().active()->name, "quorl_fps_potato");
    EXPECT_LT(w.timecycle().postfx_share(), ultra_postfx / 2);
    EXPECT_EQ(w.traffic_density(), std::optional<float>(0.25f));
    EXPECT_EQ(w.parked_density(), std::optional<float>(0.10f));
    EXPECT_TRUE(w.rain_held());

    std::vector<float> frames = s.frame_times();
    // Only the last fifth of the frames is averaged, which leaves out the heavier tiers and the
    // time in which vehicles were still being removed.
    size_t last = frames.size() / 5;
    double potato = 0;
    for (size_t i = frames.size() - last; i < frames.size(); ++i) potato += frames[i];
    potato /= last;
    EXPECT_LT(potato, ultra * 0.75) << "ULTRA " << ultra << " ms, POTATO " << potato << " ms";

    // The summary's time per tier: ULTRA has no modifier, each lighter tier its own.
    std::vector<std::string> order;
    double total = 0;
    for (const auto& [name, seconds] : w.stats().modifier_seconds) {
        order.push_back(name);
        total += seconds;
    }
    // The entries come in the order in which the tiers were used. Sorted by name, low would stand
    // before medium.
    EXPECT_EQ(order, (std::vector<std::string>{"", "quorl_fps_high", "quorl_fps_medium", "quorl_fps_low",
                                               "quorl_fps_potato"}));
    // The 1.5 and 45 seconds run above, so no time is lost or counted twice between tiers.
    EXPECT_NEAR(total, 46.5, 0.1);
    EXPECT_EQ(s.unload_all(), std::vector<int32_t>{0});
}

TEST(World, BrokenModifierDocumentsDoNotLoad) {
    sim::Session s;
    start(s, world_only(standing_in_the_city()));
    struct Case {
        const char* text;
        // In the first text the root tag takes 25 bytes, the unclosed modifier 19 and the closing
        // tag 26, so byte 70 is the end of the text.
        const char* error;
    } cases[] = {
        {"<timecycle_modifier_data><modifier name=\"a\"></timecycle_modifier_data>",
         "bad XML at byte 70: unexpected end of data"},
        {"<modifiers><modifier name=\"a\"/></modifiers>", "the root element is not timecycle_modifier_data"},
        {"", "the root element is not timecycle_modifier_data"},
    };
    for (const Case& c : cases) {
        // Registering accepts any bytes, even none, and returns 1; the faults come to light when
        // the document is loaded.
        std::string doc = c.text;
        char path[gb::kFilePathBuffer] = {};
        ASSERT_EQ(call(s, gb::kRegisterFile,
                       {reinterpret_cast<uint64_t>("broken.xml"), reinterpret_cast<uint64_t>(doc.data()), doc.size(),
                        reinterpret_cast<uint64_t>(path)}),
                  1u);
        gb::CommandContext load = sim::command_context({reinterpret_cast<uint64_t>(path)});
        ASSERT_TRUE(s.game_side().call(gb::kLoadModifierDocument.hash, load));
        // A failed load still hands out a handle, so callers must release it and must judge
        // success by result 1, not by the handle.
        EXPECT_NE(load.results[0], 0u) << "a request handle to release";
        EXPECT_EQ(load.results[1], 0u) << c.text;
        EXPECT_EQ(s.world().timecycle().last_error(), c.error);
        call(s, gb::kReleaseModifierDocument, {load.results[0]});
    }
}

TEST(World, DefaultScenarioRunsTheLibrary) {
    sim::Session s;
    sim::SessionOptions o;
    o.game_dir = e2e::fresh_game_dir("world_default");
    o.mods = {e2e::mod_path()};
    o.frame_ms = 0;
    start(s, o);
    // No scenario was set in the options, so this checks what a session falls back to.
    ASSERT_EQ(s.scenario().name, "default");
    s.run_seconds(s.scenario().seconds);
    EXPECT_EQ(s.unload_all(), std::vector<int32_t>{0});

    // Taken after the unload, so that the log file it lists is complete.
    sim::SessionReport r = s.report();
    EXPECT_EQ(r.frames, s.frame_times().size());
    EXPECT_NEAR(r.simulated_s, 60, 0.2);
    // The mid machine in the default world runs somewhere near 50 fps, with
    // slow frames on the highway.
    EXPECT_GT(r.average_fps, 30);
    // The bounds are wide so that tuning the frame-time model does not break the test, while a
    // stalled or nearly free frame still does.
    EXPECT_LT(r.average_fps, 90);
    EXPECT_LT(r.low1_fps, r.average_fps);
    EXPECT_GT(r.world.spawned, 0u);
    EXPECT_GT(r.world.despawned, 0u);
    EXPECT_GE(r.world.weather_changes, 2u);
    EXPECT_TRUE(std::any_of(r.written.begin(), r.written.end(),
                            [](const sim::WrittenFile& f) { return f.path == "quorl.log" && f.bytes > 0; }));

    auto lines = e2e::log_lines(o.game_dir + "/quorl.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Quorl 0.2.21 running quorl_fps 1.0.0 (mod 1 of 1); game timestamp 0x6af783d4");
    EXPECT_EQ(lines.back(), "unloaded");
}

TEST(World, ScriptsRemoveOnlyWhatTheGameDoesNotOwn) {
    sim::Scenario sc = city_at_noon("drive");
    // city_at_noon asks for no mission entities; without these two lines the mission rows below
    // would find nothing to delete.
    sc.world.mission_vehicles = 1;
    sc.world.mission_peds = 1;
    sim::World w(sc, 5);
    // Two simulated seconds, so that the pools are filled before they are searched.
    for (int i = 0; i < 20; ++i) w.step(0.1);
    // Finds the lowest slot in use with the given role. The deletable flag is compared for
    // pedestrians only; for vehicles and buildings the argument has no effect.
    auto first = [&](gb::PoolKind kind, sim::Role role, bool deletable = true) -> std::optional<uint32_t> {
        const sim::EntityPool& p = w.pool(kind);
        for (uint32_t i = 0; i < p.slot_count(); ++i)
            if (p.in_use(i) && static_cast<sim::Role>(p.slot(i).tail.role) == role &&
                (kind != gb::PoolKind::Ped || (p.slot(i).tail.deletable != 0) == deletable))
                return i;
        return std::nullopt;
    };
    struct Kept {
        gb::PoolKind kind;
        sim::Role role;
        // Selects which pedestrian to look up and is not the expected outcome: every row here
        // expects a refusal.
        bool deletable;
        const char* why;
    } kept[] = {
        {gb::PoolKind::Ped, sim::Role::Player, false, "the player"},
        {gb::PoolKind::Vehicle, sim::Role::PlayerCar, true, "the player's car"},
        {gb::PoolKind::Vehicle, sim::Role::MissionVehicle, true, "a mission vehicle"},
        {gb::PoolKind::Ped, sim::Role::MissionPed, false, "a mission pedestrian"},
        {gb::PoolKind::Ped, sim::Role::Loiterer, false, "a pedestrian the game won't let scripts delete"},
        {gb::PoolKind::Building, sim::Role::Building, true, "a building"},
    };
    for (const Kept& k : kept) {
        std::optional<uint32_t> i = first(k.kind, k.role, k.deletable);
        ASSERT_TRUE(i) << k.why;
        EXPECT_FALSE(w.script_delete(k.kind, *i)) << k.why;
        EXPECT_TRUE(w.pool(k.kind).in_use(*i)) << k.why;
    }
    EXPECT_EQ(w.stats().deleted_by_script, 0u);

    // Ambient traffic, parked cars and pedestrians go, and the frame is cheaper.
    sim::FrameTimeModel model(sc.machine, 1);
    struct Removed {
        gb::PoolKind kind;
        sim::Role role;
    } removed[] = {
        {gb::PoolKind::Vehicle, sim::Role::Parked},
        {gb::PoolKind::Vehicle, sim::Role::Traffic},
        {gb::PoolKind::Ped, sim::Role::Walker},
    };
    for (const Removed& r : removed) {
        std::optional<uint32_t> i = first(r.kind, r.role);
        ASSERT_TRUE(i) << static_cast<int>(r.role);
        // Count and price are read just before the deletion with no step in between, so the world
        // cannot refill the slot or move anything meanwhile.
        uint32_t live = w.pool(r.kind).live();
        double cost = model.price(w.frame_inputs()).entities;
        EXPECT_TRUE(w.script_delete(r.kind, *i));
        EXPECT_EQ(w.pool(r.kind).live(), live - 1);
        EXPECT_LT(model.price(w.frame_inputs()).entities, cost);
    }
    // A parked car and a moving one make two vehicles, and the walker makes one pedestrian. The
    // refused attempts above add nothing.
    EXPECT_EQ(w.stats().removed_by_script[static_cast<size_t>(gb::PoolKind::Vehicle)], 2u);
    EXPECT_EQ(w.stats().removed_by_script[static_cast<size_t>(gb::PoolKind::Ped)], 1u);
    EXPECT_EQ(w.stats().deleted_by_script, 3u);
}

// Walks over a pool's slots in use stop at its used bound: every slot at or
// past it is free, and the slot just below it is in use, whatever the order
// slots were taken and given back in (checked against the flags slot by slot).
TEST(World, APoolsUsedBoundIsOnePastItsHighestSlotInUse) {
    sim::EntityPool p(gb::PoolKind::Vehicle, 40);
    auto highest_plus_one = [&] {
        uint32_t bound = 0;
        for (uint32_t i = 0; i < p.slot_count(); ++i)
            if (p.in_use(i)) bound = i + 1;
        return bound;
    };
    EXPECT_EQ(p.used_bound(), 0u);
    uint64_t x = 5;
    for (int step = 0; step < 2000; ++step) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t i = static_cast<uint32_t>((x >> 33) % 40);
        // Mostly taking while few are in use, mostly giving back while many are.
        if ((x >> 20) % 40 >= p.live())
            p.allocate(1);
        else
            p.release(i);  // a free slot's release changes nothing
        ASSERT_EQ(p.used_bound(), highest_plus_one()) << "step " << step;
    }
    while (p.allocate(1)) {
    }
    EXPECT_EQ(p.used_bound(), 40u);
    for (uint32_t i = 0; i < 40; ++i) p.release(i);
    EXPECT_EQ(p.used_bound(), 0u);
}

TEST(World, MessagesKeepTheirTimeAndTitle) {
    sim::Scenario sc = standing_in_the_city();
    sc.world.feed_after = 1;
    sim::World w(sc, 1);
    // A refused message is dropped, not kept for later: the list below holds just the two accepted
    // ones.
    EXPECT_FALSE(w.notify("too early")) << "the feed is not up yet";
    // 15 steps of 0.1 s bring the clock to 1.5 s, past the feed's start at 1 s. Repeated adding of
    // 0.1 is inexact, hence the tolerance on the message time.
    for (int i = 0; i < 15; ++i) w.step(0.1);
    EXPECT_TRUE(w.notify("hello"));
    EXPECT_TRUE(w.titled_message("Benchmark done", "AVG 60.0  1% 50.0  0.1% 45.0"));
    ASSERT_EQ(w.messages().size(), 2u);
    EXPECT_NEAR(w.messages()[0].t, 1.5, 1e-9);
    EXPECT_EQ(w.messages()[0].title, "");
    EXPECT_EQ(w.messages()[0].text, "hello");
    EXPECT_EQ(w.messages()[1].title, "Benchmark done");
    EXPECT_EQ(w.messages()[1].text, "AVG 60.0  1% 50.0  0.1% 45.0");
}

// ---------------------------------------------------------------------------
// quorl-sim's command line, as the main job runs it.

using e2e::run_sim;
using e2e::sim_program;

TEST(World, CommandLineRunsAScenarioAndPrintsTheSummary) {
    std::string dir = e2e::fresh_game_dir("world_cli");
    std::string out;
    int status = run_sim("run --game-dir \"" + dir + "\" --mod \"" + e2e::mod_path() +
                             "\" --scenario quiet_walk --seconds 5 --seed 3",
                         &out);
    ASSERT_EQ(status, 0) << out;
    // rfind with position 0 can match only at the very start, so this means "begins with".
    EXPECT_EQ(out.rfind("quorl-sim: ", 0), 0u) << out;
    // Most of these begin with a line break, which pins them to the start of a line. The unload
    // text follows a part that varies, so it is matched from the closing bracket on.
    for (const char* want : {"\n  scenario      quiet_walk, seed 3\n", "\n  frame times   frame-time model, high machine\n",
                             "\n  average       ", "\n  1% low        ", "): quorl_unload returned 0\n",
                             "\n    quorl.log  ("})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n--- in ---\n" << out;

    status = run_sim("run --game-dir \"" + dir + "\" --mod \"" + e2e::mod_path() + "\" --scenario no_such_place", &out);
    // An unknown scenario must fail with status 1, so that a script calling the program notices,
    // and the message must say where it looked.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.rfind("quorl-sim: no scenario file or named scenario `no_such_place` (looked in ", 0), 0u) << out;
}

// The game folder quorl-sim plays in looks like a real game's with a mod
// loader: `run` makes its mods folder, in which the mod makes its own and
// writes. Without it (--no-mods-folder) the mod can write nothing, and the
// summary says which files, with the log's lines, instead of only the log.
TEST(World, RunMakesTheModsFolderAndTheSummaryNamesFilesThatWereNotWritten) {
    struct Case {
        const char* what;
        const char* options;
        bool mods;
    } cases[] = {
        {"run_mods", "", true},
        {"run_no_mods", " --no-mods-folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = e2e::fresh_game_dir(std::string("world_") + c.what);
        std::string out;
        int status = run_sim("run --no-progress --game-dir \"" + dir + "\" --mod \"" + e2e::mod_path() +
                                 "\" --seconds 30 --queue \"2s fps_benchmark\" --queue \"5s fps_benchmark\"" +
                                 c.options,
                             &out, false);
        ASSERT_EQ(status, 0) << out;
        const std::string mod = dir + "/mods/quorl_fps/";
        EXPECT_EQ(fs::is_directory(dir + "/mods"), c.mods);
        for (const char* f : {"bench/bench_001.csv", "bench/results.txt", "store.txt"})
            EXPECT_EQ(fs::is_regular_file(mod + f), c.mods) << f;
        if (c.mods) {
            EXPECT_EQ(out.find("not written"), std::string::npos) << out;
            EXPECT_NE(out.find("\n    mods/quorl_fps/bench/bench_001.csv  ("), std::string::npos) << out;
            continue;
        }
        const std::string folder = "file error: can't create the mod's folder";
        for (const std::string& want : std::vector<std::string>{
                 std::string("\n  not written   the mods' logs say these files could not be written:\n"),
              "\n    bench/bench_001.csv  quorl.log: quorl_fps: can't write bench/bench_001.csv: " + folder + "\n",
              "\n    store.txt  quorl.log: store: " + folder + "\n",
              "\n    the game folder has no mods folder, in which each mod makes its own (quorl-sim run makes it unless "
              "--no-mods-folder is given)\n",
              "\n  files the mods wrote in " + dir + ":\n    quorl.log  ("})
            EXPECT_NE(out.find(want), std::string::npos) << want << "\n--- in ---\n" << out;
    }
}

}  // namespace
