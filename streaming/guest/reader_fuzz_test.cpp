#include "streaming/guest/test_support/reader_fuzz.h"

#include <gtest/gtest.h>

#include "streaming/guest/test_support/join_fuzz.h"
#include "streaming/guest/test_support/media_fuzz.h"

namespace qn::guest {
namespace {

TEST(GuestReaders, TwoSecondsOfRandomInputBreakNothing) {
    ReaderFuzz fuzz(20250101);
    const FuzzResult result = fuzz.run(std::chrono::seconds(2));
    EXPECT_EQ(result.broken, "") << "after " << result.inputs << " inputs";
    EXPECT_GT(result.inputs, 1000u);
}

TEST(GuestReaders, TwoSecondsOfRandomMediaBreakNothing) {
    MediaFuzz fuzz(20250102);
    const FuzzResult result = fuzz.run(std::chrono::seconds(2));
    EXPECT_EQ(result.broken, "") << "after " << result.inputs << " inputs";
    EXPECT_GT(result.inputs, 200u);
}

TEST(GuestReaders, TwoSecondsOfRandomInvitesAndRelayMessagesBreakNothing) {
    JoinFuzz fuzz(20250103);
    const FuzzResult result = fuzz.run(std::chrono::seconds(2));
    EXPECT_EQ(result.broken, "") << "after " << result.inputs << " inputs";
    EXPECT_GT(result.inputs, 1000u);
}

}  // namespace
}  // namespace qn::guest
