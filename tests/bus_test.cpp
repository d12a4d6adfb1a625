// The inter-mod bus inside one test process: the block's layout byte by byte,
// copies of the runtime finding each other at the fixed address, slots and
// generations, exports published, called and cleared, the event ring with
// its lost events, the value encoding, the shared menu time and the prompt
// table at the stop.
//
// Every copy here is a Runtime of the test's own joined with join_bus; each
// test starts from an unmapped block.
#include "events.h"

#include "link.h"
#include "mod.h"
#include "runtime.h"
#include "tick.h"

#include "fake_game.h"
#include "log_capture.h"
#include "test_host.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorl::rt {
// Declared by hand so that tests can hold the flag themselves: while it is taken, export_call
// answers -2. A flag left taken would spoil the calls of later tests, so each take below has its
// release.
bool take_busy_flag();
void release_busy_flag();
}  // namespace quorl::rt

namespace {

namespace bus = quorl::bus;
namespace rt = quorl::rt;
using quorl::BusEvent;
using quorl::BusValue;
using quorl::BusValues;
using quorl::Runtime;
using quorl::TickContext;
using quorl::ValueKind;

// The first address a copy tries. It appears in the expected log lines as 0x514f50000000; a copy
// that can't use the memory there moves on to 0x514f60000000, which block() doesn't look at.
constexpr uint64_t kBlockAddress = 0x514F'5000'0000ull;

// Shared setting of the bus tests. The block belongs to the whole process, not to a Runtime, so it
// is reset on both sides of each test. Definitions queued with next_exports and next_handler wait
// in the pending lists until join moves them into the new copy.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer keeps its shadow memory where the fixed addresses are.
        GTEST_SKIP() << "the bus's fixed addresses lie in ThreadSanitizer's shadow memory";
#endif
        quorl::test::install_test_host();
        // A block left over from an earlier test would keep its slots and generations, and the
        // expected "mod slot 0 (generation 1)" of a first join would no longer hold.
        quorl::reset_bus_for_tests();
        m_log.open("bus");
    }
    void TearDown() override {
        // Leave in reverse order, as the stops of a real process would.
        for (auto it = m_runtimes.rbegin(); it != m_runtimes.rend(); ++it) quorl::leave_bus(**it);
        // The runtimes are destroyed only after every one has left, because leave_bus works on the
        // Runtime it is given and clears its records in the block. The block itself goes last for
        // the same reason.
        m_runtimes.clear();
        quorl::reset_bus_for_tests();
        m_log.close();
    }

    // A copy of the mod `name`, joined at `now` (the runtime clock by default).
    Runtime& join(const std::string& name, uint64_t now = 0) {
        // Held by pointer, so that the references returned by earlier joins stay valid while the
        // vector grows. They end with m_runtimes.clear().
        m_runtimes.push_back(std::make_unique<Runtime>());
        Runtime& r = *m_runtimes.back();
        r.mod_name = rt::String(rt::Str(name));
        r.mod_version = rt::String("1.2");
        // The queued definitions go to this copy, so next_exports and next_handler must be called
        // before the join they are meant for, not after it.
        r.bus.exports = std::move(m_pending_exports);
        r.bus.event_handlers = std::move(m_pending_handlers);
        // Since 0 stands for the runtime clock, a test can't join a copy at time 0.
        quorl::join_bus(r, now != 0 ? now : rt::now_ms());
        return r;
    }
    void next_exports(const char* name, quorl::ExportFn fn) {
        // The kind and the signature are the same for each export queued here, whatever its
        // handler does. The text is only published: the export with the 60-letter name takes and
        // returns nothing under "(int) -> int" and still answers with status 0.
        m_pending_exports.push(quorl::ExportDef{rt::String(name), quorl::kExportQuery, rt::String("(int) -> int"),
                                                std::move(fn)});
    }
    void next_handler(const char* name, quorl::EventFn fn) {
        m_pending_handlers.push(quorl::EventHandlerDef{rt::String(name), std::move(fn)});
    }
    std::vector<std::string> lines() { return m_log.new_lines(); }
    // Reads the mapping directly, so something must be mapped at the address first: a joined copy,
    // find_bus_block(true, ...) or memory reserved by the test.
    static bus::BusBlock& block() { return *reinterpret_cast<bus::BusBlock*>(kBlockAddress); }

    std::vector<std::unique_ptr<Runtime>> m_runtimes;
    rt::Vec<quorl::ExportDef> m_pending_exports;
    rt::Vec<quorl::EventHandlerDef> m_pending_handlers;
    quorl::test::LogCapture m_log;
};

// Encodes the values and copies the bytes into a std::vector, which gtest can compare and print.
// An initializer_list gives only const access to its elements, so they are cloned rather than
// moved.
std::vector<uint8_t> encode(std::initializer_list<BusValue> values) {
    std::vector<BusValue> v;
    for (const BusValue& x : values) v.push_back(x.clone());
    rt::Vec<uint8_t> out;
    quorl::encode_values(std::span<const BusValue>(v.data(), v.size()), out);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// ---------------------------------------------------------------------------
// Layout

TEST(BusLayout, EveryFieldLiesAtItsOffset) {
    // A zeroed block in ordinary memory: each case writes one field through
    // the structs and finds its bytes at the offset, little-endian.
    auto storage = std::make_unique<std::byte[]>(sizeof(bus::BusBlock));
    // The same memory is seen in two ways: each case writes through the struct, and the checks
    // read the raw bytes.
    auto* b = reinterpret_cast<bus::BusBlock*>(storage.get());
    auto* bytes = reinterpret_cast<const uint8_t*>(b);
    // Each write stores 01 02 03 and so on in memory order, so one pattern shows a wrong offset,
    // width or byte order. Setting version to 0x04030201 must put 01 at offset 8 and 04 at offset
    // 11. For character arrays only the start is written, which fixes where the array begins but
    // not its length.
    struct Case {
        const char* field;
        // The offsets follow from the record sizes: 64 slots of 88 bytes from 0x40 end at 0x1640,
        // where the exports begin; 512 exports of 176 bytes end at 0x17640, where the ring begins;
        // 256 events of 512 bytes end at 0x37640. The prompts start at 0x3E000, after a gap.
        // Changing the size of one record moves what follows it, and copies built with different
        // layouts could no longer share a block.
        size_t offset, width;
        void (*write)(bus::BusBlock&);
    } cases[] = {
        {"magic", 0x00000, 8, [](bus::BusBlock& x) { std::memcpy(x.magic, "\x01\x02\x03\x04\x05\x06\x07\x08", 8); }},
        {"version", 0x00008, 4, [](bus::BusBlock& x) { x.version = 0x04030201; }},
        {"size", 0x0000C, 4, [](bus::BusBlock& x) { x.size = 0x04030201; }},
        {"lock word", 0x00010, 8, [](bus::BusBlock& x) { x.lock_word = 0x0807060504030201; }},
        {"ready", 0x00018, 4, [](bus::BusBlock& x) { x.ready = 0x04030201; }},
        {"event counter", 0x00020, 8, [](bus::BusBlock& x) { x.event_counter = 0x0807060504030201; }},
        {"menu_shown_until", 0x00028, 8, [](bus::BusBlock& x) { x.menu_shown_until = 0x0807060504030201; }},
        {"slot 0 name", 0x00040, 2, [](bus::BusBlock& x) { std::memcpy(x.slots[0].name, "\x01\x02", 2); }},
        {"slot 0 generation", 0x00040 + 48, 4, [](bus::BusBlock& x) { x.slots[0].generation = 0x04030201; }},
        {"slot 0 heartbeat", 0x00040 + 56, 8, [](bus::BusBlock& x) { x.slots[0].heartbeat_ms = 0x0807060504030201; }},
        {"slot 0 export_call", 0x00040 + 64, 8, [](bus::BusBlock& x) { x.slots[0].export_call = 0x0807060504030201; }},
        {"slot 0 version", 0x00040 + 72, 2, [](bus::BusBlock& x) { std::memcpy(x.slots[0].version, "\x01\x02", 2); }},
        {"slot 63 generation", 0x00040 + 63 * 88 + 48, 4, [](bus::BusBlock& x) { x.slots[63].generation = 0x04030201; }},
        {"export 0 owner", 0x01640, 2, [](bus::BusBlock& x) { x.exports[0].owner = 0x0201; }},
        {"export 0 kind", 0x01640 + 2, 1, [](bus::BusBlock& x) { x.exports[0].kind = 0x01; }},
        {"export 0 name", 0x01640 + 8, 2, [](bus::BusBlock& x) { std::memcpy(x.exports[0].name, "\x01\x02", 2); }},
        {"export 0 text", 0x01640 + 56, 2, [](bus::BusBlock& x) { std::memcpy(x.exports[0].text, "\x01\x02", 2); }},
        {"export 511 owner", 0x01640 + 511 * 176, 2, [](bus::BusBlock& x) { x.exports[511].owner = 0x0201; }},
        {"event 0 sequence", 0x17640, 8, [](bus::BusBlock& x) { x.ring[0].sequence = 0x0807060504030201; }},
        {"event 0 sender", 0x17640 + 8, 2, [](bus::BusBlock& x) { x.ring[0].sender = 0x0201; }},
        {"event 0 payload length", 0x17640 + 10, 2, [](bus::BusBlock& x) { x.ring[0].payload_length = 0x0201; }},
        {"event 0 name", 0x17640 + 16, 2, [](bus::BusBlock& x) { std::memcpy(x.ring[0].name, "\x01\x02", 2); }},
        {"event 0 payload", 0x17640 + 64, 2, [](bus::BusBlock& x) { std::memcpy(x.ring[0].payload, "\x01\x02", 2); }},
        {"event 255 sequence", 0x17640 + 255 * 512, 8, [](bus::BusBlock& x) { x.ring[255].sequence = 0x0807060504030201; }},
        {"prompt magic", 0x3E000, 8, [](bus::BusBlock& x) { std::memcpy(x.prompts.magic, "\x01\x02\x03\x04\x05\x06\x07\x08", 8); }},
        {"prompt 0 owner", 0x3E008, 2, [](bus::BusBlock& x) { x.prompts.records[0].owner = 0x0201; }},
        {"prompt 15 owner", 0x3E008 + 15 * 88, 2, [](bus::BusBlock& x) { x.prompts.records[15].owner = 0x0201; }},
    };
    for (const Case& c : cases) {
        // Cleared before each case, so that the count of nonzero bytes below covers this one
        // field.
        std::memset(b, 0, sizeof *b);
        c.write(*b);
        for (size_t i = 0; i < c.width; ++i) EXPECT_EQ(bytes[c.offset + i], i + 1) << c.field << " byte " << i;
        // The pattern has no zero byte, so a correct write leaves exactly c.width nonzero bytes in
        // the whole block. More of them means that the field is wider than expected or that
        // something else was written.
        size_t nonzero = 0;
        for (size_t i = 0; i < sizeof *b; ++i) nonzero += bytes[i] != 0;
        EXPECT_EQ(nonzero, c.width) << c.field << " wrote outside its bytes";
    }
    // The block is larger than its last record needs: 16 prompts of 88 bytes from 0x3E008 end at
    // 0x3E588. The size is also published in the block and so is part of the layout.
    EXPECT_EQ(sizeof(bus::BusBlock), 0x40000u);
}

// ---------------------------------------------------------------------------
// Values

TEST(BusValues, EncodeAndDecodeGiveTheSameValues) {
    quorl::test::install_test_host();
    // Each value is a tag byte and its data: integer and float 1 + 8, bool 1 + 1, text 1 + 2 + its
    // length, vector 1 + 12. The seven values make 9 + 9 + 2 + 11 + 13 + 2 + 3 = 49 bytes. No
    // count precedes them, so the reader goes on until the span ends.
    std::vector<uint8_t> bytes = encode({BusValue::of_int(-5), BusValue::of_float(2.5), BusValue::of_bool(true),
                                         BusValue::of_text("Grove St"), BusValue::of_vector(1, -2, 3.5f),
                                         BusValue::of_bool(false), BusValue::of_text("")});
    // Tag and data, little-endian.
    std::vector<uint8_t> want = {1, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 2, 0, 0, 0, 0, 0, 0, 0x04, 0x40,
                                 3, 1,
                                 4, 8, 0, 'G', 'r', 'o', 'v', 'e', ' ', 'S', 't',
                                 5, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0x60, 0x40,
                                 3, 0,
                                 4, 0, 0};
    // The bytes are compared before the round trip, because an encoder and a decoder sharing the
    // same mistake would still give back equal values, while a copy built earlier would read them
    // differently.
    EXPECT_EQ(bytes, want);
    BusValues back;
    ASSERT_TRUE(quorl::decode_values(std::span<const uint8_t>(bytes.data(), bytes.size()), &back));
    ASSERT_EQ(back.size(), 7u);
    EXPECT_TRUE(back[0] == BusValue::of_int(-5));
    // 2.5 and the vector's 1, -2 and 3.5 are exact in binary, so plain equality is enough and no
    // tolerance is needed.
    EXPECT_TRUE(back[1] == BusValue::of_float(2.5));
    EXPECT_TRUE(back[2] == BusValue::of_bool(true));
    EXPECT_TRUE(back[3] == BusValue::of_text("Grove St"));
    EXPECT_TRUE(back[4] == BusValue::of_vector(1, -2, 3.5f));
    EXPECT_TRUE(back[5] == BusValue::of_bool(false));
    EXPECT_TRUE(back[6] == BusValue::of_text(""));
}

TEST(BusValues, LongTextIsCutAtACharacterBoundary) {
    quorl::test::install_test_host();
    // 65 534 ASCII bytes and a two-byte character: the character does not fit.
    std::string text(65534, 'a');
    // The length field has two bytes and holds at most 65535, and this character would bring the
    // text to 65536. Cutting at 65535 would leave half a character, so the whole character goes
    // and 65534 bytes remain.
    text += "\xC3\xA9";
    BusValue v = BusValue::of_text(text);
    EXPECT_EQ(v.text.size(), 65534u);
    std::vector<uint8_t> bytes = encode({v.clone()});
    // One tag byte, two length bytes and the text: 65537 in all.
    EXPECT_EQ(bytes.size(), 1u + 2 + 65534);
}

TEST(BusValues, InvalidSequencesAreRefusedWhole) {
    quorl::test::install_test_host();
    // Several refused cases begin with a valid value, for example 3, 1 (true) before the unknown
    // tag 6, to show that a good start doesn't save the rest. The short ones lack little: the
    // integer has 7 of its 8 bytes, the vector 11 of its 12, and the text announces 3 bytes and
    // has 2.
    struct Case {
        const char* note;
        std::vector<uint8_t> bytes;
        bool valid;
        size_t values;
    } cases[] = {
        {"empty", {}, true, 0},
        {"unknown tag", {3, 1, 6, 0}, false, 0},
        {"tag 0", {0}, false, 0},
        {"integer cut short", {1, 1, 2, 3, 4, 5, 6, 7}, false, 0},
        {"float cut short", {3, 0, 2, 0}, false, 0},
        {"bool without its byte", {3}, false, 0},
        {"text length cut short", {4, 5}, false, 0},
        {"text running past the end", {4, 3, 0, 'a', 'b'}, false, 0},
        {"vector cut short", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"text that is not UTF-8 reads with a replacement", {4, 1, 0, 0xFF}, true, 1},
    };
    for (const Case& c : cases) {
        BusValues out;
        // A value put in beforehand shows both halves of the rule: a successful decode replaces
        // what was there, so that empty input gives size 0, while a failed one leaves the output
        // as it was and doesn't hand over the values read before the fault.
        out.push(BusValue::of_int(77));
        bool ok = quorl::decode_values(std::span<const uint8_t>(c.bytes.data(), c.bytes.size()), &out);
        EXPECT_EQ(ok, c.valid) << c.note;
        if (ok) {
            EXPECT_EQ(out.size(), c.values) << c.note;
        } else {
            EXPECT_TRUE(out.size() == 1 && out[0] == BusValue::of_int(77)) << c.note << ": the output changed";
        }
    }
    BusValues out;
    std::vector<uint8_t> bad = {4, 1, 0, 0xFF};
    ASSERT_TRUE(quorl::decode_values(std::span<const uint8_t>(bad.data(), bad.size()), &out));
    // The byte FF becomes U+FFFD, whose UTF-8 form is EF BF BD. Decoded text can therefore be
    // longer than the length its bytes announced, here 3 bytes from 1.
    EXPECT_EQ(out[0].text.view(), "\xEF\xBF\xBD");
}

// ---------------------------------------------------------------------------
// Joining

TEST_F(BusTest, TheFirstCopyCreatesTheBlockAndTheSecondJoinsIt) {
    Runtime& a = join("alpha");
    // lines() gives what was logged since the previous call, so the comparison after the second
    // join sees the line of beta alone.
    EXPECT_EQ(lines(), std::vector<std::string>{"bus: at 0x514f50000000, mod slot 0 (generation 1), 0 export(s); "
                                                "0 other mod(s) running"});
    EXPECT_EQ(std::memcmp(block().magic, "QORLBUS1", 8), 0);
    EXPECT_EQ(block().version, 1u);
    EXPECT_EQ(block().size, 0x40000u);
    EXPECT_EQ(block().ready, 1u);
    // The counter of a new block starts at 1, so the first event emitted lands in ring[1]. The
    // event tests below rely on that index.
    EXPECT_EQ(block().event_counter, 1u);

    next_exports("count", [](TickContext&, const BusValues&, BusValues&) -> rt::Status { return {}; });
    Runtime& b = join("beta");
    EXPECT_EQ(lines(), std::vector<std::string>{"bus: at 0x514f50000000, mod slot 1 (generation 1), 1 export(s); "
                                                "1 other mod(s) running"});
    // Slots are handed out from the lowest: the first copy gets 0, the second 1.
    EXPECT_EQ(a.bus.slot, 0u);
    EXPECT_EQ(b.bus.slot, 1u);
    // An owner number is the slot plus one. That leaves 0 free to mark a record that belongs to
    // nobody, which is also what zeroed memory holds.
    EXPECT_EQ(b.bus.owner(), 2);
    const bus::ModSlot& s = block().slots[1];
    EXPECT_STREQ(s.name, "beta");
    EXPECT_STREQ(s.version, "1.2");
    // All copies in this process come from one binary and so publish the same entry address. Which
    // Runtime answers a call is therefore not decided by the address; see the call_export test.
    EXPECT_EQ(s.export_call, reinterpret_cast<uint64_t>(&quorl::export_call));
    // Each copy's bindings come after its own exports, for the shared-hotkey check.
    EXPECT_EQ(block().exports[0].owner, 1);
    EXPECT_STREQ(block().exports[0].name, "quorl.keys");
    // alpha has no exports of its own, so its bindings take record 0; beta fills records 1 and 2.
    // The log still says "1 export(s)" for beta, as the bindings record isn't counted.
    EXPECT_EQ(block().exports[2].owner, 2);
    EXPECT_STREQ(block().exports[2].name, "quorl.keys");
    const bus::ExportRecord& e = block().exports[1];
    EXPECT_EQ(e.owner, 2);
    EXPECT_EQ(e.kind, quorl::kExportQuery);
    EXPECT_STREQ(e.name, "count");
    EXPECT_STREQ(e.text, "(int) -> int");

    // The list includes the copy that asks, and it follows the order of the slots.
    rt::Vec<quorl::BusMod> mods = quorl::list_mods(a);
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0].name.view(), "alpha");
    EXPECT_EQ(mods[1].name.view(), "beta");
    EXPECT_EQ(mods[1].version.view(), "1.2");
    EXPECT_TRUE(mods[0].running && mods[1].running);
}

// A copy takes over memory at the first address only if the magic, the version and the ready word
// all fit and it can write there. When one of these fails, it leaves that memory alone and makes
// its block at the second address. Each case spoils one condition and keeps the others right, so
// that a check that went missing shows up in its own case.
TEST_F(BusTest, MemoryAtTheFirstAddressIsUsedOnlyWhenItHoldsAReadyBlock) {
    // Memory someone else put at the first address before this copy joins.
    struct Case {
        const char* note;
        const char* magic;
        uint32_t version, ready;
        bool read_only;
        const char* joined_at;
    } cases[] = {
        {"a ready block of this kind", "QORLBUS1", 1, 1, false, "0x514f50000000"},
        {"another program's memory", "SOMEONE!", 1, 1, false, "0x514f60000000"},
        {"a newer block", "QORLBUS1", 2, 1, false, "0x514f60000000"},
        {"a block that never became ready (50 looks)", "QORLBUS1", 1, 0, false, "0x514f60000000"},
        {"memory that was never written (50 looks)", "\0\0\0\0\0\0\0\0", 1, 1, false, "0x514f60000000"},
        {"read-only memory", "QORLBUS1", 1, 1, true, "0x514f60000000"},
    };
    for (const Case& c : cases) {
        // An ASSERT, since the writes that follow go straight to this address and would fault if
        // the reservation had failed.
        ASSERT_TRUE(rt::reserve_fixed(kBlockAddress, bus::kBlockSize)) << c.note;
        std::memcpy(block().magic, c.magic, 8);
        block().version = c.version;
        block().ready = c.ready;
        // A mark to recognise the block by: a copy that joins it must start reading at 77, the
        // block's own counter, and not at 1 as in a new block.
        block().event_counter = 77;
        if (c.read_only) {
            // Protected only after the fields are written, as those writes would fault on
            // read-only pages. The copy has to find out that it can't write there without faulting
            // itself.
            ASSERT_EQ(::mprotect(reinterpret_cast<void*>(kBlockAddress), bus::kBlockSize, PROT_READ), 0);
        }
        Runtime& r = join("alpha");
        EXPECT_EQ(lines(), std::vector<std::string>{std::string("bus: at ") + c.joined_at +
                                                    ", mod slot 0 (generation 1), 0 export(s); 0 other mod(s) running"})
            << c.note;
        // The read position is checked only where the prepared block was adopted; at the second
        // address a new block has its own counter.
        if (std::string(c.joined_at) == "0x514f50000000") {
            EXPECT_EQ(r.bus.read_position, 77u) << c.note;
        }
        // The copy leaves and is destroyed inside the loop, before its block is taken away, so
        // that TearDown finds no runtime pointing at a block that is gone.
        quorl::leave_bus(r);
        m_runtimes.clear();
        quorl::reset_bus_for_tests();  // gives back the block this copy found or made
        // Done in each round, also when the copy went to the second address and this memory never
        // became its block, so that the next case can reserve the address again.
        rt::release_fixed(kBlockAddress, bus::kBlockSize);
    }
}

TEST_F(BusTest, OnlyRunningCopiesOfOtherModsAreCounted) {
    uint64_t now = 1'000'000;
    // A mod counts as running while its heartbeat is less than 5000 ms old. When gamma joins,
    // alpha is at exactly 5000 and is out, beta at 4999 is in, and gamma doesn't count itself,
    // which leaves 1.
    join("alpha", now - 5000);  // its heartbeat is 5 s old when the last copy joins
    join("beta", now - 4999);
    join("gamma", now);
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], "bus: at 0x514f50000000, mod slot 2 (generation 1), 0 export(s); 1 other mod(s) running");
}

TEST_F(BusTest, AHotReloadTakesTheSameSlotWithTheNextGeneration) {
    next_exports("count", [](TickContext&, const BusValues&, BusValues&) -> rt::Status { return {}; });
    Runtime& first = join("alpha");
    join("beta");
    // Leaving clears the owner of the export records but keeps the slot's name and generation,
    // because a later copy finds its old slot by that name.
    quorl::leave_bus(first);
    EXPECT_EQ(block().exports[0].owner, 0) << "the export is cleared at the stop";
    EXPECT_STREQ(block().slots[0].name, "alpha") << "the slot stays";
    EXPECT_EQ(block().slots[0].generation, 1u);
    // Drops the lines logged so far, so that the check below sees only what the second alpha logs.
    lines();

    next_exports("count", [](TickContext&, const BusValues&, BusValues&) -> rt::Status { return {}; });
    Runtime& second = join("alpha");
    EXPECT_EQ(second.bus.slot, 0u);
    // Slot and name are the same for both copies of alpha, so the generation is what tells the new
    // one from the old.
    EXPECT_EQ(block().slots[0].generation, 2u);
    EXPECT_EQ(lines(), std::vector<std::string>{"bus: at 0x514f50000000, mod slot 0 (generation 2), 1 export(s); "
                                                "1 other mod(s) running"});
}

// A slot of this mod's name whose entry lies in another library that is still
// mapped and holds that slot is a copy of the same mod running already: the
// new copy takes no slot. A stopped copy (entry cleared), a library no longer
// mapped, another copy of the same code that holds another seat or none (a
// library that went away without its stop left its entry where that copy
// lies now) and this library's own entry (a hot reload) are no such copy.
TEST_F(BusTest, ASecondCopyOfARunningModFindsItsTwin) {
    // Another library: the runtime's entry code, and the mod's definition
    // code and the seat word at the same distances from it as in this
    // library, somewhere else. Beside it, another mod's library: the same
    // entry code, other code there.
    const auto entry_at = reinterpret_cast<uint64_t>(&quorl::export_call);
    const auto mod_at = reinterpret_cast<uint64_t>(&quorl_define_mod);
    const auto seat_at = reinterpret_cast<uint64_t>(quorl::bus_seat_word_for_tests());
    // The start of the page that holds the lowest of the three addresses. Offsets from it are used
    // in the copy, which keeps the distances between entry, definition and seat word as they are
    // in this library.
    const uint64_t low = std::min({entry_at, mod_at, seat_at}) & ~uint64_t{4095};
    // Room from that page to beyond the highest address, rounded up to whole pages. The extra 4096
    // keeps the 64 bytes copied from the highest address inside. With addresses 0x1010, 0x2500 and
    // 0x5020, low is 0x1000 and span is 0x6000, so the mapping reaches well past offset 0x4020.
    const size_t span = (std::max({entry_at, mod_at, seat_at}) + 4096 - low + 4095) & ~size_t{4095};
    // Builds a stand-alone mapping that looks like another library to code comparing bytes at
    // those distances, and returns the address its entry would have. Anonymous memory starts as
    // zeros, so without same_mod the place of the definition code stays zero and doesn't match.
    auto fake_library = [&](bool same_mod, uint64_t seat) {
        auto* base = static_cast<uint8_t*>(
            mmap(nullptr, span, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        std::memcpy(base + (entry_at - low), reinterpret_cast<const void*>(entry_at), 64);
        if (same_mod) std::memcpy(base + (mod_at - low), reinterpret_cast<const void*>(mod_at), 64);
        // The seat word goes in as data and not as a copy of this library's own, so that each fake
        // library can claim a different seat.
        std::memcpy(base + (seat_at - low), &seat, sizeof seat);
        return reinterpret_cast<uint64_t>(base + (entry_at - low));
    };
    // The shift binds before the |, so the word is 0x100000001. The word for another seat differs
    // only in its upper half, 2 instead of 1, and a word of 0 stands for no seat.
    const uint64_t holds_slot_0 = uint64_t{1} << 32 | 1;
    const uint64_t mapped_entry = fake_library(true, holds_slot_0);
    const uint64_t other_seat_entry = fake_library(true, uint64_t{2} << 32 | 1);
    const uint64_t no_seat_entry = fake_library(true, 0);
    const uint64_t other_mods_entry = fake_library(false, holds_slot_0);
    // Memory that can be read but holds other bytes than the entry code, so that the address alone
    // isn't enough to pass as a running copy.
    static const uint8_t other_code[64] = {0xC3};
    uint64_t unmapped = reinterpret_cast<uint64_t>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // The page is mapped and given back to get an address with nothing behind it. Looking at a
    // slot that holds such an entry must end in "no twin" and not in a fault.
    munmap(reinterpret_cast<void*>(unmapped), 4096);
    struct Case {
        const char* what;
        uint64_t entry;  // 0: the entry of this library
        bool running;
        // The slot of the twin that must be found, or -1 when the name's slot is to be taken over
        // as after a reload.
        int64_t twin;
    };
    for (const Case& c : std::vector<Case>{
             {"another library's entry, running", mapped_entry, true, 0},
             {"another library's entry, heartbeat 5 s old", mapped_entry, false, -1},
             {"a copy of the same code holding another seat", other_seat_entry, true, -1},
             {"a copy of the same code holding no seat", no_seat_entry, true, -1},
             {"another mod's library where the entry was", other_mods_entry, true, -1},
             {"other code where the entry was", reinterpret_cast<uint64_t>(&other_code[0]), true, -1},
             {"a stopped copy", 1, true, -1},
             {"a library no longer mapped", unmapped, true, -1},
             {"this library's entry", 0, true, -1},
         }) {
        SCOPED_TRACE(c.what);
        uint64_t now = 1'000'000;
        Runtime& first = join("alpha", now);
        join("beta", now);
        // The entry 1 is no address but a mark for a copy that leaves the bus, which clears its
        // entry. With 0 the slot keeps the entry written by the join, and other values replace it.
        if (c.entry == 1) quorl::leave_bus(first);
        else if (c.entry != 0) block().slots[0].export_call = c.entry;
        // The two times lie on either side of the 5000 ms limit: at now + 4999 the first copy
        // still counts as running, at now + 5000 it doesn't, though its entry is the same.
        quorl::BusSeat seat = quorl::take_bus_seat("alpha", "1.2", c.running ? now + 4999 : now + 5000);
        EXPECT_EQ(seat.twin, c.twin);
        EXPECT_EQ(seat.slot, c.twin >= 0 ? -1 : 0);
        // A seat that was refused must leave the slot untouched, still at generation 1. A seat
        // that was taken raises it to 2, as a reload does.
        EXPECT_EQ(block().slots[0].generation, c.twin >= 0 ? 1u : 2u);
        // The made-up entry is removed before the copies leave, so that no later step meets an
        // address of a fake library.
        block().slots[0].export_call = 0;
        // In the stopped case the first copy has left already, so leaving a second time has to be
        // harmless.
        for (auto& r : m_runtimes) quorl::leave_bus(*r);
        m_runtimes.clear();
        quorl::reset_bus_for_tests();
    }
    for (uint64_t entry : {mapped_entry, other_seat_entry, no_seat_entry, other_mods_entry})
        munmap(reinterpret_cast<uint8_t*>(entry) - (entry_at - low), span);
}

TEST_F(BusTest, TheGenerationSkipsZeroWhenItWraps) {
    join("alpha");
    // Adding one to the largest 32-bit value gives 0, the generation of a slot in zeroed memory,
    // so the count goes on to 1 instead.
    block().slots[0].generation = 0xFFFF'FFFF;
    // The first alpha hasn't left. Its entry lies in this same library, which counts as a hot
    // reload and not as a twin, so the second alpha gets the slot.
    Runtime& again = join("alpha");
    EXPECT_EQ(again.bus.slot, 0u);
    EXPECT_EQ(block().slots[0].generation, 1u);
}

TEST_F(BusTest, TheSixtyFifthModFindsNoSlot) {
    // The names must differ, because a repeated name would get its old slot back and the 64 slots
    // would not fill up.
    for (int i = 0; i < 64; ++i) join("mod" + std::to_string(i));
    lines();
    Runtime& last = join("mod64");
    EXPECT_EQ(lines(), std::vector<std::string>{"bus: every mod slot is taken; events and exports stay inside this mod"});
    // The copy still exists and runs, but without a slot. Code using the bus has to ask joined()
    // before it relies on the slot.
    EXPECT_FALSE(last.bus.joined());
    EXPECT_STREQ(block().slots[63].name, "mod63");
}

TEST_F(BusTest, ExportsBeyondTheTableAreCounted) {
    // 510 records taken by an older copy of someone else: 2 of 3 fit.
    ASSERT_NE(quorl::find_bus_block(true, nullptr), nullptr);
    // Any owner other than 0 marks a record as taken. With 510 of the 512 filled, records 510 and
    // 511 are left for the exports a and b, and c finds no room. The bindings record finds none
    // either, but it isn't part of the "2 of 3".
    for (size_t i = 0; i < 510; ++i) block().exports[i].owner = 64;
    for (const char* n : {"a", "b", "c"})
        next_exports(n, [](TickContext&, const BusValues&, BusValues&) -> rt::Status { return {}; });
    join("alpha");
    EXPECT_EQ(lines(), (std::vector<std::string>{"bus: only 2 of 3 exports fit",
                                                 "bus: at 0x514f50000000, mod slot 0 (generation 1), 2 export(s); "
                                                 "0 other mod(s) running"}));
}

// ---------------------------------------------------------------------------
// Export calls

struct CallResult {
    // What export_call returned: 0 when done, -2 when the busy flag is taken, otherwise a code
    // from 250 to 255 for the reason. The bytes are the encoded results, or with 253 the text of
    // the handler's error.
    int32_t status;
    std::vector<uint8_t> bytes;
};

// Calls an export as another mod would, through raw buffers, and checks on every call that the
// callee respected the capacity.
CallResult call(const char* name, std::vector<uint8_t> args, size_t capacity = 256) {
    // One byte more than the callee is told about. It must still hold 0xEE after the call, which
    // shows a write just past the end.
    std::vector<uint8_t> out(capacity + 1, 0xEE);
    // A value above the capacities used here, so that a call that forgets to set the length fails
    // the check below instead of passing with a leftover 0.
    size_t length = 12345;
    int32_t status = quorl::export_call(nullptr, name, std::strlen(name), args.data(), args.size(), out.data(),
                                        capacity, &length);
    EXPECT_LE(length, capacity);
    EXPECT_EQ(out[capacity], 0xEE) << "written past the capacity";
    // Limited to the capacity, so that a wrong length fails the check above without also reading
    // past the end of the buffer.
    return {status, std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(std::min(length, capacity)))};
}

TEST_F(BusTest, ExportCallStatuses) {
    // Refuses anything but one integer. The text of this error is what the case with the true
    // argument gets back through the buffer.
    next_exports("double", [](TickContext&, const BusValues& args, BusValues& results) -> rt::Status {
        if (args.size() != 1 || args[0].kind != ValueKind::Int) return rt::RuntimeError::invalid("one integer, please");
        results.push(BusValue::of_int(args[0].integer * 2));
        return {};
    });
    next_exports("big", [](TickContext&, const BusValues&, BusValues& results) -> rt::Status {
        // Encoded this is 1 + 2 + 300 = 303 bytes, too many for the 256 that the case offers.
        results.push(BusValue::of_text(std::string(300, 'x')));
        return {};
    });
    Runtime& r = join("alpha");

    std::vector<uint8_t> twenty_one = encode({BusValue::of_int(21)});
    struct Case {
        const char* note;
        const char* name;
        std::vector<uint8_t> args;
        // Two capacities test the limits. An encoded integer needs 9 bytes, so 9 must be enough.
        // The error text begins "invalid argument: one", and 20 bytes end it after "on": an error
        // is shortened to fit, while results that don't fit are refused with 251.
        size_t capacity;
        int32_t status;
        std::vector<uint8_t> result;
    } cases[] = {
        {"done", "double", twenty_one, 256, 0, encode({BusValue::of_int(42)})},
        {"the result exactly fills the buffer", "double", twenty_one, 9, 0, encode({BusValue::of_int(42)})},
        {"arguments that are not values", "double", {9, 9}, 256, 250, {}},
        {"a result larger than the buffer", "big", {}, 256, 251, {}},
        {"the handler's error, cut to the buffer", "double", encode({BusValue::of_bool(true)}), 20, 253,
         std::vector<uint8_t>({'i', 'n', 'v', 'a', 'l', 'i', 'd', ' ', 'a', 'r', 'g', 'u', 'm', 'e', 'n', 't', ':',
                               ' ', 'o', 'n'})},
        {"no such export", "triple", twenty_one, 256, 255, {}},
        {"a name that is not UTF-8", "\xFF", twenty_one, 256, 255, {}},
    };
    for (const Case& c : cases) {
        CallResult got = call(c.name, c.args, c.capacity);
        EXPECT_EQ(got.status, c.status) << c.note;
        EXPECT_EQ(got.bytes, c.result) << c.note;
    }

    // Holds the flag as a call in progress would. ASSERT, because the release below must not free
    // a flag that this test didn't get.
    ASSERT_TRUE(rt::take_busy_flag());
    EXPECT_EQ(call("double", twenty_one).status, -2) << "busy";
    // Released before the next checks, which would otherwise get -2 and never reach the state of
    // the runtime.
    rt::release_busy_flag();

    // Stands for a runtime that is in the middle of its own work, and shows a second guard behind
    // the busy flag: the flag is free here and the call is still refused.
    r.borrowed = true;
    EXPECT_EQ(call("double", twenty_one).status, 254) << "the runtime in use";
    r.borrowed = false;

    r.unloading = true;
    EXPECT_EQ(call("double", twenty_one).status, 252) << "unloading";
    r.unloading = false;
    // Once the copy has left, no runtime answers in this process. The status is 252 as during
    // unloading, and not 255, although the export's name can't be found any more either.
    quorl::leave_bus(r);
    EXPECT_EQ(call("double", twenty_one).status, 252) << "after the stop";
}

TEST_F(BusTest, ALongExportNameIsCalledByItsPublishedName) {
    std::string name(60, 'e');
    next_exports(name.c_str(), [](TickContext&, const BusValues&, BusValues&) -> rt::Status { return {}; });
    join("alpha");
    // The name field has 48 bytes, from offset 8 of the record to the text at 56, so it holds 47
    // letters and the closing zero.
    EXPECT_EQ(std::string(block().exports[0].name), std::string(47, 'e'));
    EXPECT_EQ(call(std::string(47, 'e').c_str(), {}).status, 0);
    // The call compares with the published name and doesn't shorten what it is given, so the full
    // 60 letters match nothing. A caller has to use the name as it stands in the table.
    EXPECT_EQ(call(name.c_str(), {}).status, 255);
}

TEST_F(BusTest, TheStartUpJoinsAndTheStopLeaves) {
    // Started as the entry points start a copy, with the handlers and
    // exports of its definition.
    quorl::HostLink& link = rt::host();
    // The embedded configuration belongs to the whole process, so the test keeps a copy and puts
    // it back for the tests that follow.
    char saved[sizeof link.embedded_config];
    std::memcpy(saved, link.embedded_config, sizeof saved);
    static const char kConfig[] = "[quorl]\nlog_file = false\n";
    // sizeof includes the closing zero, which ends the text even when the configuration replaced
    // was longer.
    std::memcpy(link.embedded_config, kConfig, sizeof kConfig);
    auto define = []() -> quorl::ModDefinition {
        quorl::ModDefinition def;
        def.on_event("*", [](TickContext&, const BusEvent&) -> rt::Status { return {}; });
        def.export_fn("hello", quorl::kExportCall, "() -> text",
                      [](TickContext&, const BusValues&, BusValues& out) -> rt::Status {
                          out.push(BusValue::of_text("hi"));
                          return {};
                      });
        return def;
    };
    // Returns null when the start is refused, as the next test shows, so the result is checked
    // before use.
    Runtime* r = quorl::start_runtime(quorl::ModInfo{"started_mod", "3.0", "", "", ""}, define, false,
                                      rt::current_thread_id());
    // Restored before the first ASSERT, since a failing ASSERT leaves the function at once and
    // would pass this configuration on to later tests.
    std::memcpy(link.embedded_config, saved, sizeof saved);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->bus.joined());
    EXPECT_STREQ(block().slots[0].name, "started_mod");
    EXPECT_STREQ(block().slots[0].version, "3.0");
    EXPECT_STREQ(block().exports[0].name, "hello");
    EXPECT_EQ(r->bus.event_handlers.size(), 1u);
    EXPECT_EQ(call("hello", {}).status, 0);
    quorl::stop_runtime(*r);
    // The Runtime can still be read after its stop; only its seat on the bus is gone.
    EXPECT_FALSE(r->bus.joined());
    EXPECT_EQ(block().exports[0].owner, 0);
    EXPECT_EQ(block().slots[0].generation, 1u);
    // The same result as after leave_bus: the code answers by status even with no runtime behind
    // it, because another mod may still hold the entry's address.
    EXPECT_EQ(call("hello", {}).status, 252);
}

// A name made at run time is checked by the start-up: one that breaks the
// rule (capitals, a space, a separator, none, 48 bytes) starts nothing, not
// even a bus slot.
TEST_F(BusTest, TheStartUpRefusesAModNameThatBreaksTheRule) {
    quorl::HostLink& link = rt::host();
    char saved[sizeof link.embedded_config];
    std::memcpy(saved, link.embedded_config, sizeof saved);
    static const char kConfig[] = "[quorl]\nlog_file = false\n";
    std::memcpy(link.embedded_config, kConfig, sizeof kConfig);
    auto define = []() -> quorl::ModDefinition { return {}; };
    // One byte too long: the slot's name field has 48 bytes up to the generation, and the closing
    // zero needs one of them.
    std::string long_name(48, 'p');
    for (const std::string& name : {std::string("Press Count"), std::string("press/count"), std::string(""), long_name}) {
        SCOPED_TRACE(name);
        Runtime* r = quorl::start_runtime(quorl::ModInfo{quorl::ModName::at_run_time(name), "1.0", "", "", ""}, define,
                                          false, rt::current_thread_id());
        EXPECT_EQ(r, nullptr);
    }
    // With false the function only looks for a block and doesn't create one, so null here proves
    // that none of the four refused starts got as far as the bus.
    EXPECT_EQ(quorl::find_bus_block(false, nullptr), nullptr) << "no bus looked for";
    std::memcpy(link.embedded_config, saved, sizeof saved);
}

TEST_F(BusTest, AnExportCallingItselfAgainIsRefused) {
    // Starts at 0, which means success, so the check for 254 at the end also fails if the handler
    // never ran.
    int32_t inner = 0;
    next_exports("again", [&inner](TickContext& ctx, const BusValues&, BusValues&) -> rt::Status {
        // Its own runtime again, with the busy flag released as another
        // copy's flag would be.
        rt::release_busy_flag();
        // The flag is free at this point, so the inner call passes the busy check, which would
        // give -2, and is stopped by the runtime being in use, which gives 254.
        inner = call("again", {}).status;
        // The outer call took the flag and is still running, so it is taken again before control
        // goes back there.
        EXPECT_TRUE(rt::take_busy_flag());
        (void)ctx;
        return {};
    });
    join("alpha");
    EXPECT_EQ(call("again", {}).status, 0);
    EXPECT_EQ(inner, 254);
}

TEST_F(BusTest, CallExportFindsTheRunningModAndItsExport) {
    Runtime& caller = join("caller");
    next_exports("double", [](TickContext&, const BusValues& args, BusValues& results) -> rt::Status {
        results.push(BusValue::of_int(args[0].integer * 2));
        results.push(BusValue::of_text("done"));
        return {};
    });
    // The caller doesn't get this kind of error. An export's failure crosses the bus as a status
    // and a text, so call_export reports it as Failed, as the last case below expects.
    next_exports("fails", [](TickContext&, const BusValues&, BusValues&) -> rt::Status {
        return rt::RuntimeError::of(rt::ErrorKind::NotInGame);
    });
    join("worker");  // the last copy to join serves the test process's entry

    BusValue arg = BusValue::of_int(4);
    // The argument is encoded, passed through the entry published in the slot of worker and
    // handled there, and the results are decoded on the way back: 4 gives 8 and "done".
    rt::Result<BusValues> got = quorl::call_export(caller, "worker", "double", std::span<const BusValue>(&arg, 1));
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 2u);
    EXPECT_TRUE((*got)[0] == BusValue::of_int(8));
    EXPECT_TRUE((*got)[1] == BusValue::of_text("done"));

    struct Case {
        const char* note;
        // The mod and the name have to match together. "caller" is running and "double" is
        // published, but by worker, so this pair is refused like an unknown name.
        const char* mod;
        const char* name;
        rt::ErrorKind kind;
    } cases[] = {
        {"unknown mod", "nobody", "double", rt::ErrorKind::NoSuchExport},
        {"unknown export", "worker", "triple", rt::ErrorKind::NoSuchExport},
        {"an export of another mod", "caller", "double", rt::ErrorKind::NoSuchExport},
        {"the handler failed", "worker", "fails", rt::ErrorKind::Failed},
    };
    for (const Case& c : cases) {
        rt::Result<BusValues> r = quorl::call_export(caller, c.mod, c.name, std::span<const BusValue>(&arg, 1));
        ASSERT_FALSE(r.ok()) << c.note;
        EXPECT_EQ(r.error().kind, c.kind) << c.note;
    }

    ASSERT_TRUE(rt::take_busy_flag());
    rt::Result<BusValues> busy = quorl::call_export(caller, "worker", "double", std::span<const BusValue>(&arg, 1));
    // Released before the ASSERT, which would leave the test with the flag still taken if it
    // failed.
    rt::release_busy_flag();
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(rt::display(busy.error()).view(), "the other mod is busy; try again");

    block().slots[1].heartbeat_ms = 0;  // no heartbeat for a long time: not running
    rt::Result<BusValues> gone = quorl::call_export(caller, "worker", "double", std::span<const BusValue>(&arg, 1));
    ASSERT_FALSE(gone.ok());
    // A mod that is no longer running gives the same message as an unknown one, even though its
    // slot and its export records are still in the block.
    EXPECT_EQ(rt::display(gone.error()).view(), "no such mod or export (or the mod isn't running)");
}

// ---------------------------------------------------------------------------
// Events

struct Delivered {
    // The handler is the label of the registration that was called, which tells the two handlers
    // apart when both get the same event. The sender is empty for a mod's own events.
    std::string handler, name, sender;
    size_t values;
};

TEST_F(BusTest, EventsReachHandlersByNameOrStarInOrder) {
    std::vector<Delivered> seen;
    auto record = [&seen](const char* handler) {
        // The label is captured by value because the parameter is gone once record returns; seen
        // outlives the handlers and is captured by reference.
        return [&seen, handler](TickContext&, const BusEvent& e) -> rt::Status {
            seen.push_back({handler, std::string(e.name), std::string(e.sender), e.values.size()});
            // The event is recorded before the failure, so the test can show that a failing
            // handler is logged by event name and doesn't keep later events from being delivered.
            if (e.name == "boom") return rt::RuntimeError::invalid("no booms");
            return {};
        };
    };
    Runtime& other = join("other");
    next_handler("ping", record("ping"));
    next_handler("*", record("*"));
    Runtime& me = join("me");

    BusValue one = BusValue::of_int(1);
    // These two go through the ring to the other copy, while boom below is emitted by the reader
    // itself. Boom is emitted last and still delivered first.
    quorl::emit_event(other, "ping", std::span<const BusValue>(&one, 1));
    quorl::emit_event(other, "pong", {});
    quorl::emit_event(me, "boom", {});
    lines();
    quorl::deliver_events(me, 10);
    // Its own events first (no sender), then the bus's; its own are not read
    // from the ring a second time.
    std::vector<Delivered> want = {{"*", "boom", "", 0}, {"ping", "ping", "other", 1}, {"*", "ping", "other", 1},
                                   {"*", "pong", "other", 0}};
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].handler, want[i].handler) << i;
        EXPECT_EQ(seen[i].name, want[i].name) << i;
        EXPECT_EQ(seen[i].sender, want[i].sender) << i;
        EXPECT_EQ(seen[i].values, want[i].values) << i;
    }
    EXPECT_EQ(lines(), std::vector<std::string>{"event `boom` handler failed: invalid argument: no booms"});

    seen.clear();
    // The first delivery moved the read position past these events, so a second one finds nothing
    // new.
    quorl::deliver_events(me, 20);
    EXPECT_TRUE(seen.empty()) << "each event is delivered once";
}

TEST_F(BusTest, AnInvalidPayloadDropsTheEvent) {
    std::vector<std::string> seen;
    Runtime& other = join("other");
    next_handler("*", [&seen](TickContext&, const BusEvent& e) -> rt::Status {
        seen.emplace_back(e.name);
        return {};
    });
    Runtime& me = join("me");
    quorl::emit_event(other, "bad", {});
    quorl::emit_event(other, "good", {});
    // The first event of a new block is in ring[1]. The name is checked first, so that the next
    // lines don't damage some other record.
    bus::EventRecord& bad = block().ring[1];
    ASSERT_STREQ(bad.name, "bad");
    // No value has the tag 9, so the payload can't be decoded. The event must be dropped as a
    // whole, without a call with empty values, and the reader must go on to "good".
    bad.payload[0] = 9;
    bad.payload_length = 1;
    quorl::deliver_events(me, 10);
    EXPECT_EQ(seen, std::vector<std::string>{"good"});
}

TEST_F(BusTest, AReaderThreeHundredBehindReadsTheNewestAndCountsTheLost) {
    Runtime& other = join("other");
    std::vector<int64_t> seen;
    next_handler("tick", [&seen](TickContext&, const BusEvent& e) -> rt::Status {
        seen.push_back(e.values[0].integer);
        return {};
    });
    Runtime& me = join("me");
    // The numbers 1 to 300 equal the events' sequence numbers, as the counter starts at 1. The
    // ring holds 256, so event 257 overwrites event 1 and event 300 overwrites event 44. What is
    // left is 45 to 300, and 44 are lost.
    for (int64_t i = 1; i <= 300; ++i) {
        BusValue v = BusValue::of_int(i);
        quorl::emit_event(other, "tick", std::span<const BusValue>(&v, 1));
    }
    lines();
    quorl::deliver_events(me, 10);
    ASSERT_EQ(seen.size(), 256u);
    EXPECT_EQ(seen.front(), 45);
    EXPECT_EQ(seen.back(), 300);
    EXPECT_EQ(lines(),
              std::vector<std::string>{"events: 44 event(s) from other mods were overwritten before this mod read them"});
    // The position is the next sequence number to read, one past the newest event. The lost ones
    // are skipped for good and not counted again at the next delivery.
    EXPECT_EQ(me.bus.read_position, 301u);
}

TEST_F(BusTest, AnEventIsCutToItsRecord) {
    Runtime& other = join("other");
    std::vector<std::pair<std::string, size_t>> seen;
    next_handler("*", [&seen](TickContext&, const BusEvent& e) -> rt::Status {
        seen.emplace_back(std::string(e.name), e.values.size());
        return {};
    });
    Runtime& me = join("me");
    // 50 integers of 9 bytes: 49 fit into 448 bytes.
    std::vector<BusValue> many;
    for (int i = 0; i < 50; ++i) many.push_back(BusValue::of_int(i));
    std::string long_name(60, 'n');
    quorl::emit_event(other, long_name, std::span<const BusValue>(many.data(), many.size()));
    // 49 values take 441 bytes and a 50th would need 450. The last 7 bytes stay unused, because
    // part of a value would make the payload invalid and the reader would drop the whole event.
    EXPECT_EQ(block().ring[1].payload_length, 49u * 9);
    quorl::deliver_events(me, 10);
    ASSERT_EQ(seen.size(), 1u);
    // The event's name field lies between offsets 16 and 64 of its record, again 47 letters and
    // the closing zero.
    EXPECT_EQ(seen[0].first, std::string(47, 'n'));
    EXPECT_EQ(seen[0].second, 49u);
}

// ---------------------------------------------------------------------------
// Menu time and prompts

TEST_F(BusTest, TheMenuTimeIsOnlyEverRaised) {
    Runtime& r = join("alpha");
    struct Step {
        uint64_t raise, want;
    } steps[] = {{1000, 1000}, {500, 1000}, {1000, 1000}, {2000, 2000}, {0, 2000}};
    // The steps share one block, so each starts from the value the last one left. Raising to 500
    // after 1000 changes nothing: a copy with an earlier time can't shorten the wait that another
    // has asked for, and 0 doesn't reset it.
    for (const Step& s : steps) {
        quorl::share_menu_blocked_until(r, s.raise);
        EXPECT_EQ(block().menu_shown_until, s.want) << "after raising to " << s.raise;
    }
    // A copy that found no slot still shares the time through the block.
    Runtime outside;
    quorl::share_menu_blocked_until(outside, 3000);
    EXPECT_EQ(block().menu_shown_until, 3000u);
}

TEST_F(BusTest, TheStopClearsOnlyThisCopysPromptRecords) {
    join("alpha");
    Runtime& b = join("beta");
    struct Case {
        const char* note;
        const char* magic;
        bool table_zero;
        // Owner numbers are slot plus one, so 2 is beta, the copy that clears, and 1 is alpha. 3
        // belongs to no copy in this test and has to stay all the same.
        std::vector<uint16_t> owners, want;
    } cases[] = {
        {"an all-zero table gets its magic", nullptr, true, {0, 0}, {0, 0}},
        {"this copy's records go, the others stay", "QORLPRM1", false, {2, 1, 2, 3}, {0, 1, 0, 3}},
        {"a table of another kind is left alone", "QORLPRM9", false, {2, 1}, {2, 1}},
    };
    for (const Case& c : cases) {
        std::memset(&block().prompts, 0, sizeof block().prompts);
        if (c.magic != nullptr) std::memcpy(block().prompts.magic, c.magic, 8);
        for (size_t i = 0; i < c.owners.size(); ++i) {
            block().prompts.records[i].owner = c.owners[i];
            // A mark in the data of each record, to show that the records that stay keep their
            // contents and not just their owner.
            block().prompts.records[i].data[0] = 0x5A;
        }
        // The loop above has written its marks into the records, so the table is cleared once more
        // to be zero throughout.
        if (c.table_zero) std::memset(&block().prompts, 0, sizeof block().prompts);
        // Called directly instead of through leave_bus, so that beta keeps its slot and its owner
        // number for the next case.
        quorl::clear_prompt_records(b);
        // A zero table must have received the magic QORLPRM1; the other two keep the one they had.
        // With the unknown magic QORLPRM9 even the record with beta's number stays, as its layout
        // may be a different one.
        EXPECT_EQ(std::memcmp(block().prompts.magic, c.magic != nullptr ? c.magic : "QORLPRM1", 8), 0) << c.note;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(block().prompts.records[i].owner, c.want[i]) << c.note << " record " << i;
            if (c.want[i] != 0) {
                EXPECT_EQ(block().prompts.records[i].data[0], 0x5A) << c.note;
            }
        }
    }
}

TEST_F(BusTest, AnotherCopysMenuHoldsTheGameOffHereToo) {
    quorl::test::FakeGame game;
    Runtime& shower = join("shower");
    Runtime& other = join("other");
    uint64_t now = 500'000;
    // A shared time holds the controls while it lies ahead of now, but not by more than a menu
    // would set it. At now + 349 one millisecond is left and the controls are held; at now + 350
    // none is. In the last step the time is 9000 ms ahead and is ignored, or a clock set back
    // would lock the controls for that long.
    struct Step {
        const char* note;
        uint64_t until;  // raised by the copy showing its menu
        uint64_t now;
        bool held;
    } steps[] = {
        {"nobody shows a menu", 0, now, false},
        {"a menu shows", now + 350, now, true},
        {"349 ms later", now + 350, now + 349, true},
        {"350 ms later", now + 350, now + 350, false},
        {"a time further ahead than a menu holds is from a clock that stepped back", now + 10'000, now + 1000,
         false},
    };
    for (const Step& st : steps) {
        // The shared time can only rise, so the steps are ordered by it: 0, now + 350, now +
        // 10000.
        quorl::share_menu_blocked_until(shower, st.until);
        game.calls.clear();
        rt::KeyState keys{};
        quorl::menu_input(other, keys, st.now);
        // While held, each of the menu's controls is disabled once per call; otherwise not a
        // single one is touched. The copy asked here has no menu of its own.
        EXPECT_EQ(game.calls_of("disable_control").size(), st.held ? quorl::game_build::kMenuControlCount : 0u)
            << st.note;
    }
}

TEST(BusGameEvents, ChangesOfThePlayerBecomeGameEventsAtMostEvery100Ms) {
    namespace gb = quorl::game_build;
    quorl::test::FakeGame game;
    quorl::test::LogCapture log;
    log.open("bus_game_events");
    // Never joined to the bus: events about the game come from comparing samples of the player and
    // need no block.
    Runtime r;
    std::vector<std::string> seen;
    r.bus.game_event_handlers.push([&seen](TickContext&, const quorl::GameEvent& e) -> rt::Status {
        seen.push_back(std::string(quorl::game_event_name(e.kind)) + " " + std::to_string(e.value));
        return {};
    });
    // A second handler that fails for player_spawned only. The first handler's list must stay
    // complete, and the failures are counted in the log at the end.
    r.bus.game_event_handlers.push([](TickContext&, const quorl::GameEvent& e) -> rt::Status {
        if (e.kind == quorl::GameEventKind::PlayerSpawned) return rt::RuntimeError::of(rt::ErrorKind::NotInGame);
        return {};
    });
    uint64_t ped = game.spawn(gb::PoolKind::Ped, 2, gb::kPopulationPlayer);
    // 4242 is the value that the vehicle events must report. The ped's field holds the car's
    // handle, so the value is looked up from the car.
    uint64_t car = game.spawn(gb::PoolKind::Vehicle, 5, 2, 4242);
    uint64_t second_ped = game.spawn(gb::PoolKind::Ped, 3, gb::kPopulationPlayer);
    // The player is sampled at most every 100 ms and compared with the sample before. The sample
    // at 1000 finds nobody; at 1099 only 99 ms have passed, so the new player goes unnoticed until
    // 1100.
    struct Step {
        const char* note;
        uint64_t now;
        std::function<void()> change;
        std::vector<std::string> events;
    } steps[] = {
        {"no player yet", 1000, [] {}, {}},
        {"a player, sampled too soon", 1099, [&] { game.set_player(ped); }, {}},
        {"the player is there", 1100, [] {}, {"player_spawned 0"}},
        {"nothing changed", 1200, [] {}, {}},
        {"in the car", 1300, [&] { game.pool(gb::PoolKind::Ped).entity(2).vehicle = car; }, {"entered_vehicle 4242"}},
        {"into a garage", 1400, [&] { game.interiors[ped] = 77; }, {"interior_changed 77"}},
        {"out of the car and the garage", 1500,
         [&] {
             // The ped no longer refers to the car when the sample is taken, so the 4242 in
             // left_vehicle has to come from the earlier sample. Leaving an interior is reported
             // as a change to 0.
             game.pool(gb::PoolKind::Ped).entity(2).vehicle = 0;
             game.interiors.erase(ped);
         },
         {"left_vehicle 4242", "interior_changed 0"}},
        {"another ped is the player", 1600, [&] { game.set_player(second_ped); }, {"player_spawned 0"}},
    };
    for (Step& st : steps) {
        st.change();
        seen.clear();
        quorl::deliver_events(r, st.now);
        EXPECT_EQ(seen, st.events) << st.note;
    }
    std::vector<std::string> lines = log.new_lines();
    // Two, because the player appears twice: at 1100 and again at 1600, when another ped becomes
    // the player.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "game event `player_spawned` handler failed: not in game (no player yet)"),
              2);
    log.close();
}

TEST(BusEntityEvents, ThePoolsComparedBetweenTicksGiveCreatedAndRemovedEntities) {
    namespace gb = quorl::game_build;
    using Kind = gb::PoolKind;
    quorl::test::FakeGame game;
    quorl::test::LogCapture log;
    log.open("bus_entity_events");
    Runtime r;
    std::vector<std::string> seen;
    auto record = [&seen](const char* what) {
        return [&seen, what](TickContext&, const rt::EntityRef& e) -> rt::Status {
            // Writes the kind and the low 16 bits of the handle, which give the slot: "1:2" is the
            // vehicle in slot 2. The rest of the handle is left out, so two cars that used the
            // same slot look alike here.
            seen.push_back(std::string(what) + " " + std::to_string(static_cast<int>(e.kind)) + ":" +
                           std::to_string(e.handle & 0xFFFF));
            return {};
        };
    };
    r.bus.entity_created_handlers.push(quorl::EntityHandlerDef{Kind::Vehicle, record("created")});
    // Fails for each ped created. The fault is logged and doesn't disturb the vehicle handler, so
    // the step with a car and a ped gives one entry in seen and one failure.
    r.bus.entity_created_handlers.push(quorl::EntityHandlerDef{
        Kind::Ped, [](TickContext&, const rt::EntityRef&) -> rt::Status { return rt::RuntimeError::failed("no peds"); }});
    // Kind::None takes removals of every kind, which is why the object's removal is reported
    // although nothing was registered for objects.
    r.bus.entity_removed_handlers.push(quorl::EntityHandlerDef{Kind::None, record("removed")});
    // These two exist before the first look. That look has nothing to compare with and only stores
    // the pools, so neither is reported as created; both are reported when they go.
    game.spawn(Kind::Vehicle, 1);
    game.spawn(Kind::Object, 3);
    struct Step {
        const char* note;
        std::function<void()> change;
        std::vector<std::string> seen;
        size_t failures;
    } steps[] = {
        {"the first look only takes the pools in", [] {}, {}, 0},
        {"nothing changed", [] {}, {}, 0},
        {"a car and a ped come", [&] {
             game.spawn(Kind::Vehicle, 2);
             game.spawn(Kind::Ped, 4);
         },
         {"created 1:2"}, 1},
        {"the first car and the object go", [&] {
             game.pool(Kind::Vehicle).free_slot(1);
             game.pool(Kind::Object).free_slot(3);
         },
         {"removed 1:1", "removed 2:3"}, 0},
        {"another car in the second car's slot", [&] { game.spawn(Kind::Vehicle, 2); }, {"removed 1:2", "created 1:2"},
         0},
    };
    uint64_t now = 1000;
    for (Step& st : steps) {
        st.change();
        seen.clear();
        // The ticks are 16 ms apart and each one reports its changes, so the pools aren't held to
        // the 100 ms of the player's samples.
        quorl::deliver_events(r, now += 16);
        EXPECT_EQ(seen, st.seen) << st.note;
        std::vector<std::string> lines = log.new_lines();
        EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), "entity created handler failed: failed: no peds")),
                  st.failures)
            << st.note;
    }
    log.close();
}

TEST_F(BusTest, TheHeartbeatIsTheTicksTime) {
    Runtime& r = join("alpha", 100);
    // The slot takes the time it is given, not the runtime clock, so other copies judge its age by
    // the time of its ticks.
    quorl::bus_heartbeat(r, 123456);
    EXPECT_EQ(block().slots[0].heartbeat_ms, 123456u);
}

}  // namespace

// Two copies share one hotkey, and the shared menu time decides which menu opens. An open menu
// keeps raising that time to 350 ms ahead, a copy refuses to open its own while another's time is
// running, and the copy that raised it is not bound by it.
TEST_F(BusTest, AMenuDoesNotOpenWhileAnotherModsMenuIsOnScreen) {
    quorl::test::FakeGame game;
    Runtime& first = join("first");
    Runtime& second = join("second");
    for (Runtime* r : {&first, &second}) {
        // The smallest menu that can be toggled, the same in both copies, so that only the order
        // of the calls decides between them.
        quorl::MenuSlot& m = r->menus.emplace();
        m.def.title = rt::String("menu");
        m.action = 0;
    }
    lines();
    // The menu steps of one frame's ticks, the first mod's before the second's.
    auto frame = [&](uint64_t t) {
        rt::KeyState keys{};
        quorl::menu_input(first, keys, t);
        quorl::menu_input(second, keys, t);
    };
    uint64_t now = 700'000;
    // One press of the shared Ctrl+Insert reaches both in the same frame.
    quorl::toggle_menu(first, 0, now);
    quorl::toggle_menu(second, 0, now);
    EXPECT_TRUE(first.menus[0].open());
    EXPECT_FALSE(second.menus[0].open());
    EXPECT_EQ(lines(), std::vector<std::string>{"menu: not opened, another mod's menu is on screen"});

    // The first closes; its own menu opens again at once, the other's only
    // once the 350 ms after the closing are over.
    frame(now + 500);
    // The menu is open, so this toggle closes it. The shared time now runs out at now + 1350: at
    // now + 1349 the second mod is still refused, while the first may open again.
    quorl::toggle_menu(first, 0, now + 1000);
    frame(now + 1001);
    quorl::toggle_menu(second, 0, now + 1349);
    EXPECT_FALSE(second.menus[0].open());
    quorl::toggle_menu(first, 0, now + 1349);
    EXPECT_TRUE(first.menus[0].open());
    // Closes the first menu again, which moves the end of the wait to now + 2350. At exactly that
    // time the wait is over and the second menu opens.
    quorl::toggle_menu(first, 0, now + 2000);
    frame(now + 2001);
    quorl::toggle_menu(second, 0, now + 2350);
    EXPECT_TRUE(second.menus[0].open());
}
