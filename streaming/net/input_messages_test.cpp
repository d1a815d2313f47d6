/*
 * Pins the exact wire bytes of mouse and key events, then checks that reading gives equal events
 * back and that short or foreign datagrams are refused.
 */
#include "streaming/net/input_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace qn::net {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(InputMessages, MouseEventBytes) {
    // 16384 is 0x4000, so 00 40 with the low byte first; -1 is FF FF.
    const MouseEvent move{kMouseMove, 0, 16384, -1, 0};
    const auto bytes = makeMouseEvent(move);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()),
              (Bytes{'Q', 'N', 'I', '1', 0, 0, 0x00, 0x40, 0xFF, 0xFF, 0, 0, 0}));
    EXPECT_EQ(readMouseEvent(bytes.data(), bytes.size()), move);
    // One missing byte is enough for refusal, even though that last byte carries nothing.
    EXPECT_FALSE(readMouseEvent(bytes.data(), bytes.size() - 1));

    // Actions past 4 are read as sent; the host ignores them.
    const MouseEvent odd{5, 7, 0, 0, -2};
    const auto oddBytes = makeMouseEvent(odd);
    EXPECT_EQ(readMouseEvent(oddBytes.data(), oddBytes.size()), odd);
}

TEST(InputMessages, KeyEventBytes) {
    const auto bytes = makeKeyEvent({true, 39});
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{'Q', 'N', 'K', '1', 1, 0, 39, 0}));
    EXPECT_EQ(readKeyEvent(bytes.data(), bytes.size()), (KeyEvent{true, 39}));
    EXPECT_FALSE(readKeyEvent(bytes.data(), 7));
    // 0x80 counts as pressed; the 9s sit in ignored places, the last one past the eight bytes.
    const uint8_t anyNonzero[] = {'Q', 'N', 'K', '1', 0x80, 9, 65, 9, 9};
    EXPECT_EQ(readKeyEvent(anyNonzero, sizeof anyNonzero), (KeyEvent{true, 65}));
    // QNI1 and QNK1 share a port; neither reader takes the other's message.
    EXPECT_FALSE(readMouseEvent(anyNonzero, sizeof anyNonzero));
    // Thirteen bytes are enough for a key event, so only the tag can turn this away.
    EXPECT_FALSE(readKeyEvent(makeMouseEvent({}).data(), kMouseEventSize));
}

}  // namespace
}  // namespace qn::net
