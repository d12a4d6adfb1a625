// The mod's menu against a stand-in game and a real mod folder: every page's
// rows (labels, kinds, values, helps) from the state, the option cycles at
// their edges, each row's effect and message, and the handler's contract with
// the page stack (pages pushed, rows rebuilt in place, errors leave them).
#include "fps_state.h"
#include "fw_fake_game.h"
#include "fw_tiers.h"
#include "insights.h"
#include "menu_ui.h"
#include "mod.h"

#include <cmath>

namespace {

using fps::FpsSettings;
using fps::FpsState;
using quorl::MenuEvent;
using quorl::MenuEventKind;
using quorl::MenuItemKind;
using quorl::MenuPage;
using quorl::MenuStack;
using namespace fps::menu_ui;
using Calls = std::vector<std::string>;
using Rows = quorl::rt::Vec<quorl::MenuItem>;

// A row as the player sees it: "label|kind|value|help", kind as
// off/on/plain/page.
std::string shown(const quorl::MenuItem& it) {
    // The names are looked up by the enum's numeric value, so their order must match the order of
    // MenuItemKind. A kind added after the fourth needs an entry here, or the lookup reads past
    // the array.
    static const char* kinds[] = {"off", "on", "plain", "page"};
    return std::string(it.label.view()) + "|" + kinds[static_cast<int>(it.kind)] + "|" + std::string(it.value.view()) +
           "|" + std::string(it.help.view());
}
// Turns a page into plain strings, so one comparison pins order, labels, kinds, values and helps
// together, and a mismatch prints as readable text.
std::vector<std::string> shown(const Rows& rows) {
    std::vector<std::string> out;
    for (const quorl::MenuItem& it : rows) out.push_back(shown(it));
    return out;
}

// Every test gets a new fixture, so it starts from a default FpsState, an empty stack and the same
// clock. The cases inside one test's loop share that state, which is why each loop body sets every
// field its row depends on before it opens the page.
class MenuUiTest : public fwtest::FakeGameFolderTest {
protected:
    // Builds the rows straight from the state and leaves the stack alone. Tests compare this with
    // what the stack holds to tell whether the handler rebuilt a page.
    Rows page(uint32_t id) { return build_page(id, s, now); }
    // The text is copied into a std::string because the page is a temporary that dies at the end
    // of the statement. The row must exist on the page.
    std::string value(uint32_t id, size_t row) { return std::string(page(id)[row].value.view()); }

    // The stack as the engine holds it: the root, and the page on top.
    void open(uint32_t id) {
        // Starting from an empty stack lets a loop call this once per case without piling up
        // pages.
        stack.clear();
        stack.push(MenuPage(kRootPage, kMenuTitle, page(kRootPage)));
        // The title is a filler; the test that checks titles lets the handler push the page
        // itself. After this the stack holds one page for the root and two for any other id, and
        // the size checks further down count on that.
        if (id != kRootPage) stack.push(MenuPage(id, "page", page(id)));
    }
    // Sends one event to the handler as the engine would, but without flipping the row first, as
    // the engine does on a toggle. The id is not checked against the top page, so a test can also
    // send an event for a page that isn't open. The context is made for each call and so picks up
    // a changed clock.
    quorl::rt::Status event(MenuEventKind kind, uint32_t id, size_t row, bool on = false) {
        MenuEvent e;
        e.kind = kind;
        e.page_id = id;
        e.row = row;
        e.on = on;
        quorl::TickContext ctx{r, now};
        return handle(s, ctx, stack, e);
    }
    quorl::rt::Status activate(uint32_t id, size_t row) { return event(MenuEventKind::Activate, id, row); }
    quorl::rt::Status toggle(uint32_t id, size_t row, bool on) { return event(MenuEventKind::Toggle, id, row, on); }
    // Copies the texts out, so a snapshot taken before an event stays valid after the rows are
    // rebuilt.
    std::vector<std::string> top() { return shown(stack.back().items); }

    FpsState s;
    MenuStack stack;
    // A fixed clock in milliseconds. It moves only when a test moves it, so ends written as now or
    // now + 1 hit the exact edge.
    uint64_t now = 100000;
};

// ---- pages -----------------------------------------------------------------

TEST_F(MenuUiTest, EveryPageShowsItsRowsFromTheDefaultState) {
    // The row order here is what the other tests' row numbers rest on: in the root, 4 is
    // auto-tune, 10 Insights and 15 Save settings. Inserting or moving a row means updating those
    // numbers as well as this table.
    const std::map<uint32_t, std::vector<std::string>> want = {
        {kRootPage,
         {"Overlay|on||FPS, frame times, lows and tier on screen", "Frame-time graph|on||",
          "Full stats|on||Median, P99, jitter, stutter, hitches, pools, mod cost",
          "Tip line|on||The top insight on the overlay", "Auto-tune|off||Steps the quality tier to hold the target FPS",
          "Target FPS|page|60|", "Quality tier|page|ULTRA|", "Auto-tune range|page|ULTRA-POTATO|",
          "World and density|page||", "Stutter and flicker|page||", "Insights|page|0|", "Benchmark|page||",
          "Overlay position|page||", "Live stats|page||", "Reset stats|plain||",
          "Save settings|plain||Writes mods\\quorl_fps\\settings.toml",
          "Reload perf.xml|plain||Re-reads mods\\quorl_fps\\perf.xml (or the built-in one)",
          "Restore game defaults|plain||Tier ULTRA, no overrides, auto-tune off"}},
        {kTierPage,
         {"ULTRA|plain|ON|The game's own look",
          "HIGH|plain||No grain, chromatic aberration, lens distortion; 85% parked cars",
          "MEDIUM|plain||+ no motion blur, lens flares, DoF; 75% traffic",
          "LOW|plain||+ no bloom, vignette; 50% traffic, no rain, cull past 300 m",
          "POTATO|plain||+ no local exposure; 25% traffic, cull past 200 m"}},
        {kTargetPage,
         {"30 FPS|plain||", "40 FPS|plain||", "45 FPS|plain||", "50 FPS|plain||", "60 FPS|plain|ON|",
          "72 FPS|plain||", "75 FPS|plain||", "90 FPS|plain||", "100 FPS|plain||", "120 FPS|plain||",
          "144 FPS|plain||", "165 FPS|plain||", "240 FPS|plain||"}},
        {kWorldPage,
         {"Traffic density|plain|by tier|", "Parked cars|plain|by tier|",
          "No rain|off||Holds rain at 0 (tiers LOW and POTATO always do)", "Lock clear weather|off||",
          "Keep game post-FX|off||Tiers change only density and culling",
          "Ambient culler|off||Removes far-off ambient cars and people every 4 s", "Cull radius|plain|300 m|",
          "Cull now|plain|0 total|"}},
        {kRangePage,
         {"Prettiest allowed|plain|ULTRA|", "Lightest allowed|plain|POTATO|",
          "Mode|plain|Standard|Standard reacts to stutters too; Steady ignores single hitches and steps back up when "
          "a prettier tier would hold"}},
        {kBenchPage,
         {"Run 30 s|plain||", "Run 60 s|plain||", "Run 120 s|plain||", "Stop now|plain||",
          "Last result|plain|none|avg / 1% / 0.1% FPS; all in mods\\quorl_fps\\bench"}},
        {kPositionPage,
         {"Move right|plain||", "Move left|plain||", "Move down|plain||", "Move up|plain||", "Bigger|plain|2.00x|",
          "Smaller|plain||", "Top right corner|plain||", "Reset position|plain||"}},
        {kLiveStatsPage,
         {"Average|plain|0.0 fps  0.00 ms|", "1% low|plain|0.0 fps|", "0.1% low|plain|0.0 fps|",
          "Median / P99|plain|0.00 / 0.00 ms|", "Min / Max|plain|0.00 / 0.0 ms|", "Jitter|plain|0.00 ms|",
          "Stutter|plain|0.00%|", "Samples|plain|0 in window, 0 total|", "Hitches|plain|0 (>50 ms)|",
          "Pools|plain|0 peds 0 veh 0 obj|", "Mod cost|plain|0.00 ms per second|", "Hitches this session|plain|0|",
          "Speed / camera turn|plain|0 km/h / 0 deg/s|", "Sessions / play|plain|0 / 0 min|", "Governor|plain|off|"}},
        {kInsightsPage,
         {"No insights yet|plain||Play a while; data builds across sessions",
          "Write report now|plain||mods\\quorl_fps\\insights\\insights.txt",
          "Reset insight data|plain||Forget every session so far"}},
        {kStutterPage,
         {"Hitch damper|on||3 hitches in 6 s: traffic to 55% for 25 s, then back",
          "Speed guard|on||Traffic to 70% while driving over 90 km/h (streaming)",
          "Smooth tier fades|on||Post-FX fade over 1.5 s instead of popping",
          "Safe culling|on||Culler removes only what the camera can't see",
          "Adaptive hitch detect|on||A hitch must also be 2x the recent median frame",
          "Hitch threshold|plain|50 ms|", "Overlay refresh|plain|250 ms|Slower refresh = calmer numbers, less UI work",
          "Status|plain|normal|"}},
    };
    // The trace adds the page id to a failure, since the compared rows don't say which page they
    // belong to.
    for (const auto& [id, rows] : want) {
        SCOPED_TRACE(id);
        EXPECT_EQ(shown(page(id)), rows);
    }
    // An id with no page gives an empty list instead of an error. Id 11 serves again further down
    // as the unknown page for the handler.
    for (uint32_t unknown : {0u, 11u, quorl::kPromptPageId}) EXPECT_EQ(page(unknown).size(), 0u) << unknown;
}

TEST_F(MenuUiTest, RootValuesFollowTheState) {
    // Each value differs from its default, so a row that showed a constant would fail. Tier 3
    // reads LOW, and the range 1 to 2 reads HIGH-MEDIUM.
    s.settings.target_fps = 72.0f;
    s.tier = 3;
    s.settings.auto_best = 1;
    s.settings.auto_lightest = 2;
    s.settings.overlay = false;
    s.settings.auto_tune = true;
    // The Insights row shows the number of entries, not their content: two pushes give "2".
    s.insights.advice.push(fps::Advice{"A", "a", 1});
    s.insights.advice.push(fps::Advice{"B", "b", 1});
    s.last_bench_line = quorl::rt::String("#001  tier LOW");
    const Rows rows = page(kRootPage);
    EXPECT_EQ(rows[0].kind, MenuItemKind::Off);
    EXPECT_EQ(rows[4].kind, MenuItemKind::On);
    const std::vector<std::pair<size_t, std::string>> values = {
        {5, "72"}, {6, "LOW"}, {7, "HIGH-MEDIUM"}, {10, "2"}, {11, "#001  tier LOW"}};
    for (const auto& [row, v] : values) EXPECT_EQ(std::string(rows[row].value.view()), v) << row;
}

TEST_F(MenuUiTest, AMenuOpenedBeforeTheFirstUpdateStepBuildsTheAdviceLoadLeftDue) {
    // Loading leaves the advice unbuilt and only marks it as due. Building the root menu must do
    // that work first, or the Insights row would show a count from before the load.
    fps::load_insights(s.insights, r, now);
    ASSERT_TRUE(s.insights.advice_due);
    const MenuPage root = root_menu(s, now);
    EXPECT_FALSE(s.insights.advice_due);
    ASSERT_FALSE(s.insights.advice.empty());
    // Compared with the list's own size because the number of entries depends on the advice rules,
    // which this test doesn't pin.
    EXPECT_EQ(std::string(root.items[10].value.view()), std::to_string(s.insights.advice.size()));

    // An event on the root the engine still holds (a toggle) builds it too,
    // before the root's rows are made again.
    fps::load_insights(s.insights, r, now);
    open(kRootPage);
    // Emptied after the page is opened, so the entries and the count found after the toggle can
    // only come from the build the handler does.
    s.insights.advice.clear();
    ASSERT_TRUE(toggle(kRootPage, 0, true).ok());
    EXPECT_FALSE(s.insights.advice_due);
    ASSERT_FALSE(s.insights.advice.empty());
    EXPECT_EQ(std::string(stack.back().items[10].value.view()), std::to_string(s.insights.advice.size()));
}

TEST_F(MenuUiTest, LiveStatsFormatTheSnapshotCountsAndGovernor) {
    // The snapshot is filled by hand and nothing recomputes it before the page is built, so the
    // test covers formatting alone. The values are picked to show the rounding: 59.94 gives 59.9,
    // 24.256 gives 24.26, and the maximum has one decimal (71.3) where the minimum has two (8.13).
    fps::FrameStats& f = s.stats;
    f.samples = 240;
    f.avg_fps = 59.94f;
    f.mean_ms = 16.683f;
    f.low1_fps = 41.26f;
    f.low01_fps = 30.04f;
    f.median_ms = 16.5f;
    f.p99_ms = 24.256f;
    f.min_ms = 8.126f;
    f.max_ms = 71.26f;
    f.jitter_ms = 1.234f;
    f.stutter_pct = 2.5f;
    // The Samples row joins two sources: "in window" is the snapshot's 240, while "total" is the
    // window's lifetime count, here 1200.
    for (int i = 0; i < 1200; ++i) s.main_window.push(16.0f);
    // The two hitch rows have different counters. This one, with the threshold, gives "7 (>75
    // ms)"; hitch_frames gives the session's 19.
    s.rows_taken = 7;
    s.settings.spike_ms = 75.0f;
    s.pools = {40, 25, 300};
    // Microseconds shown as milliseconds: 1234 becomes 1.23.
    s.cost_last_second_us = 1234;
    s.hitch_frames = 19;
    // Speed is held in metres per second and shown in km/h: 25 * 3.6 = 90. The camera turn is
    // rounded to a whole number, 44.6 to 45.
    s.context.speed = 25.0f;
    s.context.camera_turn = 44.6f;
    s.insights.sessions = 5;
    // Play time is held in milliseconds and shown in minutes: 5460000 / 60000 = 91.
    s.insights.play_ms = 5460000;
    const std::vector<std::string> want = {
        "59.9 fps  16.68 ms", "41.3 fps", "30.0 fps", "16.50 / 24.26 ms", "8.13 / 71.3 ms", "1.23 ms", "2.50%",
        "240 in window, 1200 total", "7 (>75 ms)", "40 peds 25 veh 300 obj", "1.23 ms per second", "19",
        "90 km/h / 45 deg/s", "5 / 91 min", "off"};
    const Rows rows = page(kLiveStatsPage);
    // Asserted, not expected, because the loop below indexes the rows by the wanted list's length.
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(std::string(rows[i].value.view()), want[i]) << i;

    // The governor row: the lock while it lasts, else auto-tune on or off.
    struct Case {
        bool auto_on;
        uint64_t lock_active, lock_until;
        const char* want;
    } cases[] = {
        {true, 0, 0, "on"},
        {false, 0, 0, "off"},
        {true, 1, now + 1, "avoiding MEDIUM"},
        {false, 1, now + 1, "avoiding MEDIUM"},
        {true, 1, now, "on"},
    };
    // The lock's end is exclusive: at lock_until = now + 1 the row still reads "avoiding MEDIUM"
    // (tier 2), at lock_until = now it is back to "on". A running lock is shown even with
    // auto-tune off.
    for (const Case& c : cases) {
        s.settings.auto_tune = c.auto_on;
        s.governor.lock_active = c.lock_active;
        s.governor.locked_tier = 2;
        s.governor.lock_until = c.lock_until;
        EXPECT_EQ(value(kLiveStatsPage, 14), c.want) << c.auto_on << " " << c.lock_active << " " << c.lock_until;
    }
}

TEST_F(MenuUiTest, InsightsPageListsTheAdviceThenItsTwoCommands) {
    // With no advice a placeholder takes row 0, so the commands sit at rows 1 and 2. With n
    // entries they sit at n and n + 1, which for the four below is rows 4 and 5.
    EXPECT_EQ(page(kInsightsPage).size(), 3u);
    EXPECT_EQ(shown(page(kInsightsPage)[1]), "Write report now|plain||mods\\quorl_fps\\insights\\insights.txt");

    for (const char* title : {"LOWER TRAFFIC", "NIGHT", "RAIN", "HOTSPOT"})
        s.insights.advice.push(fps::Advice{title, quorl::rt::String(quorl::rt::Str(std::string(title) + " body")), 1.0f});
    const Rows rows = page(kInsightsPage);
    EXPECT_EQ(shown(rows), (std::vector<std::string>{
                               "LOWER TRAFFIC|plain||LOWER TRAFFIC body", "NIGHT|plain||NIGHT body",
                               "RAIN|plain||RAIN body", "HOTSPOT|plain||HOTSPOT body",
                               "Write report now|plain||mods\\quorl_fps\\insights\\insights.txt",
                               "Reset insight data|plain||Forget every session so far"}));
}

TEST_F(MenuUiTest, StutterStatusTellsDampingThenTheSpeedGuard) {
    struct Case {
        bool damper;
        uint64_t damping_until;
        float scale;
        const char* want;
    } cases[] = {
        {true, now + 1, 0.55f, "DAMPING"},
        {true, now, 1.0f, "normal"},              // damping ended at this very moment
        {false, now + 1, 0.55f, "SPEED GUARD"},   // a damper switched off damps nothing
        {true, 0, 0.7f, "SPEED GUARD"},
        {true, 0, 0.999f, "normal"},
    };
    // DAMPING needs the damper on and an end later than now. Failing that, the density scale alone
    // decides: 0.55 and 0.7 read as SPEED GUARD, while 0.999 is close enough to 1 to read as
    // normal. The third case shows the fallback, where a live damping time with the damper off is
    // passed over and 0.55 speaks for the guard.
    for (const Case& c : cases) {
        s.settings.hitch_damper = c.damper;
        s.damping_until = c.damping_until;
        s.density_scale = c.scale;
        EXPECT_EQ(value(kStutterPage, 7), c.want) << c.damper << " " << c.damping_until << " " << c.scale;
    }
}

TEST_F(MenuUiTest, OnlyTheExactTargetIsMarked) {
    struct Case {
        float target;
        int marked;  // row, or -1
    } cases[] = {{60.0f, 4}, {59.5f, -1}, {60.01f, -1}, {144.0f, 10}, {30.0f, 0}, {240.0f, 12}, {61.0f, -1}};
    // The match is exact, without rounding: 59.5 and 60.01 leave the list without a mark. Such
    // targets are possible because the setting is a free float, not an index into the rows.
    for (const Case& c : cases) {
        s.settings.target_fps = c.target;
        const Rows rows = page(kTargetPage);
        // Each row is checked both ways, so a second mark fails as well as a lacking one. For -1
        // no index matches, so no row may be marked.
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].value.view() == "ON", static_cast<int>(i) == c.marked) << c.target << " row " << i;
    }
}

TEST_F(MenuUiTest, TheTierRowsMarkTheTierInEffect) {
    // Only the tier in effect is changed and settings.tier keeps its default, so the mark is shown
    // to follow s.tier.
    s.tier = 4;
    const Rows rows = page(kTierPage);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].value.view() == "ON", i == 4) << i;
}

// ---- option cycles -----------------------------------------------------------

TEST(MenuCycles, OptionsMoveOnFromTheFirstNotSmaller) {
    // The rule is to find the first option not smaller than the current value and return the one
    // after it, wrapping at the end. Radius 250 is taken as 300 and gives 400. A value above the
    // whole list is taken as the first option, so 1200 counts as 150 and gives 200.
    struct Case {
        const char* what;
        // A span lets option lists of different lengths share one table.
        std::span<const float> options;
        float from, to;
    } cases[] = {
        {"radius 300", kCullRadiusOptions, 300, 400},
        {"radius 900 wraps", kCullRadiusOptions, 900, 150},
        {"radius 1200 goes to the second", kCullRadiusOptions, 1200, 200},
        {"radius 100 is taken as 150", kCullRadiusOptions, 100, 200},
        {"radius 250 is taken as 300", kCullRadiusOptions, 250, 400},
        {"threshold 50", kSpikeOptions, 50, 75},
        {"threshold 150 wraps", kSpikeOptions, 150, 33},
        {"threshold 40 is taken as 50", kSpikeOptions, 40, 75},
        {"threshold 200 goes to the second", kSpikeOptions, 200, 50},
        {"threshold 33", kSpikeOptions, 33, 50},
        {"threshold 10", kSpikeOptions, 10, 50},
        {"refresh 250", kOverlayMsOptions, 250, 500},
        {"refresh 2000 wraps", kOverlayMsOptions, 2000, 250},
        {"refresh 300 is taken as 500", kOverlayMsOptions, 300, 1000},
        {"refresh 5000 goes to the second", kOverlayMsOptions, 5000, 500},
    };
    // Exact float equality is fine here, since the result is one of the listed options and not a
    // computed number.
    for (const Case& c : cases) EXPECT_EQ(next_option(c.options, c.from), c.to) << c.what;
}

TEST(MenuCycles, DensitiesStepDownToNoneThenBackToTheTier) {
    struct Case {
        std::optional<float> from, to;
    } cases[] = {
        {std::nullopt, 1.0f}, {1.0f, 0.75f}, {0.75f, 0.5f}, {0.5f, 0.25f}, {0.25f, 0.1f},
        {0.1f, 0.0f},         {0.0f, std::nullopt}, {0.6f, 1.0f}, {0.3f, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_density(c.from), c.to) << (c.from ? std::to_string(*c.from) : "unset");
}

// ---- row effects -------------------------------------------------------------

TEST_F(MenuUiTest, TogglesSetTheirSettingAndShowItAfterTheRebuild) {
    // Pointers to members let one loop cover the switches of three pages. The ambient culler isn't
    // in the table because its setting is an optional with a third state, and it has a test of its
    // own.
    struct Case {
        uint32_t page;
        size_t row;
        bool FpsSettings::*setting;
    } cases[] = {
        {kRootPage, 0, &FpsSettings::overlay},          {kRootPage, 1, &FpsSettings::graph},
        {kRootPage, 2, &FpsSettings::full_stats},       {kRootPage, 3, &FpsSettings::tips},
        {kRootPage, 4, &FpsSettings::auto_tune},        {kWorldPage, 2, &FpsSettings::no_rain},
        {kWorldPage, 3, &FpsSettings::clear_weather},   {kWorldPage, 4, &FpsSettings::keep_postfx},
        {kStutterPage, 0, &FpsSettings::hitch_damper},  {kStutterPage, 1, &FpsSettings::speed_guard},
        {kStutterPage, 2, &FpsSettings::smooth_fades},  {kStutterPage, 3, &FpsSettings::safe_cull},
        {kStutterPage, 4, &FpsSettings::adaptive_hitch},
    };
    for (const Case& c : cases) {
        // On, off, on makes each setting change at least twice whatever its default, so a handler
        // that did nothing couldn't pass by luck.
        for (bool on : {true, false, true}) {
            SCOPED_TRACE(testing::Message() << "page " << c.page << " row " << c.row << " " << on);
            open(c.page);
            ASSERT_TRUE(toggle(c.page, c.row, on).ok());
            EXPECT_EQ(s.settings.*c.setting, on);
            // The event helper doesn't flip the row itself, so a changed kind here comes from the
            // rebuild.
            EXPECT_EQ(stack.back().items[c.row].kind, on ? MenuItemKind::On : MenuItemKind::Off);
        }
    }
}

TEST_F(MenuUiTest, AutoTuneRestartsTheGovernor) {
    s.settings.auto_best = 1;
    s.settings.auto_lightest = 3;
    // Leftovers from an earlier run. Switching auto-tune on must clear the counts and the lock, or
    // the governor could act at once on old evidence, and it must copy the range from the
    // settings.
    s.governor.below = 2;
    s.governor.headroom = 5;
    s.governor.lock_active = 1;
    open(kRootPage);
    ASSERT_TRUE(toggle(kRootPage, 4, true).ok());
    EXPECT_TRUE(s.settings.auto_tune);
    EXPECT_EQ(s.governor.below, 0u);
    EXPECT_EQ(s.governor.headroom, 0u);
    EXPECT_EQ(s.governor.lock_active, 0u);
    EXPECT_EQ(s.governor.best, 1u);
    EXPECT_EQ(s.governor.lightest, 3u);
}

// At LOW the tier holds the rain itself, so the row shows the effect and not the setting.
// Switching it off stores false, yet the rebuilt row goes back to on and the game's rain stays
// held.
TEST_F(MenuUiTest, NoRainStaysOnWhereTheTierHoldsRain) {
    s.tier = 3;
    s.settings.smooth_fades = false;
    open(kWorldPage);
    EXPECT_EQ(stack.back().items[2].kind, MenuItemKind::On);
    // The engine flipped the row off before it asked.
    stack.back().items[2].kind = MenuItemKind::Off;
    ASSERT_TRUE(toggle(kWorldPage, 2, false).ok());
    EXPECT_FALSE(s.settings.no_rain);
    EXPECT_EQ(stack.back().items[2].kind, MenuItemKind::On);
    EXPECT_TRUE(world.rain_held);
}

TEST_F(MenuUiTest, DensityRowsCycleAndApply) {
    struct Case {
        size_t row;
        std::optional<float> FpsSettings::*setting;
        std::optional<float> from;
        std::optional<float> to;
        const char* shown;
    } cases[] = {
        {0, &FpsSettings::traffic, 0.0f, std::nullopt, "by tier"},
        {0, &FpsSettings::traffic, 0.6f, 1.0f, "100%"},
        {0, &FpsSettings::traffic, std::nullopt, 1.0f, "100%"},
        {0, &FpsSettings::traffic, 0.25f, 0.1f, "10%"},
        {1, &FpsSettings::parked, 0.75f, 0.5f, "50%"},
        {1, &FpsSettings::parked, 0.1f, 0.0f, "0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " " << c.shown);
        // Written straight into the settings without applying it, so the density found in the
        // world afterwards was put there by the row.
        s.settings.*c.setting = c.from;
        open(kWorldPage);
        ASSERT_TRUE(activate(kWorldPage, c.row).ok());
        // The optionals are compared whole, so unset ("by tier") and 0 ("0%") can't be mistaken
        // for each other.
        EXPECT_EQ(s.settings.*c.setting, c.to);
        EXPECT_EQ(std::string(stack.back().items[c.row].value.view()), c.shown);
        // The world controls follow at once (ULTRA sets no densities of its own).
        EXPECT_EQ(c.row == 0 ? world.traffic : world.parked, c.to);
    }
}

TEST_F(MenuUiTest, AWorldRowWhoseApplyFailsReturnsItsError) {
    // Pins the order inside the row: the setting is changed, then applied, then the page is
    // rebuilt. A refusal stops it at the second step, so traffic is already 1.0 while the row
    // still reads "by tier".
    world.refuse_traffic = true;
    open(kWorldPage);
    quorl::rt::Status st = activate(kWorldPage, 0);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "the game refused: no density today");
    EXPECT_EQ(s.settings.traffic, std::optional<float>(1.0f)) << "the setting changed all the same";
    EXPECT_EQ(std::string(stack.back().items[0].value.view()), "by tier") << "not rebuilt";
}

TEST_F(MenuUiTest, CullRadiusCyclesFromTheRadiusInUse) {
    struct Case {
        const char* what;
        uint32_t tier;
        std::optional<bool> cull;
        bool valid;
        float radius;
        const char* before;
        float after;
    } cases[] = {
        {"inactive, no radius", 0, std::nullopt, false, 0, "300 m", 400},
        {"inactive, 900", 0, std::nullopt, true, 900, "900 m", 150},
        {"inactive, 1200", 0, std::nullopt, true, 1200, "1200 m", 200},
        {"POTATO's own radius", 4, std::nullopt, false, 0, "200 m", 300},
        {"LOW's own radius", 3, std::nullopt, false, 0, "300 m", 400},
        {"switched on at ULTRA", 0, true, false, 0, "300 m", 400},
        {"switched off at POTATO", 4, false, false, 0, "300 m", 400},
        {"a valid radius over the tier's", 4, std::nullopt, true, 600, "600 m", 900},
    };
    // The starting radius is chosen in this order: a radius the user has set, then the tier's own
    // while culling follows the tier, then 300. POTATO gives 200, so the next is 300; with the
    // culler switched off at POTATO the start is 300 and the next 400; a set 600 wins over the
    // tier's 200 and gives 900.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.tier = c.tier;
        s.settings.cull = c.cull;
        // The flag says whether cull_radius means anything. The 0 in the cases without it is
        // ignored, and using the row sets the flag.
        s.settings.cull_radius_valid = c.valid;
        s.settings.cull_radius = c.radius;
        open(kWorldPage);
        EXPECT_EQ(std::string(stack.back().items[6].value.view()), c.before);
        ASSERT_TRUE(activate(kWorldPage, 6).ok());
        EXPECT_TRUE(s.settings.cull_radius_valid);
        EXPECT_EQ(s.settings.cull_radius, c.after);
        EXPECT_EQ(std::string(stack.back().items[6].value.view()), std::to_string(static_cast<int>(c.after)) + " m");
    }
}

TEST_F(MenuUiTest, AmbientCullerStopsFollowingTheTier) {
    // The setting has three states. Unset follows the tier, which is why the row starts as on
    // here; a toggle stores an explicit true or false, which from then on outweighs the tier both
    // ways.
    s.tier = 4;
    open(kWorldPage);
    EXPECT_EQ(stack.back().items[5].kind, MenuItemKind::On) << "POTATO culls";
    ASSERT_TRUE(toggle(kWorldPage, 5, false).ok());
    EXPECT_EQ(s.settings.cull, std::optional<bool>(false));
    EXPECT_EQ(stack.back().items[5].kind, MenuItemKind::Off);
    // The tier changes under an open page. The next toggle's rebuild reads the new tier, and the
    // explicit true keeps the row on although ULTRA does no culling.
    s.tier = 0;
    ASSERT_TRUE(toggle(kWorldPage, 5, true).ok());
    EXPECT_EQ(s.settings.cull, std::optional<bool>(true));
    EXPECT_EQ(stack.back().items[5].kind, MenuItemKind::On);
}

TEST_F(MenuUiTest, CullNowRemovesTellsAndCounts) {
    // The command works although the ambient culler is off at ULTRA, and it uses the same 300 m
    // that the radius row shows. The vehicles lie past that distance on either side, the person
    // inside it.
    world.add(fps::PoolKind::Vehicle, {100, 700, 30});
    world.add(fps::PoolKind::Vehicle, {100, -400, 30});
    world.add(fps::PoolKind::Ped, {100, 250, 30});  // within 300 m
    open(kWorldPage);
    ASSERT_TRUE(activate(kWorldPage, 7).ok());
    EXPECT_EQ(world.notes, Calls{"Culled 2 vehicles, 0 people past 300 m"});
    EXPECT_EQ(std::string(stack.back().items[7].value.view()), "2 total");

    // Without a player there is no point to measure from, so the row returns an error. No second
    // message may appear, hence the count of one below.
    world.player = false;
    quorl::rt::Status st = activate(kWorldPage, 7);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "not in game (no player yet)");
    EXPECT_EQ(world.notes.size(), 1u);
}

TEST_F(MenuUiTest, AutoTuneRangeCyclesBothEnds) {
    struct Case {
        const char* what;
        uint32_t best, lightest;
        size_t row;
        uint32_t want_best, want_lightest;
    } cases[] = {
        {"prettiest HIGH steps lighter", 1, 2, 0, 2, 2},
        {"prettiest at the lightest goes back to ULTRA", 2, 2, 0, 0, 2},
        {"prettiest ULTRA steps to HIGH", 0, 2, 0, 1, 2},
        {"lightest steps lighter", 1, 2, 1, 1, 3},
        {"lightest from POTATO becomes the prettiest", 1, 4, 1, 1, 1},
        {"both at POTATO", 4, 4, 1, 4, 4},
        {"prettiest with the whole range", 3, 4, 0, 4, 4},
    };
    // Both ends keep best <= lightest. The prettiest end steps lighter until it meets the other
    // end, then returns to ULTRA: 2 with lightest 2 gives 0. The lightest end steps to POTATO,
    // then returns to the prettiest: 4 with best 1 gives 1, and with both at 4 it stays 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.settings.auto_best = c.best;
        s.settings.auto_lightest = c.lightest;
        open(kRangePage);
        ASSERT_TRUE(activate(kRangePage, c.row).ok());
        EXPECT_EQ(s.settings.auto_best, c.want_best);
        EXPECT_EQ(s.settings.auto_lightest, c.want_lightest);
        // The governor keeps its own copy of the range, so the row has to update it along with the
        // settings.
        EXPECT_EQ(s.governor.best, c.want_best);
        EXPECT_EQ(s.governor.lightest, c.want_lightest);
        EXPECT_EQ(std::string(stack.back().items[0].value.view()), std::string(fps::tier_name(c.want_best)));
        EXPECT_EQ(std::string(stack.back().items[1].value.view()), std::string(fps::tier_name(c.want_lightest)));
    }
}

TEST_F(MenuUiTest, ModeCyclesAndRestartsTheGovernor) {
    struct Case {
        fps::AutoMode from, to;
        const char* shown;
    } cases[] = {
        {fps::AutoMode::Standard, fps::AutoMode::Steady, "Steady"},
        {fps::AutoMode::Steady, fps::AutoMode::Standard, "Standard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // A mode change is a full restart: counts, lock and the samples gathered for Steady are
        // dropped, so neither mode judges by what the other collected. The range is handed to the
        // governor again from the settings.
        s.settings.auto_mode = c.from;
        s.settings.auto_best = 1;
        s.settings.auto_lightest = 3;
        s.governor.below = 2;
        s.governor.headroom = 5;
        s.governor.lock_active = 1;
        s.governor.steady.filled = 4;
        open(kRangePage);
        ASSERT_TRUE(activate(kRangePage, 2).ok());
        EXPECT_EQ(s.settings.auto_mode, c.to);
        EXPECT_EQ(s.governor.below + s.governor.headroom, 0u);
        EXPECT_EQ(s.governor.lock_active, 0u);
        EXPECT_EQ(s.governor.steady.filled, 0u);
        EXPECT_EQ(s.governor.best, 1u);
        EXPECT_EQ(s.governor.lightest, 3u);
        EXPECT_EQ(s.settings.auto_best, 1u) << "the range stays";
        EXPECT_EQ(std::string(stack.back().items[2].value.view()), c.shown);
    }
}

TEST_F(MenuUiTest, TargetRowsSetTheTargetAndRestartTheCounts) {
    // Counts gathered against the old target mean nothing for the new one, so choosing a target
    // must clear them. The governor also holds its own copy of the target.
    s.governor.below = 2;
    s.governor.headroom = 3;
    open(kTargetPage);
    ASSERT_TRUE(activate(kTargetPage, 10).ok());
    EXPECT_EQ(s.settings.target_fps, 144.0f);
    EXPECT_EQ(s.governor.target, 144.0f);
    EXPECT_EQ(s.governor.below, 0u);
    EXPECT_EQ(s.governor.headroom, 0u);
    EXPECT_EQ(std::string(stack.back().items[10].value.view()), "ON");
    // Row 4 is 60, the default. Its mark has to go, which shows that the page was rebuilt as a
    // whole and not just the chosen row.
    EXPECT_EQ(std::string(stack.back().items[4].value.view()), "");
}

TEST_F(MenuUiTest, TierRowsGoThroughTheSetter) {
    // With smooth fades on, the look changes over a stretch of time. Off, the world's modifier can
    // be checked right after the event.
    s.settings.smooth_fades = false;
    open(kTierPage);
    ASSERT_TRUE(activate(kTierPage, 2).ok());
    // The row must use the tier setter and not write the field: the setter also stores the tier in
    // the settings, applies the modifier and logs the change with its source, "menu".
    EXPECT_EQ(s.tier, 2u);
    EXPECT_EQ(s.settings.tier, 2u);
    EXPECT_EQ(world.modifier, "quorl_fps_medium");
    EXPECT_EQ(new_log_lines().back(), "quorl_fps: tier ULTRA -> MEDIUM (menu)");
    EXPECT_EQ(std::string(stack.back().items[2].value.view()), "ON");
}

TEST_F(MenuUiTest, OverlayPositionRowsKeepTheirLimits) {
    struct Case {
        const char* what;
        size_t row;
        float x, y, scale;
        float want_x, want_y, want_scale;
    } cases[] = {
        {"move right", 0, 18, 18, 2, 58, 18, 2},
        {"move left stops at 0", 1, 20, 18, 2, 0, 18, 2},
        {"move left", 1, 100, 18, 2, 60, 18, 2},
        {"move down", 2, 18, 18, 2, 18, 58, 2},
        {"move up stops at 0", 3, 18, 30, 2, 18, 0, 2},
        {"bigger", 4, 18, 18, 2, 18, 18, 2.25f},
        {"bigger stops at 6", 4, 18, 18, 5.9f, 18, 18, 6},
        {"smaller", 5, 18, 18, 2, 18, 18, 1.75f},
        {"smaller stops at 0.75", 5, 18, 18, 0.8f, 18, 18, 0.75f},
        {"top right corner at scale 2", 6, 18, 400, 2, 1540, 18, 2},
        {"top right corner at scale 1", 6, 18, 400, 1, 1730, 18, 1},
        {"reset", 7, 500, 300, 4, 18, 18, 2},
    };
    // Moves are 40 units and stop at 0, so 20 - 40 gives 0. Scale steps are 0.25, held between
    // 0.75 and 6. The corner depends on the scale so that a bigger overlay starts further left:
    // both cases fit x = 1920 - 190 * scale, which is 1540 at 2 and 1730 at 1, with y back at 18.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.settings.overlay_x = c.x;
        s.settings.overlay_y = c.y;
        s.settings.overlay_scale = c.scale;
        open(kPositionPage);
        ASSERT_TRUE(activate(kPositionPage, c.row).ok());
        // The results are computed with float steps, so these checks allow for rounding, unlike
        // the ones on option lists.
        EXPECT_FLOAT_EQ(s.settings.overlay_x, c.want_x);
        EXPECT_FLOAT_EQ(s.settings.overlay_y, c.want_y);
        EXPECT_FLOAT_EQ(s.settings.overlay_scale, c.want_scale);
    }
    // The last case was the reset, so the Bigger row shows the default scale again.
    EXPECT_EQ(std::string(stack.back().items[4].value.view()), "2.00x");
}

TEST_F(MenuUiTest, StutterOptionsCycle) {
    struct Case {
        size_t row;
        float spike_from;
        uint64_t ms_from;
        float spike_to;
        uint64_t ms_to;
        const char* shown;
    } cases[] = {
        {5, 50, 250, 75, 250, "75 ms"},   {5, 150, 250, 33, 250, "33 ms"}, {5, 40, 250, 75, 250, "75 ms"},
        {5, 200, 250, 50, 250, "50 ms"},  {6, 50, 250, 50, 500, "500 ms"}, {6, 50, 2000, 50, 250, "250 ms"},
        {6, 50, 300, 50, 1000, "1000 ms"}, {6, 50, 9000, 50, 500, "500 ms"},
    };
    // Both values are set and checked in each case, so a row that changed the other one's setting
    // would fail. An interval of 300 is taken as 500 and becomes 1000, the same rule as in
    // next_option.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " " << c.spike_from << " " << c.ms_from);
        s.settings.spike_ms = c.spike_from;
        s.settings.overlay_ms = c.ms_from;
        open(kStutterPage);
        ASSERT_TRUE(activate(kStutterPage, c.row).ok());
        EXPECT_EQ(s.settings.spike_ms, c.spike_to);
        EXPECT_EQ(s.settings.overlay_ms, c.ms_to);
        EXPECT_EQ(std::string(stack.back().items[c.row].value.view()), c.shown);
    }
}

TEST_F(MenuUiTest, BenchmarkRowsStartAndStopRuns) {
    open(kBenchPage);
    ASSERT_TRUE(activate(kBenchPage, 3).ok());
    EXPECT_FALSE(s.benchmark.has_value()) << "stop without a run does nothing";
    EXPECT_EQ(world.notes, Calls{});

    const struct {
        size_t row;
        uint64_t ms;
    } runs[] = {{0, 30000}, {1, 60000}, {2, 120000}};
    // No run is stopped between the passes, so the second and third also show that starting a run
    // replaces the one in progress with a new length and start time.
    for (const auto& run : runs) {
        ASSERT_TRUE(activate(kBenchPage, run.row).ok());
        ASSERT_TRUE(s.benchmark.has_value());
        EXPECT_EQ(s.benchmark->duration_ms, run.ms);
        EXPECT_EQ(s.benchmark->start_ms, now);
    }
    // Ten samples, at 0 to 144 ms, give the stopped run something to sum up.
    for (int i = 0; i < 10; ++i) s.benchmark->samples.push(fps::BenchSample{static_cast<uint32_t>(i * 16), 16.0f});
    // Five seconds into the 120 s run, so the stop comes early and must still leave a result line
    // and the results file.
    now += 5000;
    ASSERT_TRUE(activate(kBenchPage, 3).ok());
    EXPECT_FALSE(s.benchmark.has_value());
    ASSERT_TRUE(s.last_bench_line.has_value());
    EXPECT_TRUE(exists("bench/results.txt"));
    EXPECT_EQ(stack.back().items[4].value.view(), s.last_bench_line->view());

    const std::string before = std::string(s.last_bench_line->view());
    // Row 4 is display only. Using it must neither change the line nor start a run.
    ASSERT_TRUE(activate(kBenchPage, 4).ok());
    EXPECT_EQ(std::string(s.last_bench_line->view()), before);
    EXPECT_FALSE(s.benchmark.has_value()) << "Last result only shows";
}

TEST_F(MenuUiTest, InsightRowsShowWriteAndReset) {
    // Marked as loaded so that the insight actions work on the state set here.
    s.insights.loaded = true;
    s.insights.sessions = 7;
    s.insights.advice.push(fps::Advice{"STALE", "what the row shows", 1.0f});
    open(kInsightsPage);
    // An advice row shows its help text as a message and changes nothing in the list.
    ASSERT_TRUE(activate(kInsightsPage, 0).ok());
    EXPECT_EQ(world.notes, Calls{"what the row shows"});

    // Write report now: row 1 with one entry; the advice is built afresh.
    ASSERT_TRUE(activate(kInsightsPage, 1).ok());
    EXPECT_EQ(world.notes.back(), "Insights written to mods\\quorl_fps\\insights\\insights.txt");
    EXPECT_TRUE(exists("insights/insights.txt"));
    EXPECT_TRUE(exists("insights/data.txt"));
    // The made-up entry must be gone, since writing the report builds the advice from the data and
    // this state has nothing that would produce it.
    for (const quorl::MenuItem& it : stack.back().items) EXPECT_NE(it.label.view(), "STALE");
    EXPECT_EQ(stack.back().items.size(), page(kInsightsPage).size());

    // The reset row moves with the list, whose new length isn't fixed here. An empty list still
    // has its placeholder, so reset is row 2; three entries would put it at row 4.
    const size_t reset_row = s.insights.advice.empty() ? 2 : s.insights.advice.size() + 1;
    ASSERT_TRUE(activate(kInsightsPage, reset_row).ok());
    EXPECT_EQ(world.notes.back(), "Insight data reset");
    // A reset leaves the session count at 1, not 0.
    EXPECT_EQ(s.insights.sessions, 1u);
}

TEST_F(MenuUiTest, WriteReportConfirmsEvenWhenTheSaveFails) {
    s.insights.loaded = true;
    std::filesystem::remove_all(mod_dir().parent_path());
    open(kInsightsPage);
    ASSERT_TRUE(activate(kInsightsPage, 1).ok());
    EXPECT_EQ(world.notes, Calls{"Insights written to mods\\quorl_fps\\insights\\insights.txt"});
}

TEST_F(MenuUiTest, NoInsightsYetDoesNothing) {
    open(kInsightsPage);
    // With no advice, row 0 is the placeholder. It has to be told apart from an advice row,
    // because there is no entry 0 to show.
    ASSERT_TRUE(activate(kInsightsPage, 0).ok());
    EXPECT_EQ(world.notes, Calls{});
}

TEST_F(MenuUiTest, SaveSettingsWritesTheFileAndSaysSo) {
    s.settings.overlay_x = 58.0f;
    s.settings.target_fps = 144.0f;
    open(kRootPage);
    ASSERT_TRUE(activate(kRootPage, 15).ok());
    const std::string file = read("settings.toml");
    // The newlines on both sides pin the whole line, so a longer key ending in the same words
    // can't match. Numbers are written as quoted text, whole values without decimals.
    EXPECT_NE(file.find("\ntarget_fps = \"144\"\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\noverlay_x = \"58\"\n"), std::string::npos) << file;
    EXPECT_EQ(world.notes, Calls{"FPS framework settings saved"});
}

TEST_F(MenuUiTest, AFailedSaveReturnsItsErrorAndSaysNothing) {
    // Removing the parent as well keeps the save from simply making the mod's folder again, and
    // the error text below names that step.
    std::filesystem::remove_all(mod_dir().parent_path());
    open(kRootPage);
    quorl::rt::Status st = activate(kRootPage, 15);
    ASSERT_FALSE(st.ok());
    // The error goes back to the caller and no "saved" message is shown, so the player isn't told
    // of a file that wasn't written.
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "file error: can't create the mod's folder");
    EXPECT_EQ(world.notes, Calls{});
}

TEST_F(MenuUiTest, ReloadPerfXmlLoadsTheUsersDocument) {
    // Set without the setter, so the HIGH modifier found below can only have been applied by the
    // reload. Loading the document alone isn't enough; the current tier has to be put back on top.
    s.tier = 1;
    s.settings.smooth_fades = false;
    open(kRootPage);
    ASSERT_TRUE(activate(kRootPage, 16).ok());
    EXPECT_EQ(world.notes, Calls{"perf.xml reloaded"});
    EXPECT_EQ(world.modifier, "quorl_fps_high");

    // A rejected document returns an error before the message, so the count stays at the one from
    // the first reload.
    world.reject_documents = true;
    quorl::rt::Status st = activate(kRootPage, 16);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(world.notes.size(), 1u);
}

TEST_F(MenuUiTest, ResetStatsAndRestoreActAsTheirActions) {
    // Resetting empties the windows, the smoothed value and the snapshot, but the lifetime count
    // of 50 stays: it counts everything ever pushed, not what the window holds.
    for (int i = 0; i < 50; ++i) s.main_window.push(16.0f);
    s.governor_window.push(16.0f);
    s.smoothed_ms = 16.0f;
    s.stats.avg_fps = 60.0f;
    open(kRootPage);
    ASSERT_TRUE(activate(kRootPage, 14).ok());
    EXPECT_EQ(s.main_window.filled(), 0u);
    EXPECT_EQ(s.main_window.lifetime_count(), 50u);
    EXPECT_EQ(s.governor_window.filled(), 0u);
    EXPECT_FALSE(s.smoothed_ms.has_value());
    EXPECT_EQ(s.stats.avg_fps, 0.0f);

    s.settings.auto_tune = true;
    s.settings.traffic = 0.5f;
    // The tier in effect and the stored one are both moved off their defaults, as a tier chosen by
    // the user would leave them. Restore has to bring the tier back to ULTRA along with clearing
    // the overrides and auto-tune.
    s.tier = 3;
    s.settings.tier = 3;
    open(kRootPage);
    ASSERT_TRUE(activate(kRootPage, 17).ok());
    EXPECT_EQ(world.notes, Calls{"Game defaults restored"});
    EXPECT_FALSE(s.settings.auto_tune);
    EXPECT_FALSE(s.settings.traffic.has_value());
    EXPECT_EQ(s.tier, 0u);
    EXPECT_EQ(stack.back().items[4].kind, MenuItemKind::Off);
    EXPECT_EQ(std::string(stack.back().items[6].value.view()), "ULTRA");
}

TEST_F(MenuUiTest, LiveStatsRowsRefreshThePage) {
    open(kLiveStatsPage);
    // Changed after the page was opened, so the open page still shows 0.0 fps. Using any row, here
    // the pools row, refreshes the whole page, which is why row 1 is the one checked.
    s.stats.low1_fps = 42.0f;
    ASSERT_TRUE(activate(kLiveStatsPage, 9).ok());
    EXPECT_EQ(std::string(stack.back().items[1].value.view()), "42.0 fps");
}

// ---- the handler and the page stack --------------------------------------------

TEST_F(MenuUiTest, RootRowsOpenTheirPagesTitledWithTheRowsLabel) {
    struct Case {
        size_t row;
        uint32_t page;
        const char* title;
    } cases[] = {
        {5, kTargetPage, "Target FPS"},        {6, kTierPage, "Quality tier"},
        {7, kRangePage, "Auto-tune range"},    {8, kWorldPage, "World and density"},
        {9, kStutterPage, "Stutter and flicker"}, {10, kInsightsPage, "Insights"},
        {11, kBenchPage, "Benchmark"},         {12, kPositionPage, "Overlay position"},
        {13, kLiveStatsPage, "Live stats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        open(kRootPage);
        // The engine records the selected row in the page. Pushing a new page must leave that
        // alone, so that going back lands on the same row, while the new page starts at row 0.
        stack.back().selected = c.row;
        ASSERT_TRUE(activate(kRootPage, c.row).ok());
        ASSERT_EQ(stack.size(), 2u);
        const MenuPage& p = stack.back();
        EXPECT_EQ(p.page_id, c.page);
        EXPECT_EQ(std::string(p.title.view()), c.title);
        // Both sides come from the same state after the event, so this holds even for Insights,
        // where opening the page first changes the advice.
        EXPECT_EQ(shown(p.items), shown(page(c.page)));
        EXPECT_EQ(p.selected, 0u);
        EXPECT_EQ(stack[0].selected, c.row) << "the root stays as it was";
    }
}

TEST_F(MenuUiTest, OpeningInsightsRefreshesTheAdviceFirst) {
    // An entry that the insight data doesn't support. The refresh has to run before the page is
    // built, or it would still be listed.
    s.insights.advice.push(fps::Advice{"STALE", "from an older refresh", 1.0f});
    open(kRootPage);
    ASSERT_TRUE(activate(kRootPage, 10).ok());
    for (const quorl::MenuItem& it : stack.back().items) EXPECT_NE(it.label.view(), "STALE");
    EXPECT_EQ(stack.back().items.size(), page(kInsightsPage).size());
}

TEST_F(MenuUiTest, ARebuildKeepsTheSelection) {
    open(kPositionPage);
    // A rebuild replaces the rows and not the page, so the cursor stays on the Bigger row and it
    // can be pressed repeatedly. The stack size shows that nothing was pushed.
    stack.back().selected = 4;
    ASSERT_TRUE(activate(kPositionPage, 4).ok());
    EXPECT_EQ(stack.back().selected, 4u);
    EXPECT_EQ(std::string(stack.back().items[4].value.view()), "2.25x");
    EXPECT_EQ(stack.size(), 2u);
}

TEST_F(MenuUiTest, OnlyTheTopPageOfTheEventIsRebuilt) {
    open(kRootPage);
    // The event names the position page while the root is on top. The setting still changes, 2 to
    // 2.25, but a rebuild needs the top page's id to match the event's, or the root's rows would
    // be overwritten with another page's.
    ASSERT_TRUE(activate(kPositionPage, 4).ok());
    EXPECT_EQ(s.settings.overlay_scale, 2.25f);
    EXPECT_EQ(stack.size(), 1u);
    EXPECT_EQ(shown(stack.back().items), shown(page(kRootPage)));
    EXPECT_EQ(stack.back().page_id, kRootPage);
}

TEST_F(MenuUiTest, AFailingRowLeavesThePageAsItWas) {
    // Applying a tier needs the document, so rejecting it makes the setter fail after it has
    // already stored the new tier.
    world.reject_documents = true;
    open(kTierPage);
    const std::vector<std::string> before = top();
    quorl::rt::Status st = activate(kTierPage, 3);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(std::string(quorl::rt::display(st.error()).view()), "nothing found");
    EXPECT_EQ(s.tier, 3u) << "the setter changes the tier all the same";
    EXPECT_EQ(top(), before) << "no rebuild: ULTRA still marked";
}

TEST_F(MenuUiTest, RowsPastAPagesEndDoNothing) {
    // Each number is the page's row count, the first index past the end. Insights has 3 because
    // there is no advice in this test. Page 11 doesn't exist at all, so even row 0 is past its
    // end.
    const std::pair<uint32_t, size_t> past[] = {
        {kRootPage, 18},      {kTierPage, 5},      {kTargetPage, 13},    {kWorldPage, 8},    {kRangePage, 3},
        {kBenchPage, 5},      {kPositionPage, 8},  {kLiveStatsPage, 15}, {kInsightsPage, 3}, {kStutterPage, 8},
        {kTargetPage, 1000},  {11, 0},
    };
    for (const auto& [id, row] : past) {
        SCOPED_TRACE(testing::Message() << "page " << id << " row " << row);
        // A page that doesn't exist can't be opened, so the root stands in for it and the stack
        // then holds one page.
        open(id < 11 ? id : kRootPage);
        // No page builds this label, so finding it afterwards proves that the rows weren't
        // rebuilt.
        stack.back().items[0].label = quorl::rt::String("marker");
        const FpsSettings before = s.settings;
        ASSERT_TRUE(activate(id, row).ok());
        ASSERT_TRUE(toggle(id, row, true).ok());
        EXPECT_EQ(stack.size(), id == kRootPage || id >= 11 ? 1u : 2u);
        EXPECT_EQ(stack.back().items[0].label.view(), "marker") << "not rebuilt";
        EXPECT_EQ(s.settings.target_fps, before.target_fps);
        EXPECT_EQ(s.tier, 0u);
        EXPECT_EQ(world.notes, Calls{});
    }
}

TEST_F(MenuUiTest, OtherEventsDoNothing) {
    // The remaining event kinds. Row 0 of the position page would move the overlay from 18 to 58
    // if one of them were treated as an activation.
    for (MenuEventKind kind : {MenuEventKind::Text, MenuEventKind::Select, MenuEventKind::Adjust,
                               MenuEventKind::PageClosed, MenuEventKind::Closed}) {
        SCOPED_TRACE(static_cast<int>(kind));
        open(kPositionPage);
        stack.back().items[0].label = quorl::rt::String("marker");
        ASSERT_TRUE(event(kind, kPositionPage, 0, true).ok());
        EXPECT_EQ(s.settings.overlay_x, 18.0f);
        EXPECT_EQ(stack.size(), 2u);
        EXPECT_EQ(stack.back().items[0].label.view(), "marker");
    }
}

TEST_F(MenuUiTest, TheMenuObjectTakesTheSharedStateForEachCall) {
    fps::FpsShared shared = fps::FpsShared::create();
    // The definition's two functions each keep the shared state alive, so it outlives the handle
    // it was made from for as long as the menu exists.
    quorl::MenuDef def = menu_def(shared);
    EXPECT_EQ(def.title.view(), "Quorl FPS Framework");
    EXPECT_EQ(shared.refs(), 3u) << "build_root and handle hold one each";

    quorl::TickContext ctx{r, now};
    quorl::rt::Result<MenuPage> root = def.build_root(ctx);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(root->page_id, kRootPage);
    EXPECT_EQ(root->title.view(), "Quorl FPS Framework");
    EXPECT_EQ(root->items.size(), 18u);
    // The state is taken for the length of one call and given back before it returns. If it stayed
    // held, the next user of the shared state couldn't take it.
    EXPECT_FALSE(shared.held());

    MenuStack st;
    // Moves the page out of the result, so root must not be read after this.
    st.push(std::move(*root));
    MenuEvent e;
    e.kind = MenuEventKind::Toggle;
    e.page_id = kRootPage;
    e.row = 0;
    e.on = false;
    ASSERT_TRUE(def.handle(ctx, st, e).ok());
    EXPECT_FALSE(shared.held());
    // The change is read back through the shared handle, which shows that the menu worked on the
    // same state and not on a copy.
    EXPECT_FALSE(shared.take()->settings.overlay);
    EXPECT_EQ(st.back().items[0].kind, MenuItemKind::Off);
}

}  // namespace
