// Picture and sound distribution on a host record with loopback sockets of its own (no fixed
// ports): subscriptions, fragments and repair, pausing TCP viewers, expiry on an injected clock,
// and viewers that stop reading.
#include "streaming/host/media/video_distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/media/audio_distribution.h"
#include "streaming/host/media/media_connections.h"
#include "streaming/host/media/media_cutoff.h"
#include "streaming/host/media/smaller_sound.h"
#include "streaming/host/media/sound_backlog.h"
#include "streaming/host/media/sound_share.h"
#include "streaming/host/media/subscriber_places.h"
#include "streaming/host/media/video_subscribers.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/test_support/udp_test_peer.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/media_key.h"
#include "streaming/net/video_messages.h"

namespace qn::host {
namespace {

using Bytes = std::vector<uint8_t>;

using Peer = UdpTestPeer;

// A TCP viewer of the host: the host's end goes into its table, the test keeps the other.
struct TcpPair {
    std::shared_ptr<platform::Socket> hostEnd;
    platform::Socket viewerEnd;
};

TcpPair connectedPair() {
    platform::Socket listener = platform::listenTcp("127.0.0.1", 0, 1);
    TcpPair pair;
    pair.viewerEnd = platform::connectTcp("127.0.0.1", platform::localAddress(listener).port, 2000);
    pair.hostEnd = std::make_shared<platform::Socket>(platform::acceptTcp(listener));
    return pair;
}

// Everything the viewer end can read now.
Bytes drain(const platform::Socket& socket) {
    Bytes all;
    uint8_t buffer[65536];
    while (platform::waitReadable(socket, 100)) {
        const long got = platform::receiveSome(socket, buffer, sizeof buffer);
        if (got <= 0) break;
        all.insert(all.end(), buffer, buffer + got);
    }
    return all;
}

// Exactly `size` bytes from the viewer end: each connection's writer sends on a thread of its own,
// so what was handed over arrives soon, not at once (at most 20 s; fewer when the host's end shut).
Bytes readExactly(const platform::Socket& socket, size_t size) {
    Bytes all;
    uint8_t buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (all.size() < size && std::chrono::steady_clock::now() < deadline) {
        if (!platform::waitReadable(socket, 100)) continue;
        const long got = platform::receiveSome(socket, buffer, std::min(sizeof buffer, size - all.size()));
        if (got <= 0) break;
        all.insert(all.end(), buffer, buffer + got);
    }
    return all;
}

Bytes message(size_t dataSize, bool keyframe, uint8_t fill = 7) {
    const Bytes data(dataSize, fill);
    return net::makeVideoMessage(keyframe, 320, 180, data.data(), data.size());
}

Bytes datagram(const char* tag, const Bytes& rest = {}) {
    Bytes bytes(tag, tag + 4);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

class Distribution : public ::testing::Test {
protected:
    void SetUp() override {
        host->videoUdpSocket = platform::bindUdp("127.0.0.1", 0);
        host->audioUdpSocket = platform::bindUdp("127.0.0.1", 0);
        host->running = true;
        host->callbacks.status = [this](const std::string& text) { statuses.push_back(text); };
        // A paired device with a seat streams from 127.0.0.1; 127.0.0.2 is nobody's.
        {
            MutexLock lock(host->stateMutex);
            host->paired["d1"] = "Phone";
            host->streamAddresses["d1"] = "127.0.0.1";
            host->ensureSession().join("d1", "Phone", 0, "phone");
        }
        host->media.keyframeWanted = false;
    }

    void send(const Peer& from, const Bytes& bytes, int64_t nowMs) {
        handleVideoDatagram(*host, bytes.data(), bytes.size(), from.address, nowMs);
    }
    // The device that streams from the peer's address hands its key, and the peer sends the
    // datagram with it, as a guest does.
    void sendAsDevice(const Peer& from, const Bytes& bytes, int64_t nowMs) {
        const Bytes keyed = net::withMediaKey(bytes.data(), bytes.size(), keyOf(from.address.ip));
        send(from, keyed, nowMs);
    }
    net::MediaKey keyOf(const std::string& address) {
        MutexLock lock(host->stateMutex);
        for (const auto& [deviceId, streamAddress] : host->streamAddresses) {
            if (streamAddress != address) continue;
            const auto held = host->mediaKeys.find(deviceKeyOwner(deviceId));
            if (held != host->mediaKeys.end()) return held->second.key;
            return *issueMediaKey(*host, deviceKeyOwner(deviceId), deviceId, address);
        }
        ADD_FAILURE() << "no device streams from " << address;
        return {};
    }
    // A picture of three fragments to the subscriber, which asks for what did not come, as a guest
    // does: the fragment held back to probe its path, if one was. True when one was held back.
    bool askForWhatIsMissing(const Peer& viewer, int64_t nowMs) {
        distributeVideo(*host, message(3000, false), false, nowMs);
        std::vector<uint16_t> missing = {0, 1, 2};
        uint32_t frameId = 0;
        for (const Bytes& datagram : viewer.receiveAll()) {
            const auto fragment = net::readVideoFragment(datagram.data(), datagram.size());
            if (!fragment) continue;
            frameId = fragment->frameId;
            std::erase(missing, fragment->index);
        }
        if (missing.empty()) return false;
        send(viewer, net::makeRepairRequest(frameId, missing), nowMs);
        viewer.receiveAll();
        return true;
    }
    void subscribeToSound(const platform::SocketAddress& from, int64_t nowMs) {
        const auto subscription = net::tagOnlyMessage(net::kAudioSubscribeTag);
        handleAudioDatagram(*host, subscription.data(), subscription.size(), from, nowMs);
    }
    const VideoSubscriber& subscriber(const Peer& peer) {
        return host->media.videoSubscribers.at(addressKey(peer.address));
    }
    // Takes the keyframe request, as the capture thread does.
    bool keyframeAsked() { return host->media.keyframeWanted.exchange(false); }
    size_t count(const std::string& text) {
        return static_cast<size_t>(std::count(statuses.begin(), statuses.end(), text));
    }

    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::vector<std::string> statuses;
    int64_t now = 1000000;
};

TEST_F(Distribution, SubscriptionsAreAnsweredOnlyForStreamingDevices) {
    Peer viewer("127.0.0.1");
    send(viewer, datagram("QNVS"), now);
    EXPECT_EQ(viewer.receive(), datagram("QNVA"));
    EXPECT_TRUE(keyframeAsked());
    EXPECT_EQ(count("A viewer subscribed to video over UDP."), 1u);

    send(viewer, datagram("QNVS"), now + 1000);  // renewed: answered, not announced, no keyframe
    EXPECT_EQ(viewer.receive(), datagram("QNVA"));
    EXPECT_FALSE(keyframeAsked());
    EXPECT_EQ(count("A viewer subscribed to video over UDP."), 1u);
    EXPECT_EQ(host->media.videoSubscribers.at(addressKey(viewer.address)).lastSeenMs, now + 1000);

    // Only bit 0 counts. A subscription that never showed itself to be the device's own (it carried
    // no key, and its path was not seen to deliver) asks no keyframe by a change of flag.
    send(viewer, datagram("QNVS", {3}), now + 2000);
    EXPECT_TRUE(host->media.videoSubscribers.at(addressKey(viewer.address)).pauseTcp);
    EXPECT_FALSE(keyframeAsked());

    // Someone who never started a stream gets no answer, no subscription and no keyframe.
    Peer stranger("127.0.0.2");
    send(stranger, datagram("QNVS"), now + 3000);
    send(stranger, datagram("QNVK"), now + 3000);
    EXPECT_FALSE(stranger.receive(100));
    EXPECT_EQ(host->media.videoSubscribers.size(), 1u);
    EXPECT_FALSE(keyframeAsked());
    EXPECT_EQ(count("Blocked picture/sound requests from 127.0.0.2: not a paired device streaming on this network."), 1u);

    // Two keyframe requests within 100 ms make one keyframe.
    send(viewer, datagram("QNVK"), now + 5000);
    EXPECT_TRUE(keyframeAsked());
    send(viewer, datagram("QNVK"), now + 5099);
    EXPECT_FALSE(keyframeAsked());
    send(viewer, datagram("QNVK"), now + 5100);
    EXPECT_TRUE(keyframeAsked());
    // A new subscription within them after the keyframe was made is not left without one (a
    // still screen sends it nothing else): it follows once they have passed, once. One who asks
    // again within them still waits for the keyframe on its way.
    Peer device("127.0.0.1");
    sendAsDevice(device, datagram("QNVS"), now + 5150);
    EXPECT_FALSE(keyframeAsked());
    host->media.takeDeferredKeyframe(now + 5199);
    EXPECT_FALSE(keyframeAsked());
    host->media.takeDeferredKeyframe(now + 5200);
    EXPECT_TRUE(keyframeAsked());
    sendAsDevice(device, datagram("QNVK"), now + 5250);
    host->media.takeDeferredKeyframe(now + 5400);
    EXPECT_FALSE(keyframeAsked());
    // One within them while the keyframe is still to be made takes that one.
    sendAsDevice(device, datagram("QNVK"), now + 6000);
    Peer again("127.0.0.1");
    sendAsDevice(again, datagram("QNVS"), now + 6050);
    host->media.takeDeferredKeyframe(now + 6100);
    EXPECT_TRUE(keyframeAsked());
    host->media.takeDeferredKeyframe(now + 6200);
    EXPECT_FALSE(keyframeAsked());
}

TEST_F(Distribution, FragmentsGoToEverySubscriberAndAreKept) {
    distributeVideo(*host, message(3000, true), true, now);  // nobody subscribed: nothing numbered or kept
    EXPECT_EQ(host->media.nextFrameId, 0u);
    EXPECT_TRUE(host->media.frameHistory.empty());

    {
        MutexLock lock(host->stateMutex);
        host->paired["d2"] = "Tablet";
        host->streamAddresses["d2"] = "127.0.0.2";
    }
    Peer first("127.0.0.1"), second("127.0.0.2");
    send(first, datagram("QNVS"), now);
    send(second, datagram("QNVS"), now);
    first.receiveAll();
    second.receiveAll();
    const Bytes sent = message(3000 - net::kVideoHeaderSize, true);
    distributeVideo(*host, sent, true, now);
    for (const Peer* peer : {&first, &second}) {
        const std::vector<Bytes> fragments = peer->receiveAll();
        ASSERT_EQ(fragments.size(), 3u);
        Bytes rebuilt;
        for (uint16_t i = 0; i < 3; ++i) {
            const std::optional<net::VideoFragmentView> view =
                net::readVideoFragment(fragments[i].data(), fragments[i].size());
            ASSERT_TRUE(view);
            EXPECT_EQ(view->frameId, 0u);
            EXPECT_EQ(view->index, i);
            EXPECT_EQ(view->count, 3u);
            EXPECT_EQ(view->flags, net::kFragmentKeyframe);
            rebuilt.insert(rebuilt.end(), view->payload, view->payload + view->size);
        }
        EXPECT_EQ(rebuilt, sent);
    }
    EXPECT_EQ(host->media.nextFrameId, 1u);
    ASSERT_EQ(host->media.frameHistory.size(), 1u);
    EXPECT_EQ(host->media.frameHistory.at(0).size(), 3u);
}

TEST_F(Distribution, RepairResendsKeptFragmentsToSubscribers) {
    Peer viewer("127.0.0.1");
    send(viewer, datagram("QNVS"), now);
    viewer.receiveAll();
    for (int frame = 0; frame < 121; ++frame) distributeVideo(*host, message(2500, false), false, now);
    viewer.receiveAll();
    ASSERT_EQ(host->media.frameHistory.size(), 120u);  // frame 0 is gone

    struct Case {
        const char* name;
        Bytes request;
        std::vector<uint16_t> indices;  // of the fragments resent, in order
    };
    const Case cases[] = {
        {"the whole frame", net::makeWholeFrameRepairRequest(120), {0, 1, 2}},
        {"two indices", net::makeRepairRequest(120, {2, 0}), {2, 0}},
        {"three announced, one inside", {'Q', 'N', 'V', 'N', 120, 0, 0, 0, 3, 0, 1, 0}, {1}},
        {"one index named again and again", net::makeRepairRequest(120, std::vector<uint16_t>(500, 1)), {1}},
        {"none asked", net::makeRepairRequest(120, {}), {}},
        {"a frame no longer kept", net::makeWholeFrameRepairRequest(0), {}},
        {"the oldest frame kept", net::makeRepairRequest(1, {0}), {0}},
        {"too short", {'Q', 'N', 'V', 'N', 120, 0, 0, 0, 0xFF}, {}},
    };
    for (const Case& c : cases) {
        send(viewer, c.request, now);
        std::vector<uint16_t> indices;
        for (const Bytes& resent : viewer.receiveAll()) {
            const std::optional<net::VideoFragmentView> view = net::readVideoFragment(resent.data(), resent.size());
            ASSERT_TRUE(view) << c.name;
            EXPECT_TRUE(view->repair()) << c.name;
            EXPECT_EQ(resent, net::asRepairFragment(host->media.frameHistory.at(view->frameId).at(view->index)))
                << c.name;
            indices.push_back(view->index);
        }
        EXPECT_EQ(indices, c.indices) << c.name;
    }
    // Only subscribers are answered.
    Peer other("127.0.0.1");
    send(other, net::makeWholeFrameRepairRequest(120), now);
    EXPECT_FALSE(other.receive(100));
    // A request for what it was never sent gets nothing, and is held against nobody.
    send(viewer, net::makeRepairRequest(120, {3, 1}), now);
    send(viewer, net::makeRepairRequest(120 + 100000, {0}), now);
    EXPECT_FALSE(viewer.receive(100));
    send(viewer, net::makeRepairRequest(120, {1}), now);
    EXPECT_TRUE(viewer.receive(100));
}

// Found by forging a subscription with the "picture over UDP" flag from a TCP viewer's address and
// another port: the viewer's picture stopped. Only a subscriber that asks for the fragment held
// back from it, which only a receiver of its picture can know is missing, pauses TCP.
TEST_F(Distribution, OnlyASubscriberWhosePictureArrivesPausesTcp) {
    struct Case {
        const char* subscriber;
        std::function<void(const Peer&, uint32_t frameId, uint16_t heldBack)> asks;
        bool pauses;
    };
    const Case cases[] = {
        {"asks for what is missing", [&](const Peer& p, uint32_t id, uint16_t index) {
             send(p, net::makeRepairRequest(id, {index}), now);
         }, true},
        {"never asks", [](const Peer&, uint32_t, uint16_t) {}, false},
        {"asks for the whole frame", [&](const Peer& p, uint32_t id, uint16_t) {
             send(p, net::makeWholeFrameRepairRequest(id), now);
         }, false},
        {"asks for every fragment", [&](const Peer& p, uint32_t id, uint16_t) {
             send(p, net::makeRepairRequest(id, {0, 1, 2}), now);
         }, false},
        {"asks for another fragment", [&](const Peer& p, uint32_t id, uint16_t index) {
             send(p, net::makeRepairRequest(id, {static_cast<uint16_t>(1 - index)}), now);
         }, false},
        {"only keeps asking for keyframes", [&](const Peer& p, uint32_t, uint16_t) {
             for (int i = 0; i < 3; ++i) send(p, datagram("QNVK"), now + 200 * i);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subscriber);
        host->media.videoSubscribers.clear();
        TcpPair tcp = connectedPair();
        host->media.videoViewers.assign({VideoViewer{tcp.hostEnd, "127.0.0.1", false}});
        Peer viewer("127.0.0.1");
        send(viewer, datagram("QNVS", {1}), now);
        viewer.receiveAll();
        const Bytes picture = message(3000, false);
        distributeVideo(*host, picture, false, now);
        std::vector<bool> arrived(3, false);
        uint32_t frameId = 0;
        for (const Bytes& datagram : viewer.receiveAll()) {
            const auto fragment = net::readVideoFragment(datagram.data(), datagram.size());
            frameId = fragment->frameId;
            arrived[fragment->index] = true;
        }
        // One of the first two fragments was held back; the TCP viewer still got the picture.
        ASSERT_TRUE(!arrived[0] || !arrived[1]);
        EXPECT_TRUE(arrived[2]);
        EXPECT_EQ(readExactly(tcp.viewerEnd, picture.size()), picture);
        c.asks(viewer, frameId, arrived[0] ? 1 : 0);
        EXPECT_EQ(subscriber(viewer).pausesTcp(), c.pauses);
        distributeVideo(*host, picture, false, now + 1000);
        EXPECT_EQ(host->media.videoViewers.at(0).waitingForKeyframe, c.pauses);
        if (!c.pauses) EXPECT_EQ(readExactly(tcp.viewerEnd, picture.size()), picture);
        host->media.videoViewers.clear();
    }
}

// Found by forging subscriptions from 100 ports of a streaming device's address: the host sent
// the picture to each. An address gets one subscription of each kind for each device there; a
// newer one takes the place of the oldest unless that one is renewed and shown to be the
// device's own.
TEST_F(Distribution, AnAddressGetsOneSubscriptionOfEachKindForEachDeviceThere) {
    const auto kept = [&](const auto& table) {
        std::vector<uint16_t> ports;
        for (const auto& [key, entry] : table) ports.push_back(entry.address.port);
        return ports;
    };
    std::vector<Peer> peers(4);
    for (const Peer& peer : peers) send(peer, datagram("QNVS"), now);
    for (const Peer& peer : peers) subscribeToSound(peer.address, now);
    EXPECT_EQ(kept(host->media.videoSubscribers), std::vector<uint16_t>{peers[3].address.port});
    EXPECT_EQ(kept(host->media.audioSubscribers), std::vector<uint16_t>{peers[3].address.port});
    EXPECT_FALSE(peers[3].receiveAll().empty());  // answered

    // The device's own shows itself as a guest does once it takes its picture over UDP: the newest
    // neither pushes it out nor is answered.
    send(peers[3], datagram("QNVS", {1}), now);
    ASSERT_TRUE(askForWhatIsMissing(peers[3], now));
    Peer newcomer("127.0.0.1");
    send(newcomer, datagram("QNVS"), now + 1000);
    subscribeToSound(newcomer.address, now + 1000);
    EXPECT_EQ(kept(host->media.videoSubscribers), std::vector<uint16_t>{peers[3].address.port});
    EXPECT_EQ(kept(host->media.audioSubscribers), std::vector<uint16_t>{peers[3].address.port});
    EXPECT_FALSE(newcomer.receive(100));
    // Once its device no longer renews it, the newest takes its place.
    send(newcomer, datagram("QNVS"), now + kPlaceRenewalMs);
    subscribeToSound(newcomer.address, now + kPlaceRenewalMs);
    EXPECT_EQ(kept(host->media.videoSubscribers), std::vector<uint16_t>{newcomer.address.port});
    EXPECT_EQ(kept(host->media.audioSubscribers), std::vector<uint16_t>{newcomer.address.port});

    // A second device streaming from the address has a place of its own.
    {
        MutexLock lock(host->stateMutex);
        host->paired["d2"] = "Tablet";
        host->streamAddresses["d2"] = "127.0.0.1";
    }
    send(peers[0], datagram("QNVS"), now + kPlaceRenewalMs);
    EXPECT_EQ(host->media.videoSubscribers.size(), 2u);
}

// Found by forging, from a playing device's own port and from others of its address, what its
// guest sends: subscriptions with and without the flag, leaves, repair and keyframe requests. The
// device's subscriptions carried the key its stream start handed it: only datagrams with that key
// act on them, and datagrams without it (or with another) neither take a place at its address nor
// ask for a keyframe. One forged before the device's own came gives way to it.
TEST_F(Distribution, OnlyTheDevicesKeyActsOnItsSubscriptions) {
    TcpPair tcp = connectedPair();
    host->media.videoViewers.assign({VideoViewer{tcp.hostEnd, "127.0.0.1", false}});
    Peer device("127.0.0.1"), sound("127.0.0.1"), early("127.0.0.1"), stranger("127.0.0.1");
    send(early, datagram("QNVS", {1}), now);  // before the device's own: served as an older guest's
    EXPECT_EQ(early.receive(), datagram("QNVA"));
    sendAsDevice(device, datagram("QNVS", {1}), now);
    EXPECT_EQ(device.receive(), datagram("QNVA"));
    EXPECT_EQ(host->media.videoSubscribers.count(addressKey(early.address)), 0u);
    const Bytes soundSubscription = net::withMediaKey(datagram("QNAS").data(), 4, keyOf("127.0.0.1"));
    handleAudioDatagram(*host, soundSubscription.data(), soundSubscription.size(), sound.address, now);
    EXPECT_TRUE(sound.receive());
    // Its path shows it delivers: its TCP picture pauses.
    for (int i = 0; i < 20 && !subscriber(device).pausesTcp(); ++i) {
        distributeVideo(*host, message(3000, false), false, now);
        std::vector<uint16_t> missing = {0, 1, 2};
        uint32_t frameId = 0;
        for (const Bytes& d : device.receiveAll()) {
            const auto fragment = net::readVideoFragment(d.data(), d.size());
            frameId = fragment->frameId;
            std::erase(missing, fragment->index);
        }
        if (!missing.empty()) sendAsDevice(device, net::makeRepairRequest(frameId, missing), now);
        device.receiveAll();
    }
    ASSERT_TRUE(subscriber(device).pausesTcp());
    keyframeAsked();

    const net::MediaKey otherKey{9};
    const auto withOtherKey = [&](const Bytes& bytes) { return net::withMediaKey(bytes.data(), bytes.size(), otherKey); };
    struct Case {
        const char* what;
        Bytes datagram;
    };
    const Case cases[] = {
        {"a subscription without the flag", datagram("QNVS", {0})},
        {"a subscription without the flag, another key", withOtherKey(datagram("QNVS", {0}))},
        {"a leave", datagram("QNVX")},
        {"a leave with another key", withOtherKey(datagram("QNVX"))},
        {"a repair request for a frame far ahead", net::makeRepairRequest(host->media.nextFrameId + 100000, {0})},
        {"a repair request for the last frame", net::makeWholeFrameRepairRequest(host->media.nextFrameId - 1)},
        {"keyframe requests", datagram("QNVK")},
    };
    for (const Case& c : cases) {
        const int64_t at = now + 1000;
        for (int i = 0; i < 3; ++i) send(device, c.datagram, at + 200 * i);
        ASSERT_EQ(host->media.videoSubscribers.count(addressKey(device.address)), 1u) << c.what;
        EXPECT_TRUE(subscriber(device).pausesTcp()) << c.what;
        EXPECT_EQ(subscriber(device).lastSeenMs, now) << c.what;
        EXPECT_EQ(subscriber(device).link.keyframeAsks, 0) << c.what;
        EXPECT_FALSE(keyframeAsked()) << c.what;
        EXPECT_FALSE(device.receive(50)) << c.what;
    }
    // From another port: a subscription, for the picture or the sound, takes no place, and a
    // keyframe request asks for nothing.
    send(stranger, datagram("QNVS", {1}), now + 2000);
    send(stranger, datagram("QNVK"), now + 2000);
    handleAudioDatagram(*host, soundSubscription.data(), 4, stranger.address, now + 2000);
    EXPECT_FALSE(stranger.receive(100));
    EXPECT_EQ(host->media.videoSubscribers.size(), 1u);
    EXPECT_EQ(host->media.audioSubscribers.size(), 1u);
    EXPECT_FALSE(keyframeAsked());

    // The device's own keyframe request counts; its leave ends its subscription, and its TCP
    // picture starts again at a keyframe.
    sendAsDevice(device, datagram("QNVK"), now + 3000);
    EXPECT_TRUE(keyframeAsked());
    EXPECT_EQ(subscriber(device).link.keyframeAsks, 1);
    sendAsDevice(device, datagram("QNVX"), now + 4000);
    EXPECT_TRUE(host->media.videoSubscribers.empty());
    EXPECT_TRUE(keyframeAsked());
}

// Found with a new subscription forged every 20 ms, each from a port not used before: every one
// asked for a keyframe and told the user "A viewer subscribed to video over UDP.". A run of
// newcomers (one less than two seconds after the one before) is told once and asks for one
// keyframe; a subscription after a pause is told again.
TEST_F(Distribution, ARunOfNewSubscriptionsIsToldOnce) {
    std::vector<std::unique_ptr<Peer>> ports;
    int keyframes = 0;
    for (int i = 0; i < 50; ++i) {
        ports.push_back(std::make_unique<Peer>("127.0.0.1"));
        send(*ports.back(), datagram("QNVS"), now + 20 * i);
        const auto subscription = net::tagOnlyMessage(net::kAudioSubscribeTag);
        handleAudioDatagram(*host, subscription.data(), subscription.size(), ports.back()->address, now + 20 * i);
        keyframes += keyframeAsked();
    }
    EXPECT_EQ(keyframes, 1);
    EXPECT_EQ(count("A viewer subscribed to video over UDP."), 1u);
    EXPECT_EQ(count("A viewer subscribed to audio over UDP."), 1u);
    // The last of them was never renewed: a subscription after the pause takes its place.
    Peer later("127.0.0.1");
    send(later, datagram("QNVS"), now + 20 * 49 + std::max(kNewcomerRunGapMs, kPlaceRenewalMs));
    EXPECT_TRUE(keyframeAsked());
    EXPECT_EQ(count("A viewer subscribed to video over UDP."), 2u);
}

// Found by forging repair requests sweeping frame ids from a forged subscription: the rate fell
// to its floor for everyone. Only fragments a seated device's subscriber was really sent count as
// lost, each once; what it was never sent counts nothing.
TEST_F(Distribution, OnlyFragmentsASeatedDevicesSubscriberWasSentCountAsLost) {
    {
        MutexLock lock(host->stateMutex);
        host->paired["d2"] = "Tablet";
        host->streamAddresses["d2"] = "127.0.0.2";  // streams, without a seat
    }
    struct Case {
        const char* subscriber;
        const char* from;
        std::vector<std::pair<int, std::vector<uint16_t>>> asks;  // frame (of the last sent), indices
        uint64_t counted;
    };
    const Case cases[] = {
        {"a seated device's, each fragment twice", "127.0.0.1", {{0, {0, 1}}, {0, {1, 0}}, {1, {2}}}, 3},
        {"a device's without a seat", "127.0.0.2", {{0, {0, 1}}}, 0},
        {"one that sweeps frames it was never sent", "127.0.0.1", {{-500, {0}}, {0, {0, 1}}, {1, {2}}}, 3},
        {"one that asks for frames not sent yet", "127.0.0.1", {{5, {0}}, {0, {0, 1}}}, 2},
    };
    for (const Case& c : cases) {
        host->media.videoSubscribers.clear();
        Peer viewer(c.from);
        send(viewer, datagram("QNVS"), now);
        for (int i = 0; i < 2; ++i) distributeVideo(*host, message(3000, false), false, now);
        viewer.receiveAll();
        const uint32_t last = host->media.nextFrameId - 1;
        for (const auto& [back, indices] : c.asks) {
            send(viewer, net::makeRepairRequest(last - 1 + static_cast<uint32_t>(back), indices), now);
        }
        EXPECT_EQ(subscriber(viewer).loss.asked, c.counted) << c.subscriber;
    }
}

// Found with a paired, streaming device opening 300 picture connections: a writer thread and a
// descriptor each. A device holds one picture and one sound connection; a new one takes the
// place of its oldest, which closes.
TEST_F(Distribution, ADeviceHoldsOnePictureAndOneSoundConnection) {
    for (MediaConnection kind : {MediaConnection::Picture, MediaConnection::Sound}) {
        std::vector<TcpPair> pairs(3);
        for (TcpPair& pair : pairs) {
            pair = connectedPair();
            admitMediaConnection(*host, pair.hostEnd, "127.0.0.1", kind);
        }
        const size_t held =
            kind == MediaConnection::Picture ? host->media.videoViewers.size() : host->media.audioTcpClients.size();
        EXPECT_EQ(held, 1u);
        for (size_t i = 0; i < 2; ++i) EXPECT_FALSE(platform::sendAll(*pairs[i].hostEnd, "x", 1));  // shut down
        EXPECT_TRUE(platform::sendAll(*pairs[2].hostEnd, "x", 1));
        // With a second device at the address, two.
        {
            MutexLock lock(host->stateMutex);
            host->paired["d2"] = "Tablet";
            host->streamAddresses["d2"] = "127.0.0.1";
        }
        TcpPair second = connectedPair();
        admitMediaConnection(*host, second.hostEnd, "127.0.0.1", kind);
        EXPECT_TRUE(platform::sendAll(*pairs[2].hostEnd, "x", 1));
        {
            MutexLock lock(host->stateMutex);
            host->streamAddresses.erase("d2");
        }
        host->media.videoViewers.clear();
        host->media.audioTcpClients.clear();
    }
}

// Found by ending a device's rights as its sound connection was accepted: the accept had found the
// right standing, the end shut the connection down but found nothing of it in the tables, and the
// accept then put it in, where it stayed until a send on it failed. It stays out now.
TEST_F(Distribution, AConnectionWhoseRightEndsAsItIsAcceptedStaysOut) {
    for (MediaConnection kind : {MediaConnection::Picture, MediaConnection::Sound}) {
        TcpPair pair = connectedPair();
        ASSERT_TRUE(host->media.registerTcpSocket(pair.hostEnd, "127.0.0.1"));
        {
            MutexLock lock(host->stateMutex);
            host->streamAddresses.erase("d1");
        }
        endMediaWithoutRight(*host, {"127.0.0.1"});
        admitMediaConnection(*host, pair.hostEnd, "127.0.0.1", kind);
        {
            MutexLock lock(host->media.clientsMutex);
            EXPECT_TRUE(host->media.videoViewers.empty());
            EXPECT_TRUE(host->media.audioTcpClients.empty());
        }
        EXPECT_FALSE(platform::sendAll(*pair.hostEnd, "x", 1));  // shut down
        MutexLock lock(host->stateMutex);
        host->streamAddresses["d1"] = "127.0.0.1";
    }
}

TEST_F(Distribution, TcpViewersStartAtAKeyframeAndPauseForUdp) {
    TcpPair tcp = connectedPair();
    host->media.videoViewers.push_back(VideoViewer{tcp.hostEnd, "127.0.0.1", true});

    distributeVideo(*host, message(100, false, 1), false, now);
    EXPECT_TRUE(drain(tcp.viewerEnd).empty());  // nothing before a keyframe
    const Bytes keyframe = message(100, true, 2);
    distributeVideo(*host, keyframe, true, now);
    const Bytes later = message(50, false, 3);
    distributeVideo(*host, later, false, now);
    Bytes expected = keyframe;
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(readExactly(tcp.viewerEnd, expected.size()), expected);

    // A subscriber at the same address that takes its picture over UDP pauses the connection, once
    // the picture is seen to reach it.
    Peer viewer("127.0.0.1");
    send(viewer, datagram("QNVS", {1}), now);
    viewer.receiveAll();
    ASSERT_TRUE(askForWhatIsMissing(viewer, now));
    ASSERT_TRUE(subscriber(viewer).pausesTcp());
    EXPECT_EQ(readExactly(tcp.viewerEnd, message(3000, false).size()).size(), message(3000, false).size());
    distributeVideo(*host, message(100, true, 4), true, now);
    EXPECT_TRUE(drain(tcp.viewerEnd).empty());
    EXPECT_TRUE(host->media.videoViewers.at(0).waitingForKeyframe);

    // After it leaves, the connection resumes at the next keyframe, which is asked for.
    keyframeAsked();
    send(viewer, datagram("QNVX"), now + 1000);
    EXPECT_TRUE(host->media.videoSubscribers.empty());
    EXPECT_TRUE(keyframeAsked());
    distributeVideo(*host, message(100, false, 5), false, now + 1000);
    EXPECT_TRUE(drain(tcp.viewerEnd).empty());
    const Bytes resumed = message(100, true, 6);
    distributeVideo(*host, resumed, true, now + 1000);
    EXPECT_EQ(readExactly(tcp.viewerEnd, resumed.size()), resumed);
}

TEST_F(Distribution, SilentSubscribersExpire) {
    Peer viewer("127.0.0.1");
    send(viewer, datagram("QNVS", {1}), now);
    viewer.receiveAll();
    ASSERT_TRUE(askForWhatIsMissing(viewer, now));
    host->media.audioSubscribers["127.0.0.1:9"] = AudioSubscriber{{"127.0.0.1", 9}, "127.0.0.1", now + 3000, ""};
    keyframeAsked();

    // Renewed every 4 s it stays; 5 s of silence end it at the next picture.
    distributeVideo(*host, message(10, false), false, now + 4000);
    send(viewer, datagram("QNVS", {1}), now + 4000);
    distributeVideo(*host, message(10, false), false, now + 8999);
    EXPECT_EQ(host->media.videoSubscribers.size(), 1u);
    EXPECT_EQ(host->media.audioSubscribers.size(), 1u);
    EXPECT_FALSE(keyframeAsked());
    distributeVideo(*host, message(10, false), false, now + 9000);
    EXPECT_TRUE(host->media.videoSubscribers.empty());
    EXPECT_TRUE(keyframeAsked());  // it had paused TCP, which resumes at a keyframe
    EXPECT_TRUE(host->media.audioSubscribers.empty());  // sound subscribers go after 6 s

    // The next subscription is a new one: announced again, with a keyframe.
    viewer.receiveAll();
    send(viewer, datagram("QNVS"), now + 9100);
    EXPECT_EQ(count("A viewer subscribed to video over UDP."), 2u);
    EXPECT_TRUE(keyframeAsked());
}

TEST_F(Distribution, SoundSubscribersExpireWithoutPictures) {
    Peer listener("127.0.0.1");
    host->media.audioSubscribers[addressKey(listener.address)] =
        AudioSubscriber{listener.address, "127.0.0.1", now, ""};
    const Bytes samples(net::kAudioBlockBytes, 1);
    const Bytes record = net::makeAudioRecord(samples.data(), samples.size());
    distributeAudio(*host, record, now + 5999);
    EXPECT_EQ(listener.receive(), Bytes(record.begin() + 4, record.end()));
    distributeAudio(*host, record, now + 6000);
    EXPECT_TRUE(host->media.audioSubscribers.empty());
    EXPECT_FALSE(listener.receive(100));
}

// After the sound server held the sound up (a busy machine), it hands over the pile at once. A
// clean link takes all of it; a link found too slow for the full picture, whose sound fills most of
// it, gets only the newest few, as a pile sent whole overflowed its queue and lost the newer sound
// and the picture behind it. A subscription anyone could have forged slows nobody's sound.
TEST_F(Distribution, APileOfSoundReachesASlowLinkOnlyAsItTakesIt) {
    Peer clean("127.0.0.1"), slow("127.0.0.2");
    for (const Peer* peer : {&clean, &slow}) {
        host->media.audioSubscribers[addressKey(peer->address)] = AudioSubscriber{peer->address, peer->address.ip, now, ""};
        VideoSubscriber picture;
        picture.address = peer->address;
        picture.ip = peer->address.ip;
        picture.lastSeenMs = now;
        picture.link.on = Rendition::Low;
        // The slow guest's own picture subscription, and one at the clean guest's address that
        // carried no key and whose path was never seen to deliver.
        if (peer == &slow) picture.keyOwner = "the slow guest's device";
        host->media.videoSubscribers[addressKey(peer->address)] = picture;
    }
    const auto record = [](uint8_t i) {
        const Bytes samples(net::kAudioBlockBytes, i);
        return net::makeAudioRecord(samples.data(), samples.size());
    };
    const auto got = [](const Peer& peer) {
        std::vector<uint8_t> numbers;
        for (const Bytes& d : peer.receiveAll()) numbers.push_back(d.back());
        return numbers;
    };
    // As it comes, 10 ms at a time, both get every packet.
    for (uint8_t i = 0; i < 20; ++i) distributeAudio(*host, record(i), now + i * 10);
    std::vector<uint8_t> steady(20);
    std::iota(steady.begin(), steady.end(), uint8_t{0});
    EXPECT_EQ(got(clean), steady);
    EXPECT_EQ(got(slow), steady);
    // 300 ms held up, then handed over at once.
    for (uint8_t i = 0; i < 30; ++i) distributeAudio(*host, record(i), now + 500, 29 - i);
    std::vector<uint8_t> pile(30);
    std::iota(pile.begin(), pile.end(), uint8_t{0});
    EXPECT_EQ(got(clean), pile);
    EXPECT_EQ(got(slow), std::vector<uint8_t>(pile.end() - static_cast<int>(kSoundPaceRoom), pile.end()));

    // A link its sound overfills is sent the share of it its own picture found it carries, as the
    // smaller sound: all of it at kMostThinnedShare, half of its packets at half that. A share on
    // the subscription nobody showed to be the clean guest's own changes nothing.
    const auto sent = [&](double slowShare, int from) {
        for (auto& [key, picture] : host->media.videoSubscribers) picture.sound.share = picture.proven() ? slowShare : 0.2;
        std::vector<Bytes> whole, smaller;
        for (int i = from; i < from + 200; ++i) {
            distributeAudio(*host, record(static_cast<uint8_t>(i)), now + i * 10);
            // Taken as it comes: a socket's buffer holds a second of it at most.
            if (i % 20 == 19) {
                for (Bytes& d : clean.receiveAll()) whole.push_back(std::move(d));
                for (Bytes& d : slow.receiveAll()) smaller.push_back(std::move(d));
            }
        }
        return std::pair{whole, smaller};
    };
    const auto [whole, smaller] = sent(kMostThinnedShare, 100);
    ASSERT_EQ(whole.size(), 200u);
    ASSERT_EQ(smaller.size(), 200u);
    for (const Bytes& d : whole) EXPECT_EQ(d.size(), net::kAudioPacketSize);
    for (size_t i = 0; i < smaller.size(); ++i) {
        const auto packet = net::readAudioPacket(smaller[i].data(), smaller[i].size());
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->rate, kSmallerSoundRate);
        EXPECT_EQ(packet->channels, 1);
        EXPECT_EQ(packet->length, kSmallerSoundBytes);
        // The same 10 ms as the clean guest's packet.
        EXPECT_EQ(smaller[i].back(), whole[i].back());
    }
    const auto [wholeAgain, thinned] = sent(kMostThinnedShare / 2, 300);
    EXPECT_EQ(wholeAgain.size(), 200u);
    EXPECT_GE(thinned.size(), 100u);
    EXPECT_LE(thinned.size(), 100u * 1.05 + kSoundPaceRoom);
}

TEST_F(Distribution, ViewersThatStopReadingAreDropped) {
    TcpPair stalled = connectedPair();
    TcpPair reading = connectedPair();
    TcpPair soundStalled = connectedPair();
    for (TcpPair* pair : {&stalled, &soundStalled}) {
        platform::setSendTimeout(*pair->hostEnd, 200);
        platform::setSendBufferSize(*pair->hostEnd, 16384);
        platform::setReceiveBufferSize(pair->viewerEnd, 4096);
    }
    host->media.videoViewers.push_back(VideoViewer{stalled.hostEnd, "127.0.0.1", false});
    host->media.videoViewers.push_back(VideoViewer{reading.hostEnd, "127.0.0.1", false});
    host->media.audioTcpClients.push_back(soundStalled.hostEnd);

    const Bytes big = message(256 * 1024, true);
    for (int i = 0; i < 64 && host->media.videoViewers.size() == 2; ++i) {
        distributeVideo(*host, big, true, now);
        drain(reading.viewerEnd);
    }
    ASSERT_EQ(host->media.videoViewers.size(), 1u);
    EXPECT_EQ(host->media.videoViewers.at(0).socket, reading.hostEnd);
    EXPECT_FALSE(platform::sendAll(*stalled.hostEnd, "x", 1));  // shut down

    const Bytes samples(net::kAudioBlockBytes, 1);
    const Bytes record = net::makeAudioRecord(samples.data(), samples.size());
    // Its writer gives up after the send time-out; the next sound after that drops it.
    for (int i = 0; i < 4096 && !host->media.audioTcpClients.empty(); ++i) {
        distributeAudio(*host, record, now);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(host->media.audioTcpClients.empty());
}

// A guest whose network stalls (its connections take nothing more) holds up nobody: while its
// picture and sound connections stay open and full, every picture and sound still reaches the
// other viewer, the UDP subscriber and the sound subscriber, in order.
TEST_F(Distribution, AStalledGuestHoldsUpNobody) {
    TcpPair stalled = connectedPair(), stalledSound = connectedPair(), reading = connectedPair();
    for (TcpPair* pair : {&stalled, &stalledSound}) {
        platform::setSendBufferSize(*pair->hostEnd, 16384);
        platform::setReceiveBufferSize(pair->viewerEnd, 4096);
    }
    host->media.videoViewers.push_back(VideoViewer{stalled.hostEnd, "127.0.0.1", false});
    host->media.videoViewers.push_back(VideoViewer{reading.hostEnd, "127.0.0.2", false});
    host->media.audioTcpClients.push_back(stalledSound.hostEnd);
    Peer subscriber("127.0.0.1");
    send(subscriber, datagram("QNVS"), now);
    subscriber.receiveAll();
    Peer listener("127.0.0.1");
    host->media.audioSubscribers[addressKey(listener.address)] =
        AudioSubscriber{listener.address, "127.0.0.1", now, ""};

    const Bytes samples(net::kAudioBlockBytes, 1);
    const Bytes record = net::makeAudioRecord(samples.data(), samples.size());
    Bytes sent, read;
    for (uint8_t i = 0; i < 40; ++i) {
        const Bytes picture = message(64 * 1024, i % 10 == 0, i);
        distributeVideo(*host, picture, i % 10 == 0, now);
        distributeAudio(*host, record, now);
        sent.insert(sent.end(), picture.begin(), picture.end());
        // The subscriber's fragments of this picture (a keyframe to a new subscriber is paced) and
        // the sound, before the next picture.
        std::set<uint16_t> indices;
        uint16_t count = 1;
        for (int wait = 0; wait < 100 && indices.size() < count; ++wait) {
            for (const Bytes& d : subscriber.receiveAll()) {
                const auto view = net::readVideoFragment(d.data(), d.size());
                if (!view || view->frameId != i) continue;
                indices.insert(view->index);
                count = view->count;
            }
        }
        EXPECT_EQ(indices.size(), count) << int(i);
        EXPECT_EQ(listener.receive(), Bytes(record.begin() + 4, record.end())) << int(i);
        const Bytes got = readExactly(reading.viewerEnd, picture.size());
        read.insert(read.end(), got.begin(), got.end());
    }
    EXPECT_TRUE(read == sent) << read.size() << " of " << sent.size() << " bytes";
    // The stalled guest keeps its connections: a network that drops out for a while is no failure.
    EXPECT_EQ(host->media.videoViewers.size(), 2u);
    EXPECT_EQ(host->media.audioTcpClients.size(), 1u);
}

// A keyframe to a subscriber whose link is not known yet leaves at a pace a slow link carries:
// what a link's queue takes at once, the rest spread out, all of it in order. Found at a guest's
// join: it asked for the paced fragments it had not been sent yet, which counted as loss.
TEST_F(Distribution, AKeyframeToANewSubscriberIsPacedAndWhatItWaitsForIsNoLoss) {
    Peer viewer("127.0.0.1");
    send(viewer, datagram("QNVS"), now);
    viewer.receiveAll();
    const Bytes keyframe = message(200000, true, 9);  // 168 fragments, about 0.4 s at the pace
    distributePictures(*host, {&keyframe, true}, {}, now);
    const std::string key = addressKey(viewer.address);
    EXPECT_TRUE(host->media.videoPacer.holds(key));
    send(viewer, net::makeRepairRequest(host->media.nextFrameId - 1, {160, 167}), now);
    EXPECT_EQ(host->media.videoSubscribers.at(key).loss.asked, 0u);
    std::map<uint16_t, Bytes> pieces;
    uint16_t count = 1;
    for (int wait = 0; wait < 100 && pieces.size() < count; ++wait) {
        for (const Bytes& d : viewer.receiveAll()) {
            const auto view = net::readVideoFragment(d.data(), d.size());
            if (!view || view->repair()) continue;
            count = view->count;
            pieces[view->index] = Bytes(view->payload, view->payload + view->size);
        }
    }
    Bytes rebuilt;
    for (const auto& [index, piece] : pieces) rebuilt.insert(rebuilt.end(), piece.begin(), piece.end());
    EXPECT_EQ(rebuilt, keyframe);
}

// A subscriber whose network loses what it is sent, more so the more it is sent, moves alone to the
// lower rendition: at that rendition's next keyframe, with the frame ids running on, and repair
// resends what it was sent of each frame, except the full picture once its link was found too slow
// for it; the other subscriber keeps the full picture throughout, and the lower rendition ends when
// nobody gets it.
TEST_F(Distribution, ASubscriberThatLosesMovesAloneToTheLowerRenditionAtItsKeyframe) {
    // Guests on two machines: one guest's picture and TCP connections share its link, so they move
    // together, while another guest's do not.
    {
        MutexLock lock(host->stateMutex);
        host->paired["d2"] = "Laptop";
        host->streamAddresses["d2"] = "127.0.0.3";
        host->ensureSession().join("d2", "Laptop", 0, "pc");
    }
    Peer lossy("127.0.0.1"), clean("127.0.0.3");
    for (const Peer* peer : {&lossy, &clean}) sendAsDevice(*peer, datagram("QNVS", {0}), now);
    const Bytes full = message(40000, false, 1), fullKey = message(40000, true, 2);  // 34 fragments
    const Bytes low = message(10000, false, 3), lowKey = message(10000, true, 4);  // 9 fragments
    // Pictures of a frame's rendition as each peer gets them: (frame id, fragment count, keyframe).
    auto receivedFrames = [](const Peer& peer) {
        std::map<uint32_t, std::pair<uint16_t, bool>> frames;
        for (const Bytes& d : peer.receiveAll()) {
            const auto view = net::readVideoFragment(d.data(), d.size());
            if (view) frames[view->frameId] = {view->count, view->keyframe()};
        }
        return frames;
    };
    // A keyframe, paced to these new subscribers; then full pictures, 20 a second, of each of which
    // the lossy peer asks again for a third, until its windows are judged.
    int64_t at = now;
    distributePictures(*host, {&fullKey, true}, {}, at);
    for (const Peer* peer : {&lossy, &clean}) peer->receiveAll();
    for (int i = 0; i < 100 && host->media.lowBitrate.load() == 0; ++i) {
        distributePictures(*host, {&full, false}, {}, at += 50);
        sendAsDevice(lossy, net::makeRepairRequest(host->media.nextFrameId - 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                     at);
    }
    for (const Peer* peer : {&lossy, &clean}) peer->receiveAll();
    ASSERT_GT(host->media.lowBitrate.load(), 0);
    EXPECT_GE(at - now, 1000);  // not on its first window, which says little of its link
    EXPECT_FALSE(host->media.videoSubscribers.at(addressKey(clean.address)).link.moving);
    EXPECT_TRUE(host->media.lowKeyframeWanted.exchange(false));
    EXPECT_LT(host->media.lowBitrate.load(), targetBitrate.load());
    receivedFrames(lossy);
    receivedFrames(clean);

    // A lower picture that is no keyframe moves nobody; its keyframe moves the lossy peer. Meanwhile
    // it gets no more of the full picture, which its link was found too slow for, nor a repair of
    // one: on the same slow link that would crowd out its sound (a link that fell to 2 Mbit/s was
    // offered up to 21 Mbit/s of them), and it shows the lower picture from that keyframe anyway.
    // What it says it lost still counts toward its link's judgement.
    distributePictures(*host, {&full, false}, {&low, false}, at += 20);
    EXPECT_TRUE(receivedFrames(lossy).empty());
    EXPECT_EQ(receivedFrames(clean).begin()->second, std::make_pair(uint16_t{34}, false));
    const uint32_t switchedAt = host->media.nextFrameId;
    VideoSubscriber& lossySubscriber = host->media.videoSubscribers.at(addressKey(lossy.address));
    ASSERT_EQ(lossySubscriber.link.moving, Rendition::Low);
    const uint64_t askedBefore = lossySubscriber.loss.asked;
    sendAsDevice(lossy, net::makeRepairRequest(switchedAt - 2, {20, 21, 22}), at);
    EXPECT_TRUE(receivedFrames(lossy).empty());
    EXPECT_EQ(lossySubscriber.loss.asked, askedBefore + 3);
    distributePictures(*host, {&full, false}, {&lowKey, true}, at += 20);
    distributePictures(*host, {&fullKey, true}, {&low, false}, at += 20);
    using Frames = std::map<uint32_t, std::pair<uint16_t, bool>>;
    EXPECT_EQ(receivedFrames(lossy), (Frames{{switchedAt, {9, true}}, {switchedAt + 1, {9, false}}}));
    EXPECT_EQ(receivedFrames(clean), (Frames{{switchedAt, {34, false}}, {switchedAt + 1, {34, true}}}));

    // Repair resends each frame as that peer was sent it, and nothing of one it was not sent. The
    // full picture it was sent before the move stays unrepaired on the lower rendition, and is
    // repaired again once its link is found to carry the full picture (a move back up).
    sendAsDevice(lossy, net::makeWholeFrameRepairRequest(switchedAt - 1), at);
    EXPECT_TRUE(receivedFrames(lossy).empty());
    sendAsDevice(lossy, net::makeWholeFrameRepairRequest(switchedAt - 2), at);
    EXPECT_TRUE(receivedFrames(lossy).empty());
    lossySubscriber.link.moving = Rendition::Full;
    sendAsDevice(lossy, net::makeWholeFrameRepairRequest(switchedAt - 2), at);
    EXPECT_EQ(receivedFrames(lossy), (Frames{{switchedAt - 2, {34, false}}}));
    lossySubscriber.link.moving.reset();
    sendAsDevice(lossy, net::makeWholeFrameRepairRequest(switchedAt + 1), at);
    EXPECT_EQ(receivedFrames(lossy), (Frames{{switchedAt + 1, {9, false}}}));
    sendAsDevice(clean, net::makeWholeFrameRepairRequest(switchedAt + 1), at);
    EXPECT_EQ(receivedFrames(clean), (Frames{{switchedAt + 1, {34, true}}}));

    // Once the lossy peer has gone, the lower rendition is no longer made.
    sendAsDevice(lossy, datagram("QNVX"), at);
    distributePictures(*host, {&full, false}, {&low, false}, at += 20);
    EXPECT_EQ(host->media.lowBitrate.load(), 0);
    EXPECT_TRUE(host->media.lowFrameHistory.empty());
}

// A guest's picture subscription and TCP connection share its link. A TCP connection that fell
// behind leaves a UDP picture whose own loss was judged where it is: at 10 % loss with 200 ms it
// took it down to the smaller picture for over 30 s. When the link carries the full picture again and the subscription moves back to it, the
// connection goes along, and neither pulls the other down again (they swapped renditions every
// second, for good, when only a move down was taken along).
TEST_F(Distribution, AGuestsConnectionsGoBackToTheFullPictureTogether) {
    TcpPair tcp = connectedPair();
    host->media.videoViewers.push_back(VideoViewer{tcp.hostEnd, "127.0.0.1", false});
    Peer udp("127.0.0.1");
    sendAsDevice(udp, datagram("QNVS", {0}), now);
    ReceiverLink& subscribed = host->media.videoSubscribers.at(addressKey(udp.address)).link;
    ReceiverLink& viewing = host->media.videoViewers.at(0).link;
    const Bytes fullKey = message(4000, true, 1), full = message(4000, false, 1), low = message(1000, false, 2);
    int64_t at = now;
    viewing.on = Rendition::Low;  // it fell behind
    subscribed.carried = 6000000;  // a window of its own was judged: its link carried 6 Mbit/s
    for (int i = 0; i < 3; ++i) distributePictures(*host, {&full, false}, {&low, false}, at += 20);
    EXPECT_EQ(subscribed.on, Rendition::Full);
    EXPECT_FALSE(subscribed.moving);

    // The guest tries UDP again from a new port: the new subscription knows nothing of the link
    // yet, so it starts on the smaller picture the TCP connection gets (the full one at 8 Mbit/s
    // over a 2 Mbit/s link lost the new try's first keyframe, time after time).
    sendAsDevice(udp, datagram("QNVX"), at);
    Peer again("127.0.0.1");
    sendAsDevice(again, datagram("QNVS", {0}), at);
    ReceiverLink& resubscribed = host->media.videoSubscribers.at(addressKey(again.address)).link;
    EXPECT_EQ(resubscribed.on, Rendition::Low);
    EXPECT_TRUE(host->media.lowKeyframeWanted.exchange(false));

    resubscribed.moving = Rendition::Full;  // as its judged window asks
    distributePictures(*host, {&full, false}, {&low, false}, at += 20);
    EXPECT_TRUE(viewing.moving == Rendition::Full);
    EXPECT_TRUE(keyframeAsked());
    distributePictures(*host, {&fullKey, true}, {&low, false}, at += 20);
    for (int i = 0; i < 5; ++i) distributePictures(*host, {&full, false}, {&low, false}, at += 20);
    for (const ReceiverLink* link : {&resubscribed, &viewing}) {
        EXPECT_EQ(link->on, Rendition::Full);
        EXPECT_FALSE(link->moving);
    }
}

// A TCP viewer whose connection falls behind gets the lower rendition, from its next keyframe;
// a viewer that keeps up keeps the full picture.
TEST_F(Distribution, AViewerThatFallsBehindGetsTheLowerRendition) {
    TcpPair stalled = connectedPair(), reading = connectedPair();
    platform::setSendBufferSize(*stalled.hostEnd, 16384);
    platform::setReceiveBufferSize(stalled.viewerEnd, 4096);
    host->media.videoViewers.push_back(VideoViewer{stalled.hostEnd, "127.0.0.1", false});
    host->media.videoViewers.push_back(VideoViewer{reading.hostEnd, "127.0.0.2", false});
    const Bytes bigKey = message(300 * 1024, true, 1), big = message(300 * 1024, false, 1);
    int64_t at = now;
    // Pictures until the stalled viewer's link is judged; the reading viewer takes each one.
    for (int i = 0; i < 400 && host->media.lowBitrate.load() == 0; ++i) {
        const Bytes& picture = i == 0 ? bigKey : big;
        distributePictures(*host, {&picture, i == 0}, {}, at += 20);
        EXPECT_EQ(readExactly(reading.viewerEnd, picture.size()), picture) << i;
    }
    ASSERT_GT(host->media.lowBitrate.load(), 0);
    EXPECT_TRUE(host->media.videoViewers.at(0).link.moving == Rendition::Low);
    const Bytes low = message(1000, true, 2);
    distributePictures(*host, {&big, false}, {&low, true}, at += 20);
    EXPECT_EQ(host->media.videoViewers.at(0).link.on, Rendition::Low);
    EXPECT_EQ(host->media.videoViewers.at(1).link.on, Rendition::Full);
    EXPECT_EQ(readExactly(reading.viewerEnd, big.size()), big);
}

}  // namespace
}  // namespace qn::host
