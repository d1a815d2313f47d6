// A running host streaming to a paired device on another machine of its network (a network
// namespace joined to the test's own by a veth pair: the device at 10.77.0.2), while whoever is on
// that network forges picture and sound datagrams from the device's address, or the device itself
// asks for more than a device needs. Each test plays one way this was found to stop, multiply or
// flood the device's media, and what the host does instead. The screen is an X server of the
// test's own that keeps changing, so pictures flow.
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "foundation/guarded.h"
#include "foundation/ids.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/live/live_host.h"
#include "streaming/host/stream_limits.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/media_key.h"
#include "streaming/net/video_messages.h"
#include "testing/changes.h"
#include "testing/eventually.h"
#include "testing/forged_datagram.h"
#include "testing/lan_machine.h"
#include "testing/repeated.h"
#include "testing/media/private_x_server.h"
#include "testing/media/tone_player.h"
#include "testing/media/x_painter.h"
#include "testing/receive_buffer.h"
#include "testing/scoped_environment.h"
#include "testing/thread_count.h"

namespace qn::host::live {
namespace {

using test::LanMachine;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kScreenWidth = 640, kScreenHeight = 360;
const char* const kDevice = LanMachine::kAddress;

uint32_t addressValue(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return ntohl(address.s_addr);
}

int64_t millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Room for every datagram of a burst, past the system's usual limit where the test runs as root:
// the room it got.
int holdBursts(int descriptor) { return test::enlargeReceiveBuffer(descriptor, 64 << 20); }

// Stripes that move across the whole screen about 60 times a second, until it goes.
class ChangingScreen {
public:
    ChangingScreen() : thread_([this] { run(); }) {}
    ~ChangingScreen() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        test::XPainter painter(0, 0, kScreenWidth, kScreenHeight);
        for (int step = 0; !stop_ && painter.valid(); ++step) {
            painter.fill(20, 20, 20);
            std::vector<test::XPainter::Rectangle> stripes;
            for (int x = step * 7 % 64; x < kScreenWidth; x += 64) stripes.push_back({x, 0, 24, kScreenHeight});
            painter.fillRectangles(stripes, static_cast<uint8_t>(step * 13), 200, static_cast<uint8_t>(255 - step));
            painter.present();
            painter.sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What the host sent to the other machine over UDP, as that machine's network took it in, whether
// a port there was open or not: a raw socket there gets a copy of every datagram.
class Arrivals {
public:
    struct Seen {
        // (frame id, fragment index) -> how many times it came, not as a repair.
        std::map<std::pair<uint32_t, uint16_t>, int> fragmentCopies;
        int64_t pictureBytes = 0;  // of fragments that were not repairs
        std::set<uint16_t> picturePorts;  // the ports the picture went to
        // The most ports one sending of the sound reached. A sending is known by its sound: the
        // host sends each 10 ms to every subscriber at once, and a tone whose phase moves from
        // one 10 ms to the next makes each differ from those around it. Not by the time between
        // datagrams: a host that runs late sends several 10 ms close together, each to the port
        // whose subscription stood at the time.
        size_t soundPorts = 0;
        int soundPackets = 0;
        int toneSendings = 0;  // sendings told apart by their sound (not silence)
    };

    explicit Arrivals(const LanMachine& lan) : thread_([this, &lan] { run(lan); }) {}
    ~Arrivals() {
        stop_ = true;
        thread_.join();
    }
    Seen seen() { return *seen_.lock(); }
    // Waits (at most 20 s) until what arrived meets the condition.
    bool waitUntil(const std::function<bool(const Seen&)>& condition) {
        return changes_.waitUntil([&] { return condition(seen()); });
    }

private:
    void run(const LanMachine& lan) {
        if (!lan.enter()) return;
        const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
        holdBursts(raw);
        const int on = 1;
        ::setsockopt(raw, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        const uint32_t host = addressValue(LanMachine::kThisPc);
        uint8_t packet[2048];
        while (!stop_ && raw >= 0) {
            pollfd p{raw, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            iovec data{packet, sizeof packet};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(raw, &message, 0);
            if (size < 28) continue;
            int64_t arrivedNs = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec at{};
                    std::memcpy(&at, CMSG_DATA(c), sizeof at);
                    arrivedNs = static_cast<int64_t>(at.tv_sec) * 1000000000 + at.tv_nsec;
                }
            }
            const size_t header = (packet[0] & 0x0F) * 4u;
            uint32_t source = 0;
            std::memcpy(&source, packet + 12, 4);
            if (ntohl(source) != host || static_cast<size_t>(size) < header + 8) continue;
            const uint8_t* udp = packet + header;
            const uint16_t from = static_cast<uint16_t>(udp[0] << 8 | udp[1]);
            const uint16_t to = static_cast<uint16_t>(udp[2] << 8 | udp[3]);
            const uint8_t* payload = udp + 8;
            const size_t length = static_cast<size_t>(size) - header - 8;
            {
                auto seen = seen_.lock();
                if (const auto fragment = net::readVideoFragment(payload, length); fragment && from == kVideoUdpPort) {
                    if (!fragment->repair()) {
                        ++seen->fragmentCopies[{fragment->frameId, fragment->index}];
                        seen->pictureBytes += static_cast<int64_t>(length);
                        seen->picturePorts.insert(to);
                    }
                } else if (from == kAudioUdpPort && length == net::kAudioPacketSize) {
                    // Silence (before the tone is captured) tells no sending from another; the same
                    // sound a second later (the tone's phase comes round) is another sending.
                    const auto samples = net::readAudioPacket(payload, length);
                    if (samples && std::any_of(samples->samples, samples->samples + samples->length,
                                               [](uint8_t b) { return b != 0; })) {
                        auto& [firstNs, ports] =
                            sendings_[std::string(reinterpret_cast<const char*>(payload), length)];
                        if (ports.empty() || arrivedNs - firstNs > kSendingNs) {
                            firstNs = arrivedNs;
                            ports.clear();
                            ++seen->toneSendings;
                        }
                        ports.insert(to);
                        seen->soundPorts = std::max(seen->soundPorts, ports.size());
                    }
                    ++seen->soundPackets;
                }
            }
            changes_.changed();
        }
        if (raw >= 0) ::close(raw);
    }

    Guarded<Seen> seen_;
    // The watching thread's: each sound as sent, with when it first came and the ports it went to.
    static constexpr int64_t kSendingNs = 100000000;
    std::map<std::string, std::pair<int64_t, std::set<uint16_t>>> sendings_;
    test::Changes changes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Bytes bytesOf(const auto& message) {
    return Bytes(message.begin(), message.end());
}

int mostCopies(const std::map<std::pair<uint32_t, uint16_t>, int>& copies) {
    int most = 0;
    for (const auto& [fragment, count] : copies) most = std::max(most, count);
    return most;
}

// The device's own picture (and sound) over UDP, kept as a guest keeps it: a subscription a second
// from one socket of the device's address (with the key its stream start handed it, when it got
// one), the picture's fragments counted, and what did not come of a frame asked for again once the
// next frame came, so that its path shows it delivers. Its own thread reads and subscribes.
class DeviceGuest {
public:
    struct Seen {
        int answers = 0;  // QNVA
        int soundAnswers = 0;  // QNA1 acknowledgements
        int soundPackets = 0;  // QNA1 packets of sound
        std::map<uint32_t, uint16_t> widths;  // of the frames whose first fragment came
        std::set<uint32_t> keyframes;  // frames whose fragments came marked as a keyframe
        int fragments = 0;  // not repairs
        int repairsAsked = 0;  // fragments it asked for again
        int repairFragments = 0;  // that came
        int subscriptions = 0;  // picture subscriptions it sent
    };

    DeviceGuest(const LanMachine& lan, std::optional<net::MediaKey> key, bool pictureOverUdp, bool sound)
        : key_(key), pictureOverUdp_(pictureOverUdp), picture_(lan.socket(SOCK_DGRAM, kDevice)),
          sound_(sound ? platform::Socket(lan.socket(SOCK_DGRAM, kDevice)) : platform::Socket()) {
        holdBursts(picture_.descriptor());
        thread_ = std::thread([this] { run(); });
    }
    ~DeviceGuest() {
        stop_ = true;
        thread_.join();
    }
    uint16_t picturePort() const { return platform::localAddress(picture_).port; }
    uint16_t soundPort() const { return platform::localAddress(sound_).port; }
    Seen seen() { return *seen_.lock(); }
    // Waits (at most `limit`) until what came meets the condition.
    bool waitUntil(const std::function<bool(const Seen&)>& condition,
                   std::chrono::seconds limit = std::chrono::seconds(20)) {
        return changes_.waitUntil([&] { return condition(seen()); }, limit);
    }
    // Whether the newest `count` frames whose first fragment came were all `width` wide.
    bool newestAre(uint16_t width, size_t count) {
        const Seen now = seen();
        if (now.widths.size() < count) return false;
        auto it = now.widths.rbegin();
        for (size_t i = 0; i < count; ++i, ++it) {
            if (it->second != width) return false;
        }
        return true;
    }

private:
    struct Frame {
        uint16_t count = 0;
        std::set<uint16_t> came;
        bool asked = false;
    };

    void send(const platform::Socket& socket, uint16_t port, const Bytes& message) {
        const Bytes signed_ = net::withMediaKey(message.data(), message.size(), key_);
        platform::sendTo(socket, signed_.data(), signed_.size(), {LanMachine::kThisPc, port});
    }
    // Asks again for what did not come of the frames before the newest.
    void repair(uint32_t newest) {
        for (auto& [id, frame] : frames_) {
            if (frame.asked || static_cast<int32_t>(newest - id) < 1 || frame.came.size() == frame.count) continue;
            frame.asked = true;
            std::vector<uint16_t> missing;
            for (uint16_t i = 0; i < frame.count; ++i) {
                if (!frame.came.count(i)) missing.push_back(i);
            }
            send(picture_, kVideoUdpPort, net::makeRepairRequest(id, missing));
            seen_.lock()->repairsAsked += static_cast<int>(missing.size());
        }
        while (frames_.size() > 200) frames_.erase(frames_.begin());
    }
    void take(const Bytes& datagram) {
        const uint32_t tag = net::datagramTag(datagram.data(), datagram.size());
        if (tag == net::kVideoSubscribedTag) ++seen_.lock()->answers;
        const auto fragment = net::readVideoFragment(datagram.data(), datagram.size());
        if (!fragment) return;
        {
            auto seen = seen_.lock();
            ++(fragment->repair() ? seen->repairFragments : seen->fragments);
            if (fragment->keyframe()) seen->keyframes.insert(fragment->frameId);
            if (fragment->index == 0 && fragment->size >= net::kVideoHeaderSize) {
                seen->widths[fragment->frameId] = static_cast<uint16_t>(fragment->payload[9] | fragment->payload[10] << 8);
            }
        }
        Frame& frame = frames_[fragment->frameId];
        frame.count = fragment->count;
        frame.came.insert(fragment->index);
        repair(fragment->frameId);
    }
    void run() {
        Bytes buffer(4096);
        auto lastSubscription = Clock::now() - std::chrono::seconds(2);
        while (!stop_) {
            if (Clock::now() - lastSubscription >= std::chrono::seconds(1)) {
                lastSubscription = Clock::now();
                ++seen_.lock()->subscriptions;
                send(picture_, kVideoUdpPort, bytesOf(net::makeVideoSubscription(pictureOverUdp_)));
                if (sound_.valid()) send(sound_, kAudioUdpPort, bytesOf(net::tagOnlyMessage(net::kAudioSubscribeTag)));
                changes_.changed();
            }
            pollfd p[2] = {{picture_.descriptor(), POLLIN, 0}, {sound_.valid() ? sound_.descriptor() : -1, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const long size = platform::receiveFrom(picture_, buffer.data(), buffer.size(), nullptr);
                if (size >= 4) take(Bytes(buffer.begin(), buffer.begin() + size));
            }
            if (p[1].revents & POLLIN) {
                const long size = platform::receiveFrom(sound_, buffer.data(), buffer.size(), nullptr);
                if (const auto packet = net::readAudioPacket(buffer.data(), size > 0 ? static_cast<size_t>(size) : 0)) {
                    auto seen = seen_.lock();
                    (packet->length == net::kAudioBlockBytes ? seen->soundPackets : seen->soundAnswers) += 1;
                }
            }
            changes_.changed();
        }
    }

    const std::optional<net::MediaKey> key_;
    const bool pictureOverUdp_;
    platform::Socket picture_, sound_;
    std::map<uint32_t, Frame> frames_;  // the thread's
    Guarded<Seen> seen_;
    test::Changes changes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The pictures of a TCP picture connection, read on a thread of its own until the connection ends.
class TcpPictures {
public:
    struct Seen {
        int pictures = 0;
        int64_t bytes = 0;
        int keyframes = 0;
        std::map<uint16_t, int> widths;  // pictures of each width
    };
    explicit TcpPictures(platform::Socket connection)
        : connection_(std::move(connection)), thread_([this] { run(); }) {}
    ~TcpPictures() {
        connection_.shutdown();
        thread_.join();
    }
    Seen seen() { return *seen_.lock(); }
    bool waitUntil(const std::function<bool(const Seen&)>& condition,
                   std::chrono::seconds limit = std::chrono::seconds(20)) {
        return changes_.waitUntil([&] { return condition(seen()); }, limit);
    }

private:
    void run() {
        for (;;) {
            const std::string header = readExactly(connection_, net::kVideoHeaderSize);
            const auto parsed = net::readVideoHeader(reinterpret_cast<const uint8_t*>(header.data()), header.size());
            if (!parsed || readExactly(connection_, parsed->length).size() != parsed->length) return;
            {
                auto seen = seen_.lock();
                ++seen->pictures;
                seen->bytes += static_cast<int64_t>(net::kVideoHeaderSize + parsed->length);
                seen->keyframes += parsed->keyframe();
                ++seen->widths[parsed->width];
            }
            changes_.changed();
        }
    }
    platform::Socket connection_;
    Guarded<Seen> seen_;
    test::Changes changes_;
    std::thread thread_;
};

class ForgedMedia : public LiveHost {
protected:
    void SetUp() override {
        LiveHost::SetUp();
        if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
        ASSERT_TRUE(screen.running()) << screen.why();
        ASSERT_NO_FATAL_FAILURE(startHost());
        host = runningHostRecord();
        {
            qn::MutexLock lock(host->stateMutex);
            host->paired["tv"] = "TV";
        }
        // The device starts its stream from its own address, at the screen's size, and keeps the
        // key its answer hands it; as a guest of an older make, it does not say it takes one.
        ASSERT_NO_FATAL_FAILURE(startStream(R"({"deviceId":"tv","width":640,"height":360})"));
    }
    // A stream start of the device's, from its own address, with `body`; `key` is the one handed.
    void startStream(const std::string& body) {
        platform::Socket request(lan.connectToThisPc(kDevice, kHttpPort));
        const std::string start = post("/quarn/v1/stream/start", body);
        platform::sendAll(request, start.data(), start.size());
        const std::string answer = readToEnd(request);
        ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u);
        const auto parsed = nlohmann::json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
        key.reset();
        if (parsed.is_object() && parsed.contains("mediaKey") && parsed["mediaKey"].is_string()) {
            key = net::readMediaKeyText(parsed["mediaKey"].get<std::string>());
        }
    }
    void TearDown() override {
        LiveHost::TearDown();
        setStreamLimits(1080, 8);
    }

    // One datagram from `port` of the device's address, sent by someone else on the network.
    void forge(uint16_t sourcePort, uint16_t port, const Bytes& payload) {
        ASSERT_TRUE(lan.sendForged(addressValue(kDevice), sourcePort, port, payload.data(), payload.size()));
    }
    // A socket of the device's own, from which the device subscribes as a guest does.
    platform::Socket deviceSocket(int type = SOCK_DGRAM) { return platform::Socket(lan.socket(type, kDevice)); }
    static void sendToHost(const platform::Socket& socket, uint16_t port, const Bytes& bytes) {
        platform::sendTo(socket, bytes.data(), bytes.size(), {LanMachine::kThisPc, port});
    }
    // Datagrams of the socket until one with the tag comes (at most 10 s): what came before it.
    static std::optional<std::vector<Bytes>> receiveUntil(const platform::Socket& socket, uint32_t tag) {
        std::vector<Bytes> before;
        Bytes buffer(4096);
        while (platform::waitReadable(socket, 10000)) {
            const long size = platform::receiveFrom(socket, buffer.data(), buffer.size(), nullptr);
            if (size < 4) continue;
            Bytes datagram(buffer.begin(), buffer.begin() + size);
            if (net::datagramTag(datagram.data(), datagram.size()) == tag) return before;
            before.push_back(std::move(datagram));
        }
        return std::nullopt;
    }
    // Reads whole pictures from a TCP picture connection until `count` came or none came for 10 s:
    // how many came and their bytes.
    static std::pair<int, int64_t> readPictures(const platform::Socket& connection, int count) {
        int pictures = 0;
        int64_t bytes = 0;
        for (; pictures < count; ++pictures) {
            const std::string header = readExactly(connection, net::kVideoHeaderSize);
            const auto parsed = net::readVideoHeader(reinterpret_cast<const uint8_t*>(header.data()), header.size());
            if (!parsed || readExactly(connection, parsed->length).size() != parsed->length) break;
            bytes += static_cast<int64_t>(net::kVideoHeaderSize + parsed->length);
        }
        return {pictures, bytes};
    }

    // Whether the device's TCP picture pauses once its UDP picture shows it arrives: nothing comes
    // over TCP while the next 60 pictures come over UDP.
    static bool waitUntilTcpPaused(TcpPictures& tcp, DeviceGuest& device) {
        int64_t tcpBytes = -1;
        size_t mark = 0;
        return device.waitUntil(
            [&](const DeviceGuest::Seen& seen) {
                if (tcp.seen().bytes != tcpBytes) {
                    tcpBytes = tcp.seen().bytes;
                    mark = seen.widths.size();
                }
                return seen.widths.size() >= mark + 60;
            },
            std::chrono::seconds(40));
    }
    // A picture connection of the device's own.
    platform::Socket deviceConnection() {
        platform::Socket connection(lan.connectToThisPc(kDevice, kVideoTcpPort));
        EXPECT_TRUE(connection.valid());
        return connection;
    }

    LanMachine lan;
    std::optional<net::MediaKey> key;  // the device's, from its stream start (none from a host that hands none)
    test::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", std::nullopt};
    test::ScopedEnvironment sessionType{"XDG_SESSION_TYPE", std::nullopt};
    test::PrivateXServer screen{kScreenWidth, kScreenHeight};
    std::shared_ptr<Host> host;
};

// Found by forging a 5-byte subscription with the "picture over UDP" flag every 2 s from the
// address of a viewer that takes its picture over TCP, from another port: its picture stopped (704
// KB in 3 s before, nothing in 5 s while forging). A subscription pauses its address's TCP picture
// only once the picture is seen to reach it over UDP, which a forged one never shows.
TEST_F(ForgedMedia, AForgedPauseFlagDoesNotStopAViewersTcpPicture) {
    ChangingScreen changing;
    platform::Socket viewer = deviceSocket(SOCK_STREAM);
    sockaddr_in picturePort{};
    picturePort.sin_family = AF_INET;
    picturePort.sin_port = htons(kVideoTcpPort);
    inet_pton(AF_INET, LanMachine::kThisPc, &picturePort.sin_addr);
    ASSERT_EQ(::connect(viewer.descriptor(), reinterpret_cast<sockaddr*>(&picturePort), sizeof picturePort), 0);
    auto started = Clock::now();
    const auto [before, beforeBytes] = readPictures(viewer, 90);
    ASSERT_EQ(before, 90);
    const int64_t beforeMs = millisecondsSince(started);

    // As it was found: a forged subscription with the flag, every second, until the viewer had its
    // pictures or none came for 10 s.
    std::atomic<bool> forging{true};
    std::thread forger([&] {
        for (uint16_t round = 0; forging.load(); ++round) {
            forge(static_cast<uint16_t>(test::kStrangerPortFirst + round % 4), kVideoUdpPort, bytesOf(net::makeVideoSubscription(true)));
            for (int i = 0; i < 10 && forging.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    EXPECT_TRUE(recorder.waitFor("A viewer subscribed to video over UDP."));
    started = Clock::now();
    const auto [during, duringBytes] = readPictures(viewer, 120);
    const int64_t duringMs = millisecondsSince(started);
    forging = false;
    forger.join();
    std::printf("TCP picture: %lld bytes in %lld ms before forging, %lld bytes in %lld ms while forging\n",
                static_cast<long long>(beforeBytes), static_cast<long long>(beforeMs),
                static_cast<long long>(duringBytes), static_cast<long long>(duringMs));
    EXPECT_EQ(during, 120);
}

// Found by forging subscriptions from 100 source ports of a streaming device's address: the host
// sent 138 Mbit/s to it, 114 times one subscription's picture, for about 13 kbit/s of forged
// datagrams. An address gets the picture and the sound once for each device that streams from it.
TEST_F(ForgedMedia, ForgedSubscriptionsFromManyPortsGetTheAddressOneCopy) {
    ChangingScreen changing;
    // 10.01 waves in 10 ms: no two sendings within a second sound the same.
    test::TonePlayer tone(1001);
    const bool sound = tone.waitUntilPlaying();
    Arrivals arrivals(lan);
    const auto started = Clock::now();
    for (int round = 0; round < 3; ++round) {
        for (uint16_t i = 0; i < 100; ++i) {
            forge(static_cast<uint16_t>(test::kStrangerPortFirst + 1000 + round * 100 + i), kVideoUdpPort,
                  bytesOf(net::makeVideoSubscription(false)));
            forge(static_cast<uint16_t>(test::kStrangerPortFirst + 2000 + round * 100 + i), kAudioUdpPort,
                  bytesOf(net::tagOnlyMessage(net::kAudioSubscribeTag)));
        }
        // The pictures of the rounds' subscriptions, whichever were kept, and sound for them.
        const size_t frames = arrivals.seen().fragmentCopies.size();
        EXPECT_TRUE(arrivals.waitUntil([&](const Arrivals::Seen& seen) {
            return seen.fragmentCopies.size() > frames && (!sound || seen.toneSendings > 0);
        }));
    }
    const Arrivals::Seen seen = arrivals.seen();
    std::printf("Sent to the device's address in %lld ms: %lld picture bytes to %zu ports, %zu fragments, "
                "at most %d copies of one fragment\n",
                static_cast<long long>(millisecondsSince(started)), static_cast<long long>(seen.pictureBytes),
                seen.picturePorts.size(), seen.fragmentCopies.size(), mostCopies(seen.fragmentCopies));
    EXPECT_EQ(mostCopies(seen.fragmentCopies), 1);
    std::printf("Sound: %d packets, %d sendings of the tone, at most %zu ports for one sending\n", seen.soundPackets,
                seen.toneSendings, seen.soundPorts);
    EXPECT_LE(seen.soundPorts, 1u);
}

// Found by naming one fragment 500 times in one repair request (500 copies came back) and by a
// 3.1 MB sweep of repair requests (20 MB more from the host in 1.6 s). Each fragment is answered
// once a request, and what one subscriber gets again is bounded by a share of what it was sent.
TEST_F(ForgedMedia, RepairIsAnsweredOnceAFragmentAndBounded) {
    ChangingScreen changing;
    platform::Socket subscriber = deviceSocket();
    const int room = holdBursts(subscriber.descriptor());
    const Bytes subscribe = bytesOf(net::makeVideoSubscription(false));
    sendToHost(subscriber, kVideoUdpPort, subscribe);
    // The frames it got, with their fragment counts, and the bytes of its picture; by frame too,
    // as the host counts a frame toward what it was sent before all of it is out.
    std::map<uint32_t, uint16_t> frames;
    std::map<uint32_t, std::pair<uint16_t, int64_t>> arrived;  // fragments, bytes
    int64_t pictureBytes = 0, repairBytes = 0;
    int copies = 0;
    std::optional<std::pair<uint32_t, uint16_t>> named;
    const auto take = [&](const std::vector<Bytes>& datagrams) {
        for (const Bytes& datagram : datagrams) {
            const auto fragment = net::readVideoFragment(datagram.data(), datagram.size());
            if (!fragment) continue;
            if (fragment->repair()) {
                repairBytes += static_cast<int64_t>(datagram.size());
                copies += named && fragment->frameId == named->first && fragment->index == named->second;
            } else {
                frames[fragment->frameId] = fragment->count;
                pictureBytes += static_cast<int64_t>(datagram.size());
                auto& [fragments, bytes] = arrived[fragment->frameId];
                ++fragments;
                bytes += static_cast<int64_t>(datagram.size());
            }
        }
    };
    // About a second of pictures.
    ASSERT_TRUE(receiveUntil(subscriber, net::kVideoSubscribedTag));
    Bytes buffer(4096);
    while (frames.size() < 60 && platform::waitReadable(subscriber, 10000)) {
        const long size = platform::receiveFrom(subscriber, buffer.data(), buffer.size(), nullptr);
        if (size > 0) take({Bytes(buffer.begin(), buffer.begin() + size)});
    }
    ASSERT_GE(frames.size(), 60u);
    // The answers to the requests below come in one burst of up to half the picture the host
    // keeps (about what came so far), each datagram taking twice its bytes of the socket's room
    // or more: where the socket cannot hold them, the answer to the subscription is lost.
    const int needed = static_cast<int>(4 * pictureBytes);
    ASSERT_GE(room, needed) << test::receiveBufferShortfall(room, needed);

    // One fragment named 500 times. The answer to the next subscription comes after every repair.
    named = {frames.rbegin()->first, 0};
    std::vector<uint16_t> same(500, 0);
    sendToHost(subscriber, kVideoUdpPort, net::makeRepairRequest(named->first, same));
    sendToHost(subscriber, kVideoUdpPort, subscribe);
    const auto answered = receiveUntil(subscriber, net::kVideoSubscribedTag);
    ASSERT_TRUE(answered);
    take(*answered);
    std::printf("One fragment named 500 times: %d copies\n", copies);
    EXPECT_EQ(copies, 1);

    // A sweep: every fragment of every frame it got, again and again, 3 MB of requests in batches
    // the host's socket takes whole.
    const int64_t sentBefore = pictureBytes;
    repairBytes = 0;
    const auto started = Clock::now();
    size_t requested = 0;
    for (int batch = 0; batch < 30; ++batch) {
        for (int i = 0; i < 50; ++i) {
            const auto& [id, count] = *std::next(frames.begin(), static_cast<long>((batch * 50 + i) % frames.size()));
            std::vector<uint16_t> all(count);
            for (uint16_t index = 0; index < count; ++index) all[index] = index;
            Bytes request = net::makeRepairRequest(id, all);
            request.resize(2048, 0);  // as long as the host takes
            requested += request.size();
            sendToHost(subscriber, kVideoUdpPort, request);
        }
        sendToHost(subscriber, kVideoUdpPort, subscribe);
        const auto got = receiveUntil(subscriber, net::kVideoSubscribedTag);
        ASSERT_TRUE(got);
        take(*got);
    }
    const int64_t sweepMs = millisecondsSince(started);
    // The bound holds against what the host counted as sent by the last answer: a frame counts from
    // when it is planned, while a paced keyframe may still be on its way, and a fragment held back
    // as a probe follows a moment later. So every frame up to two past the newest one seen is read
    // whole (no more: each counts toward what the repair was weighed against).
    const uint32_t last = frames.rbegin()->first + 2;
    const auto whole = [&] {
        for (const auto& [id, count] : frames) {
            if (id <= last && arrived[id].first < count) return false;
        }
        return frames.rbegin()->first > last;  // sent in order: nothing up to `last` still comes but held back
    };
    const auto readOnFrom = Clock::now();
    while (!whole() && millisecondsSince(readOnFrom) < 10000 && platform::waitReadable(subscriber, 10000)) {
        const long size = platform::receiveFrom(subscriber, buffer.data(), buffer.size(), nullptr);
        if (size > 0) take({Bytes(buffer.begin(), buffer.begin() + size)});
    }
    ASSERT_TRUE(whole()) << "the frames sent by the sweep's end did not all arrive";
    int64_t sentBy = 0;
    for (const auto& [id, got] : arrived) sentBy += id <= last ? got.second : 0;
    std::printf("A sweep of %zu bytes of requests brought %lld bytes of repair in %lld ms; the picture sent it %lld "
                "bytes by then and %lld before\n",
                requested, static_cast<long long>(repairBytes), static_cast<long long>(sweepMs),
                static_cast<long long>(sentBy - sentBefore), static_cast<long long>(sentBefore));
    EXPECT_LE(repairBytes, sentBy / 2);
}

// Found with a paired, streaming device that opened 300 picture connections and read nothing: the
// host went from 23 to 323 threads and from 16 to 316 descriptors. A device holds one picture and
// one sound connection; a new one takes the place of the oldest, which closes.
TEST_F(ForgedMedia, ADeviceHoldsOnePictureAndOneSoundConnection) {
    ChangingScreen changing;
    // The device's first picture and sound connections, which play: the encoder and their writers
    // run from here on.
    std::vector<platform::Socket> pictures, sounds;
    pictures.emplace_back(lan.connectToThisPc(kDevice, kVideoTcpPort));
    sounds.emplace_back(lan.connectToThisPc(kDevice, kAudioTcpPort));
    ASSERT_EQ(readPictures(pictures[0], 1).first, 1);
    // This process's descriptors but the test's own ends of the connections.
    const auto hostDescriptors = [&] {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                 std::filesystem::directory_iterator())) -
               pictures.size() - sounds.size();
    };
    const size_t threadsBefore = test::threadCount(), descriptorsBefore = hostDescriptors();

    // Made from a thread on the device's machine, which need not move there for each; the pictures'
    // in batches the host's queue of connections takes whole (a refused one waits a second).
    std::thread([&] {
        ASSERT_TRUE(lan.enter());
        for (int i = 1; i < 300; ++i) {
            pictures.emplace_back(lan.connectToThisPc(kDevice, kVideoTcpPort));
            if (i % 10 == 0) EXPECT_TRUE(recorder.waitFor("A screen viewer connected.", static_cast<size_t>(i)));
        }
        for (int i = 1; i < 100; ++i) sounds.emplace_back(lan.connectToThisPc(kDevice, kAudioTcpPort));
    }).join();
    for (const std::vector<platform::Socket>* kind : {&pictures, &sounds}) {
        ASSERT_TRUE(std::all_of(kind->begin(), kind->end(), [](const platform::Socket& s) { return s.valid(); }));
    }
    ASSERT_TRUE(recorder.waitFor("A screen viewer connected.", 300));
    // Those that gave way are closed by the host (what they were sent read past, up to the end);
    // the newest of each kind stays.
    const auto open = [&] {
        size_t count = 0;
        char buffer[65536];
        for (const std::vector<platform::Socket>* kind : {&pictures, &sounds}) {
            for (size_t i = 0; i + 1 < kind->size(); ++i) {
                long got = 1;
                while (got > 0 && platform::waitReadable((*kind)[i], 0)) {
                    got = platform::receiveSome((*kind)[i], buffer, sizeof buffer);
                }
                count += got > 0;
            }
        }
        return count;
    };
    size_t mostThreads = 0, mostDescriptors = 0;
    const bool settled = test::eventually([&] {
        mostThreads = std::max(mostThreads, test::threadCount());
        mostDescriptors = std::max(mostDescriptors, hostDescriptors());
        return open() == 0 && test::threadCount() <= threadsBefore && hostDescriptors() <= descriptorsBefore;
    });
    std::printf("After 300 picture and 100 sound connections: at most %zu threads (from %zu), now %zu; at most %zu "
                "descriptors of the host's (from %zu), now %zu; %zu older connections open\n",
                mostThreads, threadsBefore, test::threadCount(), mostDescriptors, descriptorsBefore, hostDescriptors(),
                open());
    EXPECT_TRUE(settled);
    // The newest picture connection is the one that plays.
    EXPECT_GT(readPictures(pictures.back(), 3).first, 0);
}

// The subscriptions of a table that came from `port` of the device's address, and how long the
// oldest of them has held its place (ms; -1: none).
template <typename Table>
int64_t heldFrom(const Table& table, uint16_t port, int64_t nowMs) {
    int64_t held = -1;
    for (const auto& [key, subscriber] : table) {
        if (subscriber.address.port == port) held = std::max(held, nowMs - subscriber.sinceMs);
    }
    return held;
}

// Found by forging a picture and a sound subscription once a second in a streaming device's name
// from a port of the device that is open but reads nothing (as is any port behind a firewall that
// drops silently): after a second they kept their places, the device's own subscriptions got no
// answer in 6 s, and the host streamed to the dead port. The device's own, which carry the key its
// stream start handed it, take their places whatever was forged before.
TEST_F(ForgedMedia, AForgedSubscriptionFromAnOpenPortDoesNotTurnTheDevicesOwnAway) {
    ChangingScreen changing;
    test::TonePlayer tone(1000);
    const bool sound = tone.waitUntilPlaying();
    const platform::Socket open = deviceSocket();  // never read
    const uint16_t openPort = platform::localAddress(open).port;
    test::Repeated forger(std::chrono::milliseconds(1000), [&](int) {
        forge(openPort, kVideoUdpPort, bytesOf(net::makeVideoSubscription(true)));
        forge(openPort, kAudioUdpPort, bytesOf(net::tagOnlyMessage(net::kAudioSubscribeTag)));
    });
    // Both forged subscriptions have held their places for more than a second.
    ASSERT_TRUE(test::eventually([&] {
        MutexLock lock(host->media.clientsMutex);
        const int64_t now = steadyMilliseconds();
        return heldFrom(host->media.videoSubscribers, openPort, now) > 1200 &&
               heldFrom(host->media.audioSubscribers, openPort, now) > 1200;
    }));

    DeviceGuest device(lan, key, true, true);
    EXPECT_TRUE(device.waitUntil([](const DeviceGuest::Seen& seen) { return seen.subscriptions > 6; }));
    const DeviceGuest::Seen first = device.seen();
    std::printf("The device's own first %d subscriptions: %d answered for the picture, %d for the sound; %d "
                "fragments and %d sound packets came\n",
                first.subscriptions, first.answers, first.soundAnswers, first.fragments, first.soundPackets);
    EXPECT_GE(first.answers, first.subscriptions - 1);
    EXPECT_GE(first.soundAnswers, first.subscriptions - 1);
    EXPECT_GT(first.fragments, 0);
    if (sound) EXPECT_GT(first.soundPackets, 0);
    // The dead port gets nothing more.
    MutexLock lock(host->media.clientsMutex);
    EXPECT_EQ(heldFrom(host->media.videoSubscribers, openPort, steadyMilliseconds()), -1);
    EXPECT_EQ(heldFrom(host->media.audioSubscribers, openPort, steadyMilliseconds()), -1);
}

// A guest of an older make sends no key: it is served as before, picture, sound and the pause of
// its TCP picture.
TEST_F(ForgedMedia, ADeviceThatSendsNoKeyStillStreams) {
    ChangingScreen changing;
    test::TonePlayer tone(1000);
    const bool sound = tone.waitUntilPlaying();
    TcpPictures tcp(deviceConnection());
    DeviceGuest device(lan, std::nullopt, true, true);
    EXPECT_TRUE(waitUntilTcpPaused(tcp, device));
    EXPECT_TRUE(device.waitUntil([&](const DeviceGuest::Seen& seen) {
        return seen.answers >= 2 && seen.soundAnswers >= 2 && (!sound || seen.soundPackets >= 100);
    }));
}

// The share of the pictures after the first `after` that were `width` wide, of those that came.
double shareWide(const std::map<uint32_t, uint16_t>& widths, size_t after, uint16_t width) {
    int wide = 0, all = 0;
    for (auto it = std::next(widths.begin(), static_cast<long>(std::min(after, widths.size()))); it != widths.end();
         ++it) {
        wide += it->second == width;
        ++all;
    }
    return all == 0 ? 0.0 : static_cast<double>(wide) / all;
}

// Found by forging keyframe requests, five a second, from the port a device takes its picture at:
// it was moved to the smaller picture (6.3 -> 0.42 Mbit/s after 12 s, the log saying it "lost 0 %")
// and had the full one again only 22 s after the forging stopped. Only the device's own requests
// count, and only what its own subscription shows moves it. Forged word that nothing arrived (a
// guest that puts no picture together is stalled) moves it no more.
TEST_F(ForgedMedia, ForgedKeyframeRequestsAndArrivalsDoNotMoveADeviceToTheSmallerPicture) {
    ChangingScreen changing;
    DeviceGuest device(lan, key, true, false);
    ASSERT_TRUE(device.waitUntil([](const DeviceGuest::Seen& seen) { return seen.widths.size() >= 60; }));
    const size_t before = device.seen().widths.size();
    const auto started = Clock::now();
    {
        const uint16_t port = device.picturePort();
        test::Repeated forger(std::chrono::milliseconds(200), [&](int) {
            forge(port, kVideoUdpPort, bytesOf(net::tagOnlyMessage(net::kKeyframeRequestTag)));
            forge(port, kVideoUdpPort, bytesOf(net::makeArrivalReport({})));
        });
        // As long as it took to move the device before, and more.
        EXPECT_TRUE(device.waitUntil([&](const DeviceGuest::Seen& seen) { return seen.widths.size() >= before + 1500; },
                                     std::chrono::seconds(90)));
    }
    const DeviceGuest::Seen seen = device.seen();
    std::printf("While forging keyframe requests and arrivals for %lld ms: %.0f %% of %zu pictures full-sized, %zu keyframes\n",
                static_cast<long long>(millisecondsSince(started)), 100 * shareWide(seen.widths, before, kScreenWidth),
                seen.widths.size() - before, seen.keyframes.size());
    EXPECT_EQ(shareWide(seen.widths, before, kScreenWidth), 1.0);
}

// Found with a device that takes its picture over TCP only: a subscription forged from a port of
// it that is open (and reads nothing), then keyframe requests from there, five a second, moved its
// TCP picture to the smaller one (767 -> 53 KB/s), since a move takes the address's TCP connection
// along. A subscription that shows nothing of the device's own moves nothing.
TEST_F(ForgedMedia, AForgedSubscriptionDoesNotMoveADevicesTcpPicture) {
    ChangingScreen changing;
    TcpPictures tcp(deviceConnection());
    ASSERT_TRUE(tcp.waitUntil([](const TcpPictures::Seen& seen) { return seen.pictures >= 60; }));
    const TcpPictures::Seen before = tcp.seen();
    const platform::Socket open = deviceSocket();  // never read
    const uint16_t openPort = platform::localAddress(open).port;
    const auto started = Clock::now();
    {
        test::Repeated forger(std::chrono::milliseconds(200), [&](int round) {
            if (round % 5 == 0) forge(openPort, kVideoUdpPort, bytesOf(net::makeVideoSubscription(false)));
            forge(openPort, kVideoUdpPort, bytesOf(net::tagOnlyMessage(net::kKeyframeRequestTag)));
        });
        EXPECT_TRUE(tcp.waitUntil([&](const TcpPictures::Seen& seen) { return seen.pictures >= before.pictures + 1500; },
                                  std::chrono::seconds(90)));
    }
    const TcpPictures::Seen after = tcp.seen();
    const int full = after.widths.count(kScreenWidth) ? after.widths.at(kScreenWidth) : 0;
    const int fullBefore = before.widths.count(kScreenWidth) ? before.widths.at(kScreenWidth) : 0;
    const int64_t ms = millisecondsSince(started);
    std::printf("TCP picture while forging for %lld ms: %lld KB/s, %d of %d pictures full-sized\n",
                static_cast<long long>(ms), static_cast<long long>((after.bytes - before.bytes) / std::max<int64_t>(ms, 1)),
                full - fullBefore, after.pictures - before.pictures);
    EXPECT_EQ(full - fullBefore, after.pictures - before.pictures);
}

// Found by forging a subscription without the "picture over UDP" flag from the port a device takes
// its picture at over UDP: its paused TCP picture came again (0 -> 293 KB/s), and each change of
// the flag asked every encoder for a keyframe.
TEST_F(ForgedMedia, AForgedFlaglessSubscriptionNeitherResumesAPausedTcpPictureNorAsksForKeyframes) {
    ChangingScreen changing;
    TcpPictures tcp(deviceConnection());
    DeviceGuest device(lan, key, true, false);
    ASSERT_TRUE(waitUntilTcpPaused(tcp, device));
    // The keyframes of 300 pictures without the forging (the encoder makes some of its own), then
    // of 300 with it.
    const auto keyframesOver300Pictures = [&] {
        const DeviceGuest::Seen start = device.seen();
        EXPECT_TRUE(device.waitUntil(
            [&](const DeviceGuest::Seen& seen) { return seen.widths.size() >= start.widths.size() + 300; },
            std::chrono::seconds(60)));
        return device.seen().keyframes.size() - start.keyframes.size();
    };
    const size_t calm = keyframesOver300Pictures();
    const TcpPictures::Seen before = tcp.seen();
    size_t forged = 0;
    {
        const uint16_t port = device.picturePort();
        test::Repeated forger(std::chrono::milliseconds(100), [&](int round) {
            forge(port, kVideoUdpPort, bytesOf(net::makeVideoSubscription(round % 2 == 1)));
        });
        forged = keyframesOver300Pictures();
    }
    const TcpPictures::Seen after = tcp.seen();
    std::printf("While forging flag changes for 300 pictures: %lld bytes of TCP picture; %zu keyframes over UDP (%zu "
                "in 300 pictures without the forging)\n",
                static_cast<long long>(after.bytes - before.bytes), forged, calm);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_LE(forged, calm + 2);
}


// Picture fragments that reach a socket of the device's, counted on a thread of their own.
class FragmentCount {
public:
    explicit FragmentCount(const platform::Socket& socket) : socket_(socket), thread_([this] { run(); }) {}
    ~FragmentCount() {
        stop_ = true;
        thread_.join();
    }
    int count() const { return count_.load(); }

private:
    void run() {
        Bytes buffer(4096);
        while (!stop_) {
            if (!platform::waitReadable(socket_, 20)) continue;
            const long size = platform::receiveFrom(socket_, buffer.data(), buffer.size(), nullptr);
            if (size > 0 && net::readVideoFragment(buffer.data(), static_cast<size_t>(size))) ++count_;
        }
    }
    const platform::Socket& socket_;
    std::atomic<int> count_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Found with a guest whose datagrams never reached the host (its picture came over TCP only): it
// never spoke the key its stream start handed it, so its address kept a place for a subscription
// without a key, and one forged once a second from an open port of it (5353, say) had the host
// stream the full picture there too (1 MB queued at a port that never reads). A guest that says
// at its stream start that it takes a key is keyed from that moment, whether or not its own
// datagrams ever arrive. One of an older make, which does not say so, is served as before: the
// same forging has its picture sent to the port (the control, first).
TEST_F(ForgedMedia, AForgedKeylessSubscriptionGetsNothingAtTheAddressOfAGuestThatTakesAKey) {
    ChangingScreen changing;
    const platform::Socket open = deviceSocket();  // the port the forger names; never subscribed from
    const uint16_t openPort = platform::localAddress(open).port;
    FragmentCount atOpenPort(open);
    test::Repeated forger(std::chrono::milliseconds(1000), [&](int) {
        forge(openPort, kVideoUdpPort, bytesOf(net::makeVideoSubscription(false)));
        forge(openPort, kAudioUdpPort, bytesOf(net::tagOnlyMessage(net::kAudioSubscribeTag)));
    });
    const auto held = [&] {
        MutexLock lock(host->media.clientsMutex);
        const int64_t now = steadyMilliseconds();
        return heldFrom(host->media.videoSubscribers, openPort, now) >= 0 ||
               heldFrom(host->media.audioSubscribers, openPort, now) >= 0;
    };
    {
        // A guest of an older make (the stream start of the set-up) takes its picture over TCP.
        TcpPictures tcp(deviceConnection());
        ASSERT_TRUE(tcp.waitUntil([](const TcpPictures::Seen& seen) { return seen.pictures >= 30; }));
        EXPECT_TRUE(test::eventually([&] { return atOpenPort.count() >= 100; }));
        std::printf("Beside a guest that takes no key: %d fragments reached the port the forger named\n",
                    atOpenPort.count());
    }
    // The same device starts again as a guest that takes a key, and takes its picture over TCP
    // only: none of its datagrams arrive.
    ASSERT_NO_FATAL_FAILURE(startStream(R"({"deviceId":"tv","width":640,"height":360,"takesMediaKey":true})"));
    ASSERT_TRUE(key.has_value());
    TcpPictures tcp(deviceConnection());
    // What was forged before has no place left at its next renewal.
    EXPECT_TRUE(test::eventually([&] { return !held(); }, std::chrono::seconds(10)));
    // What was sent there before it went has arrived once 30 more pictures came.
    const int tcpPictures = tcp.seen().pictures;
    ASSERT_TRUE(tcp.waitUntil([&](const TcpPictures::Seen& seen) { return seen.pictures >= tcpPictures + 30; }));
    const int before = atOpenPort.count();
    const TcpPictures::Seen start = tcp.seen();
    // While the forging goes on for 300 pictures of the device's own.
    ASSERT_TRUE(tcp.waitUntil([&](const TcpPictures::Seen& seen) { return seen.pictures >= start.pictures + 300; },
                              std::chrono::seconds(60)));
    std::printf("Beside a guest keyed at its stream start: %d fragments reached the port the forger named while "
                "300 pictures came over TCP\n",
                atOpenPort.count() - before);
    EXPECT_FALSE(held());
    EXPECT_EQ(atOpenPort.count(), before);
}

}  // namespace
}  // namespace qn::host::live
