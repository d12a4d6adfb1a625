// The "{}" formatter's placeholders: fill, alignment, sign, zero padding,
// width and precision for each kind of value.
#include "fmt.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

namespace {

using quorl::rt::format;

class FmtTest : public ::testing::Test {
protected:
    void SetUp() override { quorl::test::install_test_host(); }
};

std::string text(const quorl::rt::String& s) { return std::string(s.view()); }

// A bool is a word, aligned like a text; never the number 1 or 0.
TEST_F(FmtTest, BoolsPrintAsWords) {
    EXPECT_EQ(text(format("{} {}", true, false)), "true false");
    EXPECT_EQ(text(format("[{:>6}]", true)), "[  true]");
    bool on = true;
    const bool& ref = on;
    EXPECT_EQ(text(format("auto {}", ref)), "auto true");
}

TEST_F(FmtTest, PlusSignsNumbersThatAreNotNegative) {
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {text(format("{:+}", 0)), "+0"},
        {text(format("{:+}", 5)), "+5"},
        {text(format("{:+}", -5)), "-5"},
        {text(format("{:+}", uint64_t{7})), "+7"},
        {text(format("{:+}", INT32_MIN)), "-2147483648"},
        {text(format("{:+}%", int32_t{12})), "+12%"},
        {text(format("{:+.1}", 1.5f)), "+1.5"},
        {text(format("{:+.1}", -0.5f)), "-0.5"},
        {text(format("{:+.0}", 0.0)), "+0"},
        {text(format("{:+.0}", -0.0)), "-0"},  // the sign of zero stays
        {text(format("{:+}", 0.25f)), "+0.25"},
        {text(format("{:>+6}", 5)), "    +5"},
        {text(format("{:<+6}|", -5)), "-5    |"},
        {text(format("{:+6}", 5)), "    +5"},
        {text(format("{:+06}", 5)), "+00005"},
        {text(format("{:+06}", -5)), "-00005"},
        {text(format("{:+07.1}", 2.5f)), "+0002.5"},
        {text(format("{:+#x}", 255)), "+0xff"},
        {text(format("{:+>5}", 3)), "++++3"},  // "+" before an alignment is the fill
        {text(format("{:+}", "abc")), "abc"},  // texts have no sign
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(FmtTest, WidthsAndPrecisions) {
    struct Case {
        std::string got;
        const char* want;
    } cases[] = {
        {text(format("{:<8}|", "LOW")), "LOW     |"},
        {text(format("{:<8}|", "OVERLONGNAME")), "OVERLONGNAME|"},  // wider values print whole
        {text(format("{:>8}", uint64_t{0})), "       0"},
        {text(format("{:>9.1}", 72.398f)), "     72.4"},
        {text(format("{:>10.2}", 0.0f)), "      0.00"},
        {text(format("{:>7.0}", -500.0f)), "   -500"},
        {text(format("{:<7.0}|", 1500.0f)), "1500   |"},
        {text(format("{:>2}.", 1)), " 1."},
        {text(format("{:>2}.", 10)), "10."},
        {text(format("{:^7}|", "ab")), "  ab   |"},
        {text(format("{:.0}", 2.5)), "2"},  // ties to even, as printf
        {text(format("{:.2}", 2.345f)), "2.35"},  // the float's own value, a little above the tie
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
