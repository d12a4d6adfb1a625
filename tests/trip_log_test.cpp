// The trip log example mod's own rules: a trip's distance, top speed,
// interiors and weather from its samples, trips begun and ended, the log's
// summary and the export's values, the session numbering across files,
// trips.csv's exact text and its reader, and the texts the hotkey shows.
#include "trip.h"
#include "trip_csv.h"
#include "trip_mod.h"

#include "game.h"
#include "game_build.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using quorl::Vec3;
using namespace trip_log;

// Copies the library's string into a std::string, so that EXPECT_EQ can compare it with a literal
// and print both sides on failure.
std::string text(const quorl::rt::String& s) { return std::string(s.view()); }

// GoogleTest builds a fresh fixture for each test, so SetUp puts the test host in place before
// each body here runs.
class TripLogTest : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

// Builds a finished trip with times in milliseconds, distance in metres and top speed in metres
// per second. The end, interiors and weather keep Trip's defaults; the file text test relies on
// the default end being written as "left".
Trip trip(uint64_t session, uint64_t number, uint64_t start_ms, uint64_t end_ms, double metres, float top) {
    Trip t;
    t.session = session;
    t.number = number;
    t.start_ms = start_ms;
    t.end_ms = end_ms;
    // The same handle goes into each trip built here: the file text test expects it as 0x0002a001
    // and the read-back test expects 0x2a001 again.
    t.vehicle = 0x2a001;
    t.metres = metres;
    t.top_speed = top;
    return t;
}

// ---- distance and top speed -----------------------------------------------------

TEST_F(TripLogTest, DistanceAddsTheStepsBetweenSamplesButNotJumps) {
    struct Sample {
        uint64_t ms;
        Vec3 at;
    };
    // The jump case also checks what follows a jump. 40 m in 250 ms is over the 37.5 m limit and
    // adds nothing, but the position still moves on: from (40,0,0) to (43,4,0) is 5 m. Measured
    // from the old position, that last step would have been about 43 m. In the stepped-back case
    // the times are unsigned, so a plain 250 - 500 would wrap to a huge interval and let the step
    // count; the expected distance is 0.
    struct Case {
        const char* note;
        std::vector<Sample> samples;
        double metres;
    } cases[] = {
        {"the first sample only sets the start", {{1000, {50, 50, 0}}}, 0},
        {"3-4-5 steps", {{0, {0, 0, 0}}, {250, {3, 4, 0}}, {500, {6, 8, 0}}}, 10},
        {"climbing counts", {{0, {0, 0, 0}}, {1000, {0, 0, 12}}}, 12},
        {"standing still", {{0, {7, 7, 7}}, {250, {7, 7, 7}}, {500, {7, 7, 7}}}, 0},
        // 150 m/s over 250 ms is 37.5 m: exactly that counts, more is a jump.
        {"at the limit", {{0, {0, 0, 0}}, {250, {37.5f, 0, 0}}}, 37.5},
        {"a jump adds nothing", {{0, {0, 0, 0}}, {250, {40, 0, 0}}, {500, {43, 4, 0}}}, 5},
        {"a step without time is a jump", {{0, {0, 0, 0}}, {0, {1, 0, 0}}}, 0},
        {"a clock that stepped back", {{500, {0, 0, 0}}, {250, {1, 0, 0}}}, 0},
    };
    for (const Case& c : cases) {
        TripLog log;
        begin_trip(log, 0, 7);
        // The speed stays at 10 m/s in each case, which shows that distance comes from positions:
        // 10 m/s over 250 ms would give 2.5 m, while a 3-4-5 step gives 5 m.
        for (const Sample& s : c.samples) track(log, s.ms, s.at, 10.0f);
        // Stops the test before log.current is dereferenced; a trip must still be under way after
        // the samples.
        ASSERT_TRUE(log.current) << c.note;
        EXPECT_NEAR(log.current->metres, c.metres, 1e-4) << c.note;
    }
}

TEST_F(TripLogTest, TopSpeedIsTheFastestPlausibleSample) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Implausible speeds are dropped, not clamped: 30 then 400 leaves 30, not the 150 m/s limit,
    // which itself still counts. The NaN case has a valid sample after it, so a top speed stuck at
    // NaN would fail.
    struct Case {
        const char* note;
        std::vector<float> speeds;
        float top;
    } cases[] = {
        {"the largest", {3, 27.5f, 12}, 27.5f},
        {"not a number is skipped", {nan, 20}, 20},
        {"faster than a car can go is skipped", {30, 400}, 30},
        {"the limit itself counts", {150}, 150},
        {"standing", {0, 0}, 0},
    };
    for (const Case& c : cases) {
        TripLog log;
        begin_trip(log, 0, 7);
        uint64_t ms = 0;
        // The clock moves on 250 ms before each call, so the first sample is at 250 and time rises
        // throughout. The position stays put, leaving the speed as the one thing that varies.
        for (float v : c.speeds) track(log, ms += 250, {0, 0, 0}, v);
        EXPECT_EQ(log.current->top_speed, c.top) << c.note;
    }
}

// Samples and events can arrive while the player is on foot. Without a begin_trip they must
// neither start a trip nor leave a record, and end_trip answers false because it had nothing to
// close.
TEST_F(TripLogTest, NoTripNoBookkeeping) {
    TripLog log;
    track(log, 250, {100, 0, 0}, 30);
    enter_interior(log, 12);
    note_weather(log, 0x54A69840);
    EXPECT_FALSE(log.current);
    EXPECT_FALSE(end_trip(log, 500, TripEnd::Left));
    EXPECT_TRUE(log.trips.empty());
}

// ---- trips begun and ended --------------------------------------------------------

TEST_F(TripLogTest, TripsRunFromGettingInToGettingOut) {
    TripLog log;
    begin_trip(log, 1000, 0x101);
    track(log, 1000, {0, 0, 0}, 5);
    track(log, 1250, {3, 4, 0}, 9);
    // Getting into the same vehicle again (an event repeated) changes nothing.
    begin_trip(log, 1300, 0x101);
    // The repeated event must not restart the trip. The checks on trips[0] below confirm it: the
    // start is still 1000, not 1300, and the 5 m driven before the repeat are kept.
    EXPECT_EQ(log.current->number, 1u);
    // Another vehicle: the first trip ends there, switched.
    begin_trip(log, 2000, 0x202);
    ASSERT_EQ(log.trips.size(), 1u);
    EXPECT_EQ(log.trips[0].end, TripEnd::Switched);
    EXPECT_EQ(log.trips[0].start_ms, 1000u);
    // begin_trip closes the running trip with its own time, so the first trip ends at the moment
    // the second starts and no gap lies between them.
    EXPECT_EQ(log.trips[0].end_ms, 2000u);
    EXPECT_DOUBLE_EQ(log.trips[0].metres, 5.0);
    EXPECT_EQ(log.current->number, 2u);
    EXPECT_EQ(log.current->vehicle, 0x202u);
    // The new trip's distance starts at its first sample, not the last trip's.
    track(log, 2250, {300, 400, 0}, 1);
    EXPECT_EQ(log.current->metres, 0.0);
    // True means a trip was closed. end_trip moves it to the back of the log with the given end
    // and time, then leaves log.current empty.
    EXPECT_TRUE(end_trip(log, 3000, TripEnd::Died));
    ASSERT_EQ(log.trips.size(), 2u);
    EXPECT_EQ(log.trips[1].end, TripEnd::Died);
    EXPECT_EQ(log.trips[1].end_ms, 3000u);
    EXPECT_FALSE(log.current);
}

TEST_F(TripLogTest, InteriorsOnceEachAndWeatherAsItChanged) {
    TripLog log;
    begin_trip(log, 0, 1);
    // Interior 0 is not recorded, and an id seen before is not added again, even after other
    // interiors: 0, 12, 0, 40, 12, 40 leaves 12, 40 in order of first visit.
    for (uint32_t id : {0u, 12u, 0u, 40u, 12u, 40u}) enter_interior(log, id);
    // Weather drops a value only when it equals the one before it, so 1, 1, 2, 2, 1 leaves 1, 2, 1
    // and a return to earlier weather stays visible.
    for (uint32_t w : {1u, 1u, 2u, 2u, 1u}) note_weather(log, w);
    EXPECT_EQ(std::vector<uint32_t>(log.current->interiors.begin(), log.current->interiors.end()),
              (std::vector<uint32_t>{12, 40}));
    EXPECT_EQ(std::vector<uint32_t>(log.current->weather.begin(), log.current->weather.end()),
              (std::vector<uint32_t>{1, 2, 1}));
}

TEST_F(TripLogTest, SummaryCountsFinishedTripsAndTheOneUnderWay) {
    TripLog log;
    log.trips.push(trip(1, 1, 0, 60000, 2500, 20));
    log.trips.push(trip(1, 2, 70000, 90000, 500, 35));
    // With no trip under way the totals come from the finished trips: 2500 m + 500 m is 3.0 km,
    // and the faster top speed, 35 m/s, times 3.6 is 126 km/h.
    TripSummary idle = summarize(log, 100000);
    EXPECT_EQ(idle.trips, 2u);
    EXPECT_DOUBLE_EQ(idle.total_km, 3.0);
    EXPECT_FALSE(idle.in_trip);
    EXPECT_EQ(idle.current_km, 0.0);
    EXPECT_FLOAT_EQ(idle.top_kmh, 126.0f);

    begin_trip(log, 100000, 9);
    track(log, 100000, {0, 0, 0}, 40);
    track(log, 101000, {0, 120, 0}, 10);
    // The trip under way adds its distance and top speed to the totals but not to the trip count.
    // 120 m in one second is below the 150 m limit, so 3.0 km becomes 3.12 km, and 40 m/s gives
    // 144 km/h. Its duration runs to the time passed in, 130000 - 100000 = 30000 ms, not to the
    // last sample at 101000.
    TripSummary driving = summarize(log, 130000);
    EXPECT_EQ(driving.trips, 2u);
    EXPECT_TRUE(driving.in_trip);
    EXPECT_DOUBLE_EQ(driving.current_km, 0.12);
    EXPECT_DOUBLE_EQ(driving.total_km, 3.12);
    EXPECT_FLOAT_EQ(driving.top_kmh, 144.0f);
    EXPECT_FLOAT_EQ(driving.current_top_kmh, 144.0f);
    EXPECT_EQ(driving.current_ms, 30000u);

    // The exported values have no names, so their order and kinds are the contract: trip count,
    // total km, current km, a top speed in km/h and the flag for a trip under way. Moving one
    // would change what a reader gets at that index.
    quorl::BusValues v = summary_values(driving);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].kind, quorl::ValueKind::Int);
    EXPECT_EQ(v[0].integer, 2);
    EXPECT_EQ(v[1].kind, quorl::ValueKind::Float);
    EXPECT_DOUBLE_EQ(v[1].number, 3.12);
    EXPECT_EQ(v[2].kind, quorl::ValueKind::Float);
    EXPECT_DOUBLE_EQ(v[2].number, 0.12);
    EXPECT_EQ(v[3].kind, quorl::ValueKind::Float);
    EXPECT_FLOAT_EQ(static_cast<float>(v[3].number), 144.0f);
    EXPECT_EQ(v[4].kind, quorl::ValueKind::Bool);
    EXPECT_TRUE(v[4].flag);
}

TEST_F(TripLogTest, TheExportTakesNoArguments) {
    TripState s;
    quorl::BusValues none, results;
    // A fresh state with no trips still gives all five values, so an empty log is not an error.
    ASSERT_TRUE(summary_export(s, 0, none, results).ok());
    EXPECT_EQ(results.size(), 5u);

    quorl::BusValues one;
    one.push(quorl::BusValue::of_int(1));
    quorl::BusValues untouched;
    // One argument too many is refused before anything is written, so the caller's result list
    // stays empty on failure.
    quorl::rt::Status refused = summary_export(s, 0, one, untouched);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, quorl::rt::ErrorKind::InvalidArgument);
    EXPECT_TRUE(untouched.empty());
}

// ---- sessions ---------------------------------------------------------------------------

TEST_F(TripLogTest, ANewSessionFollowsTheSavedOnes) {
    TripLog log;
    Vec<Trip> saved;
    saved.push(trip(3, 7, 0, 1000, 10, 1));
    saved.push(trip(4, 9, 0, 1000, 10, 1));
    saved.push(trip(2, 8, 0, 1000, 10, 1));  // a hand-edited file out of order
    // The new session and number come from the largest saved values, not the last row: sessions 3,
    // 4, 2 give 5, and numbers 7, 9, 8 give 10. Taking the last row would give 3 and 9 and reuse a
    // saved trip number.
    adopt_saved_trips(log, std::move(saved));
    EXPECT_EQ(log.session, 5u);
    begin_trip(log, 0, 1);
    EXPECT_EQ(log.current->session, 5u);
    EXPECT_EQ(log.current->number, 10u);

    TripLog empty;
    // With nothing saved, both counts start at 1.
    adopt_saved_trips(empty, {});
    EXPECT_EQ(empty.session, 1u);
    EXPECT_EQ(empty.next_number, 1u);
}

TEST_F(TripLogTest, TheLogKeepsTheNewestTrips) {
    TripLog log;
    Vec<Trip> saved;
    for (uint64_t n = 1; n <= kMaxTrips + 5; ++n) saved.push(trip(1, n, 0, 0, 0, 0));
    // Adopting trims from the front: of the numbers 1 to kMaxTrips + 5 the five oldest go, leaving
    // 6 first.
    adopt_saved_trips(log, std::move(saved));
    ASSERT_EQ(log.trips.size(), kMaxTrips);
    EXPECT_EQ(log.trips[0].number, 6u);
    begin_trip(log, 0, 1);
    // Ending a trip applies the same limit. The new trip takes number kMaxTrips + 6, so number 6
    // drops out and 7 becomes the oldest.
    end_trip(log, 10, TripEnd::Left);
    ASSERT_EQ(log.trips.size(), kMaxTrips);
    EXPECT_EQ(log.trips[0].number, 7u);
    EXPECT_EQ(log.trips.back().number, kMaxTrips + 6);
}

TEST_F(TripLogTest, ClearingForgetsEveryTripAndNumbersAgainFromOne) {
    TripLog log;
    log.session = 3;
    log.trips.push(trip(2, 4, 0, 0, 0, 0));
    log.next_number = 5;
    begin_trip(log, 0, 1);
    // Clearing also discards the trip under way without logging it. Numbering restarts at 1
    // although next_number had been set to 5, but the session stays 3, since the same session is
    // still running.
    clear_log(log);
    EXPECT_TRUE(log.trips.empty());
    EXPECT_FALSE(log.current);
    begin_trip(log, 0, 1);
    EXPECT_EQ(log.current->number, 1u);
    EXPECT_EQ(log.current->session, 3u);
}

// ---- trips.csv --------------------------------------------------------------------------

const std::string kHeader = "session,trip,start_s,end_s,vehicle,km,top_kmh,interiors,weather,end\n";

// Every weather type of the known game build has its name in the file, and
// the name reads back to the type.
TEST_F(TripLogTest, EveryWeatherTypeOfTheGameHasAName) {
    // Walks the build's own table, so a weather type that gets no name, or one that reads back
    // differently, fails here. Unlisted hashes are written as 0x and eight hex digits, and a word
    // that is neither gives no value.
    for (const quorl::game_build::WeatherType& w : quorl::game_build::kWeatherTable) {
        quorl::rt::String s;
        append_weather(s, w.hash);
        EXPECT_EQ(text(s), w.label);
        EXPECT_EQ(weather_from_text(w.label), w.hash) << w.label;
    }
    quorl::rt::String unknown;
    append_weather(unknown, 0x12345678);
    EXPECT_EQ(text(unknown), "0x12345678");
    EXPECT_EQ(weather_from_text("0x12345678"), 0x12345678u);
    EXPECT_EQ(weather_from_text("sunshine"), std::nullopt);
}

TEST_F(TripLogTest, FileTextHasTheHeaderAndALinePerTrip) {
    Vec<Trip> trips;
    // Rounding in the written row: 131840 ms becomes 131.8 s, 1544.4 m becomes 1.544 km, and 17
    // m/s times 3.6 becomes 61.2 km/h.
    Trip a = trip(2, 7, 20250, 131840, 1544.4, 17.0f);
    a.interiors.push(12);
    a.weather.push(0x614A1F91);  // bright
    a.weather.push(0x30FDAF5C);  // overcast
    trips.push(std::move(a));
    // A trip of no length and no duration still gets its row. Interiors keep their order of entry,
    // 40 before 7, and the unnamed weather hash is written in lower case.
    Trip b = trip(2, 8, 140000, 140000, 0, 0);
    b.vehicle = 0xFFFFFFFF;
    b.end = TripEnd::Stopped;
    b.interiors.push(40);
    b.interiors.push(7);
    b.weather.push(0xABCDEF01);
    trips.push(std::move(b));
    quorl::rt::String out;
    trips_csv_text(out, trips.span());
    EXPECT_EQ(text(out), kHeader +
                             "2,7,20.2,131.8,0x0002a001,1.544,61.2,12,bright overcast,left\n"
                             "2,8,140.0,140.0,0xffffffff,0.000,0.0,40 7,0xabcdef01,stopped\n");

    quorl::rt::String empty;
    trips_csv_text(empty, {});
    EXPECT_EQ(text(empty), kHeader);
}

TEST_F(TripLogTest, FileTextReadsBackToTheSameTrips) {
    Vec<Trip> trips;
    for (TripEnd end : {TripEnd::Left, TripEnd::Died, TripEnd::Switched, TripEnd::Respawned, TripEnd::Stopped}) {
        // These values survive the file's rounding: the times are whole tenths of a second, 12345
        // m is 12.345 km at three decimals, and 33 m/s is 118.8 km/h.
        Trip t = trip(1, trips.size() + 1, 1500, 64300, 12345.0, 33.0f);
        t.end = end;
        t.interiors.push(3);
        t.weather.push(0x54A69840);  // rain
        t.weather.push(0x00000001);
        trips.push(std::move(t));
    }
    quorl::rt::String out;
    trips_csv_text(out, trips.span());
    // Starts at a wrong value, so the 0 expected below shows that the reader sets the count even
    // when each row is readable.
    size_t unreadable = 99;
    Vec<Trip> back = parse_trips_csv(out.view(), &unreadable);
    EXPECT_EQ(unreadable, 0u);
    ASSERT_EQ(back.size(), trips.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].number, trips[i].number);
        EXPECT_EQ(back[i].session, 1u);
        EXPECT_EQ(back[i].start_ms, 1500u);
        EXPECT_EQ(back[i].end_ms, 64300u);
        EXPECT_EQ(back[i].vehicle, 0x2a001u);
        EXPECT_NEAR(back[i].metres, 12345.0, 1e-6);
        // The file keeps one decimal of km/h, so the speed may be off by half of that digit, 0.05
        // km/h, converted here to m/s.
        EXPECT_NEAR(back[i].top_speed, 33.0f, 0.05f / 3.6f);
        EXPECT_EQ(back[i].end, trips[i].end);
        EXPECT_EQ(std::vector<uint32_t>(back[i].interiors.begin(), back[i].interiors.end()),
                  (std::vector<uint32_t>{3}));
        EXPECT_EQ(std::vector<uint32_t>(back[i].weather.begin(), back[i].weather.end()),
                  (std::vector<uint32_t>{0x54A69840, 1}));
    }
}

TEST_F(TripLogTest, ReaderSkipsBlankLinesAndCountsWhatItCantRead) {
    // Empty interiors and weather columns are valid: they stand for a trip with none recorded.
    const std::string good = "1,1,0.0,10.0,0x00000001,0.100,50.0,,,left";
    struct Case {
        const char* line;
        bool counted;  // unreadable, rather than skipped
    } cases[] = {
        {"", false},
        {"   ", false},
        {"session,trip,start_s,end_s,vehicle,km,top_kmh,interiors,weather,end", false},
        {"1,1,0.0,10.0,0x00000001,0.100,50.0,,,left,extra", true},   // a column too many
        {"1,1,0.0,10.0,0x00000001,0.100,50.0,,", true},              // too few
        {"x,1,0.0,10.0,0x00000001,0.100,50.0,,,left", true},         // session not a number
        {"1,1,-1.0,10.0,0x00000001,0.100,50.0,,,left", true},        // time before the session
        {"1,1,0.0,10.0,0x100000000,0.100,50.0,,,left", true},        // handle wider than 32 bits
        {"1,1,0.0,10.0,0x00000001,nan,50.0,,,left", true},           // distance not a number
        {"1,1,0.0,10.0,0x00000001,0.100,50.0,12 x,,left", true},     // interior not a number
        {"1,1,0.0,10.0,0x00000001,0.100,50.0,,sunshine,left", true}, // weather without a name
        {"1,1,0.0,10.0,0x00000001,0.100,50.0,,,parked", true},       // no such end
    };
    for (const Case& c : cases) {
        // The line under test sits between two good rows, so two trips in the result show that
        // reading went on after it. It ends in a carriage return and line feed, which must not
        // turn a blank line or a repeated header into an unreadable one.
        std::string file = kHeader + good + "\n" + c.line + "\r\n" + good + "\n";
        size_t unreadable = 0;
        Vec<Trip> trips = parse_trips_csv(file, &unreadable);
        EXPECT_EQ(trips.size(), 2u) << c.line;
        EXPECT_EQ(unreadable, c.counted ? 1u : 0u) << c.line;
    }
}

// ---- texts ------------------------------------------------------------------------------

TEST_F(TripLogTest, DurationsInSecondsMinutesAndHours) {
    // Durations are cut, not rounded: 59999 ms is still 59 s. From one hour on the seconds are
    // dropped and minutes take two digits, so 3720000 ms, 62 minutes, reads 1 h 02 min. Hours
    // don't roll over into days.
    struct Case {
        uint64_t ms;
        const char* want;
    } cases[] = {{0, "0 s"},           {59999, "59 s"},          {60000, "1 min 0 s"},
                 {250500, "4 min 10 s"}, {3599999, "59 min 59 s"}, {3600000, "1 h 00 min"},
                 {3720000, "1 h 02 min"}, {90000000, "25 h 00 min"}};
    for (const Case& c : cases) {
        quorl::rt::String s;
        append_duration(s, c.ms);
        EXPECT_EQ(text(s), c.want) << c.ms;
    }
}

TEST_F(TripLogTest, SummaryLineForTheHotkey) {
    TripSummary driving;
    driving.in_trip = true;
    driving.current_km = 3.214;
    driving.current_ms = 250000;
    driving.current_top_kmh = 87.4f;
    driving.trips = 5;
    driving.total_km = 41.04;
    TripSummary one;
    one.trips = 1;
    one.total_km = 0.5;
    // The current trip is shown with two decimals and the log total with one, so 3.214 reads 3.21
    // and 41.04 reads 41.0. The trip part depends on in_trip, and "trip" is singular for exactly
    // one.
    struct Case {
        TripSummary s;
        const char* want;
    } cases[] = {
        {driving, "Trip: 3.21 km, 4 min 10 s, top 87 km/h | Log: 5 trips, 41.0 km"},
        {one, "No trip under way | Log: 1 trip, 0.5 km"},
        {TripSummary{}, "No trip under way | Log: 0 trips, 0.0 km"},
    };
    for (const Case& c : cases) {
        quorl::rt::String s;
        append_summary_line(s, c.s);
        EXPECT_EQ(text(s), c.want);
    }
}

}  // namespace
