#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

#include "testing/descriptor_shortage.h"
#include "testing/refusing_tcp_port.h"

namespace qn::platform {
namespace {

TEST(Sockets, TcpRoundTripOverLoopbackAndShutdownWakesAccept) {
    int error = -1;
    Socket listener = listenTcp("127.0.0.1", 0, 4, &error);
    ASSERT_TRUE(listener.valid()) << socketErrorText(error);
    uint16_t port = localAddress(listener).port;

    std::thread server([&] {
        SocketAddress peer;
        Socket s = acceptTcp(listener, &peer);
        ASSERT_TRUE(s.valid());
        EXPECT_EQ(peer.ip, "127.0.0.1");
        char buf[8] = {};
        ASSERT_EQ(receiveSome(s, buf, sizeof buf), 4);
        EXPECT_TRUE(sendAll(s, buf, 4));
    });
    Socket client = connectTcp("127.0.0.1", port, 2000, &error);
    ASSERT_TRUE(client.valid()) << socketErrorText(error);
    ASSERT_TRUE(sendAll(client, "ping", 4));
    char reply[8] = {};
    EXPECT_EQ(receiveSome(client, reply, sizeof reply), 4);
    EXPECT_EQ(std::string(reply, 4), "ping");
    server.join();
    // The peer acknowledged what was sent, and the connection says how long ago; a pair of local
    // stream sockets has no acknowledgements to tell of.
    const std::optional<int64_t> heard = sinceAcknowledgedMs(client);
    ASSERT_TRUE(heard.has_value());
    EXPECT_GE(*heard, 0);
    Socket one, other;
    ASSERT_TRUE(socketPair(one, other));
    EXPECT_FALSE(sinceAcknowledgedMs(one).has_value());

    std::thread waiter([&] { EXPECT_FALSE(acceptTcp(listener).valid()); });
    listener.shutdown();
    waiter.join();
}

// A datagram to a port nobody listens on is answered "unreachable": a socket that keeps those
// answers names the port once, with who answered, and its other sends go on undisturbed by the
// answer pending.
TEST(Sockets, AClosedPortAnswersUnreachableAndOtherSendsGoOn) {
    Socket sender = bindUdp("127.0.0.1", 0);
    ASSERT_TRUE(reportUnreachable(sender));
    Socket plain = bindUdp("127.0.0.1", 0);  // keeps no answers
    Socket listening = bindUdp("127.0.0.1", 0);
    SocketAddress gone;
    {
        Socket closed = bindUdp("127.0.0.1", 0);
        gone = localAddress(closed);
    }
    for (const Socket* socket : {&sender, &plain}) ASSERT_TRUE(sendTo(*socket, "QNVU", 4, gone));
    ASSERT_TRUE(waitReadable(sender, 5000));  // the answer is there
    for (const Socket* socket : {&sender, &plain}) EXPECT_TRUE(sendTo(*socket, "QNA1", 4, localAddress(listening)));
    char buffer[8];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(waitReadable(listening, 5000));
        EXPECT_EQ(receiveFrom(listening, buffer, sizeof buffer, nullptr), 4);
    }
    const std::vector<Unreachable> unreachable = takeUnreachable(sender);
    ASSERT_EQ(unreachable.size(), 1u);
    EXPECT_EQ(unreachable[0].to.ip, "127.0.0.1");
    EXPECT_EQ(unreachable[0].to.port, gone.port);
    EXPECT_EQ(unreachable[0].reportedBy, "127.0.0.1");  // the machine itself answered
    EXPECT_TRUE(takeUnreachable(sender).empty());
    EXPECT_TRUE(takeUnreachable(plain).empty());
}

TEST(Sockets, RefusedConnectAndBadAddressesReportErrors) {
    const test::RefusingTcpPort refusing;
    ASSERT_NE(refusing.port(), 0);
    int error = 0;
    EXPECT_FALSE(connectTcp("127.0.0.1", refusing.port(), 2000, &error).valid());
    EXPECT_EQ(error, ECONNREFUSED);
    EXPECT_FALSE(listenTcp("not an address", 0, 1, &error).valid());
    EXPECT_EQ(error, EINVAL);
}

TEST(Sockets, UdpDatagramsCarryTheirSender) {
    Socket a = bindUdp("127.0.0.1", 0);
    Socket b = bindUdp("127.0.0.1", 0);
    ASSERT_TRUE(a.valid() && b.valid());
    ASSERT_TRUE(sendTo(a, "QNV1", 4, localAddress(b)));
    char buf[16] = {};
    SocketAddress from;
    ASSERT_TRUE(waitReadable(b, 2000));
    EXPECT_EQ(receiveFrom(b, buf, sizeof buf, &from), 4);
    EXPECT_EQ(from.port, localAddress(a).port);
}

// A socket on every address answers from the one a datagram arrived at, so a peer that reached
// the machine by its second address (and hears only that address) gets the answer.
TEST(Sockets, AnswersLeaveFromTheAddressTheDatagramArrivedAt) {
    Socket server = bindUdp("", 0);
    ASSERT_TRUE(server.valid());
    ASSERT_TRUE(reportArrivalAddress(server));
    const uint16_t port = localAddress(server).port;
    for (const char* address : {"127.0.0.2", "127.0.0.1", "127.0.0.3"}) {
        Socket peer = connectUdp(address, port);
        ASSERT_TRUE(peer.valid());
        ASSERT_TRUE(sendDatagram(peer, "QNAS", 4));
        char buf[16] = {};
        SocketAddress from;
        std::string arrivedAt;
        ASSERT_TRUE(waitReadable(server, 2000));
        ASSERT_EQ(receiveFrom(server, buf, sizeof buf, &from, &arrivedAt), 4);
        EXPECT_EQ(arrivedAt, address);
        ASSERT_TRUE(sendTo(server, "QNA1", 4, from, arrivedAt));
        ASSERT_TRUE(waitReadable(peer, 2000)) << address;
        EXPECT_EQ(receiveDatagram(peer, buf, sizeof buf), 4);
    }
    // Without the report the arrival address stays empty, and an empty source lets the system choose.
    Socket plain = bindUdp("", 0);
    Socket peer = connectUdp("127.0.0.1", localAddress(plain).port);
    ASSERT_TRUE(sendDatagram(peer, "QNAS", 4));
    char buf[16] = {};
    SocketAddress from;
    std::string arrivedAt = "unset";
    ASSERT_TRUE(waitReadable(plain, 2000));
    EXPECT_EQ(receiveFrom(plain, buf, sizeof buf, &from, &arrivedAt), 4);
    EXPECT_EQ(arrivedAt, "");
    EXPECT_TRUE(sendTo(plain, "QNA1", 4, from, ""));
}

// A connected datagram socket hears only its peer, and a refusal of an earlier datagram (nothing was
// listening yet) is not an error of the socket.
TEST(Sockets, ConnectedUdpHearsOnlyItsPeerAndOutlivesARefusal) {
    Socket peer = bindUdp("127.0.0.1", 0);
    const SocketAddress peerAt = localAddress(peer);
    peer.close();
    Socket viewer = connectUdp("localhost", peerAt.port);
    ASSERT_TRUE(viewer.valid());
    sendDatagram(viewer, "QNVS", 4);  // nobody there: the kernel reports the refusal later
    char buf[16] = {};
    ASSERT_TRUE(waitReadable(viewer, 2000));
    EXPECT_EQ(receiveDatagram(viewer, buf, sizeof buf), 0);

    peer = bindUdp("127.0.0.1", peerAt.port);
    Socket stranger = bindUdp("127.0.0.1", 0);
    ASSERT_TRUE(peer.valid() && stranger.valid());
    ASSERT_TRUE(sendTo(stranger, "XXXX", 4, localAddress(viewer)));
    ASSERT_TRUE(sendTo(peer, "QNVA", 4, localAddress(viewer)));
    ASSERT_TRUE(waitReadable(viewer, 2000));
    EXPECT_EQ(receiveDatagram(viewer, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "QNVA");
    EXPECT_FALSE(waitReadable(viewer, 50));
    EXPECT_FALSE(connectUdp("no-such-host.invalid", 1).valid());
}

TEST(Sockets, NamesResolveToIpv4Addresses) {
    SocketAddress address;
    ASSERT_TRUE(resolveIpv4("localhost", 28768, address));
    EXPECT_EQ(address.ip, "127.0.0.1");
    EXPECT_EQ(address.port, 28768);
    ASSERT_TRUE(resolveIpv4("127.0.0.2", 5, address));
    EXPECT_EQ(address.ip, "127.0.0.2");
    EXPECT_FALSE(resolveIpv4("", 5, address));
}

TEST(Sockets, AConnectLeftWaitingEndsWhenCancelled) {
    Socket listener = listenTcp("127.0.0.1", 0, 0);
    const uint16_t port = localAddress(listener).port;
    // Fill the accept queue, so that the next connect waits for an answer that never comes.
    std::vector<Socket> queued;
    int error = 0;
    for (int i = 0; i < 4; ++i) {
        Socket s = connectTcp("127.0.0.1", port, 100, &error);
        if (!s.valid()) break;
        queued.push_back(std::move(s));
    }
    if (error != ETIMEDOUT) GTEST_SKIP() << "this kernel completes connects past a full accept queue";
    std::atomic<bool> cancelled{true};
    EXPECT_FALSE(connectTcp("127.0.0.1", port, 60000, &error, &cancelled).valid());
    EXPECT_EQ(error, ECANCELED);
}

// A TCP socket made now, to be connected later when no descriptor may be had.
Socket unconnectedTcp() {
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool connectToLoopback(const Socket& socket, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(socket.descriptor(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

// True when the peer closed the connection without a word within 10 s.
bool closedUnanswered(const Socket& socket) {
    char buffer[4];
    return waitReadable(socket, 10000) && receiveSome(socket, buffer, sizeof buffer) == 0;
}

// Out of descriptors, a listener closes the connections that wait rather than leave them waiting,
// and takes the next once some are free again: the first time and after (the descriptors it keeps
// for it are back), and shut down meanwhile, its thread ends.
TEST(Sockets, AListenerOutOfDescriptorsClosesWhatWaitsAndAcceptsOnceSomeAreFree) {
    Socket listener = listenTcp("127.0.0.1", 0, 8);
    ASSERT_TRUE(listener.valid());
    const uint16_t port = localAddress(listener).port;
    struct Acceptor {
        Socket& listener;
        std::thread thread;
        void stop() {
            listener.shutdown();
            if (thread.joinable()) thread.join();
        }
        ~Acceptor() { stop(); }
    } acceptor{listener, std::thread([&] {
                   std::vector<Socket> kept;  // as a server keeps its connections
                   for (;;) {
                       Socket connection = acceptTcp(listener);
                       if (!connection.valid()) return;
                       sendAll(connection, "ok", 2);
                       kept.push_back(std::move(connection));
                   }
               })};
    const auto outOfDescriptors = [&](const Socket& first, const Socket& next) {
        ASSERT_TRUE(connectToLoopback(first, port));
        ASSERT_TRUE(connectToLoopback(next, port));
        EXPECT_TRUE(closedUnanswered(first));
        EXPECT_TRUE(closedUnanswered(next));
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Socket first = unconnectedTcp(), next = unconnectedTcp(), served = unconnectedTcp();
        ASSERT_TRUE(first.valid() && next.valid() && served.valid());
        {
            test::DescriptorShortage shortage;
            ASSERT_TRUE(shortage.full());
            ASSERT_NO_FATAL_FAILURE(outOfDescriptors(first, next));
        }
        ASSERT_TRUE(connectToLoopback(served, port));
        char reply[4] = {};
        ASSERT_TRUE(waitReadable(served, 10000));
        EXPECT_EQ(receiveSome(served, reply, sizeof reply), 2);
    }
    Socket first = unconnectedTcp(), next = unconnectedTcp();
    test::DescriptorShortage shortage;
    ASSERT_TRUE(shortage.full());
    ASSERT_NO_FATAL_FAILURE(outOfDescriptors(first, next));
    acceptor.stop();  // still out of descriptors: its thread ends all the same
}

}  // namespace
}  // namespace qn::platform
