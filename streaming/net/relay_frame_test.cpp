/*
 * Checks the frame layout with and without a payload, and that reading refuses a wrong tag or a
 * length the message cannot hold.
 */
#include "streaming/net/relay_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace qn::net {
namespace {

TEST(RelayFrame, LayoutAndEmptyPayload) {
    EXPECT_EQ(makeRelayFrame(kRelayJson, nullptr, 0), (std::vector<uint8_t>{'Q', 'N', 'T', 'L', 1, 0, 0, 0, 0}));
    const std::string json = "{\"type\":\"keyframe\"}";
    const auto frame = makeRelayFrame(kRelayJson, json.data(), json.size());
    ASSERT_EQ(frame.size(), 9 + json.size());
    // Byte 5 is the low byte of the length; the 19 characters of this text fit in it alone.
    EXPECT_EQ(frame[5], json.size());
    EXPECT_EQ(std::string(frame.begin() + 9, frame.end()), json);
}

TEST(RelayFrame, ReadingChecksTagAndLength) {
    auto frame = makeRelayFrame(kRelayAudio, "0123456789a", 11);
    frame.push_back('!');  // bytes after the payload are ignored
    const auto read = readRelayFrame(frame.data(), frame.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, kRelayAudio);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->payload), read->size), "0123456789a");

    EXPECT_FALSE(readRelayFrame(frame.data(), 8));                // shorter than a header
    // 19 bytes leave 10 for the payload, one fewer than the 11 announced.
    EXPECT_FALSE(readRelayFrame(frame.data(), 9 + 10));           // shorter than its length says
    frame[0] = 'X';
    EXPECT_FALSE(readRelayFrame(frame.data(), frame.size()));     // not QNTL
    // In 32 bits, 9 + 0xFFFFFFFF would wrap to 8 and look as if it fitted.
    const uint8_t huge[] = {'Q', 'N', 'T', 'L', 2, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(readRelayFrame(huge, sizeof huge));
}

}  // namespace
}  // namespace qn::net
