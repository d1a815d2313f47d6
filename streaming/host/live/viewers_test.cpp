// Picture and sound go only to addresses from which a paired device started its stream.
#include <cstring>

#include "live_host.h"
#include "streaming/host/host_sockets.h"

namespace qn::host::live {
namespace {

const std::string kBlocked = "Blocked picture/sound requests from 127.0.0.2: not a paired device streaming on this network.";

// Sends one QNAS and returns the host's answer to it: the packet of one silent frame. The sound
// that already flows to a subscribed socket is read past. Empty when no answer comes in 20 s.
std::string subscribeToSound(const platform::Socket& socket) {
    const std::string ack("QNA1\x04\x00\x00\x00\x80\xbb\x02\x00\x00\x00\x00", 15);
    platform::sendTo(socket, "QNAS", 4, {"127.0.0.1", kAudioUdpPort});
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (!platform::waitReadable(socket, 1000)) continue;
        const long got = platform::receiveFrom(socket, buffer, sizeof buffer, nullptr);
        if (got == static_cast<long>(ack.size()) && std::string(buffer, ack.size()) == ack) return ack;
    }
    return "";
}

TEST_F(LiveHost, ViewersOnlyFromPairedDevicesThatStream) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    {
        std::shared_ptr<Host> host = runningHostRecord();
        qn::MutexLock lock(host->stateMutex);
        host->paired["d1"] = "Phone";
    }
    // Another address on this machine that never started a stream.
    platform::Socket video = connectFrom("127.0.0.2", kVideoTcpPort);
    ASSERT_TRUE(video.valid());
    EXPECT_TRUE(closedByHost(video));
    EXPECT_TRUE(closedByHost(connectFrom("127.0.0.2", kAudioTcpPort)));
    // Its sound subscription is read by the host before the one below, which is answered.
    platform::Socket stranger = loopbackSocket(SOCK_DGRAM, "127.0.0.2", 0);
    platform::sendTo(stranger, "QNAS", 4, {"127.0.0.1", kAudioUdpPort});
    EXPECT_EQ(recorder.count(kBlocked), 1u);  // once per address

    std::string started = exchange(post("/quarn/v1/stream/start", R"({"deviceId":"d1"})"));
    ASSERT_EQ(started.rfind("HTTP/1.1 200 OK", 0), 0u) << started;
    platform::Socket viewer = connectFrom("127.0.0.1", kVideoTcpPort);
    EXPECT_TRUE(recorder.waitFor("A screen viewer connected."));
    // Kept open: it gets the screen, starting with a keyframe (a picture message, keyframe byte 1).
    const std::string header = readExactly(viewer, 13);
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(header.substr(0, 4), "QNV1");
    EXPECT_EQ(header[8], 1);

    platform::Socket listener = loopbackSocket(SOCK_DGRAM, "127.0.0.1", 0);
    ASSERT_FALSE(subscribeToSound(listener).empty());
    EXPECT_FALSE(platform::waitReadable(stranger, 0));  // the stranger got no answer and no sound
    EXPECT_TRUE(recorder.waitFor("A viewer subscribed to audio over UDP."));
    EXPECT_FALSE(subscribeToSound(listener).empty());  // renewed: answered, not announced again
    // Another port: answered, and told as one run of newcomers with the first.
    EXPECT_FALSE(subscribeToSound(loopbackSocket(SOCK_DGRAM, "127.0.0.1", 0)).empty());
    EXPECT_EQ(recorder.count("A viewer subscribed to audio over UDP."), 1u);

    EXPECT_TRUE(closedByHost(connectFrom("127.0.0.2", kVideoTcpPort)));
    EXPECT_EQ(recorder.count(kBlocked), 1u);

    stop();
    EXPECT_TRUE(closedByHost(viewer));  // stop closes the viewers
}

}  // namespace
}  // namespace qn::host::live
