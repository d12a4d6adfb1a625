// The entry points under threads, with the library's code linked statically so
// that ThreadSanitizer sees every access: the busy flag keeps a second thread
// out of the runtime, and names queued from another thread while the game
// thread ticks are all taken.
//
// The threads meet at signals raised from inside the tick (the host's clock
// service, which the tick reads with the busy flag held), so every assertion
// holds however the scheduler runs them.
#include "test_host.h"

#include "host.h"
#include "thread_signal.h"
#include "link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
void quorl_reset_for_tests();
uint64_t quorl_input_hook(uint64_t, uint64_t, uint64_t, uint64_t);
int32_t quorl_queue_action(const char* name, size_t len);
int32_t quorl_unload();
}

namespace {

std::atomic<int> g_game_calls{0};
uint64_t fake_game(uint64_t a, uint64_t, uint64_t, uint64_t) {
    g_game_calls.fetch_add(1);
    return a + 1;
}

int32_t queue(const std::string& name) { return quorl_queue_action(name.data(), name.size()); }

class EntryThreads : public ::testing::Test {
protected:
    void SetUp() override {
        quorl::test::install_test_host();
        dir_ = (std::filesystem::temp_directory_path() / "quorl-unit" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name())
                   .string();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        sim::set_game_dir(dir_);
        QUORL_LINK.game_input = reinterpret_cast<uint64_t>(&fake_game);
        quorl_reset_for_tests();
    }
    void TearDown() override {
        sim::host_state().counter_hook = nullptr;
        quorl_unload();
    }
    std::string log_text() {
        std::ifstream in(dir_ + "/quorl.log", std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The lines the runtime logged about names that match no action, in order.
    std::vector<std::string> unmatched_names() {
        std::vector<std::string> out;
        const std::string head = "no action `", tail = "` to run\r\n";
        std::string log = log_text();
        for (size_t p = 0; (p = log.find(head, p)) != std::string::npos; p += head.size()) {
            size_t end = log.find(tail, p);
            if (end == std::string::npos) break;
            out.push_back(log.substr(p + head.size(), end - p - head.size()));
        }
        return out;
    }
    // While armed, the next clock reading (on whichever thread is in a tick)
    // raises `inside` and waits for `go_on` before it answers; arm() again
    // for the next one.
    void hold_readings(sim::Signal& inside, sim::Signal& go_on) {
        sim::host_state().counter_hook = [this, &inside, &go_on] {
            if (!armed_.exchange(false)) return;
            inside.raise();
            go_on.wait();
        };
    }
    void arm() { armed_ = true; }
    std::string dir_;
    std::atomic<bool> armed_{false};
};

TEST_F(EntryThreads, SecondThreadSkipsTheRuntimeAndStillReachesTheGame) {
    EXPECT_EQ(quorl_input_hook(1, 0, 0, 0), 2u);  // starts the runtime
    ASSERT_EQ(queue("no_such"), -1) << "the runtime is not running, and its tick would read no clock";

    // The first thread stops inside its tick until the second thread's call
    // has come back from the game.
    sim::Signal inside, second_done;
    hold_readings(inside, second_done);
    arm();
    std::thread first([] { quorl_input_hook(10, 0, 0, 0); });
    inside.wait();

    int before = g_game_calls.load();
    uint64_t second_result = 0;
    uint32_t second_tid = 0;
    std::thread second([&] {
        second_tid = sim::platform::thread_id();
        second_result = quorl_input_hook(20, 0, 0, 0);
    });
    second.join();
    EXPECT_EQ(second_result, 21u);
    EXPECT_EQ(g_game_calls.load() - before, 1) << "the second call reached the game while the first was inside";
    second_done.raise();
    first.join();
    EXPECT_EQ(g_game_calls.load() - before, 2);
    // A tick on the second thread would have named it in the log.
    std::string log = log_text(), tid = std::to_string(second_tid);
    EXPECT_EQ(log.find("also ran on thread " + tid + ";"), std::string::npos) << log;
    EXPECT_EQ(log.find("actions now run on thread " + tid + " "), std::string::npos) << log;
}

// Every round the game thread's tick stops at its first clock reading, before
// it takes the queued names, while the other thread queues one to three
// names; the tick goes on once the last queue call has returned. Between
// ticks, with the runtime idle, the other thread's name is checked and refused.
TEST_F(EntryThreads, NamesQueuedDuringTicksAreAllTaken) {
    quorl_input_hook(0, 0, 0, 0);  // starts the runtime
    ASSERT_EQ(queue("no_such"), -1) << "the runtime is not running, and its tick would read no clock";
    constexpr int kRounds = 100;
    auto name_of = [](int round, int k) { return "no_such_" + std::to_string(round) + "_" + std::to_string(k); };

    sim::Signal inside, queued, idle, refused;
    std::vector<int32_t> inside_results, idle_results;
    std::thread other([&] {
        for (int round = 0; round < kRounds; ++round) {
            inside.wait();
            for (int k = 0; k <= round % 3; ++k) inside_results.push_back(queue(name_of(round, k)));
            queued.raise();
            idle.wait();
            idle_results.push_back(queue("no_such"));
            refused.raise();
        }
    });

    std::vector<std::string> expected;
    hold_readings(inside, queued);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        arm();
        sim::advance_clock_us(16000);
        quorl_input_hook(0, 0, 0, 0);
        // This very tick took the names queued while it was held.
        for (int k = 0; k <= round % 3; ++k) expected.push_back(name_of(round, k));
        EXPECT_EQ(unmatched_names(), expected);
        idle.raise();
        refused.wait();
    }
    other.join();
    sim::advance_clock_us(16000);
    quorl_input_hook(0, 0, 0, 0);  // a refused name was never queued

    // While the game thread is inside, a name is queued unchecked; while it is
    // idle, the runtime answers that no action has it.
    EXPECT_EQ(inside_results, std::vector<int32_t>(expected.size(), 0));
    EXPECT_EQ(idle_results, std::vector<int32_t>(kRounds, -1));
    EXPECT_EQ(unmatched_names(), expected) << "each name taken exactly once";
}

// The same two threads left to race, so that ThreadSanitizer sees the queue's
// accesses without signals ordering them. However the calls fall, a name
// that was queued (0) is taken exactly once and a refused one (-1) never.
TEST_F(EntryThreads, NamesRacingTheTicksAreTakenOnceOrRefused) {
    quorl_input_hook(0, 0, 0, 0);  // starts the runtime
    constexpr int kCalls = 400;
    auto name_of = [](int i) { return "racing_" + std::to_string(i); };
    std::vector<int32_t> results(kCalls);
    std::thread other([&] {
        for (int i = 0; i < kCalls; ++i) results[i] = queue(name_of(i));
    });
    for (int frame = 0; frame < kCalls; ++frame) {
        sim::advance_clock_us(16000);
        quorl_input_hook(0, 0, 0, 0);
    }
    other.join();
    sim::advance_clock_us(16000);
    quorl_input_hook(0, 0, 0, 0);  // takes what was queued last

    std::vector<std::string> queued;
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_TRUE(results[i] == 0 || results[i] == -1) << i << ": " << results[i];
        if (results[i] == 0) queued.push_back(name_of(i));
    }
    EXPECT_EQ(unmatched_names(), queued);
}

}  // namespace
