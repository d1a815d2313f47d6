// The waiting list of pairing requests against a flood from the network, on a clock the test moves.
#include "streaming/host/pairing.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qn::host
