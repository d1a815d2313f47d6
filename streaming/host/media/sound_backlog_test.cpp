// What of a backlog of recorded sound is sent.
#include "streaming/host/media/sound_backlog.h"

#include <gtest/gtest.h>

#include "streaming/net/audio_messages.h"

namespace qn::host {
namespace {

// `ms` of sound whose every frame holds its own number, so what is left shows which part it is.
std::vector<uint8_t> recorded(int64_t ms) {
    std::vector<uint8_t> sound;
    const int64_t frames = ms * net::kAudioRate / 1000;
    for (int64_t frame = 0; frame < frames; ++frame) {
        for (int byte = 0; byte < 4; ++byte) sound.push_back(static_cast<uint8_t>(frame >> (8 * byte)));
    }
    return sound;
}

int64_t firstFrame(const std::vector<uint8_t>& sound) {
    return sound[0] | sound[1] << 8 | sound[2] << 16 | int64_t{sound[3]} << 24;
}

TEST(SoundBacklog, OnlyTheNewestSoundAGuestStillKeepsIsSent) {
    struct Case {
        int64_t ms;  // recorded and not sent yet
        int64_t keptMs;
    };
    const Case cases[] = {
        {10, 10},  // a piece as the server hands it over
        {95, 95},  // a few pieces late and a part of one: all of it
        {kMostSoundBehindMs, kMostSoundBehindMs},
        {kMostSoundBehindMs + 10, kMostSoundBehindMs},
        // Seen on a loaded machine: 15 s handed over at once, then sent to a guest on a 3 Mbit/s
        // link within half a second (48 Mbit/s; it lost 96 % of it, and its picture beside it).
        {15000, kMostSoundBehindMs},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pending = recorded(c.ms);
        dropStaleSound(pending);
        const int64_t frames = c.keptMs * net::kAudioRate / 1000;
        EXPECT_EQ(pending.size(), static_cast<size_t>(frames * 4)) << c.ms << " ms";
        // The newest, from a frame's start.
        EXPECT_EQ(firstFrame(pending), c.ms * net::kAudioRate / 1000 - frames) << c.ms << " ms";
    }
    // A part of a frame at the end (a server's piece cut short) leaves whole frames before it.
    std::vector<uint8_t> pending = recorded(1000);
    pending.resize(pending.size() + 2, 0);
    dropStaleSound(pending);
    EXPECT_EQ(pending.size() % 4, 2u);
    EXPECT_LE(pending.size(), static_cast<size_t>(kMostSoundBehindMs * net::kAudioRate / 1000 * 4));
    EXPECT_EQ(firstFrame(pending), 48000 - (static_cast<int64_t>(pending.size()) - 2) / 4);
}

}  // namespace
}  // namespace qn::host
