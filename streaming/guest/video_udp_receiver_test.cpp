#include "streaming/guest/video_udp_receiver.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "platform/sockets.h"
#include "streaming/guest/test_support/log_capture.h"
#include "streaming/guest/test_support/test_clock.h"
#include "streaming/net/video_messages.h"
#include "testing/changes.h"

namespace qn::guest {
namespace {

// The host's side of the video datagram port, on loopback: it learns the viewer's address from its
// first datagram and answers as the test says.
struct FakeVideoHost {
    platform::Socket socket = platform::bindUdp("127.0.0.1", 0);
    platform::SocketAddress viewer;

    uint16_t port() const { return platform::localAddress(socket).port; }

    // The next datagram with this tag (others are skipped); nothing within 5 s.
    std::optional<std::vector<uint8_t>> waitFor(uint32_t tag, std::vector<uint32_t>* skipped = nullptr) {
        std::vector<uint8_t> buffer(4096);
        while (platform::waitReadable(socket, 5000)) {
            const long n = platform::receiveFrom(socket, buffer.data(), buffer.size(), &viewer);
            if (n < 4) continue;
            buffer.resize(static_cast<size_t>(n));
            if (net::datagramTag(buffer.data(), buffer.size()) == tag) return buffer;
            if (skipped) skipped->push_back(net::datagramTag(buffer.data(), buffer.size()));
            buffer.resize(4096);
        }
        return std::nullopt;
    }
    void send(const std::vector<uint8_t>& datagram) {
        platform::sendTo(socket, datagram.data(), datagram.size(), viewer);
    }
    void answer() {
        const auto a = net::tagOnlyMessage(net::kVideoSubscribedTag);
        send(std::vector<uint8_t>(a.begin(), a.end()));
    }
};

struct Viewer {
    std::mutex lock;
    std::vector<uint8_t> firstBytes;  // the first data byte of each frame delivered
    std::optional<std::string> stopReason;
    test::Changes told;  // a frame or the stop arrived

    std::unique_ptr<VideoUdpReceiver> make(uint16_t port, GuestClock clock) {
        return std::make_unique<VideoUdpReceiver>(
            "127.0.0.1", port,
            [this](VideoUdpReceiver&, std::vector<uint8_t>&& message, bool) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    firstBytes.push_back(message[net::kVideoHeaderSize]);
                }
                told.changed();
            },
            [this](VideoUdpReceiver&, const std::string& reason) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    stopReason = reason;
                }
                told.changed();
            },
            std::move(clock));
    }
    bool waitUntil(const std::function<bool()>& condition) { return told.waitUntil(condition); }
    std::vector<uint8_t> frames() {
        std::lock_guard<std::mutex> guard(lock);
        return firstBytes;
    }
    std::optional<std::string> reason() {
        std::lock_guard<std::mutex> guard(lock);
        return stopReason;
    }
};

std::vector<std::vector<uint8_t>> fragmentsOf(uint32_t id, bool keyframe) {
    std::vector<uint8_t> data(3000, 0x22);
    data[0] = static_cast<uint8_t>(id);
    const auto m = net::makeVideoMessage(keyframe, 64, 48, data.data(), data.size());
    return net::fragmentVideoMessage(id, m.data(), m.size(), keyframe);
}

TEST(VideoUdpReceiver, AHostThatAnswersNoneOfThreeSubscriptionsIsLeft) {
    test::LogCapture log;
    test::ManualClock time;
    FakeVideoHost host;
    Viewer viewer;
    auto receiver = viewer.make(host.port(), time.clock());
    receiver->start();
    const auto subscription = host.waitFor(net::kVideoSubscribeTag);
    ASSERT_TRUE(subscription);
    EXPECT_EQ(*subscription, (std::vector<uint8_t>{'Q', 'N', 'V', 'S', 0}));
    // A second from the start and two: subscribed again, still running (the first answers may be
    // lost on a lossy link).
    for (int second = 1; second <= 2; ++second) {
        time.advance(second == 1 ? 1500 : 1000);
        ASSERT_TRUE(host.waitFor(net::kVideoSubscribeTag)) << second;
        EXPECT_FALSE(viewer.reason());
    }
    time.advance(1);
    ASSERT_TRUE(host.waitFor(net::kVideoLeaveTag));
    ASSERT_TRUE(viewer.waitUntil([&] { return viewer.reason().has_value(); }));
    EXPECT_EQ(*viewer.reason(), "no answer from 127.0.0.1");
    EXPECT_FALSE(receiver->running);
    EXPECT_TRUE(log.has("UDP video: subscribing to 127.0.0.1:" + std::to_string(host.port())));
    EXPECT_TRUE(log.has("UDP video stopped: frames=0 resend requests=0 resent packets=0 (unneeded 0) keyframe "
                        "fallbacks=0 skipped=0"));
}

TEST(VideoUdpReceiver, RepairsALostFragmentAndDeliversInOrderThenNoticesTheHostFallingSilent) {
    test::LogCapture log;
    test::ManualClock time;
    FakeVideoHost host;
    Viewer viewer;
    auto receiver = viewer.make(host.port(), time.clock());
    receiver->start();
    ASSERT_TRUE(host.waitFor(net::kVideoSubscribeTag));
    std::vector<std::vector<std::vector<uint8_t>>> frames;
    for (uint32_t id = 0; id < 6; ++id) frames.push_back(fragmentsOf(id, id == 0));
    for (uint32_t id = 0; id < 6; ++id) {
        for (size_t i = 0; i < frames[id].size(); ++i) {
            if (id != 3 || i != 1) host.send(frames[id][i]);
        }
    }
    // The answer comes last: once it is logged, every fragment before it was read at the time
    // standing still, so the clock's step below is the only wait the repair sees.
    host.answer();
    ASSERT_TRUE(log.waitUntil([&] { return log.has("UDP video: host answered from 127.0.0.1"); }));
    EXPECT_EQ(viewer.frames().size(), 3u);
    time.advance(30);
    const auto repair = host.waitFor(net::kVideoRepairTag);
    ASSERT_TRUE(repair);
    const auto request = net::readRepairRequest(repair->data(), repair->size());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->frameId, 3u);
    EXPECT_EQ(request->indices, (std::vector<uint16_t>{1}));
    host.send(net::asRepairFragment(frames[3][1]));
    ASSERT_TRUE(viewer.waitUntil([&] { return viewer.frames().size() == 6; }));
    EXPECT_EQ(viewer.frames(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));

    // Keyframe requests: two in a row send one. The second is taken by the time a subscription
    // asked for with it goes out (each turn subscribes first); the one after shows nothing else went.
    receiver->keyframeWanted = true;
    ASSERT_TRUE(host.waitFor(net::kKeyframeRequestTag));
    receiver->keyframeWanted = true;
    receiver->subscribeNow = true;
    std::vector<uint32_t> between;
    const auto taken = host.waitFor(net::kVideoSubscribeTag, &between);
    ASSERT_TRUE(taken);
    EXPECT_EQ((*taken)[4], 0);
    receiver->udpInUse = true;
    receiver->subscribeNow = true;
    const auto subscription = host.waitFor(net::kVideoSubscribeTag, &between);
    ASSERT_TRUE(subscription);
    EXPECT_EQ((*subscription)[4], 1);
    EXPECT_TRUE(std::find(between.begin(), between.end(), net::kKeyframeRequestTag) == between.end());

    time.advance(3001);
    ASSERT_TRUE(viewer.waitUntil([&] { return viewer.reason().has_value(); }));
    EXPECT_EQ(*viewer.reason(), "the host stopped answering");
    EXPECT_EQ(log.count("UDP video stopped: frames=6 resend requests=1 resent packets=1 (unneeded 0)"), 1);
}

// The host judges a guest's link by what reached it: ten times a second the receiver says how many
// bytes of fragments arrived (repairs apart), how many whole pictures it put together and the
// newest fragment it received, with its key; from its start, before anything arrived.
TEST(VideoUdpReceiver, ItTellsTheHostWhatArrived) {
    test::LogCapture log;
    test::ManualClock time;
    FakeVideoHost host;
    Viewer viewer;
    StreamKey key;
    const net::MediaKey secret = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    key.set(secret);
    auto receiver = viewer.make(host.port(), time.clock());
    receiver->key = &key;
    receiver->start();
    const auto first = host.waitFor(net::kVideoArrivalsTag);
    ASSERT_TRUE(first);
    EXPECT_EQ(net::readArrivalReport(first->data(), first->size()), (net::ArrivalReport{0, 0, 0, 0, 0}));
    EXPECT_EQ(net::carriedMediaKey(first->data(), first->size()), secret);

    uint32_t bytes = 0;
    for (uint32_t id = 0; id < 4; ++id) {
        for (const std::vector<uint8_t>& fragment : fragmentsOf(id, id == 0)) {
            // Frame 3 arrives but for its last fragment: not whole.
            if (id == 3 && fragment == fragmentsOf(3, false).back()) continue;
            host.send(fragment);
            bytes += static_cast<uint32_t>(fragment.size());
        }
    }
    // A repair of frame 1, flagged: counted apart, and no newer than what came before it.
    const std::vector<uint8_t> repaired = net::asRepairFragment(fragmentsOf(1, false)[0]);
    host.send(repaired);
    host.answer();
    // The answer came last: once it is logged, the repair before it was read too (the frames
    // alone are whole before it is).
    ASSERT_TRUE(log.waitUntil([&] { return log.has("UDP video: host answered from 127.0.0.1"); }));
    ASSERT_TRUE(viewer.waitUntil([&] { return viewer.frames().size() == 3; }));
    // What the next report says once everything sent was read.
    std::optional<net::ArrivalReport> said;
    for (int report = 0; report < 3 && (!said || said->bytes != bytes); ++report) {
        time.advance(100);
        const auto datagram = host.waitFor(net::kVideoArrivalsTag);
        ASSERT_TRUE(datagram);
        said = net::readArrivalReport(datagram->data(), datagram->size());
    }
    // Three fragments a frame: frame 3's newest is its second.
    EXPECT_EQ(said, (net::ArrivalReport{bytes, static_cast<uint32_t>(repaired.size()), 3, 3, 1}));
    receiver->stop();
}

TEST(VideoUdpReceiver, AStopByTheOwnerReportsNoReason) {
    test::ManualClock time;
    FakeVideoHost host;
    Viewer viewer;
    auto receiver = viewer.make(host.port(), time.clock());
    receiver->start();
    ASSERT_TRUE(host.waitFor(net::kVideoSubscribeTag));
    receiver->stop();
    EXPECT_TRUE(host.waitFor(net::kVideoLeaveTag));
    EXPECT_FALSE(viewer.reason());
}

}  // namespace
}  // namespace qn::guest
