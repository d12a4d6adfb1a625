// The runtime's movie services against a UI in memory: scene ids and retry
// names, every load error in its order, the UI size from the game's views,
// showing a scene, and calling the movie's methods.
#include "movie.h"

#include "fake_ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

namespace gb = quorl::game_build;
namespace rt = quorl::rt;
using quorl::test::FakeArg;
using quorl::test::FakeGame;
using quorl::test::FakeUi;

// Written out as a number, so that the ids expected below don't depend on the runtime's own
// constant.
constexpr uint32_t kBase = 0x514F524C;  // "QORL" read big-endian
// The space after `\x0a` ends the hex escape; a hex digit there would be read as part of it.
constexpr rt::Str kMovie = "GFX\x0a movie bytes";

// Lets a test compare success and failure as one string, and shows the runtime's text when an
// ASSERT fails.
std::string error_of(const rt::MovieLoad& l) { return l.ok() ? "(ok)" : std::string(l.status.error); }

class MovieTest : public testing::Test {
protected:
    // The default key has 1 in its low 16 bits, so a plain `load()` gets the id `kBase + 1`, which
    // the tests below block or expect.
    rt::MovieLoad load(rt::Str name = "scene", uint32_t key = 0x0002'0001) { return rt::load_movie(name, key, kMovie); }

    // Must stay declared before `ui`, which is built from a reference to it: members are made in
    // this order and destroyed in reverse.
    FakeGame game;
    FakeUi ui{game};
};

TEST_F(MovieTest, SceneIdsComeFromTheTagAndTheKeysLow16Bits) {
    static_assert(rt::kSceneIdBase == (uint32_t('Q') << 24 | uint32_t('O') << 16 | uint32_t('R') << 8 | 'L'));
    struct {
        uint32_t key, attempt, id;
    } cases[] = {
        {0, 0, kBase},
        {0x0002'0001, 0, kBase + 1},
        {0xFFFF'0005, 0, kBase + 5},           // the high bits do not count
        {0x0000'0101, 3, kBase + 0x101 + 3 * 65536},
        {0xFFFF, 63, kBase + 0xFFFF + 63u * 65536},  // wraps at 32 bits
    };
    // Each attempt adds 65536 to the id, one more than the largest low half of a key, so two keys'
    // attempts can't meet unless those halves are equal. Key 0x0101 at attempt 3 gives 0x514F524C
    // + 0x101 + 0x30000 = 0x5152534D.
    for (const auto& c : cases) EXPECT_EQ(rt::scene_id(c.key, c.attempt), c.id) << c.key << " " << c.attempt;
    EXPECT_EQ(rt::scene_attempt_name("quorl_menu", 0).view(), "quorl_menu");
    EXPECT_EQ(rt::scene_attempt_name("quorl_menu", 1).view(), "quorl_menu_r1");
    EXPECT_EQ(rt::scene_attempt_name("quorl_images_1", 63).view(), "quorl_images_1_r63");
}

TEST_F(MovieTest, ALoadMakesTheSceneStepByStep) {
    rt::MovieLoad l = load("quorl_images_0", 0x0001'0100);
    ASSERT_TRUE(l.ok()) << error_of(l);
    uint32_t hash = gb::name_hash("quorl_images_0", 14);
    // The whole list is compared, so an extra call fails the test as much as a missing or
    // misplaced one. The store entry has to be taken before a scene can be made from it, and the
    // scene made before the root can add it.
    EXPECT_EQ(ui.calls, (std::vector<std::string>{
                            "load memory:/quorl_images_0",
                            "take_entry " + std::to_string(hash),
                            "create_scene 0 quorl_images_0 1920.000000x1080.000000",
                            "add_scene " + std::to_string(kBase + 0x100) + " quorl_images_0",
                        }));
    EXPECT_EQ(game.files["quorl_images_0"], std::string(kMovie));
    EXPECT_EQ(l.handle.state, rt::MovieState::Loaded);
    EXPECT_EQ(l.handle.scene_id, kBase + 0x100);
    EXPECT_EQ(l.handle.name_hash, hash);
    EXPECT_EQ(l.handle.store_index, 0);
    // Compares addresses, not contents: the handle points at the caller's own bytes, so these must
    // outlive its use of them.
    EXPECT_EQ(l.handle.bytes, kMovie.data());
    EXPECT_EQ(l.handle.length, kMovie.size());
    EXPECT_EQ(l.handle.scene, reinterpret_cast<uint64_t>(&ui.scenes[0]->object));
    EXPECT_EQ(l.handle.root, reinterpret_cast<uint64_t>(&ui.root));
    EXPECT_FALSE(l.handle.shown);
    EXPECT_EQ(l.handle.display, 0u);
}

TEST_F(MovieTest, ATakenIdMovesOnWithTheRetryName) {
    // Ids of attempts 0 and 1 are taken. A null scene is enough, because an id counts as taken by
    // being present.
    ui.root_scenes[kBase + 1] = nullptr;
    ui.root_scenes[kBase + 1 + 65536] = nullptr;
    rt::MovieLoad l = load("quorl_menu_1");
    ASSERT_TRUE(l.ok()) << error_of(l);
    // The third try is attempt 2, which moves the id by 2 * 65536. The scene, the file and the
    // name hash must all follow the same `_r2` name, or the game would look up a different movie
    // from the one written.
    EXPECT_EQ(l.handle.scene_id, kBase + 1 + 2 * 65536);
    EXPECT_EQ(ui.scenes[0]->name, "quorl_menu_1_r2");
    EXPECT_EQ(game.files.count("quorl_menu_1_r2"), 1u);
    EXPECT_EQ(l.handle.name_hash, gb::name_hash("quorl_menu_1_r2", 15));
}

TEST_F(MovieTest, SixtyFourTakenIdsAreTheEnd) {
    // Takes the ids of attempts 0 to 63, all that a key has.
    for (uint32_t a = 0; a < 64; ++a) ui.root_scenes[kBase + 1 + a * 65536] = nullptr;
    EXPECT_EQ(error_of(load()), "the menu scene already exists");
    // The search for an id ends before the game is asked to load anything, so there is nothing to
    // undo.
    EXPECT_TRUE(ui.calls.empty());
    // One more key's ids are free.
    EXPECT_TRUE(load("scene", 2).ok());
}

// Each case breaks one check; applying it together with the faults of every
// later check shows that the checks come in this order. Cases of one check
// are alternatives (the root's answers to the new scene, say).
struct LoadFault {
    // The place of the check in the load, counted from 1. Faults with the same number are
    // alternatives and are not combined with the one under test.
    int check;
    const char* error;
    // An empty function stands for the one fault that lies in the argument and not in the game or
    // the UI; the test then passes a bad name.
    std::function<void(FakeGame&, FakeUi&)> apply;
};

// Must stay sorted by `check`, since the test treats everything further down the list as a later
// fault.
std::vector<LoadFault> load_faults() {
    auto nothing_but = [](gb::MovieView& v, float w, float h) {
        v.width = w;
        v.height = h;
    };
    return {
        {1, "the game's UI isn't up yet", [](FakeGame&, FakeUi& u) { u.clear_global(gb::kUiRoot); }},
        {1, "the game's UI isn't up yet", [](FakeGame&, FakeUi& u) { u.root.klass = gb::class_word("UIROOT02"); }},
        {1, "the game's UI isn't up yet", [](FakeGame&, FakeUi& u) { u.root.attach_movie = nullptr; }},
        {2, "the movie store isn't where this build keeps it", [](FakeGame&, FakeUi& u) { u.clear_global(gb::kMovieStore); }},
        {2, "the movie store isn't where this build keeps it",
         [](FakeGame& g, FakeUi& u) { g.global<uint64_t>(gb::kMovieStore) = reinterpret_cast<uint64_t>(&u.store) + 4; }},
        {2, "the movie store isn't where this build keeps it", [](FakeGame&, FakeUi& u) { u.store.klass = gb::kUiRootClass; }},
        // The root goes away after the id was picked.
        {3, "the game's UI isn't up yet",
         [](FakeGame&, FakeUi& u) {
             // The count lives in the mutable lambda. The first query belongs to picking the id,
             // so the root loses its class word between that and the next look at it. Hooks are
             // appended, which lets this one and the next case's run side by side.
             u.on_has_scene.push_back([&u, n = 0](uint32_t) mutable {
                 if (++n == 1) u.root.klass = 0;
             });
         }},
        // Someone takes the id after it was picked.
        {4, "the movie's scene already exists",
         [](FakeGame&, FakeUi& u) {
             // The first query finds the id free and it is picked; at the second the id is entered
             // as taken, so the recheck before the load has to notice it.
             u.on_has_scene.push_back([&u, n = 0](uint32_t id) mutable {
                 if (++n == 2) u.root_scenes[id] = nullptr;
             });
         }},
        {5, "the game's movie store is full", [](FakeGame&, FakeUi& u) { u.store.used = u.store.capacity; }},
        {6, "the game has no movie view to take the UI size from yet",
         [nothing_but](FakeGame&, FakeUi& u) { nothing_but(*u.views[0], 0.5f, 1080); }},
        {7, "the game's movie loader isn't up yet", [](FakeGame&, FakeUi& u) { u.loader.klass = 0; }},
        {8, "bad movie name", nullptr},  // the name itself, below
        {9, "the game couldn't load the movie", [](FakeGame& g, FakeUi&) { g.path_to_write.clear(); }},
        {9, "the game couldn't load the movie", [](FakeGame&, FakeUi& u) { u.loader_takes = false; }},
        {10, "the movie store had no free slot", [](FakeGame&, FakeUi& u) { u.entries_free = false; }},
        {11, "out of memory", [](FakeGame&, FakeUi& u) { u.scene_fails = true; }},
        {12, "the movie's scene already exists", [](FakeGame&, FakeUi& u) { u.add_answer = gb::kSceneIdTaken; }},
        {12, "out of memory", [](FakeGame&, FakeUi& u) { u.add_answer = gb::kSceneNoMemory; }},
        {12, "the game refused the scene", [](FakeGame&, FakeUi& u) { u.add_answer = gb::kSceneRefused; }},
        {12, "the game refused the scene", [](FakeGame&, FakeUi& u) { u.add_answer = 77; }},
    };
}

// Each fault runs twice: alone, to show that it gives its error, and with all later checks broken
// too, to show that its error comes first. If two checks in the code changed places, the second
// run would report the wrong text.
TEST(MovieLoadErrors, EveryStepInItsOrder) {
    std::vector<LoadFault> faults = load_faults();
    for (size_t i = 0; i < faults.size(); ++i) {
        for (bool alone : {true, false}) {
            // Made anew for every run, because the faults damage the fakes and nothing restores
            // them.
            FakeGame game;
            FakeUi ui(game);
            bool bad_name = false;
            for (size_t k = i; k < (alone ? i + 1 : faults.size()); ++k) {
                // Alternatives of the tested check would overwrite its fault: with `kSceneIdTaken`
                // under test, the later answer 77 would replace it and give "the game refused the
                // scene". For the first movie store fault, index 3, this skips 4 and 5 and applies
                // 6 to 19.
                if (k != i && faults[k].check == faults[i].check) continue;
                if (faults[k].apply)
                    faults[k].apply(game, ui);
                else
                    bad_name = true;
            }
            // The length is given so that the NUL and the two letters after it are part of the
            // name.
            rt::MovieLoad l = rt::load_movie(bad_name ? rt::Str("sce\0ne", 6) : rt::Str("scene"), 1, kMovie);
            EXPECT_EQ(error_of(l), faults[i].error) << "case " << i << (alone ? " alone" : " with the later ones");
        }
    }
}

TEST_F(MovieTest, AStoreEntryIsGivenBackWhenTheSceneCantBeMade) {
    ui.scene_fails = true;
    EXPECT_EQ(error_of(load()), "out of memory");
    ASSERT_FALSE(ui.calls.empty());
    // The entry was taken before the scene failed, so giving it back has to be the last call;
    // otherwise each failed load would use up a slot of the store.
    EXPECT_EQ(ui.calls.back(), "give_back 0");
    EXPECT_EQ(ui.store.used, 0u);
    // A scene object of another class is no scene either.
    ui.calls.clear();
    ui.scene_fails = false;
    ui.store.create_scene = [](gb::MovieStore*, int32_t, const char*, float, float) {
        // Static, because its address is returned and read after the function has ended. Its class
        // word is that of the UI root, so a pointer that isn't null must still be refused, and the
        // entry given back.
        static gb::SceneObject other{gb::kUiRootClass};
        return &other;
    };
    EXPECT_EQ(error_of(load()), "out of memory");
    EXPECT_EQ(ui.calls.back(), "give_back 0");
}

// Size means area, and a view replaces the best so far only if it is strictly larger: 1080 × 1920
// equals 1920 × 1080, so the first stays. The sides are checked before the area counts, as -5000 ×
// -5000 would otherwise win with 25,000,000.
TEST_F(MovieTest, TheLargestUsableViewGivesTheUiSize) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* note;
        std::vector<std::pair<float, float>> views;  // after the game's 1920 × 1080
        std::string size;
    } cases[] = {
        {"only the game's", {}, "1920.000000x1080.000000"},
        {"a larger one wins", {{2560, 1440}}, "2560.000000x1440.000000"},
        {"equal areas: the first", {{1080, 1920}}, "1920.000000x1080.000000"},
        {"NaN is skipped", {{nan, 5000}, {5000, nan}}, "1920.000000x1080.000000"},
        {"infinity is skipped", {{inf, 2000}}, "1920.000000x1080.000000"},
        {"over 16384 is skipped", {{16385, 2000}, {20000, 20000}}, "1920.000000x1080.000000"},
        {"16384 is taken", {{16384, 200}, {2, 16384}}, "16384.000000x200.000000"},
        {"below 1 is skipped", {{0.5f, 1e9f}, {4000, 0}, {-5000, -5000}}, "1920.000000x1080.000000"},
    };
    for (const Case& c : cases) {
        FakeGame game;
        FakeUi ui(game);
        for (auto [w, h] : c.views) ui.add_view(w, h);
        // The added views have to be published before the load reads the game's list.
        ui.publish();
        ASSERT_TRUE(rt::load_movie("scene", 1, kMovie).ok()) << c.note;
        // Call 2 is the scene's creation, after the file load and the taking of the entry; its
        // text carries the chosen size.
        EXPECT_EQ(ui.calls[2], "create_scene 0 scene " + c.size) << c.note;
    }
}

TEST_F(MovieTest, ViewsBeyondTheFirst256AndBadPointersAreNotLookedAt) {
    // Adds 255 views to the game's own, which makes 256. The next one is larger than all of them
    // and would set the size if it were looked at.
    for (int i = 1; i < 256; ++i) ui.add_view(10, 10);
    ui.add_view(4000, 4000);  // the 257th
    ui.publish();
    // These entries are changed after `publish`, in the list the runtime reads. Both have to be
    // skipped without being followed: the first is too low an address, the second a real view's
    // address moved off its alignment by 4 bytes.
    ui.view_list[5] = reinterpret_cast<gb::MovieView*>(0x1234);  // below the lowest address
    ui.view_list[6] = reinterpret_cast<gb::MovieView*>(reinterpret_cast<uint64_t>(ui.views[6].get()) + 4);
    ASSERT_TRUE(load().ok());
    EXPECT_EQ(ui.calls[2], "create_scene 0 scene 1920.000000x1080.000000");

    // No array, or one whose pointer is misaligned: no views at all.
    game.global<uint64_t>(gb::kMovieViews) += 4;
    EXPECT_EQ(error_of(load()), "the game has no movie view to take the UI size from yet");
    game.global<uint64_t>(gb::kMovieViews) = 0;
    EXPECT_EQ(error_of(load()), "the game has no movie view to take the UI size from yet");
}

TEST_F(MovieTest, ShowWaitsForTheMovieThenPutsItOnScreenOnce) {
    rt::MovieLoad l = load();
    ASSERT_TRUE(l.ok());
    rt::MovieHandle h = l.handle;
    // Drops the load's own calls, so that the lists below hold only what showing the movie does.
    ui.calls.clear();
    EXPECT_FALSE(rt::movie_loaded(h));
    EXPECT_EQ(rt::show_movie(h).error, "the movie isn't ready yet");
    EXPECT_TRUE(ui.calls.empty());

    ui.finish_loading();
    EXPECT_TRUE(rt::movie_loaded(h));
    // A failed display leaves the handle unshown, so the same handle can be shown later, as
    // happens next.
    ui.display_fails = true;
    EXPECT_EQ(rt::show_movie(h).error, "out of memory");
    EXPECT_FALSE(h.shown);
    ui.display_fails = false;
    ui.calls.clear();
    EXPECT_TRUE(rt::show_movie(h).ok());
    // The display must exist before the scene is attached to it, and rendering comes last. The
    // 3349 is the fake's display handle, 0xD15, in decimal.
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"display scene", "attach 3349 scene", "render 3349"}));
    EXPECT_TRUE(h.shown);
    EXPECT_EQ(h.display, 0xD15u);
    // Once `shown` is set the call answers ok without touching the UI, so a caller may repeat it
    // each tick.
    EXPECT_TRUE(rt::show_movie(h).ok());
    EXPECT_EQ(ui.calls.size(), 3u) << "a second show does nothing";

    // A handle that never loaded is never ready; a root gone bad is no UI.
    rt::MovieHandle none;
    EXPECT_EQ(rt::show_movie(none).error, "the movie isn't ready yet");
    rt::MovieHandle other = load("other").handle;
    ui.finish_loading();
    ui.root.klass = 0;
    EXPECT_EQ(rt::show_movie(other).error, "the game's UI isn't up yet");
}

TEST_F(MovieTest, CallsAreNotReadyUntilTheSceneHasTheMoviesView) {
    rt::MovieHandle h = load().handle;
    rt::MovieValue arg = rt::MovieValue::string("x");
    std::span<const rt::MovieValue> one(&arg, 1);
    // The scene exists by now, but its movie hasn't finished loading.
    EXPECT_EQ(rt::call_movie(h, "root.quorl_images", one), rt::MovieCall::NotReady);
    ui.finish_loading();
    ui.scenes[0]->view.klass = gb::class_word("GFXAS2VW");
    EXPECT_EQ(rt::call_movie(h, "root.quorl_images", one), rt::MovieCall::NotReady);
    // The class word is put right again, so that the null `invoke` is what stops the next call.
    ui.scenes[0]->view.klass = gb::kMovieViewClass;
    ui.scenes[0]->view.invoke = nullptr;
    EXPECT_EQ(rt::call_movie(h, "root.quorl_images", one), rt::MovieCall::NotReady);
    ui.scenes[0]->object.klass = 0;
    EXPECT_EQ(rt::call_movie(h, "root.quorl_images", one), rt::MovieCall::NotReady);
    // NotReady means that the movie wasn't called at all, so the caller can try the same call
    // again later.
    EXPECT_TRUE(ui.invokes.empty());
    rt::MovieHandle failed;
    EXPECT_EQ(rt::call_movie(failed, "root.quorl_images", one), rt::MovieCall::NotReady);
}

// More values than a usual call has, and a long path, pass whole too.
TEST_F(MovieTest, ManyValuesAndALongPathPassWhole) {
    rt::MovieHandle h = load().handle;
    ui.finish_loading();
    std::vector<rt::MovieValue> values;
    std::vector<FakeArg> want;
    for (uint32_t i = 0; i < 20; ++i) {
        values.push_back(rt::MovieValue::uint32(i));
        want.push_back({gb::kMovieUInt, "", i});
    }
    // The NUL is dropped and the text after it kept, so "la\0st" arrives as "last" and isn't cut
    // to "la".
    values.push_back(rt::MovieValue::string(rt::Str("la\0st", 5)));
    want.push_back({gb::kMovieString, "last", 0});
    // 305 characters; together with the 21 values this shows that neither the path nor the list is
    // cut short.
    const std::string path = "root." + std::string(300, 'p');
    EXPECT_EQ(rt::call_movie(h, rt::Str(path.data(), path.size()), values), rt::MovieCall::Ok);
    ASSERT_EQ(ui.invokes.size(), 1u);
    EXPECT_EQ(ui.invokes[0].path, path);
    EXPECT_EQ(ui.invokes[0].args, want);
}

TEST_F(MovieTest, CallsPassEveryKindOfValueWithoutNulBytes) {
    rt::MovieHandle h = load().handle;
    ui.finish_loading();
    const rt::MovieValue values[] = {
        rt::MovieValue::string(rt::Str("ti\0tle\0", 7)),
        rt::MovieValue::null(),
        rt::MovieValue::int32(-2),
        rt::MovieValue::uint32(0xFFFF'FFFF),
        rt::MovieValue::real(0.1),
        rt::MovieValue::boolean(true),
        rt::MovieValue::string(""),
    };
    EXPECT_EQ(rt::call_movie(h, "root.quorl_set", values), rt::MovieCall::Ok);
    ASSERT_EQ(ui.invokes.size(), 1u);
    const quorl::test::FakeInvoke& call = ui.invokes[0];
    EXPECT_EQ(call.path, "root.quorl_set");
    EXPECT_EQ(call.scene_id, kBase + 1);
    uint64_t tenth;
    double d = 0.1;
    // Arguments are recorded as raw 64-bit words, so the double is compared by its bits.
    std::memcpy(&tenth, &d, 8);
    // The signed -2 is widened with its sign to 64 bits, while the unsigned 0xFFFFFFFF keeps zeros
    // above. A null and an empty string differ only in their type.
    EXPECT_EQ(call.args, (std::vector<FakeArg>{
                             {gb::kMovieString, "title", 0},
                             {gb::kMovieNull, "", 0},
                             {gb::kMovieInt, "", 0xFFFF'FFFF'FFFF'FFFEull},
                             {gb::kMovieUInt, "", 0xFFFF'FFFFull},
                             {gb::kMovieDouble, "", tenth},
                             {gb::kMovieBool, "", 1},
                             {gb::kMovieString, "", 0},
                         }));

    // The invocation's own outcome decides; a path with a NUL never reaches it.
    ui.invoke_succeeds = false;
    EXPECT_EQ(rt::call_movie(h, "root.quorl_hide", {}), rt::MovieCall::Failed);
    // The failed call did reach the movie, so the count goes from 1 to 2.
    EXPECT_EQ(ui.invokes.size(), 2u);
    ui.invoke_succeeds = true;
    // Unlike a string value, a path with a NUL is refused and not stripped, as without the NUL it
    // would name another method. The count stays at 2.
    EXPECT_EQ(rt::call_movie(h, rt::Str("root.quorl\0_hide", 16), {}), rt::MovieCall::Failed);
    EXPECT_EQ(ui.invokes.size(), 2u);
}

TEST_F(MovieTest, TheResultIsRead) {
    rt::MovieHandle h = load().handle;
    ui.finish_loading();
    // Longer than the 4096 characters that are read from a result, so the expected text is cut
    // there.
    std::string long_text(5000, 'y');
    double half = 0.5;
    uint64_t half_bits;
    std::memcpy(&half_bits, &half, 8);
    struct Case {
        gb::MovieArg result;
        rt::MovieReturn::Type type;
        bool flag;
        double number;
        std::string text;
    } cases[] = {
        {{gb::kMovieNull, 0, 0}, rt::MovieReturn::Type::Null, false, 0, ""},
        {{gb::kMovieBool, 0, 1}, rt::MovieReturn::Type::Bool, true, 0, ""},
        {{gb::kMovieInt, 0, 0xFFFF'FFFFull}, rt::MovieReturn::Type::Number, false, -1, ""},
        {{gb::kMovieUInt, 0, 0xFFFF'FFFFull}, rt::MovieReturn::Type::Number, false, 4294967295.0, ""},
        {{gb::kMovieDouble, 0, half_bits}, rt::MovieReturn::Type::Number, false, 0.5, ""},
        {{gb::kMovieString, 0, reinterpret_cast<uint64_t>("done")}, rt::MovieReturn::Type::String, false, 0, "done"},
        {{gb::kMovieString, 0, reinterpret_cast<uint64_t>(long_text.c_str())}, rt::MovieReturn::Type::String, false, 0,
         std::string(4096, 'y')},
        {{gb::kMovieString, 0, 0}, rt::MovieReturn::Type::Null, false, 0, ""},  // no text at all
        {{99, 0, 5}, rt::MovieReturn::Type::Null, false, 0, ""},
    };
    // The type decides how the same word is read: 0xFFFFFFFF is -1 as a signed result and
    // 4294967295 as an unsigned one. A string without a pointer and the unknown type 99 both come
    // back as Null.
    for (const Case& c : cases) {
        ui.invoke_result = c.result;
        rt::MovieReturn r;
        // Old text is left in the result on purpose: each call has to replace or clear it, even
        // when the answer isn't a string.
        r.text = rt::String("stale");
        ASSERT_EQ(rt::call_movie(h, "root.quorl_hide", {}, &r), rt::MovieCall::Ok);
        EXPECT_EQ(r.type, c.type) << c.result.type;
        EXPECT_EQ(r.flag, c.flag);
        // For other types the field is compared with itself, which leaves open what it holds;
        // `flag` and `text` are checked for every type.
        EXPECT_EQ(r.number, c.type == rt::MovieReturn::Type::Number ? c.number : r.number);
        EXPECT_EQ(std::string(r.text.view()), c.text);
    }
}

}  // namespace
