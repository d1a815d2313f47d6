// Picture and sound of a running host: the screen of an X server of the test's own, encoded and
// decoded again; the test sound server's output; viewers that stop reading.
#include <sys/ioctl.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "live_host.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/service_threads.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/test_support/udp_test_peer.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/video_messages.h"
#include "testing/media/h264_test_decoder.h"
#include "testing/media/private_sound_server.h"
#include "testing/media/private_x_server.h"
#include "testing/media/tone_player.h"
#include "testing/media/x_painter.h"
#include "testing/eventually.h"
#include "testing/scoped_environment.h"

namespace qn::host::live {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

using UdpPeer = UdpTestPeer;

Bytes tagOnly(const char* tag) {
    return Bytes(tag, tag + 4);
}

// Rebuilds picture messages from fragments, as a viewer does.
class FrameAssembler {
public:
    // The next whole QNV1 message (at most 10 s), skipping anything else. With `askAgain`, as a
    // guest that lost its keyframe does: a keyframe is asked for whenever 100 ms (the least a
    // guest leaves between two asks) pass without a whole picture.
    std::optional<Bytes> next(const UdpPeer& peer, bool askAgain = false) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        auto askedAt = Clock::now();
        while (Clock::now() < until) {
            if (askAgain && Clock::now() - askedAt >= std::chrono::milliseconds(100)) {
                peer.send(kVideoUdpPort, tagOnly("QNVK"));
                askedAt = Clock::now();
            }
            std::optional<Bytes> datagram = peer.receive(askAgain ? 20 : 200);
            if (!datagram) continue;
            const std::optional<net::VideoFragmentView> fragment =
                net::readVideoFragment(datagram->data(), datagram->size());
            if (!fragment) continue;
            std::map<uint16_t, Bytes>& parts = frames_[fragment->frameId];
            parts[fragment->index] = Bytes(fragment->payload, fragment->payload + fragment->size);
            if (parts.size() != fragment->count) continue;
            Bytes message;
            for (const auto& [index, part] : parts) message.insert(message.end(), part.begin(), part.end());
            frames_.erase(fragment->frameId);
            return message;
        }
        return std::nullopt;
    }

private:
    std::map<uint32_t, std::map<uint16_t, Bytes>> frames_;
};

class LiveMedia : public LiveHost {
protected:
    void SetUp() override { ASSERT_TRUE(screen.running()) << screen.why(); }
    void TearDown() override {
        LiveHost::TearDown();
        setStreamLimits(1080, 8);
    }

    // Starts hosting with a paired device that starts its stream from 127.0.0.1 at the screen's size.
    void startStreaming() {
        startHost();
        {
            std::shared_ptr<Host> host = runningHostRecord();
            qn::MutexLock lock(host->stateMutex);
            host->paired["d1"] = "Phone";
        }
        const std::string answer = exchange(post(
            "/quarn/v1/stream/start", R"({"deviceId":"d1","width":)" + std::to_string(kWidth) +
                                          R"(,"height":)" + std::to_string(kHeight) + "}"));
        ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    }

    test::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", std::nullopt};
    test::ScopedEnvironment sessionType{"XDG_SESSION_TYPE", std::nullopt};
    test::PrivateXServer screen{kWidth, kHeight};
};

void expectColour(const Bytes& message, int red, int green, int blue) {
    const std::optional<net::VideoMessageView> view = net::readVideoMessage(message.data(), message.size());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->header.keyframe());
    EXPECT_EQ(view->header.width, kWidth);
    EXPECT_EQ(view->header.height, kHeight);
    test::H264TestDecoder decoder;
    test::DecodedPicture picture;
    ASSERT_TRUE(decoder.decode(view->data, view->header.length, picture));
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    for (auto [x, y] : {std::pair{10, 10}, std::pair{320, 180}, std::pair{630, 350}}) {
        const test::DecodedPicture::Rgb rgb = picture.rgbAt(x, y);
        EXPECT_NEAR(rgb.red, red, 3) << x << "," << y;
        EXPECT_NEAR(rgb.green, green, 3) << x << "," << y;
        EXPECT_NEAR(rgb.blue, blue, 3) << x << "," << y;
    }
}

// A listener that subscribes over UDP gets its acknowledgement and then sound.
void expectSoundPacket() {
    UdpPeer listener;
    listener.send(kAudioUdpPort, tagOnly("QNAS"));
    ASSERT_TRUE(listener.receive(5000));  // the acknowledgement
    const std::optional<Bytes> packet = listener.receive(5000);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->size(), net::kAudioPacketSize);
}

TEST_F(LiveMedia, TheScreenReachesUdpAndTcpViewersAsKeyframes) {
    test::XPainter painter(0, 0, kWidth, kHeight);
    ASSERT_TRUE(painter.valid());
    painter.fill(30, 160, 220);
    painter.present();
    painter.sync();
    startStreaming();

    // A still screen: the new viewer still gets its keyframe.
    UdpPeer viewer;
    viewer.send(kVideoUdpPort, tagOnly("QNVS"));
    EXPECT_EQ(viewer.receive(5000), tagOnly("QNVA"));
    FrameAssembler frames;
    std::optional<Bytes> first = frames.next(viewer);
    ASSERT_TRUE(first);
    expectColour(*first, 30, 160, 220);
    EXPECT_TRUE(recorder.waitFor("Sending the screen at 640x360."));

    painter.fill(250, 250, 20);
    painter.present();
    platform::Socket tcp = connectFrom("127.0.0.1", kVideoTcpPort);
    const std::string header = readExactly(tcp, net::kVideoHeaderSize);
    const std::optional<net::VideoHeader> parsed =
        net::readVideoHeader(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    ASSERT_TRUE(parsed);
    const std::string data = readExactly(tcp, parsed->length);
    Bytes message(header.begin(), header.end());
    message.insert(message.end(), data.begin(), data.end());
    expectColour(message, 250, 250, 20);

    stop();
    EXPECT_EQ(recorder.count("Sending the screen at 640x360."), 1u);  // once a run
}

TEST_F(LiveMedia, ASmallerPictureStartsWithAKeyframe) {
    test::XPainter painter(0, 0, kWidth, kHeight);
    startStreaming();
    UdpPeer viewer;
    viewer.send(kVideoUdpPort, tagOnly("QNVS"));
    FrameAssembler frames;
    for (int frame = 0; frame < 5; ++frame) {
        painter.fill(static_cast<uint8_t>(frame * 40), 90, 90);
        painter.present();
        ASSERT_TRUE(frames.next(viewer));
    }
    // A lower limit makes the picture 320 x 180: a new encoder, whose first picture must carry
    // its parameter sets.
    setStreamLimits(180, 8);
    painter.fill(10, 200, 10);
    painter.present();
    std::optional<net::VideoHeader> header;
    for (int i = 0; i < 10 && (!header || header->width != 320); ++i) {
        const std::optional<Bytes> message = frames.next(viewer);
        ASSERT_TRUE(message);
        header = net::readVideoHeader(message->data(), message->size());
    }
    ASSERT_TRUE(header);
    EXPECT_EQ(header->height, 180);
    EXPECT_TRUE(header->keyframe());
}

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST_F(LiveMedia, WithoutViewersAChangingScreenCostsNothing) {
    startStreaming();
    test::XPainter painter(0, 0, kWidth, kHeight);
    // The control: a thread of the test's own that never waits, for as long as the screen changes.
    // What it gets of a processor is what a capture that took every change would get beside this
    // test, on a quiet machine or a loaded one.
    std::atomic<bool> changing{true};
    double spun = 0;
    const double before = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), drawingBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    std::thread spinner([&] {
        while (changing.load()) {
        }
        spun = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    });
    for (int frame = 0; frame < 30; ++frame) {
        painter.fill(static_cast<uint8_t>(frame * 8), 0, 0);
        painter.present();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    changing.store(false);
    spinner.join();
    const double drawing = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - drawingBefore;
    const double hosting = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before - spun - drawing;
    std::printf("While the screen changed 30 times without viewers the host took %.3f s of processor time, a thread "
                "that never waits %.3f s\n",
                hosting, spun);
    // The capture waits for a viewer instead of taking every change.
    EXPECT_LT(hosting, spun / 4);
    EXPECT_EQ(recorder.count("Sending the screen at 640x360."), 0u);
}

// Whether bytes of a picture reached the connection: once they did, the host's writer for it waits
// for room that never comes (the rest of a noise picture is far larger than its buffers).
bool stalledWithAPicture(const platform::Socket& viewer) {
    return test::eventually([&] {
        int waiting = 0;
        return ::ioctl(viewer.descriptor(), FIONREAD, &waiting) == 0 && waiting > 0;
    });
}

// A viewer connection that never reads, with a small window so the host's sends stall at once.
platform::Socket stalledViewer() {
    platform::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    platform::setReceiveBufferSize(socket, 2048);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(kVideoTcpPort);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    EXPECT_EQ(::connect(socket.descriptor(), reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
    return socket;
}

// Noise on the whole screen from a thread of its own, until stopped.
class ScreenNoise {
public:
    explicit ScreenNoise(test::XPainter& painter) : painter_(painter) {}
    ~ScreenNoise() { stop(); }

    void start() {
        drawing_.store(true);
        thread_ = std::thread([this] {
            std::mt19937 random(1);
            std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
            while (drawing_.load()) {
                for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
                painter_.draw(pixels.data(), kWidth * 4);
                painter_.present();
                painter_.sync();
            }
        });
    }
    void stop() {
        drawing_.store(false);
        if (thread_.joinable()) thread_.join();
    }

private:
    test::XPainter& painter_;
    std::atomic<bool> drawing_{false};
    std::thread thread_;
};

TEST_F(LiveMedia, AViewerThatStopsReadingHoldsUpNobodyIsDroppedAndStopStillReturns) {
    // Noise at the highest rate makes pictures far larger than the connection's buffers.
    setStreamLimits(1080, 100);
    test::XPainter painter(0, 0, kWidth, kHeight);
    ScreenNoise noise(painter);
    noise.start();
    startStreaming();
    std::shared_ptr<Host> host = runningHostRecord();

    platform::Socket first = stalledViewer();
    ASSERT_TRUE(recorder.waitFor("A screen viewer connected."));
    ASSERT_TRUE(stalledWithAPicture(first));
    // While its connection takes nothing, pictures go on to everyone else. A still screen for the
    // viewer that checks it: noise at this rate comes over UDP faster than a test's reader on a
    // busy machine takes it, and no picture would arrive whole.
    noise.stop();
    painter.fill(30, 160, 220);
    painter.present();
    painter.sync();
    UdpPeer viewer;
    // Noise pictures still on their way when the screen stopped come first, each many times the
    // default buffer; the keyframe comes behind them.
    platform::setReceiveBufferSize(viewer.socket, 4 * 1024 * 1024);
    viewer.send(kVideoUdpPort, tagOnly("QNVS"));
    // A keyframe that met a full buffer all the same is asked for again.
    FrameAssembler frames;
    EXPECT_TRUE(frames.next(viewer, true));
    {
        qn::MutexLock lock(host->media.clientsMutex);
        EXPECT_EQ(host->media.videoViewers.size(), 1u);  // still waiting for its network
    }
    // After the send time-out (10 s without progress) the viewer is gone at the next picture; the
    // host tells no one.
    noise.start();
    EXPECT_TRUE(test::eventually(
        [&] {
            qn::MutexLock lock(host->media.clientsMutex);
            return host->media.videoViewers.empty();
        },
        std::chrono::seconds(30)));

    // Stopping while a writer is stuck on a viewer does not wait out the time-out: it returns
    // within half of it (a quiet machine stops in 20-60 ms, one at a load of 25-30 took 2 s).
    platform::Socket second = stalledViewer();
    ASSERT_TRUE(recorder.waitFor("A screen viewer connected.", 2));
    ASSERT_TRUE(stalledWithAPicture(second));
    const auto stopping = Clock::now();
    stop();
    EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(kMediaSendTimeoutMs / 2));
    noise.stop();
}

TEST_F(LiveMedia, SoundGoesOutInTenMillisecondPackets) {
    test::TonePlayer tone(1000);
    ASSERT_TRUE(tone.waitUntilPlaying()) << "no sound server for the tests: " << tone.why();
    startStreaming();
    platform::Socket tcp = connectFrom("127.0.0.1", kAudioTcpPort);
    UdpPeer listener;
    listener.send(kAudioUdpPort, tagOnly("QNAS"));
    const std::optional<Bytes> ack = listener.receive(5000);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->size(), 15u);

    // The first packet may wait for the sound server; from then on each carries the next 10 ms of
    // what plays, as it plays: a second of sound (100 packets) comes over no less than half a
    // second (a busy machine's sound server may hand over what it held back at once, at most
    // 400 ms of it), however much longer a loaded machine takes.
    std::optional<Bytes> packet = listener.receive(20000);
    ASSERT_TRUE(packet);
    int peak = 0;
    const auto first = Clock::now();
    for (int packets = 0; packets < 100; ++packets) {
        std::optional<Bytes> next = listener.receive(5000);
        ASSERT_TRUE(next) << packets << " packets came";
        ASSERT_EQ(next->size(), net::kAudioPacketSize);
        const std::optional<net::AudioPacketView> view = net::readAudioPacket(next->data(), next->size());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->rate, 48000);
        EXPECT_EQ(view->channels, 2);
        EXPECT_EQ(view->length, net::kAudioBlockBytes);  // 480 frames: 10 ms
        for (size_t i = 0; i + 1 < view->length; i += 2) {
            const auto sample = static_cast<int16_t>(view->samples[i] | view->samples[i + 1] << 8);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
    }
    EXPECT_GE(Clock::now() - first, std::chrono::milliseconds(500));
    EXPECT_GT(peak, 8000);  // the tone, not silence

    // The TCP listener gets the same packets as 1935-byte records.
    const std::string records = readExactly(tcp, 3 * net::kAudioRecordSize);
    ASSERT_EQ(records.size(), 3 * net::kAudioRecordSize);
    for (size_t at = 0; at < records.size(); at += net::kAudioRecordSize) {
        EXPECT_EQ(records.substr(at, 8), std::string("\x8B\x07\x00\x00QNA1", 8));
    }
}

TEST_F(LiveMedia, WithoutSoundThePictureStillStreams) {
    test::ScopedEnvironment server("PULSE_SERVER", "unix:/nonexistent/quarn-test-socket");
    test::XPainter painter(0, 0, kWidth, kHeight);
    painter.fill(200, 0, 0);
    painter.present();
    painter.sync();
    startStreaming();
    EXPECT_TRUE(recorder.waitFor("Audio capture is unavailable. Video will still stream."));
    UdpPeer viewer;
    viewer.send(kVideoUdpPort, tagOnly("QNVS"));
    FrameAssembler frames;
    EXPECT_TRUE(frames.next(viewer));
    stop();
    EXPECT_EQ(recorder.count("Audio capture is unavailable. Video will still stream."), 1u);
}

TEST_F(LiveMedia, AHostStartedWhileItsSoundServerIsHeldUpSendsSoundOnceItAnswers) {
    test::PrivateSoundServer sound({"quarn_host_out"});
    ASSERT_TRUE(sound.running()) << sound.why();
    sound.pause();
    startStreaming();
    ASSERT_TRUE(recorder.waitFor("Audio capture is unavailable. Video will still stream."));
    sound.resume();
    // Subscribed once the sound goes out, as the subscription would lapse meanwhile.
    std::shared_ptr<Host> host = runningHostRecord();
    ASSERT_TRUE(test::eventually([&] { return host->media.soundSentMs.load() >= 0; }));
    expectSoundPacket();
    stop();
    EXPECT_EQ(recorder.count("Audio capture is unavailable. Video will still stream."), 1u);
}

TEST_F(LiveMedia, WithoutADisplayTheSoundStillStreams) {
    test::ScopedEnvironment display("DISPLAY", std::nullopt);
    startStreaming();
    EXPECT_TRUE(recorder.waitFor(
        "Could not start graphics capture on this PC: it needs an X11 display (DISPLAY is not set)."));
    expectSoundPacket();
}

}  // namespace
}  // namespace qn::host::live
