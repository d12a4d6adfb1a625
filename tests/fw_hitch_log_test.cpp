// hitches.csv against a stand-in game and a real mod folder: the exact text
// with its column formats, when it is written, and a failed write that keeps
// the rows for the next hitch.
#include "fps_state.h"
#include "fw_fake_game.h"
#include "fw_hitch_log.h"
#include "lib.h"
#include "sampler.h"

namespace {

using fps::FpsState;
using fps::HitchRecord;
using Calls = std::vector<std::string>;

// Fourteen columns in the order the rows below fill them. The tests compare the text byte for
// byte, so a renamed or moved column has to change here and in the expected rows together.
const std::string kHeader =
    "t_ms,frame_ms,x,y,z,peds,vehicles,objects,tier,speed,in_vehicle,cam_turn_deg_s,weather,damping\n";

// The counts and most of the context are fixed, so the cases differ just in the arguments. Damping
// follows the weather argument and is true for class 2 alone, which gives the last column both of
// its values across the cases.
HitchRecord row(uint64_t t, float ms, float x, float y, float z, uint64_t tier, uint8_t weather) {
    HitchRecord h;
    h.time_ms = t;
    h.frame_ms = ms;
    h.x = x;
    h.y = y;
    h.z = z;
    h.peds = 41;
    h.vehicles = 26;
    h.objects = 301;
    h.tier = tier;
    h.context.speed = 13.25f;
    h.context.in_vehicle = true;
    h.context.camera_turn = 89.5f;
    h.context.weather_class = weather;
    h.context.damper_active = weather == 2;
    return h;
}

class HitchLogTest : public fwtest::FakeGameFolderTest {
protected:
    // Pushing the row is half of the work: the write also depends on the pending flag, which a
    // write attempt clears while the rows stay in the list.
    void add(const HitchRecord& h) {
        s.hitch_rows.push(h);
        s.hitch_rows_pending = true;
    }
    // Fresh for each test, with its last-write mark at 0, so the first write is due at 30000 ms.
    FpsState s;
};

TEST_F(HitchLogTest, TextHasTheHeaderAndOneLinePerRowInItsFormats) {
    struct Case {
        HitchRecord h;
        std::string line;
    } cases[] = {
        {row(30250, 93.456f, 100.04f, -200.05f, 30.0f, 3, 2),
         "30250,93.46,100.0,-200.1,30.0,41,26,301,LOW,13.2,true,90,Rain,true"},
        {row(7, 50.0f, -0.04f, 0.0f, 1.25f, 0, 0), "7,50.00,-0.0,0.0,1.2,41,26,301,ULTRA,13.2,true,90,Clear,false"},
        {row(8, 1000.0f, 5.0f, 5.0f, 5.0f, 4, 1), "8,1000.00,5.0,5.0,5.0,41,26,301,POTATO,13.2,true,90,Cloud,false"},
        {row(9, 51.0f, 0, 0, 0, 2, 3), "9,51.00,0.0,0.0,0.0,41,26,301,MEDIUM,13.2,true,90,Storm,false"},
        {row(10, 51.0f, 0, 0, 0, 1, 4), "10,51.00,0.0,0.0,0.0,41,26,301,HIGH,13.2,true,90,Fog,false"},
        {row(11, 51.0f, 0, 0, 0, 1, 5), "11,51.00,0.0,0.0,0.0,41,26,301,HIGH,13.2,true,90,Other,false"},
    };
    quorl::rt::Vec<HitchRecord> rows;
    std::string want = kHeader;
    for (const Case& c : cases) {
        rows.push(c.h);
        want += c.line + "\n";
    }
    quorl::rt::String text;
    fps::hitch_log_text(text, rows);
    EXPECT_EQ(std::string(text.view()), want);

    // The context as last sampled, also when that sample had no player.
    HitchRecord h = row(12, 60.0f, 0, 0, 0, 0, 0);
    // A default context reads as on foot, no camera turn, Clear and no damping, so these columns
    // still hold values instead of staying blank. As a float, -0.05 lies slightly beyond the half,
    // hence -0.1.
    h.context = fps::ContextSample{};
    h.context.speed = -0.05f;
    rows.clear();
    rows.push(h);
    text = quorl::rt::String();
    fps::hitch_log_text(text, rows);
    EXPECT_EQ(std::string(text.view()), kHeader + "12,60.00,0.0,0.0,0.0,41,26,301,ULTRA,-0.1,false,0,Clear,false\n");
}

TEST_F(HitchLogTest, WrittenEveryThirtySecondsWhileRowsWait) {
    put("hitches.csv", "an old run's file\n");
    // This step must not move the last-write mark, although 40 s have passed: the write at 30000
    // below still counts from 0.
    fps::hitch_log_step(s, r, 40000);
    EXPECT_EQ(read("hitches.csv"), "an old run's file\n") << "no rows: the old file stays";

    add(row(29000, 60.0f, 1, 2, 3, 0, 0));
    fps::hitch_log_step(s, r, 29999);
    EXPECT_EQ(read("hitches.csv"), "an old run's file\n") << "less than 30 s on the clock";
    // The limit is inclusive: 30000 - 0 is enough, 29999 was not.
    fps::hitch_log_step(s, r, 30000);
    const std::string first = kHeader + "29000,60.00,1.0,2.0,3.0,41,26,301,ULTRA,13.2,true,90,Clear,false\n";
    EXPECT_EQ(read("hitches.csv"), first);
    EXPECT_FALSE(s.hitch_rows_pending);
    EXPECT_EQ(s.marks.hitch_log, 30000u);

    // A hitch 20 s after the write waits for the 30 s to pass; the rows stay.
    add(row(50000, 70.0f, 1, 2, 3, 0, 0));
    fps::hitch_log_step(s, r, 59999);
    EXPECT_EQ(read("hitches.csv"), first);
    fps::hitch_log_step(s, r, 60000);
    // The write replaces the file with the whole list, so the first row is there again and the
    // header appears once.
    EXPECT_EQ(read("hitches.csv"), first + "50000,70.00,1.0,2.0,3.0,41,26,301,ULTRA,13.2,true,90,Clear,false\n");
    EXPECT_EQ(new_log_lines(), Calls{});
}

TEST_F(HitchLogTest, AFailedWriteIsLoggedAndTheRowsWaitForTheNextHitch) {
    add(row(1000, 60.0f, 1, 2, 3, 0, 0));
    // Makes file creation fail in the simulated host until it is switched back below.
    sim::host_state().faults.create_fails = true;
    fps::hitch_log_step(s, r, 30000);
    EXPECT_EQ(new_log_lines(), Calls{"quorl_fps: can't write hitches.csv: file error: can't write the file"});
    EXPECT_FALSE(exists("hitches.csv"));
    EXPECT_EQ(s.hitch_rows.size(), 1u);
    sim::host_state().faults.create_fails = false;

    // 30 s have passed again and files can be created, yet neither the timed step nor the direct
    // call writes, because the failed attempt used up the pending flag.
    fps::hitch_log_step(s, r, 60000);
    fps::write_hitch_log(s, r);
    EXPECT_FALSE(exists("hitches.csv")) << "nothing new since the failed attempt";

    add(row(61000, 80.0f, 1, 2, 3, 0, 0));
    // The new row raises the flag again, and the row kept from the failed attempt goes out ahead
    // of it.
    fps::hitch_log_step(s, r, 90000);
    EXPECT_EQ(read("hitches.csv"), kHeader + "1000,60.00,1.0,2.0,3.0,41,26,301,ULTRA,13.2,true,90,Clear,false\n" +
                                       "61000,80.00,1.0,2.0,3.0,41,26,301,ULTRA,13.2,true,90,Clear,false\n");
    EXPECT_EQ(new_log_lines(), Calls{});
}

TEST_F(HitchLogTest, TheSamplersRowsLandInTheFileLastThousandOldestFirst) {
    // 1200 hitches 250 ms apart after the warm-up; the update step writes.
    uint64_t now = 0;
    // Short 16 ms frames with the clock held at 0, so the first hitch below falls at 250 ms.
    for (int i = 0; i < 121; ++i) {
        world.frame_seconds = 0.016f;
        ++world.frame_counter;
        fps::sample_frame_body(s, now);
    }
    for (int i = 0; i < 1200; ++i) {
        now += 250;
        // Above the default 50 ms spike limit and exact in binary, so it prints as 62.50. The 16
        // ms frame after it separates one hitch from the next.
        world.frame_seconds = 0.0625f;  // 62.5 ms
        world.frame_counter += 1;
        fps::sample_frame_body(s, now);
        world.frame_seconds = 0.016f;
        world.frame_counter += 1;
        fps::sample_frame_body(s, now);
    }
    // One step is enough: the clock stands at 1200 * 250 = 300000 ms, far past the 30 s limit, and
    // the sampler itself has marked the rows as pending.
    fps::update_step(s, r, now);
    std::string text = read("hitches.csv");
    size_t lines = std::count(text.begin(), text.end(), '\n');
    // The header plus the 1000 rows that the list keeps.
    EXPECT_EQ(lines, 1001u);
    EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
    // The first 200 of 1200 rows were dropped, so the oldest left is number 201, at 201 * 250 =
    // 50250 ms. Counts of 40, 25 and 300 come from the fake world, not from row().
    EXPECT_EQ(text.substr(kHeader.size(), text.find('\n', kHeader.size()) - kHeader.size()),
              "50250,62.50,100.0,200.0,30.0,40,25,300,ULTRA,0.0,false,0,Clear,false")
        << "the 201st hitch first, with the context never sampled";
}

}  // namespace
