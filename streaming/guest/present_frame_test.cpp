/*
 * Sends encoded test pictures through presentFrame and inspects what reaches GuestApp. Each test
 * uses a Shown, which joins an app and a decoder and counts the frame notices. Colour quadrants
 * reveal whether a picture is the right way up, and the decoder's open count reveals whether it
 * was reused, reopened or never reached.
 */
#include "streaming/guest/present_frame.h"

#include <gtest/gtest.h>

#include "streaming/guest/test_support/log_capture.h"
#include "streaming/net/video_messages.h"
#include "platform/linux/video_encoder/test_support/test_units.h"

namespace qn::guest {
namespace {

// Red, green, blue, white quadrants in limited-range BT.601.
const test::Yuv kQuadrants[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};

struct Shown {
    GuestApp app;
    H264Decoder decoder;
    int frameReady = 0;
    Shown() {
        app.postMessage = [this](GuestMessage m) { frameReady += m == GuestMessage::kFrameReady; };
    }
    // The callback holds a pointer to this object, so it is removed before the members are
    // destroyed.
    ~Shown() { app.postMessage = nullptr; }

    // The colour channel (0 blue, 1 green, 2 red) that is strongest at a pixel of the shown picture.
    int strongestAt(int x, int y) {
        MutexLock lock(app.frameLock);
        // Pixels are four bytes each with no gap between rows, so the offset is (y * width + x) *
        // 4. Equal channels fall through to 2, so white would be reported as red; the tests sample
        // only the red and blue quadrants.
        const uint8_t* p = app.framePixels.data() + (static_cast<size_t>(y) * app.frameWidth + x) * 4;
        return p[0] > p[1] && p[0] > p[2] ? 0 : p[1] > p[2] ? 1 : 2;
    }
};

std::vector<uint8_t> qnv1(const std::vector<uint8_t>& unit, bool keyframe, int width, int height) {
    return net::makeVideoMessage(keyframe, static_cast<uint16_t>(width), static_cast<uint16_t>(height), unit.data(),
                                 unit.size());
}

TEST(PresentFrame, DecodesStoresAndTellsTheWindowReopeningOnlyForANewSize) {
    test::LogCapture log;
    Shown shown;
    test::TestUnits big(1920, 1080), small(1280, 720);
    const auto bigPicture = test::quadrantPicture(1920, 1080, kQuadrants);
    const auto smallPicture = test::quadrantPicture(1280, 720, kQuadrants);
    presentFrame(shown.app, shown.decoder, qnv1(big.encode(bigPicture, true), true, 1920, 1080));
    // This message is not marked as a keyframe and has the same size, so it goes to the decoder
    // that is already open and the count stays at 1.
    presentFrame(shown.app, shown.decoder, qnv1(big.encode(bigPicture, false), false, 1920, 1080));
    EXPECT_EQ(shown.decoder.opens(), 1);
    EXPECT_EQ(shown.frameReady, 2);
    EXPECT_EQ(shown.app.frameWidth, 1920);
    EXPECT_EQ(shown.app.framePixels.size(), 1920u * 1080 * 4);
    EXPECT_EQ(shown.strongestAt(100, 100), 2);   // red, top left
    EXPECT_EQ(shown.strongestAt(100, 1000), 0);  // blue, bottom left

    presentFrame(shown.app, shown.decoder, qnv1(small.encode(smallPicture, true), true, 1280, 720));
    EXPECT_EQ(shown.decoder.opens(), 2);
    EXPECT_EQ(shown.app.frameHeight, 720);
    EXPECT_TRUE(log.has("H.264 decoder ready 1920x1080"));
    EXPECT_TRUE(log.has("H.264 decoder ready 1280x720"));

    // Flipped: the top row shows what was at the bottom.
    shown.app.flipPicture = true;
    // Row 100 now shows source row 719 - 100 = 619, in the blue quadrant, and row 700 shows source
    // row 19, in the red one.
    presentFrame(shown.app, shown.decoder, qnv1(small.encode(smallPicture, false), false, 1280, 720));
    EXPECT_EQ(shown.strongestAt(100, 100), 0);
    EXPECT_EQ(shown.strongestAt(100, 700), 2);
}

TEST(PresentFrame, APictureKeepsItsOwnSizeWhateverTheHeaderSays) {
    Shown shown;
    test::TestUnits encoder(640, 360);
    // The header claims 1920x1080 around a 640x360 picture. The stored size must come from the
    // decoded picture, or readers of the 640 * 360 * 4 bytes would run past their end.
    presentFrame(shown.app, shown.decoder,
                 qnv1(encoder.encode(test::quadrantPicture(640, 360, kQuadrants), true), true, 1920, 1080));
    EXPECT_EQ(shown.frameReady, 1);
    EXPECT_EQ(shown.app.frameWidth, 640);
    EXPECT_EQ(shown.app.frameHeight, 360);
    EXPECT_EQ(shown.app.framePixels.size(), 640u * 360 * 4);
}

TEST(PresentFrame, MessagesThatCannotBeAPictureAreDropped) {
    Shown shown;
    test::TestUnits encoder(320, 180);
    const auto unit = encoder.encode(test::quadrantPicture(320, 180, kQuadrants), true);
    auto cut = qnv1(unit, true, 320, 180);
    // One missing byte is enough, because the header's length then exceeds what follows it.
    cut.resize(cut.size() - 1);  // payload not all there
    std::vector<uint8_t> notQnv1 = qnv1(unit, true, 320, 180);
    notQnv1[3] = 'X';
    const std::vector<std::vector<uint8_t>> bad = {
        {}, std::vector<uint8_t>(12, 0), qnv1(unit, true, 0, 180), qnv1(unit, true, 320, 0), qnv1({}, true, 320, 180),
        cut, notQnv1,
    };
    for (const auto& message : bad) presentFrame(shown.app, shown.decoder, message);
    EXPECT_EQ(shown.frameReady, 0);
    // No open at all shows that the messages were rejected before the decoder was set up, not by a
    // failed decode.
    EXPECT_EQ(shown.decoder.opens(), 0);
    // The same unit in a whole message is shown, so the rejections were due to the damaged
    // messages and left nothing behind that blocks a good one.
    presentFrame(shown.app, shown.decoder, qnv1(unit, true, 320, 180));
    EXPECT_EQ(shown.frameReady, 1);
}

}  // namespace
}  // namespace qn::guest
