// Who gets a place among the connections still sending and among those served, and a pool that
// reads requests on one thread, serves them by address in turn, and that stop drains and joins.
#include "streaming/host/connection_pool.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>

#include "streaming/host/host_record.h"
#include "testing/changes.h"
#include "testing/eventually.h"
#include "testing/thread_count.h"

namespace qn::host {
namespace {

const TableShares kShares{};  // 32 in all, 8 per address, 4 kept for this PC

// A table of `count` connections from each address in turn, oldest first; busy ones are named.
std::vector<OpenConnection> table(const std::vector<std::pair<std::string, size_t>>& addresses,
                                  const std::vector<size_t>& busy = {}) {
    std::vector<OpenConnection> open;
    for (const auto& [address, count] : addresses) {
        for (size_t i = 0; i < count; ++i) open.push_back({address, open.size(), true});
    }
    for (size_t index : busy) open[index].idle = false;
    return open;
}

std::vector<size_t> range(size_t from, size_t to) {
    std::vector<size_t> all;
    for (size_t i = from; i < to; ++i) all.push_back(i);
    return all;
}

TEST(ConnectionAdmission, NoAddressLocksTheOthersOut) {
    const std::string pc = kThisPcAddress;
    struct Case {
        const char* what;
        std::vector<OpenConnection> open;
        std::string newcomer;
        bool admit;
        std::optional<size_t> evict;
    };
    const Case cases[] = {
        {"room for everyone", table({{"10.77.0.2", 7}, {pc, 3}}), "10.77.0.2", true, std::nullopt},
        {"an address at its share makes room from its own oldest idle",
         table({{"10.77.0.3", 2}, {"10.77.0.2", 8}}), "10.77.0.2", true, 2},
        {"... skipping its busy ones", table({{"10.77.0.2", 8}}, {0, 1}), "10.77.0.2", true, 2},
        {"... and is refused when all are busy", table({{"10.77.0.2", 8}}, range(0, 8)), "10.77.0.2", false,
         std::nullopt},
        {"this PC is not held to a share", table({{pc, 20}}), pc, true, std::nullopt},
        {"the places kept for this PC are not given to others",
         table({{"10.77.0.2", 8}, {"10.77.0.3", 8}, {"10.77.0.4", 8}, {"10.77.0.5", 4}}), "10.77.0.6", true, 0},
        {"... but this PC takes them", table({{"10.77.0.2", 8}, {"10.77.0.3", 8}, {"10.77.0.4", 8}, {"10.77.0.5", 4}}),
         pc, true, std::nullopt},
        {"a full table takes from the address holding the most",
         table({{pc, 6}, {"10.77.0.5", 4}, {"10.77.0.2", 8}, {"10.77.0.3", 7}, {"10.77.0.4", 7}}), pc, true, 10},
        {"... this PC too when it holds the most", table({{pc, 10}, {"10.77.0.2", 8}, {"10.77.0.3", 7}, {"10.77.0.4", 7}}),
         "10.77.0.5", true, 0},
        {"... its oldest idle one",
         table({{pc, 4}, {"10.77.0.2", 8}, {"10.77.0.3", 7}, {"10.77.0.4", 7}, {pc, 3}, {"10.77.0.5", 3}}, {4, 5}), pc,
         true, 6},
        {"... or of the next address when all of its are busy",
         table({{pc, 2}, {"10.77.0.2", 8}, {"10.77.0.3", 7}, {"10.77.0.4", 7}, {"10.77.0.5", 6}, {pc, 2}}, range(2, 10)),
         pc, true, 10},
        {"a full table of busy connections refuses", table({{pc, 32}}, range(0, 32)), pc, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const Admission decision = decideAdmission(c.open, c.newcomer, kShares);
        EXPECT_EQ(decision.admit, c.admit) << c.what;
        EXPECT_EQ(decision.evict, c.evict) << c.what;
    }
}

// Found with four addresses that each asked to pair once and polled, holding 8 slow connections:
// the 32 places were theirs and no device got one. Every address of a network (254) holding its
// share of the JSON interface's connections still sending leaves room: a device's request takes no
// one's place and gives way to none of theirs. Past a network's worth, a newcomer takes from the
// addresses holding the most, and a device's one connection is the last to go.
TEST(ConnectionAdmission, AWholeNetworkOfStrangersLeavesADevicesRequestItsPlace) {
    const TableShares& sending = kHttpConnectionShares.sending;
    std::vector<std::pair<std::string, size_t>> network;
    for (int i = 1; i <= 254; ++i) network.push_back({"10.77." + std::to_string(i / 200) + "." + std::to_string(i), 2});
    const std::vector<OpenConnection> crowd = table(network);
    const Admission device = decideAdmission(crowd, "10.78.0.2", sending);
    EXPECT_TRUE(device.admit);
    EXPECT_EQ(device.evict, std::nullopt);
    // Every stranger again, from its own address: it takes only its own oldest, never the device's.
    std::vector<OpenConnection> withDevice = crowd;
    withDevice.push_back({"10.78.0.2", withDevice.size(), true});
    for (const auto& [address, count] : network) {
        const Admission stranger = decideAdmission(withDevice, address, sending);
        ASSERT_TRUE(stranger.admit) << address;
        ASSERT_TRUE(stranger.evict) << address;
        EXPECT_EQ(withDevice[*stranger.evict].address, address);
    }
    // Strangers from more addresses than a network has fill the table; the newest comes in at the
    // cost of an address holding two.
    std::vector<OpenConnection> full = withDevice;
    for (size_t i = 0; full.size() < sending.total; ++i) full.push_back({"10.79.0." + std::to_string(i), full.size(), true});
    const Admission beyond = decideAdmission(full, "10.79.1.1", sending);
    ASSERT_TRUE(beyond.evict);
    EXPECT_EQ(beyond.evict, 0u);  // the oldest of the addresses holding the most
}

TEST(ConnectionAdmission, WholeRequestsAreServedAddressByAddress) {
    const TableShares served{4, 2, 1};
    const std::string pc = kThisPcAddress;
    struct Case {
        const char* what;
        std::vector<OpenConnection> waiting;
        std::vector<OpenConnection> serving;
        std::optional<size_t> next;
    };
    const Case cases[] = {
        {"the oldest when nobody is served", table({{"10.77.0.2", 2}, {"10.77.0.3", 1}}), {}, 0},
        {"the address served least first", table({{"10.77.0.2", 2}, {"10.77.0.3", 1}}), table({{"10.77.0.2", 1}}), 2},
        {"none of an address at its share", table({{"10.77.0.2", 2}}), table({{"10.77.0.2", 2}}), std::nullopt},
        {"the place kept for this PC", table({{"10.77.0.4", 1}, {pc, 1}}),
         table({{"10.77.0.2", 2}, {"10.77.0.3", 1}}), 1},
        {"nobody while every place is taken", table({{pc, 1}}), table({{pc, 4}}), std::nullopt},
        {"nothing waiting", {}, table({{"10.77.0.2", 1}}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nextToServe(c.waiting, c.serving, served), c.next) << c.what;
}

// Connections over socket pairs: the pool gets one end, the test keeps the other. A request is
// whole at its blank line; its handler then holds its thread until its peer closes.
class Pool : public ::testing::Test {
protected:
    static constexpr ConnectionShares kSmall{{8, 2, 1}, {4, 2, 1}};
    static constexpr net::HttpLimits kQuick{300, 3000, 1024, 1024};

    struct Peer {
        platform::Socket mine;
        bool admitted = false;
    };

    Peer connect(ConnectionPool& to, const std::string& address, const std::string& sends = "") {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        Peer peer{platform::Socket(ends[0]), false};
        if (!sends.empty()) platform::sendAll(peer.mine, sends.data(), sends.size());
        peer.admitted = to.admit(platform::Socket(ends[1]), address);
        return peer;
    }
    Peer connect(const std::string& address, const std::string& sends = "") { return connect(pool, address, sends); }
    // Whether the pool closed its end (reading sees the end, not a time-out); what it sent before is
    // read past.
    static bool closedByPool(Peer& peer) {
        char buffer[256];
        while (platform::waitReadable(peer.mine, 20000)) {
            if (platform::receiveSome(peer.mine, buffer, sizeof buffer) <= 0) return true;
        }
        return false;
    }
    // The request a served connection sent, as its handler took it.
    std::vector<std::string> servedRequests() {
        MutexLock lock(mutex);
        return served;
    }

    Mutex mutex;
    std::vector<std::string> served QN_GUARDED_BY(mutex);
    test::Changes servingChanged;
    std::atomic<int> serving{0};
    ConnectionPool pool{"Test", kSmall, kQuick, [this](ConnectionPool::Connection& connection) {
                            net::ByteSource source = connection.received();
                            std::string request;
                            char byte = 0;
                            while (request.find("\r\n\r\n") == std::string::npos &&
                                   source.receive(&byte, 1, 1000) == 1) {
                                request += byte;
                            }
                            {
                                MutexLock lock(mutex);
                                served.push_back(request);
                            }
                            ++serving;
                            servingChanged.changed();
                            while (platform::receiveSome(*connection.socket(), &byte, 1) == 1) {
                            }
                            --serving;
                            servingChanged.changed();
                        }};
};

const std::string kRequest = "GET / HTTP/1.1\r\n\r\n";

TEST_F(Pool, ASlowAddressCyclesItsOwnPlacesAndWhatFallsSilentEnds) {
    std::vector<Peer> peers;
    for (int i = 0; i < 3; ++i) peers.push_back(connect("10.77.0.2", "GET / HT"));
    EXPECT_TRUE(closedByPool(peers[0]));  // its oldest still sending made room for its third
    EXPECT_EQ(pool.openCountOf("10.77.0.2"), 2u);
    for (const Peer& peer : peers) EXPECT_TRUE(peer.admitted);
    // One whose head came and then fell silent is served with what it sent; one that falls silent
    // before its head ends is dropped.
    const std::string rest = "TP/1.1\r\nContent-Length: 9\r\n\r\nabc";
    platform::sendAll(peers[2].mine, rest.data(), rest.size());
    EXPECT_TRUE(closedByPool(peers[1]));
    ASSERT_TRUE(servingChanged.waitUntil([&] { return serving.load() == 1; }));
    EXPECT_EQ(servedRequests(), std::vector<std::string>{"GET / HTTP/1.1\r\nContent-Length: 9\r\n\r\n"});
}

// An address with more whole requests than its share of the threads waits its turn; another
// address's request is served meanwhile, and the waiting ones once their address's are done.
TEST_F(Pool, AnAddressAtItsShareOfThreadsWaitsWhileOthersAreServed) {
    std::vector<Peer> crowd;
    for (int i = 0; i < 2; ++i) crowd.push_back(connect("10.77.0.2", kRequest));
    ASSERT_TRUE(servingChanged.waitUntil([&] { return serving.load() == 2; }));
    crowd.push_back(connect("10.77.0.2", kRequest));
    Peer device = connect("10.77.0.3", kRequest);
    ASSERT_TRUE(servingChanged.waitUntil([&] { return serving.load() == 3; }));
    EXPECT_EQ(servedRequests().size(), 3u);
    crowd[0].mine.close();
    ASSERT_TRUE(servingChanged.waitUntil([&] { return serving.load() == 3 && servedRequests().size() == 4; }));
}

TEST_F(Pool, AConnectionSpeakingForAnotherClientCountsUnderIt) {
    // Slow enough that the bodies still to come keep the connections in the table.
    ConnectionPool relay{"Test relay", kSmall, {20000, 20000, 1024, 1024}, [](ConnectionPool::Connection&) {},
                         [](const std::string& peer, const std::string& head) {
                             return head.find("For: 198.51.100.7") != std::string::npos ? "198.51.100.7" : peer;
                         }};
    // Heads that name the client, bodies still to come.
    const std::string head = "POST / HTTP/1.1\r\nFor: 198.51.100.7\r\nContent-Length: 5\r\n\r\n";
    std::vector<Peer> tunnelled;
    for (int i = 0; i < 3; ++i) {
        tunnelled.push_back(connect(relay, kThisPcAddress, head));
        EXPECT_TRUE(test::eventually([&] { return relay.openCountOf(kThisPcAddress) == 0; }));
    }
    EXPECT_EQ(relay.openCountOf("198.51.100.7"), 2u);
    EXPECT_TRUE(closedByPool(tunnelled[0]));  // the client's oldest made room for its third
    relay.stop();
}

TEST_F(Pool, StopWithEveryPlaceTakenJoinsEveryThread) {
    const size_t before = test::threadCount();
    std::vector<Peer> peers;
    for (int i = 0; i < 4; ++i) peers.push_back(connect(kThisPcAddress, kRequest));
    ASSERT_TRUE(servingChanged.waitUntil([&] { return serving.load() == 4; }));
    for (int i = 0; i < 4; ++i) peers.push_back(connect(kThisPcAddress, i % 2 ? kRequest : "GET /"));
    EXPECT_TRUE(test::eventually([&] { return pool.openCount() == 8; }));
    EXPECT_EQ(pool.workerCount(), 4u);
    EXPECT_EQ(test::threadCount(), before + 5);  // the workers and the reading thread
    pool.stop();
    EXPECT_EQ(test::threadCount(), before);
    EXPECT_EQ(pool.openCount(), 0u);
    for (Peer& peer : peers) EXPECT_TRUE(closedByPool(peer));
    EXPECT_FALSE(connect(kThisPcAddress).admitted);
}

}  // namespace
}  // namespace qn::host
