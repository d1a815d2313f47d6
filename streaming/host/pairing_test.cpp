// The waiting list of pairing requests against a flood from the network, on a clock the test moves.
#include "streaming/host/pairing.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "foundation/ids.h"
#include "foundation/paths.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/paired_devices.h"

namespace qn::host {
namespace {

class Pairing : public ::testing::Test {
protected:
    void SetUp() override {
        removeTree(pairedFilePath());
        host = std::make_shared<Host>();
        host->callbacks.status = [this](const std::string& text) { statuses.push_back(text); };
        host->callbacks.pairRequest = [this](const std::string& id, const std::string&) { announced.push_back(id); };
        host->callbacks.changed = [this] { ++changed; };
    }
    PairOutcome ask(const std::string& id, const std::string& address, int64_t nowMs) {
        return requestPairing(*host, id, id + " name", Caller::ofPeer(address), nowMs);
    }
    std::vector<std::string> pendingIds() {
        std::vector<std::string> ids;
        for (const auto& [id, request] : host->pendingRequests) ids.push_back(id);
        return ids;
    }

    std::shared_ptr<Host> host;
    std::vector<std::string> statuses;
    std::vector<std::string> announced;
    int changed = 0;
};

TEST_F(Pairing, OneAddressKeepsAFewRequestsAndIsAnnouncedOncePerDevice) {
    // Forty made-up devices from one address: its newest three wait, and only the first three,
    // which found room, were announced.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(ask("junk" + std::to_string(i + 10), "10.77.0.2", 1000 + i), PairOutcome::Pending);
    }
    EXPECT_EQ(pendingIds(), (std::vector<std::string>{"junk47", "junk48", "junk49"}));
    EXPECT_EQ(announced, (std::vector<std::string>{"junk10", "junk11", "junk12"}));
    EXPECT_EQ(statuses.size(), 3u);
    EXPECT_EQ(changed, 37);

    // A real device elsewhere still gets in line and is announced.
    EXPECT_EQ(ask("real", "10.77.0.3", 2000), PairOutcome::Pending);
    EXPECT_EQ(announced.back(), "real");
    EXPECT_EQ(statuses.back(), "real name wants to pair. Click Pair in Quarn > Streaming.");
    // Asking again renews the request without announcing it again.
    EXPECT_EQ(ask("real", "10.77.0.3", 3000), PairOutcome::Pending);
    EXPECT_EQ(statuses.size(), 4u);
    EXPECT_TRUE(approvePendingRequest(*host, "real", 3000));
    EXPECT_EQ(loadPairedDevices(), (PairedMap{{"real", "real name"}}));
}

TEST_F(Pairing, RequestsExpireAfterTheGuestsOwnWait) {
    ask("early", "10.77.0.2", 0);
    ask("later", "10.77.0.3", 100000);
    struct Case {
        int64_t nowMs;
        std::vector<std::string> pending;
    };
    const Case cases[] = {
        {kPendingRequestLifetimeMs - 1, {"early", "later"}},
        {kPendingRequestLifetimeMs, {"later"}},
        {kPendingRequestLifetimeMs + 100000, {}},
    };
    for (const Case& c : cases) {
        qn::MutexLock lock(host->stateMutex);
        dropExpiredRequests(*host, c.nowMs);
        EXPECT_EQ(pendingIds(), c.pending) << c.nowMs;
    }
    // An expired request can no longer be approved; asking anew announces it again.
    EXPECT_FALSE(approvePendingRequest(*host, "early", kPendingRequestLifetimeMs));
    ask("early", "10.77.0.2", kPendingRequestLifetimeMs);
    EXPECT_EQ(announced, (std::vector<std::string>{"early", "later", "early"}));
    // A request renewed by asking again lives on from then.
    ask("early", "10.77.0.2", 2 * kPendingRequestLifetimeMs - 10);
    EXPECT_TRUE(approvePendingRequest(*host, "early", 2 * kPendingRequestLifetimeMs + 10));
}

TEST_F(Pairing, AFullListDropsWhatNobodyWaitsForAndTheAskerLearnsWhy) {
    // Every place taken, one request per address: a flood of machines that asked once each.
    for (size_t i = 0; i < kMaxPendingRequests; ++i) {
        ask("flood" + std::to_string(i), "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250),
            1000 + static_cast<int64_t>(i));
    }
    // The first of them is a real device: it waits for Pair and polls its status.
    EXPECT_STREQ(pairState(*host, "flood0", "10.0.0.0", 90000).status, "pending");
    ask("late", "10.77.0.3", 90001);
    EXPECT_TRUE(host->pendingRequests.count("flood0"));
    EXPECT_FALSE(host->pendingRequests.count("flood1"));
    EXPECT_TRUE(host->pendingRequests.count("late"));

    // Why each request stopped waiting is told to its own address only.
    ask("shy", "10.77.0.4", 90002);
    ask("gone", "10.77.0.5", 90003);
    EXPECT_TRUE(dropPendingRequest(*host, "shy", 90004));
    EXPECT_EQ(withdrawPendingRequest(*host, "gone", Caller::ofPeer("10.77.0.5"), 90005), Withdrawal::Dropped);
    struct Case {
        const char* deviceId;
        const char* address;
        int64_t nowMs;
        const char* status;
        std::optional<RequestEnd> end;
    };
    const Case cases[] = {
        {"flood1", "10.0.0.1", 90010, "unknown", RequestEnd::Dropped},
        {"flood1", "10.77.0.3", 90010, "unknown", std::nullopt},
        {"shy", "10.77.0.4", 90010, "unknown", RequestEnd::Refused},
        {"gone", "10.77.0.5", 90010, "unknown", RequestEnd::Cancelled},
        {"late", "10.77.0.3", 90010, "pending", std::nullopt},
        {"late", "10.77.0.3", 90001 + kPendingRequestLifetimeMs, "unknown", RequestEnd::Expired},
        {"never", "10.77.0.3", 90010, "unknown", std::nullopt},
    };
    for (const Case& c : cases) {
        const PairState state = pairState(*host, c.deviceId, c.address, c.nowMs);
        EXPECT_STREQ(state.status, c.status) << c.deviceId << " " << c.address;
        EXPECT_EQ(state.end, c.end) << c.deviceId << " " << c.address;
    }
}

// Found with one address asking 1,100 times after the PC refused a device: the refusal was pushed
// out of the one list everyone shared, and the device was told its request was gone. What others
// ask pushes out only their own reasons; the list stays bounded.
TEST_F(Pairing, WhyARequestEndedOutlastsWhatOtherAddressesAsk) {
    ask("tv", "10.77.0.3", 1000);
    EXPECT_TRUE(dropPendingRequest(*host, "tv", 1001));
    // Ever new ids from one address, each replacing its oldest; then one request from each of
    // 300 other addresses, each cancelled.
    for (int i = 0; i < 1100; ++i) ask("junk" + std::to_string(i), "10.77.0.2", 2000 + i);
    for (int i = 0; i < 300; ++i) {
        const std::string address = "10.78." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        ask("other" + std::to_string(i), address, 4000 + i);
        EXPECT_EQ(withdrawPendingRequest(*host, "other" + std::to_string(i), Caller::ofPeer(address), 4000 + i),
                  Withdrawal::Dropped);
    }
    struct Case {
        const char* deviceId;
        const char* address;
        std::optional<RequestEnd> end;
    };
    const Case cases[] = {
        {"tv", "10.77.0.3", RequestEnd::Refused},
        {"junk1096", "10.77.0.2", RequestEnd::Dropped},  // the asking address's latest
        {"other0", "10.78.0.0", RequestEnd::Cancelled},
        {"other299", "10.78.1.49", RequestEnd::Cancelled},
    };
    for (const Case& c : cases) EXPECT_EQ(pairState(*host, c.deviceId, c.address, 5000).end, c.end) << c.deviceId;
    qn::MutexLock lock(host->stateMutex);
    EXPECT_EQ(host->endedRequests.size(), kMaxEndedRequests);
}

TEST_F(Pairing, ThePcPairsARequestOnlyAsItWasShown) {
    ask("tv", "10.77.0.3", 1000);
    const std::vector<PairRequest> shown = pendingRequestList(*host, 1000);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].address, "10.77.0.3");
    struct Case {
        const char* change;
        std::function<void(PairRequest&)> edit;
    };
    const Case cases[] = {
        {"another name", [](PairRequest& r) { r.name = "Living room PC"; }},
        {"another address", [](PairRequest& r) { r.address = "10.77.0.2"; }},
        {"another asking", [](PairRequest& r) { ++r.serial; }},
        {"another device", [](PairRequest& r) { r.deviceId = "laptop"; }},
    };
    for (const Case& c : cases) {
        PairRequest seen = shown[0];
        c.edit(seen);
        EXPECT_FALSE(approveShownRequest(*host, seen, 1000)) << c.change;
        EXPECT_FALSE(dropShownRequest(*host, seen, 1000)) << c.change;
    }
    EXPECT_TRUE(host->paired.empty());
    // Cancelled and asked again: a request made anew, not the one shown.
    EXPECT_EQ(withdrawPendingRequest(*host, "tv", Caller::ofPeer("10.77.0.3"), 1001), Withdrawal::Dropped);
    ask("tv", "10.77.0.3", 1002);
    EXPECT_FALSE(approveShownRequest(*host, shown[0], 1003));
    EXPECT_TRUE(approveShownRequest(*host, pendingRequestList(*host, 1003)[0], 1003));
    EXPECT_EQ(loadPairedDevices(), (PairedMap{{"tv", "tv name"}}));
}

}  // namespace
}  // namespace qn::host
