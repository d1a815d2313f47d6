// A short random-input run over the RomM readers and matcher; bench/romm_fuzz_bench runs it longer.
#include "romm/test_support/romm_fuzz.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qn::romm {
namespace {

TEST(RommFuzz, ReadersAndMatcherHoldOnRandomInput) {
    const uint32_t seed = static_cast<uint32_t>(::testing::UnitTest::GetInstance()->random_seed());
    SCOPED_TRACE("seed " + std::to_string(seed) + " (--gtest_random_seed=" + std::to_string(seed) + " repeats it)");
    test::romm_fuzz::Fuzzer fuzzer(seed);
    const test::romm_fuzz::Report report = fuzzer.runFor(std::chrono::seconds(2));
    EXPECT_GT(report.jsonInputs, 0);
    EXPECT_GT(report.matchQueries, 0);
    std::printf("%ld JSON inputs, %ld match queries\n", report.jsonInputs, report.matchQueries);
    for (const std::string& failure : report.failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace qn::romm
