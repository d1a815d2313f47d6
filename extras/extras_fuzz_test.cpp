// A fixed run of the extras' fuzz loop on every test run (bench/extras_fuzz runs it for as long as it is told).
#include <gtest/gtest.h>

#include "extras/test_support/fuzz_loop.h"

namespace qn {
namespace {

TEST(ExtrasFuzz, ParsersOfOutsideDataHoldUp) {
    constexpr uint64_t kRounds = 40;
    const std::vector<test::FuzzTarget> targets = test::extrasFuzzTargets();
    const test::FuzzReport report = test::runFuzzLoop(targets, kRounds, 20240601);
    EXPECT_EQ(report.failure, "");
    for (size_t i = 0; i < targets.size(); ++i) EXPECT_EQ(report.perTarget[i], kRounds) << targets[i].name;
}

}  // namespace
}  // namespace qn
