// Profile scopes and the report's lines.
#include "profile.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorl;

namespace {

// The fixture holds no scopes of its own: each test fills a local list or `Profile`, so nothing
// recorded in one test reaches another.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { test::install_test_host(); }
};

// Takes the list by value and passes it on by move, so a caller that moves its scopes in must not
// read them again. The lines become `std::string` so that whole reports can be compared and
// printed.
std::vector<std::string> report(Vec<ProfileScope> scopes) {
    std::vector<std::string> out;
    for (const String& l : profile_report_lines(std::move(scopes))) out.emplace_back(l.view());
    return out;
}

TEST_F(ProfileTest, ReportLinesHaveTheirColumnsAndTheLeadingTab) {
    Vec<ProfileScope> scopes;
    // Times go in as microseconds. Prefix and name are joined to form the key, so these three
    // calls make one scope: 1500 + 2500 + 500 = 4.500 ms in total, mean 1.500, minimum 0.500,
    // maximum 2.500.
    profile_record(scopes, "action:", "fps_auto", 1500);
    profile_record(scopes, "action:", "fps_auto", 2500);
    profile_record(scopes, "action:fps_auto", 500);  // the same scope, named in one piece
    profile_record(scopes, "timers", 12345678);
    ASSERT_EQ(scopes.size(), 2u);
    // The larger total comes first, so `timers` leads although it was recorded last.
    EXPECT_EQ(report(std::move(scopes)), (std::vector<std::string>{
                                             "\tprofile: 2 scope(s) (count, total, mean, min, max; ms)",
                                             "\tprofile: timers                            1  12345.678 12345.678 "
                                             "12345.678 12345.678",
                                             "\tprofile: action:fps_auto                   3      4.500     1.500"
                                             "     0.500     2.500",
                                         }));
}

TEST_F(ProfileTest, EqualTotalsSortByNameAndLongNamesPushTheColumns) {
    Vec<ProfileScope> scopes;
    // The three totals of 7 us tie and fall back to byte order of the name, where `B` sorts before
    // `b`.
    profile_record(scopes, "event:b", 7);
    profile_record(scopes, "command:a_name_longer_than_the_column", 7);
    profile_record(scopes, "event:B", 7);
    profile_record(scopes, "event:a", 1000);
    // A call of 0 us still counts: it makes the count 2, the mean 0.500 and the minimum 0.000.
    profile_record(scopes, "event:a", 0);
    std::vector<std::string> lines = report(std::move(scopes));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\tprofile: 4 scope(s) (count, total, mean, min, max; ms)",
                         "\tprofile: event:a                           2      1.000     0.500     0.000     1.000",
                         "\tprofile: command:a_name_longer_than_the_column      1      0.007     0.007     0.007     "
                         "0.007",
                         "\tprofile: event:B                           1      0.007     0.007     0.007     0.007",
                         "\tprofile: event:b                           1      0.007     0.007     0.007     0.007",
                     }));
}

TEST_F(ProfileTest, AScopeWithoutCallsShowsZeroMinimum) {
    Vec<ProfileScope> scopes;
    // Added without `profile_record`, so the count is 0 and the mean has nothing to divide by.
    scopes.emplace().name = "empty";
    EXPECT_EQ(report(std::move(scopes))[1],
              "\tprofile: empty                             0      0.000     0.000     0.000     0.000");
}

TEST_F(ProfileTest, ReportsComeOncePerFullPeriodAndEmptyTheScopes) {
    Profile p;
    Vec<ProfileScope> out;
    EXPECT_FALSE(p.take_due(1000, 5000, &out));  // nothing recorded: the period does not start
    EXPECT_EQ(p.last_report_ms, 0u);
    profile_record(p.scopes, "timers", 10);
    EXPECT_FALSE(p.take_due(0, 5000, &out));  // no period: never reported
    EXPECT_FALSE(p.take_due(1000, 5000, &out));  // the first period starts
    // The period runs from 5000, so 5999 is 1 ms short and 6000 is due.
    EXPECT_FALSE(p.take_due(1000, 5999, &out));
    ASSERT_TRUE(p.take_due(1000, 6000, &out));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(p.scopes.empty());
    EXPECT_EQ(p.last_report_ms, 6000u);
    profile_record(p.scopes, "timers", 10);
    // The next period counts from the report at 6000.
    EXPECT_FALSE(p.take_due(1000, 6999, &out));
    EXPECT_TRUE(p.take_due(1000, 7000, &out));
}

TEST_F(ProfileTest, MillisecondTexts) {
    struct {
        uint64_t us;
        // The fraction is padded to three digits: 1000050 us is 1000 ms and 50 us, hence `.050`.
        const char* text;
    } cases[] = {{0, "0.000"}, {7, "0.007"}, {999, "0.999"}, {1000, "1.000"}, {12345, "12.345"}, {1000050, "1000.050"}};
    for (auto& c : cases) {
        String s;
        append_ms(s, c.us);
        EXPECT_EQ(s.view(), c.text);
    }
}

}  // namespace
