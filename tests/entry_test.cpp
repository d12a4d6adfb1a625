// The entry points under threads, with the library's code linked statically so
// that ThreadSanitizer sees every access: the busy flag keeps a second thread
// out of the runtime, and names queued from another thread while the game
// thread ticks are all taken.
#include "test_host.h"

#include "host.h"
#include "link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
    std::string dir_;
};

TEST_F(EntryThreads, SecondThreadSkipsTheRuntimeAndStillReachesTheGame) {
    EXPECT_EQ(quorl_input_hook(1, 0, 0, 0), 2u);  // starts the runtime

    std::atomic<bool> first_inside{false}, second_done{false};
    std::thread::id first_id;
    std::atomic<bool> armed{false};
    sim::host_state().counter_hook = [&] {
        if (!armed || std::this_thread::get_id() != first_id) return;
        first_inside = true;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!second_done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    };
    std::thread first([&] {
        while (!armed) std::this_thread::yield();
        quorl_input_hook(10, 0, 0, 0);
    });
    first_id = first.get_id();
    armed = true;
    while (!first_inside) std::this_thread::yield();

    int before = g_game_calls.load();
    std::thread second([&] {
        EXPECT_EQ(quorl_input_hook(20, 0, 0, 0), 21u);
        second_done = true;
    });
    second.join();
    first.join();
    EXPECT_EQ(g_game_calls.load() - before, 2);
    EXPECT_TRUE(second_done);
}

TEST_F(EntryThreads, NamesQueuedDuringTicksAreAllTaken) {
    quorl_input_hook(0, 0, 0, 0);
    // Slow ticks, so that most requests meet the game thread inside one.
    std::thread::id game = std::this_thread::get_id();
    sim::host_state().counter_hook = [game] {
        if (std::this_thread::get_id() == game) std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    std::atomic<bool> stop{false};
    std::atomic<int> queued{0};
    std::thread other([&] {
        for (int i = 0; i < 400 && !stop; ++i) {
            int32_t r = quorl_queue_action("no_such", 7);
            // While the game thread is inside, the name is queued unchecked;
            // while it is idle, the runtime answers that no action has it.
            EXPECT_TRUE(r == 0 || r == -1) << r;
            if (r == 0) ++queued;
        }
    });
    for (int frame = 0; frame < 400; ++frame) {
        sim::advance_clock_us(16000);
        quorl_input_hook(0, 0, 0, 0);
    }
    stop = true;
    other.join();
    sim::advance_clock_us(16000);
    quorl_input_hook(0, 0, 0, 0);  // drains what was queued last

    sim::host_state().counter_hook = nullptr;
    ASSERT_GT(queued.load(), 0);
    std::string log = log_text();
    size_t lines = 0;
    for (size_t p = 0; (p = log.find("no action `no_such` to run", p)) != std::string::npos; ++p) ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(queued.load()));
}

}  // namespace
