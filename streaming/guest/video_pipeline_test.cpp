#include "streaming/guest/video_pipeline.h"

#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/h264_decoder.h"
#include "streaming/guest/test_support/log_capture.h"
#include "streaming/guest/test_support/test_clock.h"
#include "streaming/guest/video_udp_receiver.h"
#include "streaming/net/video_messages.h"
#include "testing/changes.h"
#include "testing/refusing_tcp_port.h"

namespace qn::guest {
namespace {

std::vector<uint8_t> frame(uint8_t name, bool keyframe) {
    const uint8_t data[2] = {name, 0};
    return net::makeVideoMessage(keyframe, 64, 48, data, sizeof data);
}

std::vector<uint8_t> names(const std::deque<std::vector<uint8_t>>& queue) {
    std::vector<uint8_t> out;
    for (const auto& m : queue) out.push_back(m[net::kVideoHeaderSize]);
    return out;
}

// A datagram port standing in for the host's: counts what arrives by tag.
struct HostPort {
    platform::Socket socket = platform::bindUdp("127.0.0.1", 0);
    uint16_t port() const { return platform::localAddress(socket).port; }
    // Datagrams with this tag among those that arrive within the wait.
    int count(uint32_t tag, int waitMs) {
        int n = 0;
        uint8_t buffer[2048];
        while (platform::waitReadable(socket, waitMs)) {
            const long size = platform::receiveFrom(socket, buffer, sizeof buffer, nullptr);
            if (size >= 4 && net::datagramTag(buffer, static_cast<size_t>(size)) == tag) ++n;
        }
        return n;
    }
};

// A pipeline whose queue the test reads: it runs, but no decode thread takes from the queue. The
// decoder has started (caught up once) unless the test says otherwise.
struct QueueRig {
    test::ManualClock time;
    HostPort host;
    VideoPipeline pipeline;
    QueueRig() {
        pipeline.clock = time.clock();
        pipeline.host = "127.0.0.1";
        pipeline.udpPort = host.port();
        pipeline.running = true;
        pipeline.caughtUp = true;
    }
    std::vector<uint8_t> queued() {
        MutexLock lock(pipeline.mutex);
        return names(pipeline.queue);
    }
    VideoUdpReceiver* udp() {
        MutexLock lock(pipeline.mutex);
        return pipeline.udp;
    }
};

TEST(VideoPipeline, TheFirstUdpKeyframeSwitchesThePictureToUdp) {
    test::LogCapture log;
    QueueRig rig;
    rig.pipeline.pushFrame(frame(1, true), nullptr);
    rig.pipeline.pushFrame(frame(2, false), nullptr);
    rig.pipeline.startUdp("127.0.0.1");
    VideoUdpReceiver* udp = rig.udp();
    ASSERT_NE(udp, nullptr);
    rig.pipeline.pushFrame(frame(3, false), udp);  // a UDP picture before its keyframe
    EXPECT_EQ(rig.queued(), (std::vector<uint8_t>{1, 2}));
    EXPECT_FALSE(rig.pipeline.udpActive);

    rig.pipeline.pushFrame(frame(4, true), udp);
    EXPECT_EQ(rig.queued(), (std::vector<uint8_t>{4}));
    EXPECT_TRUE(rig.pipeline.udpActive);
    EXPECT_TRUE(udp->udpInUse);
    rig.pipeline.pushFrame(frame(5, false), nullptr);  // TCP is dropped from now on
    rig.pipeline.pushFrame(frame(6, false), udp);
    EXPECT_EQ(rig.queued(), (std::vector<uint8_t>{4, 6}));
    EXPECT_TRUE(log.has("Video over direct UDP"));

    // A receiver that is no longer current is not listened to.
    rig.pipeline.onUdpStopped(*udp, "the host stopped answering");
    rig.pipeline.pushFrame(frame(7, true), udp);
    EXPECT_EQ(rig.queued(), (std::vector<uint8_t>{4, 6}));
    rig.pipeline.stop();
}

TEST(VideoPipeline, ABacklogOfEightIsDroppedForTheNextKeyframe) {
    test::LogCapture log;
    QueueRig rig;
    for (uint8_t i = 0; i < 8; ++i) rig.pipeline.pushFrame(frame(i, i == 0), nullptr);
    rig.pipeline.pushFrame(frame(8, true), nullptr);
    EXPECT_EQ(rig.queued(), (std::vector<uint8_t>{8}));
    EXPECT_EQ(log.count("Video behind"), 0);

    for (uint8_t i = 9; i < 16; ++i) rig.pipeline.pushFrame(frame(i, false), nullptr);
    rig.pipeline.pushFrame(frame(16, false), nullptr);
    EXPECT_TRUE(rig.queued().empty());
    EXPECT_TRUE(log.has("Video behind; dropped backlog, waiting for a keyframe"));
    EXPECT_EQ(rig.host.count(net::kKeyframeRequestTag, 200), 1);
    rig.pipeline.pushFrame(frame(17, false), nullptr);
    EXPECT_TRUE(rig.queued().empty());
    rig.pipeline.pushFrame(frame(18, true), nullptr);
    rig.pipeline.pushFrame(frame(19, false), nullptr);
    EXPECT_EQ(rig.queued(), (std::vector<uint8_t>{18, 19}));
    rig.pipeline.stop();
}

// The pictures that queue up while the decoder starts are its start-up, not a backlog: they are
// kept for a second's worth, and no keyframe is asked for.
TEST(VideoPipeline, PicturesQueuedBehindTheDecodersStartAreKept) {
    test::LogCapture log;
    QueueRig rig;
    rig.pipeline.caughtUp = false;
    for (uint8_t i = 0; i <= kStartBacklog; ++i) rig.pipeline.pushFrame(frame(i, i == 0), nullptr);
    EXPECT_EQ(rig.queued().size(), kStartBacklog + 1);
    EXPECT_EQ(log.count("Video behind"), 0);
    rig.pipeline.pushFrame(frame(99, false), nullptr);  // a second's worth is a backlog after all
    EXPECT_TRUE(rig.queued().empty());
    EXPECT_TRUE(log.has("Video behind; dropped backlog, waiting for a keyframe"));
    rig.pipeline.stop();
}

TEST(VideoPipeline, KeyframeRequestsWithoutUdpGoOutAtMostEvery100Ms) {
    QueueRig rig;
    rig.pipeline.requestKeyframe();
    rig.time.advance(50);
    rig.pipeline.requestKeyframe();
    EXPECT_EQ(rig.host.count(net::kKeyframeRequestTag, 200), 1);
    rig.time.advance(50);
    rig.pipeline.requestKeyframe();
    EXPECT_EQ(rig.host.count(net::kKeyframeRequestTag, 200), 1);

    // With a receiver, the request becomes its flag instead of a datagram of its own.
    rig.pipeline.startUdp("127.0.0.1");
    rig.time.advance(100);
    rig.pipeline.requestKeyframe();
    EXPECT_TRUE(rig.udp()->keyframeWanted || rig.host.count(net::kKeyframeRequestTag, 200) == 1);
    rig.pipeline.stop();
}

// A link that could not carry UDP may carry it later: UDP is tried again after every stop, sooner
// after it was in use, and the tries that keep failing come further apart, up to 8 s; each is
// given less time for its first whole picture than the join's.
TEST(VideoPipeline, UdpIsTriedAgainAfterEveryStop) {
    test::LogCapture log;
    QueueRig rig;
    struct Try {
        bool delivers;  // its keyframe switched the picture to UDP before it stopped
        int64_t retryMs;
    };
    const std::vector<Try> tries = {{false, 2000}, {false, 4000}, {false, 8000}, {false, 8000},
                                    {true, 3000},  {false, 2000}, {true, 3000},  {true, 3000}};
    for (const Try& t : tries) {
        rig.pipeline.startUdp("127.0.0.1");
        VideoUdpReceiver* udp = rig.udp();
        ASSERT_NE(udp, nullptr);
        // Only the first try may wait for an encoder that is only starting.
        EXPECT_EQ(udp->wholePictureWithinMs, &t == &tries.front() ? 4000 : kRetryWholePictureWithinMs);
        if (t.delivers) rig.pipeline.pushFrame(frame(1, true), udp);
        ASSERT_EQ(rig.pipeline.udpActive, t.delivers);
        rig.pipeline.onUdpStopped(*udp, "no answer from 127.0.0.1");
        EXPECT_FALSE(rig.pipeline.udpActive);
        EXPECT_EQ(rig.pipeline.waitingForKeyframe, t.delivers);
        EXPECT_EQ(rig.pipeline.udpRestartAtMs, rig.time.now + t.retryMs) << t.delivers << " " << t.retryMs;
        EXPECT_EQ(rig.udp(), nullptr);
        EXPECT_TRUE(log.has("UDP video stopped (no answer from 127.0.0.1); using TCP, UDP again in " +
                            std::to_string(t.retryMs / 1000) + " s"));
        rig.time.advance(t.retryMs);
        {
            MutexLock lock(rig.pipeline.mutex);
            rig.pipeline.udpRestartAtMs = 0;
            rig.pipeline.waitingForKeyframe = false;
        }
    }
    rig.pipeline.stop();
}

TEST(VideoPipeline, TheDecodeThreadHandsOnMessagesAndRestartsUdpWhenDue) {
    test::ManualClock time;
    HostPort host;
    VideoPipeline pipeline;
    pipeline.clock = time.clock();
    pipeline.udpPort = host.port();
    std::mutex lock;
    std::vector<uint8_t> decoded;
    test::Changes handedOn;
    pipeline.onFrame = [&](H264Decoder&, std::vector<uint8_t>& message) {
        {
            std::lock_guard<std::mutex> guard(lock);
            decoded.push_back(message[net::kVideoHeaderSize]);
        }
        handedOn.changed();
    };
    pipeline.start();
    pipeline.pushFrame(frame(1, true), nullptr);
    pipeline.pushFrame(frame(2, false), nullptr);
    ASSERT_TRUE(handedOn.waitUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return decoded == std::vector<uint8_t>{1, 2};
    }));
    {
        MutexLock guard(pipeline.mutex);
        pipeline.udpHost = "127.0.0.1";
        pipeline.udpRestartAtMs = time.now + 3000;
    }
    time.advance(3000);
    // The restarted receiver subscribes from its own thread, after the restart was recorded.
    ASSERT_TRUE(platform::waitReadable(host.socket, 20000));
    {
        MutexLock guard(pipeline.mutex);
        EXPECT_NE(pipeline.udp, nullptr);
        EXPECT_EQ(pipeline.udpRestartAtMs, 0);
    }
    EXPECT_GE(host.count(net::kVideoSubscribeTag, 500), 1);
    pipeline.stop();
    EXPECT_FALSE(pipeline.decodeThread.joinable() && pipeline.running);
}

TEST(VideoPipeline, AVideoConnectionThatCannotBeMadeEndsTheSession) {
    test::ManualClock time;
    GuestApp app;
    app.clock = time.clock();
    VideoPipeline pipeline;
    const test::RefusingTcpPort refusing;
    ASSERT_NE(refusing.port(), 0);
    runTcpVideo(app, "127.0.0.1", refusing.port(), pipeline);
    EXPECT_EQ(app.statusText(), "Could not open the video connection.");
    EXPECT_TRUE(app.stopRequested);
    EXPECT_EQ(time.slept.load(), 25 * 200);
}

}  // namespace
}  // namespace qn::guest
