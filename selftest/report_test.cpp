/*
 * Compares the exact text and counters the report functions leave in the process-wide report. The
 * fixture starts that report afresh before each of its tests, because lines and counts would
 * otherwise carry over from the test before. Two of the tests drive a real check group instead of
 * single checks, and the last one needs no report and only pins fixture sizes.
 */
#include "selftest/report.h"

#include <gtest/gtest.h>

#include "selftest/check_groups.h"
#include "selftest/fixtures.h"

namespace qn::selftest {
namespace {

// Each test starts a report of its own, as a run does.
class SelftestReport : public ::testing::Test {
protected:
    void SetUp() override { startReport(); }

    // Cuts the header off by its length, which works because SetUp has just put exactly that
    // header at the front.
    static std::string lines() { return report().text.substr(std::string(kReportHeader).size()); }
};

TEST_F(SelftestReport, LinesShowTheOutcomeAndTheDetailOfFailuresOnly) {
    EXPECT_EQ(report().text, "Quarn for Linux self-test\n\n");
    check(true, "passes", "never shown");
    check(false, "fails quietly", "");
    check(false, "fails", "why");
    checkEqual("x", "Zelda (USA)", "fileStem");
    checkEqual("same", "same", "equal");
    EXPECT_EQ(lines(),
              "PASS  passes\n"
              "FAIL  fails quietly\n"
              "FAIL  fails   (why)\n"
              "FAIL  fileStem   (got \"x\", want \"Zelda (USA)\")\n"
              "PASS  equal\n");
    EXPECT_EQ(report().passed, 2);
    EXPECT_EQ(report().failed, 3);
}

TEST_F(SelftestReport, HostFailuresGetLinesOfTheirOwnAndTheRestOneSummary) {
    check(true, "before", "");
    // Ten run and two named leave 8 passed. With the check before it the totals are 1 + 8 = 9
    // passed and 2 failed; the summary line itself is not counted.
    recordHostChecks([](std::vector<std::string>& failures) {
        failures.push_back("host session: leave");
        failures.push_back("relay: QNTL frame layout");
        return 10;
    });
    finishReport();
    EXPECT_EQ(lines(),
              "PASS  before\n"
              "FAIL  host session: leave\n"
              "FAIL  relay: QNTL frame layout\n"
              "PASS  8 of 10 streaming host checks (seats, relay framing)\n"
              "\n"
              "9 passed, 2 failed\n");
}

TEST_F(SelftestReport, AllHostChecksPassingAddTen) {
    recordHostChecks([](std::vector<std::string>&) { return 10; });
    EXPECT_EQ(lines(), "PASS  10 of 10 streaming host checks (seats, relay framing)\n");
    EXPECT_EQ(report().passed, 10);
    EXPECT_EQ(report().failed, 0);
}

TEST_F(SelftestReport, AnAchievementsSampleThatDoesNotParseRecordsOneLine) {
    // The JSON breaks off after a key, so the parse check fails and the group's other checks leave
    // no line.
    testAchievements("{\"User\":");
    EXPECT_EQ(lines(), "FAIL  RetroAchievements summary parses\n");
    EXPECT_EQ(report().failed, 1);
    EXPECT_EQ(report().passed, 0);
}

TEST_F(SelftestReport, TheBuiltInAchievementsSamplePassesAllEight) {
    testAchievements();
    EXPECT_EQ(report().passed, 8) << lines();
    EXPECT_EQ(report().failed, 0);
}

TEST(SelftestFixtures, HaveTheirExactSizes) {
    EXPECT_EQ(fixtures::achievementsSample().size(), 507u);
    EXPECT_EQ(fixtures::refusedKeyAnswer().size(), 43u);
    EXPECT_EQ(fixtures::paramSfoImage().size(), 91u);
    EXPECT_EQ(fixtures::probeSecret().size(), 9u);
}

}  // namespace
}  // namespace qn::selftest
