// Recording the default output's monitor on the test's own sound server (a null output at 48 kHz,
// started by scripts/test).
#include "platform/sound_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "testing/media/tone_player.h"
#include "testing/scoped_environment.h"

namespace qn::platform {
namespace {

std::vector<int16_t> leftChannel(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i, 2);
        left.push_back(sample);
    }
    return left;
}

TEST(SoundCapture, RecordsWhatTheOutputPlays) {
    test::TonePlayer tone(1000);
    ASSERT_TRUE(tone.waitUntilPlaying()) << "no sound server for the tests: " << tone.why();
    SoundCapture::Failure failure{};
    std::string detail;
    std::unique_ptr<SoundCapture> capture = SoundCapture::open(failure, detail);
    ASSERT_TRUE(capture) << detail;

    // Half a second of 48 kHz stereo, 4 bytes a frame. The bound only ends a capture that never
    // delivers; a busy machine may take longer than the half second.
    std::vector<uint8_t> recorded;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorded.size() < 96000 && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(capture->read(recorded, 100));
    }
    ASSERT_GE(recorded.size(), 96000u);
    EXPECT_EQ(recorded.size() % 4, 0u);

    // A quarter second of the tone at 1 kHz, two zero crossings a period. The player of a busy
    // machine may fall behind for a moment and leave a gap, so any quarter second will do.
    const std::vector<int16_t> left = leftChannel(recorded);
    int bestCrossings = 0;
    int bestPeak = 0;
    for (size_t start = 0; start + 12000 <= left.size(); start += 1200) {
        int crossings = 0;
        int peak = 0;
        for (size_t i = start + 1; i < start + 12000; ++i) {
            if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
            peak = std::max(peak, std::abs(static_cast<int>(left[i])));
        }
        if (std::abs(crossings - 500) < std::abs(bestCrossings - 500)) {
            bestCrossings = crossings;
            bestPeak = peak;
        }
    }
    EXPECT_GT(bestPeak, 8000);
    EXPECT_NEAR(bestCrossings, 500, 10);
}

TEST(SoundCapture, SaysWhenNoServerAnswers) {
    test::ScopedEnvironment server("PULSE_SERVER", "unix:/nonexistent/quarn-test-socket");
    SoundCapture::Failure failure = SoundCapture::Failure::NotTapped;
    std::string detail;
    EXPECT_FALSE(SoundCapture::open(failure, detail));
    EXPECT_EQ(failure, SoundCapture::Failure::NoServer);
    EXPECT_FALSE(detail.empty());
}

}  // namespace
}  // namespace qn::platform
