// The ambient culler against a stand-in game: the candidate rule with its
// camera cone, the radius in effect, a pass's order, limits and refusals, the
// timer's pass with its line, and cull now with its message.
#include "fps_state.h"
#include "fw_culler.h"
#include "fw_fake_game.h"

#include <cmath>

namespace {

using fps::CullView;
using fps::FpsState;
using fps::PoolKind;
using fwtest::FakeGameTest;
using quorl::Vec3;
using Calls = std::vector<std::string>;

// The first three tests feed tables to the plain rule functions: which entity may go, where the
// camera looks, and which radius holds. The rest fill the fake game's pools through CullerTest and
// look at which removals were asked for and what is still alive. They reach the same pass in three
// ways: cull_pass directly, culler_tick as the timer does, and cull_now as the player does.
// Throughout, the camera looks along +y, so a negative y is behind it and may go once it is far
// enough.
TEST(CullerRule, CandidatesAreStrictlyPastTheRadiusAndOutOfTheCameraCone) {
    // Player and camera at the origin unless told; the camera looks along +y.
    const Vec3 origin{0, 0, 0}, ahead{0, 1, 0};
    // Distance is tested with "greater than": (-180, -240) is exactly 300 away and stays. With
    // safe culling the cone ends at 1.6 times the radius, 1.6 * 300 = 480, so 480 stays and 481
    // goes. The cone's edge lies between the two cosine rows: (400, 44) has 44 / 402.4 = 0.109 and
    // stays, (400, 36) has 36 / 401.6 = 0.090 and goes. Height adds to the distance: (0, -299, 30)
    // is 300.5 away.
    struct Case {
        const char* what;
        Vec3 player, camera;
        Vec3 e;
        float radius;
        bool safe;
        bool removed;
    } cases[] = {
        {"exactly at the radius stays", origin, origin, {-300, 0, 0}, 300, false, false},
        {"at the radius off the axes stays", origin, origin, {-180, -240, 0}, 300, false, false},
        {"just past the radius goes", origin, origin, {-300.01f, 0, 0}, 300, false, true},
        {"400 m ahead with r 300 stays with safe culling", origin, {0, -5, 2}, {0, 400, 0}, 300, true, false},
        {"400 m ahead goes without safe culling", origin, {0, -5, 2}, {0, 400, 0}, 300, false, true},
        {"400 m behind goes", origin, {0, -5, 2}, {0, -400, 0}, 300, true, true},
        {"ahead at exactly 1.6 r stays", origin, origin, {0, 480, 0}, 300, true, false},
        {"ahead past 1.6 r goes", origin, origin, {0, 481, 0}, 300, true, true},
        {"cosine 0.11 is in the cone", origin, origin, {400, 44, 0}, 300, true, false},
        {"cosine 0.09 is out of it", origin, origin, {400, 36, 0}, 300, true, true},
        {"beside the camera goes", origin, origin, {-400, 0, 0}, 300, true, true},
        {"within 1 m of the camera stays, even behind it", origin, {1000, 0, 0}, {1000.5f, -0.5f, 0}, 300, true, false},
        {"2 m beside a far camera goes", origin, {1000, 0, 0}, {1002, 0, 0}, 300, true, true},
        {"the player's distance counts, not the camera's", {0, 0, 0}, {0, 250, 0}, {0, 260, 0}, 300, false, false},
        {"height counts too", origin, origin, {0, -299, 30}, 300, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CullView view{c.player, c.camera, ahead};
        EXPECT_EQ(fps::cull_candidate(view, c.e, c.radius, c.safe), c.removed);
    }
}

// The rows fit x = -sin(heading) * cos(pitch), y = cos(heading) * cos(pitch), z = sin(pitch), in
// radians. A heading of a quarter turn therefore looks along -x, and 7 * pi / 2, more than a full
// turn, gives the same as -pi / 2.
TEST(CullerRule, CameraForwardFollowsHeadingAndPitch) {
    const float pi = 3.14159265f;
    struct Case {
        float heading, pitch;
        Vec3 want;
    } cases[] = {
        {0, 0, {0, 1, 0}},     {pi / 2, 0, {-1, 0, 0}},          {pi, 0, {0, -1, 0}},
        {-pi / 2, 0, {1, 0, 0}}, {0, pi / 2, {0, 0, 1}},         {0, -pi / 6, {0, 0.8660254f, -0.5f}},
        {7 * pi / 2, 0, {1, 0, 0}}, {pi / 4, 0, {-0.70710678f, 0.70710678f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << " " << c.pitch);
        // CameraRotation takes the pitch first, the reverse of the table's order.
        Vec3 f = fps::camera_forward(quorl::CameraRotation{c.pitch, c.heading});
        // A float pi is not exact, so a cosine that should be 0 comes out slightly off; hence the
        // tolerance.
        EXPECT_NEAR(f.x, c.want.x, 1e-6);
        EXPECT_NEAR(f.y, c.want.y, 1e-6);
        EXPECT_NEAR(f.z, c.want.z, 1e-6);
    }
}

// An unset cull setting follows the tier, a set one overrules it. The radius is the mod's own if
// valid, else the tier's, else 300. When the culler is off there is no radius in effect, and cull
// now uses the own valid radius or 300, not the tier's: POTATO with cull off gives 300, not 200.
TEST(CullerRule, RadiusInEffectFollowsTierAndSettings) {
    struct Case {
        uint32_t tier;
        std::optional<bool> cull;
        float radius;
        bool radius_valid;
        std::optional<float> in_effect;
        float cull_now;
    } cases[] = {
        {2, {}, 0, false, {}, 300},           // MEDIUM follows the tier: off
        {2, true, 0, false, 300.0f, 300},     // on without a radius of its own
        {2, true, 450, true, 450.0f, 450},
        {2, {}, 40, false, {}, 300},          // an invalid radius is never used
        {3, {}, 0, false, 300.0f, 300},       // LOW's own radius
        {4, {}, 0, false, 200.0f, 200},       // POTATO's
        {4, {}, 40, false, 200.0f, 200},
        {4, false, 0, false, {}, 300},        // the tier's 200 m only while active
        {4, false, 450, true, {}, 450},
        {0, true, 2000, true, 2000.0f, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tier " << c.tier << " radius " << c.radius);
        // The host must be there before the FpsState is made, as in the fixtures, where the state
        // allocates through it.
        quorl::test::install_test_host();
        FpsState s;
        s.tier = c.tier;
        s.settings.cull = c.cull;
        s.settings.cull_radius = c.radius;
        s.settings.cull_radius_valid = c.radius_valid;
        EXPECT_EQ(fps::cull_radius_in_effect(s), c.in_effect);
        EXPECT_EQ(fps::cull_now_radius(s), c.cull_now);
    }
}

class CullerTest : public FakeGameTest {
protected:
    // The base comes first, since it installs the world and the game table. The player then stands
    // at the origin, so an entity's coordinates give its distance directly.
    void SetUp() override {
        FakeGameTest::SetUp();
        world.position = {0, 0, 0};
        world.camera_at = {0, -5, 2};
        world.heading = 0;  // looking along +y
    }
    // `n` entities of a kind at one spot, their addresses.
    std::vector<uint64_t> put(PoolKind kind, size_t n, Vec3 at, bool ambient = true) {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(world.add(kind, at, ambient));
        return out;
    }
    // Takes the recorded calls out of the world, so a second use gives only later removals.
    // Refused removals are in it too, because the fake records the call before it refuses.
    std::vector<std::string> removals() {
        std::vector<std::string> out;
        for (const std::string& c : world.take_calls())
            if (c.rfind("remove ", 0) == 0) out.push_back(c);
        return out;
    }
    // Has to match the text fake_remove records, with the address in decimal.
    static std::string removal(uint64_t address) { return "remove " + std::to_string(address); }
    FpsState s;
};

// The mission vehicle, the one without a readable position and the refusing one come first in the
// pool, so the pass has to get past each of them to reach the 14 it may take. None of the three
// ends the pass with an error.
TEST_F(CullerTest, APassTakesVehiclesThenPedsUpToItsLimitAndOnlyWhatTheGameLetsGo) {
    const Vec3 behind{0, -400, 0}, ahead{0, 400, 0}, near{0, -100, 0};
    uint64_t mission = world.add(PoolKind::Vehicle, behind, false);
    uint64_t unreadable = world.add(PoolKind::Vehicle, behind);
    // back() is the entity just added, so the switch has to be set before the next add.
    world.entities.back().unreadable = true;
    uint64_t refusing = world.add(PoolKind::Vehicle, behind);
    world.entities.back().refuses = true;
    std::vector<uint64_t> spared = put(PoolKind::Vehicle, 2, ahead);
    put(PoolKind::Vehicle, 1, near);
    std::vector<uint64_t> vehicles = put(PoolKind::Vehicle, 14, behind);
    std::vector<uint64_t> peds = put(PoolKind::Ped, 3, behind);
    put(PoolKind::Ped, 1, ahead);
    world.add(PoolKind::Object, behind);  // props are never culled

    // The limit holds for each kind on its own: 12 vehicles and 3 peds go, 15 in all, in a pass
    // limited to 12.
    quorl::rt::Result<fps::CullCounts> n = fps::cull_pass(s, 300, 12);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n->vehicles, 12u);
    EXPECT_EQ(n->peds, 3u);
    EXPECT_EQ(s.culled_since_start, 15u);

    // Pool order; the mission vehicle is never asked to go, the refusal not counted.
    Calls want = {removal(refusing)};
    // Twelve go after the refusal, so a refused removal does not use up the limit either.
    for (size_t i = 0; i < 12; ++i) want.push_back(removal(vehicles[i]));
    for (uint64_t p : peds) want.push_back(removal(p));
    EXPECT_EQ(removals(), want);
    EXPECT_NE(world.entity(mission), nullptr);
    EXPECT_NE(world.entity(unreadable), nullptr);
    for (uint64_t a : spared) EXPECT_NE(world.entity(a), nullptr) << "in front of the camera";
    // Left are the mission, unreadable and refusing ones (3), those ahead (2), the near one (1)
    // and the 2 beyond the limit.
    EXPECT_EQ(world.alive(PoolKind::Vehicle), 3u + 2u + 1u + 2u);
    EXPECT_EQ(world.alive(PoolKind::Object), 1u);

    // The next pass takes the rest; the counter adds up.
    n = fps::cull_pass(s, 300, 12);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n->vehicles, 2u);
    EXPECT_EQ(n->peds, 0u);
    EXPECT_EQ(s.culled_since_start, 17u);

    // Safe culling off: what is ahead goes too.
    s.settings.safe_cull = false;
    n = fps::cull_pass(s, 300, 12);
    ASSERT_TRUE(n.ok());
    // These are the 2 vehicles and the ped at 400 m ahead; the vehicle at 100 m still stays, being
    // within the radius.
    EXPECT_EQ(n->vehicles, 2u);
    EXPECT_EQ(n->peds, 1u);
}

// Either failure must come back as an error before anything is removed: without the player there
// is no distance, without the camera no cone. The vehicles stand 400 m behind, where a working
// pass would take them.
TEST_F(CullerTest, APassNeedsThePlayerAndTheCamera) {
    put(PoolKind::Vehicle, 2, {0, -400, 0});
    world.player = false;
    quorl::rt::Result<fps::CullCounts> n = fps::cull_pass(s, 300, 12);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(std::string(quorl::rt::display(n.error()).view()), "not in game (no player yet)");
    world.player = true;
    world.camera_fails = true;
    EXPECT_FALSE(fps::cull_pass(s, 300, 12).ok());
    EXPECT_EQ(world.alive(PoolKind::Vehicle), 2u) << "nothing goes that the camera might see";
    EXPECT_EQ(s.culled_since_start, 0u);
}

// The entities stand 250 m behind, past POTATO's 200 m but short of the usual 300. One tick takes
// at most 12 of a kind, so 20 vehicles become 8.
TEST_F(CullerTest, TheTimerPassRunsWhileActiveAndNoBenchmarkRuns) {
    put(PoolKind::Vehicle, 20, {0, -250, 0});
    put(PoolKind::Ped, 1, {0, -250, 0});
    s.tier = 2;  // MEDIUM: off
    fps::culler_tick(s);
    EXPECT_EQ(world.alive(PoolKind::Vehicle), 20u);

    s.tier = 4;  // POTATO: past 200 m
    // An empty run is enough; its presence alone holds the timer's pass back.
    s.benchmark.emplace();
    fps::culler_tick(s);
    EXPECT_EQ(world.alive(PoolKind::Vehicle), 20u) << "idle during a benchmark";
    s.benchmark.reset();
    fps::culler_tick(s);
    EXPECT_EQ(world.alive(PoolKind::Vehicle), 8u);
    EXPECT_EQ(world.alive(PoolKind::Ped), 0u);
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: culled 12 vehicles, 1 peds past 200 m"});

    // No player, or nothing to take: silent.
    world.player = false;
    fps::culler_tick(s);
    world.player = true;
    // An own valid radius goes before the tier's 200 m, and 250 m is inside 260.5, so nothing is
    // taken and no line is written.
    s.settings.cull_radius = 260.5f;
    s.settings.cull_radius_valid = true;
    fps::culler_tick(s);
    EXPECT_EQ(new_log_lines(), Calls{});
    EXPECT_EQ(world.alive(PoolKind::Vehicle), 8u);
    // The exact value decides, not the rounded one in the line: 250 is past 249.5 although the log
    // says "past 250 m".
    s.settings.cull_radius = 249.5f;
    fps::culler_tick(s);
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: culled 8 vehicles, 0 peds past 250 m"}) << "no decimals, rounded";
    EXPECT_TRUE(world.notes.empty()) << "the timer shows nothing";
}

// Culler switched off and a benchmark running would both stop the timer, yet cull now goes ahead.
// With the culler off the radius is 300, not POTATO's 200, and 70 - 64 leaves 6 vehicles.
TEST_F(CullerTest, CullNowTakesSixtyFourOfEachWhateverTheCullerDoes) {
    put(PoolKind::Vehicle, 70, {0, -350, 0});
    put(PoolKind::Ped, 5, {0, -350, 0});
    s.tier = 4;
    s.settings.cull = false;
    s.benchmark.emplace();
    ASSERT_TRUE(fps::cull_now(s).ok());
    EXPECT_EQ(world.notes, Calls{"Culled 64 vehicles, 5 people past 300 m"});
    EXPECT_EQ(world.alive(PoolKind::Vehicle), 6u);
    EXPECT_EQ(new_log_lines(), Calls{}) << "the message, no line";

    world.player = false;
    quorl::rt::Status st = fps::cull_now(s);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "not in game (no player yet)");
    // The failure is handed to the caller and no second message is shown.
    EXPECT_EQ(world.notes.size(), 1u);
}

}  // namespace
