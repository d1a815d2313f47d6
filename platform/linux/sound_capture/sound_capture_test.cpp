// Recording the default output's monitor on the test's own sound server (a null output at 48 kHz,
// started by scripts/test).
#include "platform/sound_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "testing/media/private_sound_server.h"
#include "testing/media/tone_player.h"
#include "testing/scoped_environment.h"

namespace qn::platform {
namespace {

// Adds the left samples of the frames recorded since `left` was last brought up to date.
void appendLeftChannel(const std::vector<uint8_t>& bytes, std::vector<int16_t>& left) {
    for (size_t i = left.size() * 4; i + 3 < bytes.size(); i += 4) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i, 2);
        left.push_back(sample);
    }
}

// A quarter second of the tone at 1 kHz has two zero crossings a period; the window closest to that
// so far, and its peak.
struct ToneSearch {
    size_t nextStart = 0;
    int bestCrossings = 0;
    int bestPeak = 0;

    void look(const std::vector<int16_t>& left) {
        for (; nextStart + 12000 <= left.size(); nextStart += 1200) {
            int crossings = 0;
            int peak = 0;
            for (size_t i = nextStart + 1; i < nextStart + 12000; ++i) {
                if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
                peak = std::max(peak, std::abs(static_cast<int>(left[i])));
            }
            if (std::abs(crossings - 500) < std::abs(bestCrossings - 500)) {
                bestCrossings = crossings;
                bestPeak = peak;
            }
        }
    }
    bool found() const { return std::abs(bestCrossings - 500) <= 10 && bestPeak > 8000; }
};

TEST(SoundCapture, RecordsWhatTheOutputPlays) {
    test::TonePlayer tone(1000);
    ASSERT_TRUE(tone.waitUntilPlaying()) << "no sound server for the tests: " << tone.why();
    SoundCapture::Failure failure{};
    std::string detail;
    std::unique_ptr<SoundCapture> capture = SoundCapture::open(failure, detail);
    ASSERT_TRUE(capture) << detail;

    // At least half a second of 48 kHz stereo (4 bytes a frame), and on until a quarter second of
    // the tone is in it: the server plays the tone only once the player has filled its buffer, and
    // the player of a busy machine may fall behind for a moment and leave a gap, so any quarter
    // second will do. The bound only ends a capture that never delivers it.
    std::vector<uint8_t> recorded;
    std::vector<int16_t> left;
    ToneSearch search;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((recorded.size() < 96000 || !search.found()) && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(capture->read(recorded, 100));
        appendLeftChannel(recorded, left);
        search.look(left);
    }
    ASSERT_GE(recorded.size(), 96000u);
    EXPECT_EQ(recorded.size() % 4, 0u);
    EXPECT_GT(search.bestPeak, 8000);
    EXPECT_NEAR(search.bestCrossings, 500, 10);
}

TEST(SoundCapture, SaysWhenNoServerAnswers) {
    test::ScopedEnvironment server("PULSE_SERVER", "unix:/nonexistent/quarn-test-socket");
    SoundCapture::Failure failure = SoundCapture::Failure::NotTapped;
    std::string detail;
    EXPECT_FALSE(SoundCapture::open(failure, detail));
    EXPECT_EQ(failure, SoundCapture::Failure::NoServer);
    EXPECT_FALSE(detail.empty());
}

TEST(SoundCapture, SaysWhenTheServerDoesNotAnswerAndOpensOnceItDoes) {
    test::PrivateSoundServer server({"quarn_held_out"});
    ASSERT_TRUE(server.running()) << server.why();
    server.pause();
    SoundCapture::Failure failure = SoundCapture::Failure::NotTapped;
    std::string detail;
    EXPECT_FALSE(SoundCapture::open(failure, detail));
    EXPECT_EQ(failure, SoundCapture::Failure::NoAnswer);
    EXPECT_EQ(detail, "the sound server did not answer");

    // The server, running again, answers a later try: a busy machine may make one more try late.
    server.resume();
    std::unique_ptr<SoundCapture> capture;
    failure = SoundCapture::Failure::NoAnswer;
    for (int tries = 0; !capture && failure == SoundCapture::Failure::NoAnswer && tries < 10; ++tries) {
        capture = SoundCapture::open(failure, detail);
    }
    ASSERT_TRUE(capture) << detail;
    std::vector<uint8_t> recorded;
    for (int reads = 0; recorded.empty() && reads < 200; ++reads) ASSERT_TRUE(capture->read(recorded, 100));
    EXPECT_FALSE(recorded.empty());
}

}  // namespace
}  // namespace qn::platform
