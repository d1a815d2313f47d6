// Picture and sound distribution on a host record with loopback sockets of its own (no fixed
// ports): subscriptions, fragments and repair, pausing TCP viewers, expiry on an injected clock,
// and viewers that stop reading.
#include "streaming/host/video_distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "streaming/host/audio_distribution.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/media_connections.h"
#include "streaming/host/subscriber_places.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/test_support/udp_test_peer.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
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
        host->keyframeWanted = false;
    }

    void send(const Peer& from, const Bytes& bytes, int64_t nowMs) {
        handleVideoDatagram(*host, bytes.data(), bytes.size(), from.address, nowMs);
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
    const VideoSubscriber& subscriber(const Peer& peer) { return host->videoSubscribers.at(addressKey(peer.address)); }
    // Takes the keyframe request, as the capture thread does.
    bool keyframeAsked() { return host->keyframeWanted.exchange(false); }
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
    EXPECT_EQ(host->videoSubscribers.at(addressKey(viewer.address)).lastSeenMs, now + 1000);

    send(viewer, datagram("QNVS", {3}), now + 2000);  // only bit 0 counts: TCP paused, a keyframe
    EXPECT_TRUE(host->videoSubscribers.at(addressKey(viewer.address)).pauseTcp);
    EXPECT_TRUE(keyframeAsked());

    // Someone who never started a stream gets no answer, no subscription and no keyframe.
    Peer stranger("127.0.0.2");
    send(stranger, datagram("QNVS"), now + 3000);
    send(stranger, datagram("QNVK"), now + 3000);
    EXPECT_FALSE(stranger.receive(100));
    EXPECT_EQ(host->videoSubscribers.size(), 1u);
    EXPECT_FALSE(keyframeAsked());
    EXPECT_EQ(count("Blocked picture/sound requests from 127.0.0.2: not a paired device streaming on this network."), 1u);

    // Two keyframe requests within 100 ms make one keyframe.
    send(viewer, datagram("QNVK"), now + 5000);
    EXPECT_TRUE(keyframeAsked());
    send(viewer, datagram("QNVK"), now + 5099);
    EXPECT_FALSE(keyframeAsked());
    send(viewer, datagram("QNVK"), now + 5100);
    EXPECT_TRUE(keyframeAsked());
}

TEST_F(Distribution, FragmentsGoToEverySubscriberAndAreKept) {
    distributeVideo(*host, message(3000, true), true, now);  // nobody subscribed: nothing numbered or kept
    EXPECT_EQ(host->nextFrameId, 0u);
    EXPECT_TRUE(host->frameHistory.empty());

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
    EXPECT_EQ(host->nextFrameId, 1u);
    ASSERT_EQ(host->frameHistory.size(), 1u);
    EXPECT_EQ(host->frameHistory.at(0).size(), 3u);
}

TEST_F(Distribution, RepairResendsKeptFragmentsToSubscribers) {
    Peer viewer("127.0.0.1");
    send(viewer, datagram("QNVS"), now);
    viewer.receiveAll();
    for (int frame = 0; frame < 121; ++frame) distributeVideo(*host, message(2500, false), false, now);
    viewer.receiveAll();
    ASSERT_EQ(host->frameHistory.size(), 120u);  // frame 0 is gone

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
            EXPECT_EQ(resent, net::asRepairFragment(host->frameHistory.at(view->frameId).at(view->index))) << c.name;
            indices.push_back(view->index);
        }
        EXPECT_EQ(indices, c.indices) << c.name;
    }
    // Only subscribers are answered.
    Peer other("127.0.0.1");
    send(other, net::makeWholeFrameRepairRequest(120), now);
    EXPECT_FALSE(other.receive(100));
    // One that asks for what it was never sent gets nothing from then on.
    send(viewer, net::makeRepairRequest(120, {3, 1}), now);
    EXPECT_FALSE(viewer.receive(100));
    send(viewer, net::makeRepairRequest(120, {1}), now);
    EXPECT_FALSE(viewer.receive(100));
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
        host->videoSubscribers.clear();
        TcpPair tcp = connectedPair();
        host->videoViewers.assign({VideoViewer{tcp.hostEnd, "127.0.0.1", false}});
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
        EXPECT_EQ(host->videoViewers.at(0).waitingForKeyframe, c.pauses);
        if (!c.pauses) EXPECT_EQ(readExactly(tcp.viewerEnd, picture.size()), picture);
        host->videoViewers.clear();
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
    EXPECT_EQ(kept(host->videoSubscribers), std::vector<uint16_t>{peers[3].address.port});
    EXPECT_EQ(kept(host->audioSubscribers), std::vector<uint16_t>{peers[3].address.port});
    EXPECT_FALSE(peers[3].receiveAll().empty());  // answered

    // The device's own shows itself as a guest does once it takes its picture over UDP: the newest
    // neither pushes it out nor is answered.
    send(peers[3], datagram("QNVS", {1}), now);
    ASSERT_TRUE(askForWhatIsMissing(peers[3], now));
    Peer newcomer("127.0.0.1");
    send(newcomer, datagram("QNVS"), now + 1000);
    subscribeToSound(newcomer.address, now + 1000);
    EXPECT_EQ(kept(host->videoSubscribers), std::vector<uint16_t>{peers[3].address.port});
    EXPECT_EQ(kept(host->audioSubscribers), std::vector<uint16_t>{peers[3].address.port});
    EXPECT_FALSE(newcomer.receive(100));
    // Once its device no longer renews it, the newest takes its place.
    send(newcomer, datagram("QNVS"), now + kPlaceRenewalMs);
    subscribeToSound(newcomer.address, now + kPlaceRenewalMs);
    EXPECT_EQ(kept(host->videoSubscribers), std::vector<uint16_t>{newcomer.address.port});
    EXPECT_EQ(kept(host->audioSubscribers), std::vector<uint16_t>{newcomer.address.port});

    // A second device streaming from the address has a place of its own.
    {
        MutexLock lock(host->stateMutex);
        host->paired["d2"] = "Tablet";
        host->streamAddresses["d2"] = "127.0.0.1";
    }
    send(peers[0], datagram("QNVS"), now + kPlaceRenewalMs);
    EXPECT_EQ(host->videoSubscribers.size(), 2u);
}

// Found by forging repair requests sweeping frame ids from a forged subscription: the rate fell
// to its floor for everyone. Only fragments a seated device's subscriber was really sent count as
// lost, each once; a subscriber that asks for what it was never sent counts nothing.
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
        {"one that sweeps frames it was never sent", "127.0.0.1", {{-500, {0}}, {0, {0, 1}}, {1, {2}}}, 0},
        {"one that asks for frames not sent yet", "127.0.0.1", {{5, {0}}, {0, {0, 1}}}, 0},
    };
    for (const Case& c : cases) {
        host->videoSubscribers.clear();
        Peer viewer(c.from);
        send(viewer, datagram("QNVS"), now);
        for (int i = 0; i < 2; ++i) distributeVideo(*host, message(3000, false), false, now);
        viewer.receiveAll();
        const uint32_t last = host->nextFrameId - 1;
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
        const size_t held = kind == MediaConnection::Picture ? host->videoViewers.size() : host->audioTcpClients.size();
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
        host->videoViewers.clear();
        host->audioTcpClients.clear();
    }
}

TEST_F(Distribution, TcpViewersStartAtAKeyframeAndPauseForUdp) {
    TcpPair tcp = connectedPair();
    host->videoViewers.push_back(VideoViewer{tcp.hostEnd, "127.0.0.1", true});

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
    EXPECT_TRUE(host->videoViewers.at(0).waitingForKeyframe);

    // After it leaves, the connection resumes at the next keyframe, which is asked for.
    keyframeAsked();
    send(viewer, datagram("QNVX"), now + 1000);
    EXPECT_TRUE(host->videoSubscribers.empty());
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
    host->audioSubscribers["127.0.0.1:9"] = AudioSubscriber{{"127.0.0.1", 9}, "127.0.0.1", now + 3000, ""};
    keyframeAsked();

    // Renewed every 4 s it stays; 5 s of silence end it at the next picture.
    distributeVideo(*host, message(10, false), false, now + 4000);
    send(viewer, datagram("QNVS", {1}), now + 4000);
    distributeVideo(*host, message(10, false), false, now + 8999);
    EXPECT_EQ(host->videoSubscribers.size(), 1u);
    EXPECT_EQ(host->audioSubscribers.size(), 1u);
    EXPECT_FALSE(keyframeAsked());
    distributeVideo(*host, message(10, false), false, now + 9000);
    EXPECT_TRUE(host->videoSubscribers.empty());
    EXPECT_TRUE(keyframeAsked());  // it had paused TCP, which resumes at a keyframe
    EXPECT_TRUE(host->audioSubscribers.empty());  // sound subscribers go after 6 s

    // The next subscription is a new one: announced again, with a keyframe.
    viewer.receiveAll();
    send(viewer, datagram("QNVS"), now + 9100);
    EXPECT_EQ(count("A viewer subscribed to video over UDP."), 2u);
    EXPECT_TRUE(keyframeAsked());
}

TEST_F(Distribution, SoundSubscribersExpireWithoutPictures) {
    Peer listener("127.0.0.1");
    host->audioSubscribers[addressKey(listener.address)] = AudioSubscriber{listener.address, "127.0.0.1", now, ""};
    const Bytes samples(net::kAudioBlockBytes, 1);
    const Bytes record = net::makeAudioRecord(samples.data(), samples.size());
    distributeAudio(*host, record, now + 5999);
    EXPECT_EQ(listener.receive(), Bytes(record.begin() + 4, record.end()));
    distributeAudio(*host, record, now + 6000);
    EXPECT_TRUE(host->audioSubscribers.empty());
    EXPECT_FALSE(listener.receive(100));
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
    host->videoViewers.push_back(VideoViewer{stalled.hostEnd, "127.0.0.1", false});
    host->videoViewers.push_back(VideoViewer{reading.hostEnd, "127.0.0.1", false});
    host->audioTcpClients.push_back(soundStalled.hostEnd);

    const Bytes big = message(256 * 1024, true);
    for (int i = 0; i < 64 && host->videoViewers.size() == 2; ++i) {
        distributeVideo(*host, big, true, now);
        drain(reading.viewerEnd);
    }
    ASSERT_EQ(host->videoViewers.size(), 1u);
    EXPECT_EQ(host->videoViewers.at(0).socket, reading.hostEnd);
    EXPECT_FALSE(platform::sendAll(*stalled.hostEnd, "x", 1));  // shut down

    const Bytes samples(net::kAudioBlockBytes, 1);
    const Bytes record = net::makeAudioRecord(samples.data(), samples.size());
    // Its writer gives up after the send time-out; the next sound after that drops it.
    for (int i = 0; i < 4096 && !host->audioTcpClients.empty(); ++i) {
        distributeAudio(*host, record, now);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(host->audioTcpClients.empty());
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
    host->videoViewers.push_back(VideoViewer{stalled.hostEnd, "127.0.0.1", false});
    host->videoViewers.push_back(VideoViewer{reading.hostEnd, "127.0.0.2", false});
    host->audioTcpClients.push_back(stalledSound.hostEnd);
    Peer subscriber("127.0.0.1");
    send(subscriber, datagram("QNVS"), now);
    subscriber.receiveAll();
    Peer listener("127.0.0.1");
    host->audioSubscribers[addressKey(listener.address)] = AudioSubscriber{listener.address, "127.0.0.1", now, ""};

    const Bytes samples(net::kAudioBlockBytes, 1);
    const Bytes record = net::makeAudioRecord(samples.data(), samples.size());
    Bytes sent, read;
    for (uint8_t i = 0; i < 40; ++i) {
        const Bytes picture = message(64 * 1024, i % 10 == 0, i);
        distributeVideo(*host, picture, i % 10 == 0, now);
        distributeAudio(*host, record, now);
        sent.insert(sent.end(), picture.begin(), picture.end());
        // The subscriber's fragments of this picture and the sound, before the next picture.
        std::vector<Bytes> datagrams = subscriber.receiveAll();
        ASSERT_FALSE(datagrams.empty()) << int(i);
        EXPECT_EQ(net::readVideoFragment(datagrams.back().data(), datagrams.back().size())->frameId, i);
        EXPECT_EQ(listener.receive(), Bytes(record.begin() + 4, record.end())) << int(i);
        const Bytes got = readExactly(reading.viewerEnd, picture.size());
        read.insert(read.end(), got.begin(), got.end());
    }
    EXPECT_TRUE(read == sent) << read.size() << " of " << sent.size() << " bytes";
    // The stalled guest keeps its connections: a network that drops out for a while is no failure.
    EXPECT_EQ(host->videoViewers.size(), 2u);
    EXPECT_EQ(host->audioTcpClients.size(), 1u);
}

// Repair requests show how much of the picture a subscriber's network loses: more than a twentieth
// over half a second cuts the rate, as does a TCP viewer falling behind; a quiet while raises it.
TEST_F(Distribution, LossOnTheWayCutsTheRateAndQuietRaisesIt) {
    const int32_t target = targetBitrate.load();
    linkBitrateCap.store(0);
    Peer viewer("127.0.0.1");
    send(viewer, datagram("QNVS"), now);
    const Bytes picture = message(40000, false);  // 34 fragments
    // Half a second of pictures, of each of which `lost` fragments are asked for again (twice:
    // counted once). What a period lost is judged at the next period's first picture.
    auto period = [&](int64_t at, int lost) {
        send(viewer, datagram("QNVS"), at);
        for (int i = 0; i < 5; ++i) {
            distributeVideo(*host, picture, false, at);
            std::vector<uint16_t> indices;
            for (int k = 0; k < lost; ++k) indices.push_back(static_cast<uint16_t>(k));
            for (int ask = 0; ask < 2 && lost > 0; ++ask) {
                send(viewer, net::makeRepairRequest(host->nextFrameId - 1, indices), at);
            }
        }
        viewer.receiveAll();
    };
    period(now, 0);
    period(now + 500, 1);
    period(now + 1000, 3);  // one of 34 lost before: the rate stays
    EXPECT_EQ(linkBitrateCap.load(), 0);
    period(now + 1500, 0);  // three of 34 lost before: cut
    EXPECT_EQ(linkBitrateCap.load(), target * 7 / 10);
    period(now + 2000, 0);
    period(now + 6000, 0);
    EXPECT_EQ(linkBitrateCap.load(), target * 7 / 10);
    period(now + 6500, 0);  // five seconds after the cut: a tenth more
    EXPECT_EQ(linkBitrateCap.load(), target * 7 / 10 + target * 7 / 100);
    linkBitrateCap.store(0);
}

}  // namespace
}  // namespace qn::host
