// Who gets a place among the open connections, and a pool that stop drains and joins.
#include "streaming/host/connection_pool.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>

#include "testing/changes.h"
#include "testing/thread_count.h"

namespace qn::host {
namespace {

const ConnectionShares kShares{};  // 32 in all, 8 per address, 4 kept for this PC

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

TEST(ConnectionAdmission, FavouredDevicesConnectionsNeverGiveWayToLessFavouredOnes) {
    // Fifty strangers fill the table; a paired device (favoured 2) at 10.77.0.3, and a device
    // waiting for Pair (favoured 1) at 10.77.0.4, come in.
    std::vector<OpenConnection> flood;
    for (size_t i = 0; i < kShares.total; ++i) flood.push_back({"10.77.1." + std::to_string(i % 50), i, true, 0});
    std::vector<OpenConnection> withDevices = flood;
    withDevices[0] = {"10.77.0.3", 0, true, 2};
    withDevices[1] = {"10.77.0.4", 1, true, 1};
    struct Case {
        const char* what;
        const std::vector<OpenConnection>& open;
        std::string newcomer;
        int favour;
        bool admit;
        std::optional<size_t> evict;
    };
    const Case cases[] = {
        {"the paired device takes a stranger's place", flood, "10.77.0.3", 2, true, 0},
        {"so does the device waiting for Pair", flood, "10.77.0.4", 1, true, 0},
        {"a stranger takes another stranger's, not the devices' older ones", withDevices, "10.77.1.77", 0, true, 2},
        {"the device waiting for Pair takes a stranger's, not the paired device's", withDevices, "10.77.0.4", 1, true,
         2},
        {"the paired device's next one takes a stranger's first", withDevices, "10.77.0.3", 2, true, 2},
    };
    for (const Case& c : cases) {
        const Admission decision = decideAdmission(c.open, c.newcomer, kShares, c.favour);
        EXPECT_EQ(decision.admit, c.admit) << c.what;
        EXPECT_EQ(decision.evict, c.evict) << c.what;
    }
    // A table of paired devices' connections only: a stranger, or a device waiting for Pair, finds
    // no room; another paired device does.
    std::vector<OpenConnection> devices;
    for (size_t i = 0; i < kShares.total; ++i) devices.push_back({"10.77.0." + std::to_string(10 + i / 4), i, true, 2});
    EXPECT_FALSE(decideAdmission(devices, "10.77.1.1", kShares, 0).admit);
    EXPECT_FALSE(decideAdmission(devices, "10.77.1.1", kShares, 1).admit);
    EXPECT_TRUE(decideAdmission(devices, "10.77.1.1", kShares, 2).admit);
}

// Connections over socket pairs: the pool gets one end, the test keeps the other. A connection
// reads its request byte by byte; an "r" completes it, and it then waits for its peer to close.
class Pool : public ::testing::Test {
protected:
    struct Peer {
        platform::Socket mine;
        bool admitted = false;
    };

    Peer connect(const std::string& address) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        Peer peer{platform::Socket(ends[0]), false};
        peer.admitted = pool.admit(platform::Socket(ends[1]), address);
        return peer;
    }
    // Whether the pool closed its end (reading sees the end, not a time-out).
    static bool closedByPool(Peer& peer) {
        char byte;
        return platform::waitReadable(peer.mine, 20000) && platform::receiveSome(peer.mine, &byte, 1) == 0;
    }

    std::atomic<int> serving{0};
    test::Changes servingChanged;
    ConnectionPool pool{"Test", kShares, [this](ConnectionPool::Connection& connection) {
                            char byte = 0;
                            while (platform::receiveSome(*connection.socket(), &byte, 1) == 1) {
                                if (byte != 'r') continue;
                                if (!connection.startServing()) return;
                                ++serving;
                                servingChanged.changed();
                                while (platform::receiveSome(*connection.socket(), &byte, 1) == 1) {
                                }
                                --serving;
                                return;
                            }
                        }};
};

TEST_F(Pool, ASlowAddressCyclesItsOwnPlacesWhileBusyOnesStay) {
    std::vector<Peer> peers;
    for (int i = 0; i < 8; ++i) peers.push_back(connect("10.77.0.2"));
    for (size_t i = 0; i < 2; ++i) platform::sendAll(peers[i].mine, "r", 1);
    ASSERT_TRUE(servingChanged.waitUntil([&] { return serving.load() == 2; }));
    // Two more from the address: its oldest idle ones make room, the busy ones stay.
    for (int i = 0; i < 2; ++i) peers.push_back(connect("10.77.0.2"));
    EXPECT_TRUE(closedByPool(peers[2]));
    EXPECT_TRUE(closedByPool(peers[3]));
    EXPECT_EQ(pool.openCountOf("10.77.0.2"), 8u);
    EXPECT_EQ(serving.load(), 2);
    for (const Peer& peer : peers) EXPECT_TRUE(peer.admitted);
}

TEST_F(Pool, AConnectionSpeakingForAnotherClientCountsUnderIt) {
    std::atomic<int> spoke{0};
    test::Changes spoken;
    ConnectionPool relay{"Test relay", kShares, [&](ConnectionPool::Connection& connection) {
                             if (connection.speakFor("198.51.100.7")) ++spoke;
                             spoken.changed();
                             char byte;
                             while (platform::receiveSome(*connection.socket(), &byte, 1) == 1) {
                             }
                         }};
    std::vector<Peer> tunnelled;
    for (int i = 0; i < 9; ++i) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        tunnelled.push_back({platform::Socket(ends[0]), relay.admit(platform::Socket(ends[1]), kThisPcAddress)});
        ASSERT_TRUE(spoken.waitUntil([&] { return spoke.load() == i + 1; }));
    }
    EXPECT_EQ(relay.openCountOf("198.51.100.7"), 8u);
    EXPECT_EQ(relay.openCountOf(kThisPcAddress), 0u);
    EXPECT_TRUE(closedByPool(tunnelled[0]));  // the client's oldest made room for its ninth
    relay.stop();
}

TEST_F(Pool, StopWithEveryPlaceTakenJoinsEveryWorker) {
    const size_t before = test::threadCount();
    std::vector<Peer> peers;
    for (int i = 0; i < 16; ++i) peers.push_back(connect(kThisPcAddress));
    for (int i = 0; i < 16; ++i) peers.push_back(connect("10.77.0." + std::to_string(2 + i % 2)));
    for (size_t i = 0; i < peers.size(); i += 2) platform::sendAll(peers[i].mine, "r", 1);
    ASSERT_TRUE(servingChanged.waitUntil([&] { return serving.load() == 16; }));
    EXPECT_EQ(pool.openCount(), 32u);
    EXPECT_EQ(pool.workerCount(), 32u);
    EXPECT_EQ(test::threadCount(), before + 32);
    pool.stop();
    EXPECT_EQ(test::threadCount(), before);
    EXPECT_EQ(pool.openCount(), 0u);
    for (Peer& peer : peers) EXPECT_TRUE(closedByPool(peer));
    EXPECT_FALSE(connect(kThisPcAddress).admitted);
}

}  // namespace
}  // namespace qn::host
