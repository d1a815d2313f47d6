/*
 * Checks that a key appended to a datagram is found again, that the message in front of it still
 * reads the same, and that a misplaced or altered trailer yields no key. The keyed helper puts one
 * fixed key behind a plain message through withMediaKey, and carriedMediaKey then judges the
 * result. The key's text form and the making of fresh keys are covered at the end.
 */
#include "streaming/net/media_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/input_messages.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/video_messages.h"

namespace qn::net {
namespace {

using Bytes = std::vector<uint8_t>;

// Sixteen different byte values make a shifted or reordered copy show up as a mismatch.
const MediaKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Takes arrays and vectors alike, since the make functions return both.
Bytes bytesOf(const auto& message) {
    return Bytes(message.begin(), message.end());
}

Bytes keyed(const Bytes& message) {
    return withMediaKey(message.data(), message.size(), kKey);
}

// Each control and input datagram carries the key after what it holds, and what it holds still reads as
// it did: a host that knows nothing of keys takes the keyed datagram as the plain one.
TEST(MediaKey, EachControlDatagramCarriesItsKeyAndStillReadsAsBefore) {
    // These messages are just a tag, so the marker starts at byte 4 and the keyed datagram is 24
    // bytes long.
    const Bytes tags[] = {bytesOf(tagOnlyMessage(kKeyframeRequestTag)), bytesOf(tagOnlyMessage(kVideoLeaveTag)),
                          bytesOf(tagOnlyMessage(kAudioSubscribeTag))};
    for (const Bytes& plain : tags) {
        const Bytes sent = keyed(plain);
        EXPECT_EQ(sent.size(), 4 + kMediaKeyTrailerSize);
        EXPECT_EQ(carriedMediaKey(sent.data(), sent.size()), kKey);
        EXPECT_FALSE(carriedMediaKey(plain.data(), plain.size()));
    }

    const Bytes subscription = keyed(bytesOf(makeVideoSubscription(true)));
    EXPECT_EQ(carriedMediaKey(subscription.data(), subscription.size()), kKey);
    // Comparing with true checks two things at once: that a subscription was read, and that its
    // flag is set.
    EXPECT_EQ(readVideoSubscription(subscription.data(), subscription.size()), true);

    // Two indices make a body of 10 + 2 * 2 = 14 bytes. The reader stops after them, so the
    // trailer does not turn into further indices.
    const Bytes repair = keyed(makeRepairRequest(7, {3, 1}));
    EXPECT_EQ(carriedMediaKey(repair.data(), repair.size()), kKey);
    const auto request = readRepairRequest(repair.data(), repair.size());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->indices, (std::vector<uint16_t>{3, 1}));

    // Here n is 65535 but no indices follow, so the key must be looked for at byte 10.
    const Bytes whole = keyed(makeWholeFrameRepairRequest(9));
    EXPECT_EQ(carriedMediaKey(whole.data(), whole.size()), kKey);
    EXPECT_TRUE(readRepairRequest(whole.data(), whole.size())->wholeFrame);

    const ArrivalReport arrived{1 << 20, 4800, 600, 612, 3};
    const Bytes report = keyed(bytesOf(makeArrivalReport(arrived)));
    EXPECT_EQ(carriedMediaKey(report.data(), report.size()), kKey);
    EXPECT_EQ(readArrivalReport(report.data(), report.size()), arrived);

    // Input to the host's input port: the controller's state, mouse and keys.
    uint8_t pad[kPadReportSize];
    writePadReport(2, PadReport{kPadA, 0.5f}, pad);
    const Bytes state = keyed(Bytes(pad, pad + sizeof pad));
    EXPECT_EQ(carriedMediaKey(state.data(), state.size()), kKey);
    EXPECT_EQ(readPadReport(state.data(), state.size())->report, (PadReport{kPadA, 0.5f}));
    const MouseEvent move{kMouseMove, kMouseLeft, 100, -100, 0};
    const Bytes mouse = keyed(bytesOf(makeMouseEvent(move)));
    EXPECT_EQ(carriedMediaKey(mouse.data(), mouse.size()), kKey);
    EXPECT_EQ(readMouseEvent(mouse.data(), mouse.size()), move);
    const Bytes key = keyed(bytesOf(makeKeyEvent({true, 95})));
    EXPECT_EQ(carriedMediaKey(key.data(), key.size()), kKey);
    EXPECT_EQ(readKeyEvent(key.data(), key.size()), (KeyEvent{true, 95}));
}

// A key counts only as a trailer exactly where the message ends: not in a subscription without
// its flag byte, not behind fewer indices than a repair request announces, not with a byte more,
// another marker, or on a message that carries none.
TEST(MediaKey, ATrailerAnywhereElseIsNoKey) {
    struct Case {
        const char* what;
        Bytes datagram;
    };
    // The datagram has 4 + 20 = 24 bytes, but a subscription's body counts as 5, which calls for
    // 25.
    Bytes noFlag = bytesOf(tagOnlyMessage(kVideoSubscribeTag));
    noFlag = withMediaKey(noFlag.data(), noFlag.size(), kKey);
    Bytes overAnnounced = makeRepairRequest(7, {3, 1});
    // Announcing 3 indices makes the body 16 bytes and the expected total 36, while only 14 + 20 =
    // 34 are there.
    putU16(overAnnounced.data() + 8, 3);
    overAnnounced = withMediaKey(overAnnounced.data(), overAnnounced.size(), kKey);
    Bytes longer = keyed(bytesOf(tagOnlyMessage(kKeyframeRequestTag)));
    longer.push_back(0);
    Bytes otherMarker = keyed(bytesOf(tagOnlyMessage(kVideoLeaveTag)));
    // Byte 4 is the first byte of the marker. The length stays right, so only the marker
    // comparison can refuse this one.
    otherMarker[4] = 'X';
    // Even with the trailer this is 25 bytes, still under the 33 of a report.
    const Bytes shortReport = keyed({'Q', 'N', 'G', '1', 0});
    const Bytes noKeyCarrier = keyed({'Q', 'N', 'V', '1', 0, 0, 0, 0});
    Bytes bare = keyed(bytesOf(tagOnlyMessage(kVideoLeaveTag)));
    // Cutting off the message's own tag leaves the marker in its place, which keyedMessageBody
    // does not know as a message.
    bare.erase(bare.begin(), bare.begin() + 4);
    const Case cases[] = {
        {"a subscription without its flag byte", noFlag},
        {"a repair request announcing more indices than it has", overAnnounced},
        {"a byte past the key", longer},
        {"another marker", otherMarker},
        {"a controller report too short to hold its state", shortReport},
        {"a message that carries no key", noKeyCarrier},
        {"a bare trailer", bare},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(carriedMediaKey(c.datagram.data(), c.datagram.size())) << c.what;
    }
}

TEST(MediaKey, TextIsThirtyTwoHexDigits) {
    EXPECT_EQ(mediaKeyText(kKey), "0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(readMediaKeyText("0102030405060708090A0B0C0D0E0F10"), kKey);
    // Among these are 31 digits, 33 digits, and the right length ending in two characters that are
    // not hex digits.
    for (const std::string bad : {"", "0102030405060708090a0b0c0d0e0f1", "0102030405060708090a0b0c0d0e0f100",
                                  "0102030405060708090a0b0c0d0e0fzz"}) {
        EXPECT_FALSE(readMediaKeyText(bad)) << bad;
    }
    const std::optional<MediaKey> fresh = newMediaKey(), other = newMediaKey();
    ASSERT_TRUE(fresh && other);
    // Two random 16-byte keys are practically never equal, so a match would point to a source that
    // repeats itself.
    EXPECT_FALSE(sameMediaKey(*fresh, *other));
    EXPECT_TRUE(sameMediaKey(*fresh, *readMediaKeyText(mediaKeyText(*fresh))));
}

}  // namespace
}  // namespace qn::net
