// What of a backlog of recorded sound is sent.
#include "streaming/host/media/sound_backlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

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

// What a guest on a slow link is sent of the sound as the server hands it over: `batches` of
// packets, each {when, how many}; returns the packets sent of each batch, counted from its newest.
// `share`: of the packets, what its link carries.
std::vector<size_t> paced(const std::vector<std::pair<int64_t, size_t>>& batches, double share = 1) {
    SoundPace pace;
    std::vector<size_t> sent;
    for (const auto& [atMs, packets] : batches) {
        size_t newest = 0;
        bool older = false;  // a packet was sent after one of the same batch was not
        for (size_t i = 0; i < packets; ++i) {
            if (takeSoundPacket(pace, atMs, packets - i - 1, share)) {
                ++newest;
            } else {
                older = older || newest > 0;
            }
        }
        EXPECT_FALSE(older) << "at " << atMs << " ms: an older packet went and a newer one did not";
        sent.push_back(newest);
    }
    return sent;
}

TEST(SoundBacklog, AGuestOnASlowLinkGetsTheSoundAtItsPaceAndOnlyTheNewestOfAPile) {
    // At its own pace it gets every packet, for minutes, with the sound server's clock a little ahead.
    std::vector<std::pair<int64_t, size_t>> steady;
    for (int64_t i = 0; i < 30000; ++i) steady.emplace_back(i * 995 / 100, 1);
    const std::vector<size_t> all = paced(steady);
    EXPECT_EQ(std::count(all.begin(), all.end(), 1u), 30000);
    // A busy server hands over three at a time.
    std::vector<std::pair<int64_t, size_t>> threes;
    for (int64_t i = 0; i < 1000; ++i) threes.emplace_back(i * 30, 3);
    const std::vector<size_t> byThree = paced(threes);
    EXPECT_EQ(std::count(byThree.begin(), byThree.end(), 3u), 1000);
    // A stall of 300 ms, then the pile at once: its newest kSoundPaceRoom go, and the pace goes on.
    std::vector<std::pair<int64_t, size_t>> stall;
    for (int64_t i = 0; i < 100; ++i) stall.emplace_back(i * 10, 1);
    stall.emplace_back(1290, 30);
    for (int64_t i = 1; i <= 100; ++i) stall.emplace_back(1290 + i * 10, 1);
    const std::vector<size_t> afterStall = paced(stall);
    EXPECT_EQ(afterStall[100], static_cast<size_t>(kSoundPaceRoom));
    EXPECT_EQ(std::count(afterStall.begin() + 101, afterStall.end(), 1u), 100);
    // Two stalls close together: the second finds the room not refilled yet, and its newest go.
    const std::vector<size_t> twice = paced({{0, 1}, {300, 30}, {320, 30}});
    EXPECT_EQ(twice[1], static_cast<size_t>(kSoundPaceRoom));
    EXPECT_EQ(twice[2], 2u);
}

// A link that carries only a share of the sound is sent that share, spread evenly: a gap of a
// packet or two now and then, never a long silence.
TEST(SoundBacklog, ALinkThatCarriesAShareOfTheSoundGetsThatShareSpreadEvenly) {
    for (const double share : {0.2, 0.45, 0.8}) {
        std::vector<std::pair<int64_t, size_t>> steady;
        for (int64_t i = 0; i < 10000; ++i) steady.emplace_back(i * 10, 1);
        const std::vector<size_t> sent = paced(steady, share);
        const auto count = static_cast<double>(std::count(sent.begin(), sent.end(), 1u));
        EXPECT_GE(count / 10000, share) << share;
        EXPECT_LE(count / 10000, share * 1.06) << share;
        size_t gap = 0, longest = 0;
        for (size_t i = static_cast<size_t>(kSoundPaceRoom); i < sent.size(); ++i) {
            gap = sent[i] == 0 ? gap + 1 : 0;
            longest = std::max(longest, gap);
        }
        EXPECT_LE(longest, static_cast<size_t>(1 / share)) << share;
    }
}

}  // namespace
}  // namespace qn::host
