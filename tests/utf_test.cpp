// UTF-8 validation and repair, and UTF-16 conversion: the replacement of
// ill-formed sequences one U+FFFD per maximal ill-formed subpart (checked
// against cases decoded by a reference decoder), every code point's encodings
// and the malformed forms around them, and UTF-16 round trips.
#include "utf.h"

#include "sweep_scale.h"
#include "test_host.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using quorl::test::kSweep;

using quorl::rt::Str;
using quorl::rt::String;

// Tests built on this fixture get the test host installed before their body runs, so a single test
// can be run alone through a filter without relying on an earlier one.
class UtfTest : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

// The result of utf8_lossy() is a temporary, and its view would dangle once this statement ends.
// Copying into a std::string first lets callers keep and compare the text.
std::string lossy(const std::string& bytes) { return std::string(quorl::rt::utf8_lossy(bytes).view()); }
bool valid(const std::string& bytes) { return quorl::rt::utf8_valid(bytes); }

// Used on both sides of comparisons and in failure messages, so that ill-formed bytes show up as
// readable numbers. "\xC3" followed by "A" gives "c3 41 ". Two strings have the same hex text
// exactly when their bytes are the same.
std::string hex(const std::string& s) {
    std::string out;
    // Two digits, a space and the terminating NUL fill the four bytes exactly; a wider format
    // needs a larger buffer.
    char buf[4];
    // The loop variable has to be unsigned: a signed char holding 0x80 would be widened to a
    // negative int and print as ffffff80, which snprintf then cuts to fit.
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x ", c);
        out += buf;
    }
    return out;
}

// The textbook encoding, for any value up to 21 bits (surrogates included).
std::string encode(uint32_t cp) {
    // No range check is made here on purpose: surrogates and values above 0x10FFFF go through the
    // same arithmetic as other values, which is how the tests below obtain ill-formed input.
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Shifts bind tighter than |, so this is 0xC0 | (cp >> 6). U+00E9 gives C0 | 3 = C3, then
        // 80 | 0x29 = A9.
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
        // Twelve low bits go into two continuation bytes and the rest into the lead. U+20AC gives
        // E0 | 2 = E2, 80 | 2 = 82 and 80 | 0x2C = AC. The surrogate U+D800 gives ED A0 80.
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | ((cp >> 6) & 63));
        s += static_cast<char>(0x80 | (cp & 63));
    } else {
        // With 21 bits the lead runs from F0 to F7. 0x110000, the first value past the Unicode
        // range, gives F4 90 80 80, which differs from the valid F4 8F BF BF only after the lead.
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | ((cp >> 12) & 63));
        s += static_cast<char>(0x80 | ((cp >> 6) & 63));
        s += static_cast<char>(0x80 | (cp & 63));
    }
    return s;
}

// EF BF BD is U+FFFD in UTF-8, so one replacement adds three bytes to the expected text whatever
// the length of the subpart it stands for.
std::string replacements(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xEF\xBF\xBD";
    return s;
}

// An input and its expected repair. Equal members also state that the input is valid, since the
// loop derives the expected verdict from that comparison. The strings are built from literals
// without a length, so a zero byte in a case would cut it short.
struct LossyCase {
    std::string bytes;
    std::string text;
};

// A subpart is the longest prefix that could still start a valid sequence, or a single byte if
// there is none. In F0 90 80 41 the first three bytes are such a prefix and give one replacement
// before the A. In ED A0 80 the lead ED admits just 80..9F next, so ED stands alone and the two
// continuation bytes count separately, giving three.
TEST_F(UtfTest, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
    // Literals such as "\xC2" "A" are split because a hex escape takes in as many hex digits as
    // follow it: "\xC2A" would be one escape, too large for a char.
    const LossyCase cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\x80", replacements(1)},                          // lone continuation
        {"\xBF\x80", replacements(2)},                      // each lone continuation counts
        {"\xC0\x80", replacements(2)},                      // C0 and C1 never start a sequence
        {"\xC1\xBF", replacements(2)},                      //
        {"\xC2", replacements(1)},                          // truncated at the end
        {"\xC2" "A", replacements(1) + "A"},                // truncated before ASCII
        {"\xE0\x80\x80", replacements(3)},                  // overlong: E0 needs A0..BF next
        {"\xE0\xA0", replacements(1)},                      // a valid prefix is one subpart
        {"\xE0\xA0" "A", replacements(1) + "A"},            //
        {"\xE1\x80\xE1\x80\x80", replacements(1) + "\xE1\x80\x80"},
        {"\xED\xA0\x80", replacements(3)},                  // encoded surrogate
        {"\xED\xBF\xBF", replacements(3)},                  //
        {"\xF0\x80\x80\x80", replacements(4)},              // overlong four-byte form
        {"\xF0\x8F\xBF\xBF", replacements(4)},              //
        {"\xF0\x90\x80", replacements(1)},                  // truncated four-byte form
        {"\xF0\x90\x80" "A\xF0\x90", replacements(1) + "A" + replacements(1)},
        {"\xF4\x90\x80\x80", replacements(4)},              // above U+10FFFF
        {"\xF5\x80\x80\x80", replacements(4)},              // F5..FF never start a sequence
        {"\xF8\x88\x80\x80\x80", replacements(5)},          // old five-byte form
        {"\xFE\xFF", replacements(2)},                      //
        {"\xF1\x80\x80\xC0", replacements(2)},              // three-byte prefix, then C0
        {"\xF1\x80\x80\xE1\x80\xC2", replacements(3)},      //
        // The example of the Unicode Standard's recommended practice.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + replacements(3) + "b" + replacements(1) + "c" + replacements(2) + "d"},
        // Errors after long ASCII runs, at every offset of an eight-byte word.
        {"abcdefghijklmno\x80pqrstuvwxyz", "abcdefghijklmno" + replacements(1) + "pqrstuvwxyz"},
        {"abcdefgh\xC3\xA9ijklmnop\xFF", "abcdefgh\xC3\xA9ijklmnop" + replacements(1)},
        {"abcdefg\xE2\x82", "abcdefg" + replacements(1)},
        // The edges of the valid ranges are kept.
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        // Mixed sequences decoded by a reference decoder.
        {"\xdb\x3c\xc2", "\xef\xbf\xbd\x3c\xef\xbf\xbd"},
        {"\xf0\x86\xba\x9d\x95\xf4\xbe\xa6\x97", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xd7\xf2\x9f\xaa\x84", "\xef\xbf\xbd\xf2\x9f\xaa\x84"},
        {"\xec\xf0\x84\xa3\xaf\x8e", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc7\x8c\xed\xb6\xf3\xbe\xa4\xa0\xc5\x93", "\xc7\x8c\xef\xbf\xbd\xef\xbf\xbd\xf3\xbe\xa4\xa0\xc5\x93"},
        {"\x35\xed\xb2\xf0\x84\x9d\x86\xd3\xb9", "\x35\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xd3\xb9"},
        {"\xf2\xc2\xb0\xf3\xa8\x96\x88", "\xef\xbf\xbd\xc2\xb0\xf3\xa8\x96\x88"},
        {"\xd3\xe9\xf3\x82\xb8\x9f\xf4\x84\xa7\x8c", "\xef\xbf\xbd\xef\xbf\xbd\xf3\x82\xb8\x9f\xf4\x84\xa7\x8c"},
        {"\x2e", "\x2e"},
        {"\x9c\xd4\x82\x37\x6f", "\xef\xbf\xbd\xd4\x82\x37\x6f"},
        {"\x31\xf2\xa6\xb3", "\x31\xef\xbf\xbd"},
        {"\xf5\xa9\xaf\x82", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe3\xb3\x82", "\xe3\xb3\x82"},
        {"\xf3\x89\xfd\xed\xad\x9e\xf0\x8d\x90\xa7\xed\xbc\xa0", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe9\x85\xc1\xf3\x97\xbd\x86", "\xef\xbf\xbd\xef\xbf\xbd\xf3\x97\xbd\x86"},
        {"\xed\xa7\xb0\xc6", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf2\xaf\xd3\xf0\x83\xa6\x8a\xcb\xeb", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xfd", "\xef\xbf\xbd"},
        {"\xf0\x81\x9d\x95", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe0\x9c\xa7\xd4\xab\xf0\xed\xa7\xb9\xf4\xa9\x95\x99", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xd4\xab\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf0\x8b\x9c\xac\xe8\xa0\xb4\xee\xaa\x99\xf0\x83\x85\x84\xf0\x81\x80\x95", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xe8\xa0\xb4\xee\xaa\x99\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe3\x86", "\xef\xbf\xbd"},
        {"\x53\xce\xf2\xb8\x8e\xb7", "\x53\xef\xbf\xbd\xf2\xb8\x8e\xb7"},
        {"\xeb\xac\xf3\x9d\xf0\x82\xa6\x95\xc6", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xea\x91\xa0\xea", "\xea\x91\xa0\xef\xbf\xbd"},
        {"\xb8\xf0\x83\xae\xb5\xf1\xae\x8f\x84\xf4\xa9", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xf1\xae\x8f\x84\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xf7\x8a\x83\x99", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xb1\xe0\x86\x9f\xf5\xbb\xb5\x8e", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xc8\xa4\xbd", "\xc8\xa4\xef\xbf\xbd"},
        {"\xe8\xae", "\xef\xbf\xbd"},
        {"\xc3\x95\xf0\x9d\x90\xb2", "\xc3\x95\xf0\x9d\x90\xb2"},
        {"\xd6\xe3\xa6\x95\xf6\x92\x87\xa5\xf0\x8f\x8d\xb6\xf6\xa4\xa1\x98", "\xef\xbf\xbd\xe3\xa6\x95\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xdf\xb0", "\xdf\xb0"},
        {"\xf0\x8d\x9d\xaa\xed\xa4\xb0", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xee\xbc\x8f\x59\xf0\x87\x8e\xba\x27\x31", "\xee\xbc\x8f\x59\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\x27\x31"},
        {"\xf4\x96\x90\xbd\xe9\x85\x95", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xe9\x85\x95"},
        {"\xef\x8b\xb9\xf6\x85\x97\xb4\xef\xac\xae", "\xef\x8b\xb9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xac\xae"},
        {"\xf5\xea\x9c\x83\xda", "\xef\xbf\xbd\xea\x9c\x83\xef\xbf\xbd"},
        {"\xc5\xa1\xf2\x8e\x9e\xb9", "\xc5\xa1\xf2\x8e\x9e\xb9"},
        {"\xed\xab\xa6\xf0\x8c\xb7\x9f\xed", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const LossyCase& c : cases) {
        EXPECT_EQ(hex(lossy(c.bytes)), hex(c.text)) << hex(c.bytes);
        // Validation and repair have to agree: an input is valid exactly when repairing it changes
        // nothing.
        EXPECT_EQ(valid(c.bytes), c.bytes == c.text) << hex(c.bytes);
        // Starting from a non-empty string shows that the appending variant keeps what is already
        // there and adds the same repaired text after it.
        String appended("head:");
        quorl::rt::utf8_append_lossy(appended, c.bytes);
        EXPECT_EQ(std::string(appended.view()), "head:" + c.text);
    }
    // A bad byte at every offset of a long ASCII run (which is scanned a word
    // at a time).
    for (size_t at = 0; at < 20; ++at) {
        // Twenty bytes make two whole eight-byte words and a tail of four, so the bad byte visits
        // the offsets within a word and the shorter remainder too. The expected text grows to 22
        // bytes, as one byte is replaced by three.
        std::string bytes(20, 'a'), text(20, 'a');
        bytes[at] = '\xFF';
        text.replace(at, 1, replacements(1));
        EXPECT_EQ(lossy(bytes), text) << at;
        EXPECT_FALSE(valid(bytes)) << at;
    }
}

// Every scalar value's encoding is valid and survives; every surrogate,
// overlong form and value above U+10FFFF is rejected byte by byte; every
// proper prefix of a valid sequence is one subpart.
TEST_F(UtfTest, EveryCodePointAndItsMalformedForms) {
    // A kSweep of 1 visits the whole range; a larger step samples it, trading coverage for time.
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp += kSweep) {
        std::string e = encode(cp);
        bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        if (surrogate) {
            ASSERT_FALSE(valid(e)) << std::hex << cp;
            // Encoded surrogates start with ED and a second byte in A0..BF, which ED does not
            // admit. None of the three bytes can join another, hence three replacements.
            ASSERT_EQ(lossy(e), replacements(3)) << std::hex << cp;
            // The checks below assume a well-formed encoding, so surrogates must leave the loop
            // body here.
            continue;
        }
        ASSERT_TRUE(valid(e)) << std::hex << cp;
        ASSERT_EQ(lossy(e), e) << std::hex << cp;
        // Starts at 1 because the empty prefix is valid text. One-byte characters have no proper
        // prefix and skip the loop.
        for (size_t n = 1; n < e.size(); ++n) {
            std::string cut = e.substr(0, n);
            ASSERT_FALSE(valid(cut)) << std::hex << cp;
            // The trailing x shows that the decoder stops at the end of the cut sequence and does
            // not swallow the byte that broke it. For U+20AC both E2 and E2 82 become a single
            // replacement before the x.
            ASSERT_EQ(lossy(cut + "x"), replacements(1) + "x") << std::hex << cp << " prefix " << n;
        }
    }
    // Overlong forms: the second byte already rules out the lead.
    for (uint32_t cp = 0; cp < 0x10000; cp += kSweep) {
        // The same value written with two, three and four bytes, where that is longer than it
        // needs. 0x7F gives C1 BF, E0 81 BF and F0 80 81 BF. An entry stays empty when the value
        // really needs that length.
        std::string forms[3];
        if (cp < 0x80)
            forms[0] = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 63))};
        // Below 0x800 the second byte is at most 80 | 1F = 9F, just under the A0 that E0 requires.
        if (cp < 0x800)
            forms[1] = {'\xE0', static_cast<char>(0x80 | cp >> 6), static_cast<char>(0x80 | (cp & 63))};
        // Below 0x10000 the second byte is at most 80 | 0F = 8F, just under the 90 that F0
        // requires.
        forms[2] = {'\xF0', static_cast<char>(0x80 | cp >> 12), static_cast<char>(0x80 | ((cp >> 6) & 63)),
                    static_cast<char>(0x80 | (cp & 63))};
        for (const std::string& f : forms) {
            // An unused entry is an empty string, which is valid text and would fail the next
            // check.
            if (f.empty()) continue;
            ASSERT_FALSE(valid(f)) << hex(f);
            ASSERT_EQ(lossy(f), replacements(static_cast<int>(f.size()))) << hex(f);
        }
    }
    // Values of 21 bits past the last code point: the leads are F4 with a second byte of 90 or
    // more, and F5 to F7, so each of the four bytes is replaced on its own.
    for (uint32_t cp = 0x110000; cp < 0x200000; cp += 0x1111) {
        std::string e = encode(cp);
        ASSERT_FALSE(valid(e)) << std::hex << cp;
        ASSERT_EQ(lossy(e), replacements(4)) << std::hex << cp;
    }
}

TEST_F(UtfTest, RepairedTextIsValidAndStable) {
    // The fixed seed makes mt19937_64 give the same inputs on each run, so a failure can be
    // repeated.
    std::mt19937_64 rng(31);
    for (int i = 0; i < 200000 / kSweep; ++i) {
        std::string bytes;
        int n = static_cast<int>(rng() % 24);
        for (int k = 0; k < n; ++k) {
            // Bytes near the interesting ranges, and whole valid characters.
            switch (rng() % 4) {
            // The cast keeps the low eight bits, so this can be any byte, zero included.
            case 0: bytes += static_cast<char>(rng()); break;
            case 1: bytes += static_cast<char>(0x80 | (rng() & 0x3F)); break;
            case 2: bytes += static_cast<char>(0xC0 | (rng() & 0x3F)); break;
            // The range takes in the surrogates, for which encode() yields three ill-formed bytes,
            // so this branch adds some malformed input as well.
            default: bytes += encode(static_cast<uint32_t>(rng() % 0x110000)); break;
            }
        }
        // Three properties that need no expected text: the repair is valid, repairing it again
        // changes nothing, and the input is valid exactly when it came back unchanged. A U+FFFD
        // already in the input is ordinary valid text and is kept.
        std::string fixed = lossy(bytes);
        ASSERT_TRUE(valid(fixed)) << hex(bytes);
        ASSERT_EQ(lossy(fixed), fixed) << hex(bytes);
        ASSERT_EQ(valid(bytes), fixed == bytes) << hex(bytes);
    }
}

std::u16string utf16(const std::string& text) {
    auto units = quorl::rt::utf16_from_utf8(text);
    // Reads one unit past size(), which the converter promises to provide. EXPECT is used because
    // gtest's ASSERT macros return without a value and cannot stand in a function that returns
    // one.
    EXPECT_EQ(units.data()[units.size()], u'\0') << "the units are followed by a terminating 0";
    // The explicit length keeps zero units inside the text; a copy up to the first zero would lose
    // what follows.
    return std::u16string(units.data(), units.size());
}
std::string utf8(const std::u16string& units) {
    // The unit count is passed along, so a zero unit does not end the input, and the bytes are
    // copied before the temporary result dies.
    return std::string(quorl::rt::utf8_from_utf16(units.data(), units.size()).view());
}

TEST_F(UtfTest, Utf16ConversionPairsSurrogates) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case round_trips[] = {
        {"", u""},
        {"C:\\Games\\mods\\quorl.toml", u"C:\\Games\\mods\\quorl.toml"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"a\xF0\x9F\x98\x80" "b\xE6\x97\xA5", u"a\xD83D\xDE00" u"b\u65E5"},
    };
    for (const Case& c : round_trips) {
        EXPECT_EQ(utf16(c.utf8), c.utf16) << hex(c.utf8);
        EXPECT_EQ(utf8(c.utf16), c.utf8) << hex(c.utf8);
    }
    // Ill-formed UTF-8 becomes U+FFFD, by the same subparts as above.
    EXPECT_EQ(utf16("a\xFF" "b\xE0\xA0"), u"a\uFFFD" u"b\uFFFD");
    // The encoded surrogate must not come out as the unit D800; it is three ill-formed bytes here
    // as well.
    EXPECT_EQ(utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    // Unpaired surrogates become U+FFFD; a pair is only high then low.
    struct Unpaired {
        std::u16string utf16;
        std::string utf8;
    };
    // A high surrogate not followed by a low one is replaced alone, without using up the next
    // unit: in D83D D83D DE00 the first becomes U+FFFD and the second still pairs.
    const Unpaired unpaired[] = {
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"\xD800" u"A", "\xEF\xBF\xBD" "A"},
        {u"A\xDBFF", "A\xEF\xBF\xBD"},
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {u"\xD83D\xDE00\xDE00", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {u"\xDC00\xDC00", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xDE00\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Unpaired& c : unpaired) EXPECT_EQ(hex(utf8(c.utf16)), hex(c.utf8));
}

TEST_F(UtfTest, RandomUtf16RoundTrips) {
    std::mt19937_64 rng(37);
    for (int i = 0; i < 20000 / kSweep; ++i) {
        std::u16string units;
        int n = static_cast<int>(rng() % 300);  // long enough to cross internal buffers
        for (int k = 0; k < n; ++k) {
            // About a quarter of the picks are ASCII, so the UTF-8 length per unit varies along
            // the text.
            uint32_t cp = static_cast<uint32_t>(rng() % 4 == 0 ? rng() % 0x80 : rng() % 0x110000);
            // Moves D800..DFFF down to D000..D7FF, so the units hold no lone surrogate and the
            // round trip must be lossless.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
            if (cp >= 0x10000) {
                // The 20 bits left after subtracting 0x10000 split into ten and ten: U+10FFFF
                // leaves 0xFFFFF and gives DBFF DFFF.
                units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                units += static_cast<char16_t>(cp);
            }
        }
        std::string text = utf8(units);
        ASSERT_TRUE(valid(text));
        ASSERT_EQ(utf16(text), units);
    }
}

}  // namespace
