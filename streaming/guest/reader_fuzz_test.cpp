#include "streaming/guest/test_support/reader_fuzz.h"

#include <gtest/gtest.h>

#include "streaming/guest/test_support/join_fuzz.h"
#include "streaming/guest/test_support/media_fuzz.h"

namespace qn::guest {
namespace {

// Fixed numbers of inputs, about two seconds' worth each on a quiet machine; bench/guest_fuzz runs
// them for as long as it is told.
TEST(GuestReaders, RandomInputBreaksNothing) {
    ReaderFuzz fuzz(20250101);
    const FuzzResult result = fuzz.run(uint64_t{300000});
    EXPECT_EQ(result.broken, "") << "after " << result.inputs << " inputs";
}

TEST(GuestReaders, RandomMediaBreaksNothing) {
    MediaFuzz fuzz(20250102);
    const FuzzResult result = fuzz.run(uint64_t{8000});
    EXPECT_EQ(result.broken, "") << "after " << result.inputs << " inputs";
}

TEST(GuestReaders, RandomInvitesAndRelayMessagesBreakNothing) {
    JoinFuzz fuzz(20250103);
    const FuzzResult result = fuzz.run(uint64_t{300000});
    EXPECT_EQ(result.broken, "") << "after " << result.inputs << " inputs";
}

}  // namespace
}  // namespace qn::guest
