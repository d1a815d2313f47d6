// Two seconds of the extras' fuzz loop on every test run (bench/extras_fuzz runs it longer).
#include <gtest/gtest.h>

#include "extras/fuzz_loop.h"

namespace qn {
namespace {

TEST(ExtrasFuzz, ParsersOfOutsideDataHoldUpForTwoSeconds) {
    const std::vector<test::FuzzTarget> targets = test::extrasFuzzTargets();
    const test::FuzzReport report = test::runFuzzLoop(targets, 2.0, 20240601);
    EXPECT_EQ(report.failure, "");
    for (size_t i = 0; i < targets.size(); ++i) EXPECT_GT(report.perTarget[i], 10u) << targets[i].name;
}

}  // namespace
}  // namespace qn
