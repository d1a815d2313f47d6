/*
 * Tests that a worker thread is told from the UI thread, and that a broken contract aborts with
 * its message.
 */
#include "foundation/contracts.h"

#include <gtest/gtest.h>

#include <thread>

namespace qn {
namespace {

TEST(Contracts, TheTestThreadIsTheUiThreadAndAWorkerIsNot) {
    EXPECT_TRUE(onUiThread());
    // Starts true, so the check fails unless the worker writes its answer.
    bool workerOnUi = true;
    std::thread([&] { workerOnUi = onUiThread(); }).join();
    EXPECT_FALSE(workerOnUi);
}

TEST(Contracts, ABrokenContractStopsTheProcessNamingItselfAndItsPlace) {
    // The death test's child re-executes the test binary instead of just forking, which is safer
    // around threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QN_ASSERT(onUiThread(), "UI thread");  // kept: nothing happens
    EXPECT_DEATH(std::thread([] { QN_ASSERT(onUiThread(), "UI thread"); }).join(),
                 "broken contract \"UI thread\" \\(onUiThread\\(\\)\\) at .*contracts_test.cpp:[0-9]+");
}

}  // namespace
}  // namespace qn
