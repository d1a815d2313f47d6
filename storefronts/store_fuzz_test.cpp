// A short fuzz run of the storefront file readers; bench/storefront_fuzz_bench runs a longer one.
#include <gtest/gtest.h>

#include "storefronts/test_support/store_fuzz.h"

namespace qn {
namespace {

TEST(StoreReadersFuzz, MutatedFilesAndRandomBytesNeverThrow) {
    const test::FuzzRun run = test::fuzzStoreReaders(std::chrono::milliseconds(1500), 20240531, 100);
    EXPECT_EQ(run.failingReader, "") << "input: " << run.failingInput.substr(0, 400);
}

}  // namespace
}  // namespace qn
