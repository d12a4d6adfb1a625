// The simulated host's own bookkeeping: the live bytes of its allocation
// service, the calls it counts so that the Nth one can fail, and the journal
// of complete file versions the fault matrix judges files by.
#include "test_host.h"

#include "host.h"
#include "host_services_journal.h"
#include "link.h"
#include "memory.h"
#include "wincompat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace {

using namespace quorl::rt;
namespace fs = std::filesystem;

TEST(HostAllocation, LiveBytesFollowAllocReallocAndFree) {
    quorl::test::install_test_host();
    sim::HostState& h = sim::host_state();
    // Later checks compare with this reading and not with zero, because the state behind
    // host_state() is shared and may already count blocks that other code still holds.
    const int64_t before = h.live_bytes();
    void* p = mem_alloc(100, 16);
    const int64_t after_alloc = h.live_bytes();
    // The bound is a lower one, so a service that adds padding or a header for the 16-byte
    // alignment still passes; only the return to the starting count after the free has to be
    // exact.
    EXPECT_GE(after_alloc - before, 100) << "at least the bytes asked for";
    p = mem_realloc(p, 100, 10'000, 16);
    EXPECT_GE(h.live_bytes() - before, 10'000);
    EXPECT_GE(h.peak_bytes(), h.live_bytes());
    // Read while the large block is still live, so that the last check can tell a peak that is
    // kept from one that falls with the live count.
    const int64_t peak = h.peak_bytes();
    mem_free(p, 16);
    EXPECT_EQ(h.live_bytes(), before) << "a freed block leaves nothing behind";
    EXPECT_EQ(h.peak_bytes(), peak) << "the peak stays where it was";
}

// The host's file services as the runtime reaches them, on a folder of the test's own.
class HostFaults : public ::testing::Test {
protected:
    void SetUp() override {
        quorl::test::install_test_host();
        // The process id keeps test processes running side by side out of each other's folder. Ids
        // get reused, so a leftover folder of the same name is removed before a fresh one is
        // created.
        dir_ = fs::temp_directory_path() / ("quorl-unit-host-faults-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Fills the table that import() indexes; a call through import() before this would go
        // through a null pointer.
        sim::game_import_functions(imports_);
        sim::host_state().faults.clear();
    }
    void TearDown() override {
        // Faults and the journal switch live in the shared host state and outlast the fixture. A
        // fault left armed here, as the tests below do leave them, could strike a later test's
        // calls.
        sim::host_state().faults.clear();
        sim::journal_enable(false);
        fs::remove_all(dir_);
    }
    std::u16string path(const std::string& name) const {
        // Each byte becomes one UTF-16 unit, with no decoding, so this holds only for ASCII: both
        // the names given and the temporary folder's own path.
        std::string p = (dir_ / name).string();
        return std::u16string(p.begin(), p.end());
    }
    void* create(const std::string& name, uint32_t access = sim::kGenericWrite,
                 uint32_t disposition = sim::kCreateAlways) const {
        // The string from path() is a temporary that lives until the end of this full expression,
        // so its pointer is good for the length of the call and no longer.
        return QUORL_LINK.host_create_file->entry(path(name).c_str(), access, 0, nullptr, disposition, 0, nullptr);
    }
    bool write(void* h, const std::string& bytes, uint32_t* done) const {
        return QUORL_LINK.host_write_file->entry(h, bytes.data(), static_cast<uint32_t>(bytes.size()), done, nullptr);
    }
    bool close(void* h) const { return QUORL_LINK.host_close_handle->entry(h) != 0; }
    // One whole file written: created, written, closed.
    bool put(const std::string& name, const std::string& bytes) const {
        void* h = create(name);
        if (h == sim::kInvalidHandle) return false;
        uint32_t done = 0;
        // Success alone is not enough: a short write also returns true, and only the count in done
        // gives it away.
        bool ok = write(h, bytes, &done) && done == bytes.size();
        // close(h) stands first so that the handle is closed even when the write failed; with the
        // operands swapped, && would skip it.
        return close(h) && ok;
    }
    template <class F>
    F* import(quorl::GameImport i) const {
        // The table holds bare addresses, so nothing checks F against the real function. The
        // caller must name the exact signature that belongs to this import.
        return reinterpret_cast<F*>(imports_[static_cast<size_t>(i)]);
    }
    std::string read(const std::string& name) const {
        // Reads through the standard library and not the host services, so it adds to no call
        // count and can meet no injected fault. A file that cannot be opened reads as an empty
        // string.
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    uint64_t imports_[12] = {};
};

TEST_F(HostFaults, LinksShowAndOpenAsWindowsShowsAndOpensThem) {
    // A symbolic link shows as a reparse point (a folder too where it leads to
    // one), and where the link itself is asked for, none is opened: what the
    // runtime tells links from files by.
    ASSERT_TRUE(put("file", "bytes"));
    fs::create_directories(dir_ / "folder");
    fs::create_symlink(dir_ / "file", dir_ / "to_file");
    fs::create_symlink(dir_ / "folder", dir_ / "to_folder");
    // The target "nothing" is never created, so this link has a reparse point's attributes but
    // cannot be opened either way.
    fs::create_symlink(dir_ / "nothing", dir_ / "dangling");
    // A hard link is another name for the same file and no reparse point, so the table expects it
    // to look and open just like "file".
    fs::create_hard_link(dir_ / "file", dir_ / "second_name");
    using Attributes = uint32_t(const char16_t*);
    auto* attributes = import<Attributes>(quorl::GameImport::GetFileAttributesW);
    constexpr uint32_t kReparse = sim::kFileAttributeReparsePoint;
    struct Case {
        const char* name;
        uint32_t attributes;
        bool opens_as_itself;  // with the open-the-link-itself flag
        bool opens;            // without it
    } cases[] = {
        {"file", sim::kFileAttributeNormal, true, true},
        {"second_name", sim::kFileAttributeNormal, true, true},
        {"to_file", kReparse, false, true},
        {"to_folder", kReparse | sim::kFileAttributeDirectory, false, true},
        {"dangling", kReparse, false, false},
        {"missing", sim::kInvalidFileAttributes, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attributes(path(c.name).c_str()), c.attributes);
        for (bool itself : {true, false}) {
            void* h = QUORL_LINK.host_create_file->entry(path(c.name).c_str(), sim::kGenericRead, 0, nullptr,
                                                         sim::kOpenExisting,
                                                         itself ? sim::kFileFlagOpenReparsePoint : 0, nullptr);
            // For "to_file" the first pass asks for the link itself and must get the invalid
            // handle; the second follows the link and must get a usable one.
            EXPECT_EQ(h != sim::kInvalidHandle, itself ? c.opens_as_itself : c.opens) << itself;
            if (h != sim::kInvalidHandle) close(h);
        }
    }
}

TEST_F(HostFaults, OnlyTheNthCallOfTheNamedServiceFails) {
    // Each service's one call, made three times with the second set to fail.
    struct Case {
        sim::HostCall call;
        // Runs one round and tells whether it succeeded. It may use other services to prepare, but
        // must call the one under test exactly once, or the count check in the loop fails.
        std::function<bool(int round)> once;
    } cases[] = {
        {sim::HostCall::Create, [&](int r) {
             // The round number gives each round a file of its own. When the create fails, &&
             // stops before close is handed an invalid handle.
             void* h = create("c" + std::to_string(r));
             return h != sim::kInvalidHandle && close(h);
         }},
        {sim::HostCall::Read, [&](int) {
             // Opens the file written just before the loop; its seven bytes are enough to fill the
             // four-byte buffer in every round.
             void* h = create("r", sim::kGenericRead, sim::kOpenExisting);
             char buf[4];
             uint32_t done = 0;
             bool ok = QUORL_LINK.host_read_file->entry(h, buf, sizeof buf, &done, nullptr) != 0 && done == 4;
             close(h);
             return ok;
         }},
        {sim::HostCall::Write, [&](int r) { return put("w" + std::to_string(r), "bytes"); }},
        {sim::HostCall::Flush, [&](int) {
             void* h = create("f");
             // The result is kept until after the close, so the round whose flush fails still
             // gives its handle back.
             bool ok = QUORL_LINK.host_flush_file->entry(h) != 0;
             close(h);
             return ok;
         }},
        {sim::HostCall::Close, [&](int r) { return close(create("x" + std::to_string(r))); }},
        {sim::HostCall::Move, [&](int r) {
             // A successful move takes the source away, so it is written anew each round. The
             // creates, writes and closes this costs are counted under their own services and do
             // not disturb the Move count.
             put("m", "moved");
             return import<int32_t(const char16_t*, const char16_t*, uint32_t)>(quorl::GameImport::MoveFileExW)(
                        path("m").c_str(), path("m" + std::to_string(r)).c_str(), sim::kMoveReplaceExisting) != 0;
         }},
        {sim::HostCall::Delete, [&](int) {
             // Written again each round, since the delete before it may have removed the file.
             put("d", "gone");
             return import<int32_t(const char16_t*)>(quorl::GameImport::DeleteFileW)(path("d").c_str()) != 0;
         }},
        {sim::HostCall::FolderCreate, [&](int r) {
             return import<int32_t(const char16_t*, void*)>(quorl::GameImport::CreateDirectoryW)(
                        path("folder" + std::to_string(r)).c_str(), nullptr) != 0;
         }},
    };
    // Has to come before the loop arms any fault, so that the file the Read case depends on is
    // whole.
    ASSERT_TRUE(put("r", "read me"));
    sim::HostState& h = sim::host_state();
    for (const Case& c : cases) {
        const char* name = sim::host_call_name(c.call);
        const size_t i = static_cast<size_t>(c.call);
        // nth_at is compared with the running count, so the count must start from zero for 2 to
        // mean the second round. Calls made by earlier cases would otherwise shift it.
        h.reset_call_counts();
        h.faults.nth_call = static_cast<int>(c.call);
        h.faults.nth_at = 2;
        bool results[3];
        for (int round = 0; round < 3; ++round) {
            uint64_t before = h.calls[i];
            results[round] = c.once(round);
            // This holds for the failing round too: a call made to fail is still counted, which is
            // why the third round is call 3 and passes.
            EXPECT_EQ(h.calls[i] - before, 1u) << name << ": one call counted per round";
        }
        EXPECT_TRUE(results[0]) << name;
        EXPECT_FALSE(results[1]) << name << ": the second call fails";
        EXPECT_TRUE(results[2]) << name << ": and only that one";
    }
}

TEST_F(HostFaults, TheNthWriteCanBeShortInstead) {
    sim::HostState& h = sim::host_state();
    h.reset_call_counts();
    h.faults.nth_call = static_cast<int>(sim::HostCall::Write);
    h.faults.nth_at = 1;
    // Turns the chosen call from a failure into a partial success: of the ten bytes asked for,
    // five reach the file.
    h.faults.nth_short = true;
    void* f = create("short");
    uint32_t done = 0;
    EXPECT_TRUE(write(f, "0123456789", &done)) << "a short write reports success";
    EXPECT_EQ(done, 5u) << "with the count it wrote";
    close(f);
    EXPECT_EQ(read("short"), "01234");
}

TEST_F(HostFaults, TheNthAllocationReturnsNull) {
    sim::HostState& h = sim::host_state();
    h.faults.nth_call = static_cast<int>(sim::HostCall::Alloc);
    // The counter is not reset here, so the target is set relative to it. With 40 allocations
    // already counted, nth_at is 42: the alloc below is call 41 and the realloc is 42. Nothing
    // else may allocate through the service in between.
    h.faults.nth_at = h.calls[static_cast<size_t>(sim::HostCall::Alloc)] + 2;
    void* a = QUORL_LINK.alloc->entry(64);
    void* b = QUORL_LINK.realloc->entry(a, 128);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr) << "realloc counts as an allocation";
    // The call after the failing one succeeds again, so the fault strikes once and does not stay
    // on.
    void* c = QUORL_LINK.alloc->entry(64);
    EXPECT_NE(c, nullptr);
    QUORL_LINK.free->entry(a);  // a failed realloc leaves the block as it was
    QUORL_LINK.free->entry(c);
}

TEST_F(HostFaults, TheJournalHoldsCompleteVersionsOnly) {
    sim::journal_enable(true);
    sim::HostState& h = sim::host_state();
    ASSERT_TRUE(put("whole", "all of it"));
    // Writing "whole" already counted a write, so without the reset call 1 would be past and
    // "half" would be written in full. The reset also gives the "#1" in the expected fault text.
    h.reset_call_counts();
    h.faults.nth_call = static_cast<int>(sim::HostCall::Write);
    h.faults.nth_at = 1;
    h.faults.nth_short = true;
    // The result is left unchecked because put() returns false here: the count written falls short
    // of the size.
    put("half", "only half of it");
    h.faults.clear();
    ASSERT_TRUE(put("moving", "moved whole"));
    ASSERT_NE(import<int32_t(const char16_t*, const char16_t*, uint32_t)>(quorl::GameImport::MoveFileExW)(
                  path("moving").c_str(), path("target").c_str(), sim::kMoveReplaceExisting),
              0);

    // The contents expected for each complete version. "half" is left out on purpose: at() throws
    // for a name that is not here, so an unexpected complete entry fails the test.
    const std::map<std::string, std::string> bytes = {
        {"whole", "all of it"}, {"moving", "moved whole"}, {"target", "moved whole"}};
    std::vector<std::string> complete, faults;
    for (const sim::JournalEntry& e : sim::journal_entries()) {
        std::string name = fs::path(e.path).filename().string();
        if (e.kind == sim::JournalKind::Complete) {
            // Names are gathered in journal order, so the comparison below also catches a wrong
            // order or a repeated entry. "moving" stays listed after its move, as the journal
            // keeps versions that were once complete and not just the files now present.
            complete.push_back(name);
            EXPECT_EQ(e.hash, sim::bytes_hash(bytes.at(name))) << name;
        }
        if (e.kind == sim::JournalKind::Fault) faults.push_back(e.what + " " + name);
    }
    EXPECT_EQ(complete, (std::vector<std::string>{"whole", "moving", "target"}))
        << "the short-written file is no complete version";
    EXPECT_EQ(faults, (std::vector<std::string>{"write (short) #1 half"}));
}

// The runtime's paths are the game folder followed by the mod's part, joined
// with "\". On Linux only that part's backslashes are separators: the game
// folder's own name keeps its backslashes, and a path that merely begins with
// the same letters is no path inside it.
TEST(HostPaths, OnlyThePartInsideTheGameFolderHasItsBackslashesMadeSlashes) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows every backslash separates";
#else
    // The game folder is shared state, so it is put back at the end. The loop uses EXPECT and not
    // ASSERT, so a failed case does not return before that.
    const std::string before = sim::game_dir();
    struct Case {
        const char* game_dir;
        const char16_t* path;
        const char* file;
    } cases[] = {
        {"/g/a\\b", u"/g/a\\b/mods\\quorl_fps\\x.txt", "/g/a\\b/mods/quorl_fps/x.txt"},
        {"/g/a\\b/", u"/g/a\\b/quorl.log", "/g/a\\b/quorl.log"},
        {"/g/a\\b", u"/g/a\\b\\mods\\x", "/g/a\\b/mods/x"},
        {"/g/a\\b", u"/g/a\\bc\\x", "/g/a/bc/x"},
        {"/g/a\\b", u"/elsewhere\\x", "/elsewhere/x"},
        {"/g/plain", u"/g/plain/mods\\quorl_fps\\bench\\bench_001.csv", "/g/plain/mods/quorl_fps/bench/bench_001.csv"},
        {"/g/plain", u"/g/plain/mods\\\u00e9t\u00e9.txt", "/g/plain/mods/\xc3\xa9t\xc3\xa9.txt"},
    };
    for (const Case& c : cases) {
        sim::set_game_dir(c.game_dir);
        // With the folder "/g/a\b", the path "/g/a\b\mods\x" keeps the first backslash and becomes
        // "/g/a\b/mods/x". In "/g/a\bc\x" the folder's letters are followed by "c" and not a
        // separator, so it counts as outside and both backslashes turn. The last case also shows
        // UTF-16 becoming UTF-8: U+00E9 comes out as the bytes C3 A9.
        EXPECT_EQ(sim::host_file_path(c.path), c.file) << c.game_dir;
    }
    sim::set_game_dir(before);
#endif
}

}  // namespace
