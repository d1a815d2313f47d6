// The encoder against a real decoder: what goes in as a colour comes out as that colour, keyframes
// only when asked, and a rate change takes hold in the running encoder.
#include "platform/video_encoder.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/thread_priority.h"
#include "testing/eventually.h"
#include "testing/media/h264_test_decoder.h"
#include "testing/private_system_bus.h"

namespace qn::platform {
namespace {

// One NV12 picture of a single colour given as Y, U, V.
std::vector<uint8_t> flatPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> nv12(static_cast<size_t>(width) * height * 3 / 2, y);
    for (size_t i = static_cast<size_t>(width) * height; i + 1 < nv12.size(); i += 2) {
        nv12[i] = u;
        nv12[i + 1] = v;
    }
    return nv12;
}

// The types of the NAL units of an Annex B stream.
std::vector<int> nalTypes(const std::vector<uint8_t>& stream) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            types.push_back(stream[i + 3] & 0x1F);
            i += 3;
        }
    }
    return types;
}

TEST(VideoEncoder, PicturesComeOutAtOnceAndDecode) {
    std::string why;
    std::unique_ptr<VideoEncoder> encoder = VideoEncoder::create(320, 180, 2000000, "qn-encoder", why);
    ASSERT_TRUE(encoder) << why;
    EXPECT_EQ(nalTypes(encoder->parameterSets()), (std::vector<int>{7, 8}));

    test::H264TestDecoder decoder;
    test::DecodedPicture picture;
    std::vector<uint8_t> out;
    // Red in limited-range BT.601.
    const std::vector<uint8_t> red = flatPicture(320, 180, 82, 90, 240);
    ASSERT_TRUE(encoder->encode(red.data(), 0, true, out));
    const std::vector<int> first = nalTypes(out);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 5);  // an IDR picture, without parameter sets of its own
    std::vector<uint8_t> keyframe = encoder->parameterSets();
    keyframe.insert(keyframe.end(), out.begin(), out.end());
    ASSERT_TRUE(decoder.decode(keyframe.data(), keyframe.size(), picture));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 180);
    EXPECT_NEAR(picture.lumaAt(160, 90), 82, 3);

    // Unasked, no keyframe follows, however long the stream runs; each picture is out at once.
    for (int i = 1; i <= 90; ++i) {
        const std::vector<uint8_t> shade = flatPicture(320, 180, static_cast<uint8_t>(60 + i), 128, 128);
        ASSERT_TRUE(encoder->encode(shade.data(), i * 166667LL, false, out));
        ASSERT_FALSE(out.empty()) << "picture " << i;
        for (int type : nalTypes(out)) EXPECT_EQ(type, 1) << "picture " << i;
        ASSERT_TRUE(decoder.decode(out.data(), out.size(), picture)) << "picture " << i;
    }
    EXPECT_NEAR(picture.lumaAt(10, 10), 150, 3);
    ASSERT_TRUE(encoder->encode(red.data(), 91 * 166667LL, true, out));
    EXPECT_EQ(nalTypes(out).front(), 5);
}

TEST(VideoEncoder, RateChangesInTheRunningEncoder) {
    std::string why;
    std::unique_ptr<VideoEncoder> encoder = VideoEncoder::create(640, 360, 8000000, "qn-encoder", why);
    ASSERT_TRUE(encoder) << why;
    EXPECT_EQ(encoder->bitrate(), 8000000);
    EXPECT_TRUE(encoder->setBitrate(3000000));
    // The new rate holds from the next picture on.
    const std::vector<uint8_t> grey = flatPicture(640, 360, 128, 128, 128);
    std::vector<uint8_t> out;
    ASSERT_TRUE(encoder->encode(grey.data(), 0, true, out));
    EXPECT_EQ(encoder->bitrate(), 3000000);
}

TEST(VideoEncoder, OddSizesAreRefused) {
    std::string why;
    EXPECT_FALSE(VideoEncoder::create(321, 180, 8000000, "qn-encoder", why));
    EXPECT_EQ(why, "the picture size must be even");
}

// The threads of this process by name, and whether each has real-time priority 2 now.
std::vector<std::pair<std::string, bool>> threadsNamed(const std::string& prefix) {
    std::vector<std::pair<std::string, bool>> found;
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks != nullptr ? readdir(tasks) : nullptr) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) != 0) continue;
        const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
        sched_param parameters{};
        const bool realtime = (sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK) == SCHED_RR &&
                              sched_getparam(thread, &parameters) == 0 && parameters.sched_priority == 2;
        found.emplace_back(name, realtime);
    }
    if (tasks != nullptr) closedir(tasks);
    std::sort(found.begin(), found.end());
    return found;
}

// The encoder's helper threads work for the picture of the thread that made it. Where RealtimeKit
// raised that thread but had no room left for the helpers (a host and two guests of one user
// raised their threads in the same second), they are raised once it serves again; and they bear
// names of their own. Here RealtimeKit serves eleven threads, eight of which other programs hold
// until the encoder is made.
TEST(VideoEncoder, ItsHelperThreadsAreNamedAndRaisedOnceRealtimeKitServesAgain) {
    test::PrivateSystemBus bus({true, true, 11, 25, 1});
    if (!bus.ready()) GTEST_SKIP() << "no RealtimeKit on a bus of the test's own: " << bus.why();
    test::RealtimeKitThreadsTaken others(bus, 8);
    ASSERT_EQ(others.taken(), 8);
    ThreadRaise raise;
    std::vector<std::pair<std::string, bool>> atOnce, later, markers;
    bool allRaised = false;
    std::thread([&] {
        test::dropThisThreadsRightToRaise();
        raise = raiseThreadForPicture();
        std::string why;
        const std::unique_ptr<VideoEncoder> encoder = VideoEncoder::create(1920, 1080, 8000000, "qn-encoder", why);
        if (!encoder) return;
        atOnce = threadsNamed("qn-encoder-");
        others.release();
        allRaised = test::eventually([] {
            const auto helpers = threadsNamed("qn-encoder-");
            return std::all_of(helpers.begin(), helpers.end(), [](const auto& helper) { return helper.second; });
        });
        later = threadsNamed("qn-encoder-");
        markers = threadsNamed("qn-raise-");
    }).join();
    ASSERT_EQ(raise.means, ThreadRaise::Means::RealtimeKitRealtime) << raise.text();
    ASSERT_GE(atOnce.size(), 2u);
    EXPECT_LT(std::count_if(atOnce.begin(), atOnce.end(), [](const auto& helper) { return helper.second; }),
              static_cast<long>(atOnce.size()));
    EXPECT_TRUE(allRaised);
    ASSERT_EQ(later.size(), atOnce.size());
    for (size_t i = 0; i < later.size(); ++i) EXPECT_TRUE(later[i].second) << later[i].first;
    std::vector<std::string> names, expected;
    for (size_t i = 0; i < later.size(); ++i) {
        names.push_back(later[i].first);
        expected.push_back("qn-encoder-" + std::to_string(i + 1));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(markers.empty());
}

// Two encoders of one process (the full picture's and the smaller one's) each name their own
// threads: what is found by one's name is that encoder's, and its threads go with it.
TEST(VideoEncoder, TheHelpersOfTwoEncodersBearTheirOwnNames) {
    std::string why;
    const std::unique_ptr<VideoEncoder> full = VideoEncoder::create(1280, 720, 8000000, "qn-encoder", why);
    ASSERT_TRUE(full) << why;
    const auto fullHelpers = threadsNamed("qn-encoder-");
    std::unique_ptr<VideoEncoder> lower = VideoEncoder::create(640, 360, 2000000, "qn-lower-enc", why);
    ASSERT_TRUE(lower) << why;
    const auto lowerHelpers = threadsNamed("qn-lower-enc-");
    EXPECT_EQ(threadsNamed("qn-encoder-"), fullHelpers);
    EXPECT_EQ(lowerHelpers.size(), fullHelpers.size());
    for (size_t i = 0; i < lowerHelpers.size(); ++i) {
        EXPECT_EQ(lowerHelpers[i].first, "qn-lower-enc-" + std::to_string(i + 1));
    }
    lower.reset();
    EXPECT_TRUE(threadsNamed("qn-lower-enc-").empty());
    EXPECT_EQ(threadsNamed("qn-encoder-"), fullHelpers);
}

}  // namespace
}  // namespace qn::platform
