#include <gtest/gtest.h>

#include "foundation/ids.h"
#include "foundation/paths.h"
#include "streaming/host/host.h"
#include "streaming/host/host_record.h"
#include "streaming/host/paired_devices.h"
#include "streaming/host/running_host.h"
#include "streaming/host/stream_limits.h"

namespace qn::host {
namespace {

// A host published as running, without ports or threads: the control functions only need its
// state. stop() takes it down like any other.
class Control : public ::testing::Test {
protected:
    void SetUp() override {
        removeTree(pairedFilePath());
        host = std::make_shared<Host>();
        host->callbacks.changed = [this] { ++changed; };
        host->callbacks.status = [this](const std::string& text) { statuses.push_back(text); };
        host->running = true;
        runningHost().host = host;
    }
    void TearDown() override { stop(); }

    void seat(const std::string& id, int preferred) {
        qn::MutexLock lock(host->stateMutex);
        host->ensureSession().join(id, "Name " + id, preferred, "companion");
    }
    std::string seats() {
        std::string text;
        for (const Player& p : players()) text += (text.empty() ? "" : " ") + p.deviceId + ":" + std::to_string(p.seat);
        return text;
    }

    std::shared_ptr<Host> host;
    int changed = 0;
    std::vector<std::string> statuses;
};

TEST_F(Control, PairingDecisionsOnThisPc) {
    host->pendingRequests = {{"b", {"Tablet", "192.168.1.20", steadyMilliseconds()}},
                             {"a", {"Phone", "192.168.1.21", steadyMilliseconds()}}};
    std::vector<PairRequest> pending = pendingPairRequests();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].deviceId, "a");

    approvePairing("nope");
    EXPECT_EQ(changed, 0);  // nothing was pending under that id
    dismissPairRequest("nope");
    EXPECT_EQ(changed, 1);  // dismissing always announces

    approvePairing("a");
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(loadPairedDevices(), (PairedMap{{"a", "Phone"}}));  // written at once
    ASSERT_EQ(pairedDevices().size(), 1u);
    dismissPairRequest("b");
    EXPECT_TRUE(pendingPairRequests().empty());
}

TEST_F(Control, ForgettingAndRemovingPlayers) {
    host->paired = {{"a", "A"}, {"b", "B"}};
    seat("a", 0);
    seat("b", 0);
    host->streamAddresses = {{"a", "192.168.1.20"}};
    EXPECT_EQ(seats(), "host-local:1 a:2 b:3");

    forgetDevice("a");
    EXPECT_EQ(seats(), "host-local:1 b:3");
    EXPECT_TRUE(host->streamAddresses.empty());
    EXPECT_EQ(loadPairedDevices(), (PairedMap{{"b", "B"}}));

    removePlayer("b");  // the last device leaves, the session stays with this PC
    EXPECT_EQ(seats(), "host-local:1");
    EXPECT_EQ(pairedDevices().size(), 1u);  // still paired
    EXPECT_EQ(changed, 2);

    stop();
    EXPECT_TRUE(players().empty());
    forgetDevice("b");  // without a host the file itself is edited
    EXPECT_TRUE(loadPairedDevices().empty());
    EXPECT_TRUE(pairedDevices().empty());
    std::string why;
    ASSERT_TRUE(savePairedDevices({{"c", "C"}}, why)) << why;
    EXPECT_EQ(pairedDevices().size(), 1u);
}

TEST_F(Control, SeatsAndPlayerOne) {
    EXPECT_EQ(hostPlayerId(), "host-local");  // no session yet
    seat("b", 5);
    seat("a", 0);
    EXPECT_EQ(seats(), "host-local:1 a:2 b:5");  // by seat, not by joining order

    setDeviceSeat("b", 2);
    EXPECT_EQ(seats(), "host-local:1 b:2 a:5");
    EXPECT_EQ(changed, 1);
    setDeviceSeat("b", 9);
    setDeviceSeat("ghost", 3);
    EXPECT_EQ(changed, 1);  // nothing happened, nothing announced

    setHostPlayer("a");
    EXPECT_EQ(hostPlayerId(), "a");
    EXPECT_EQ(seats(), "a:1 b:2");
    setHostPlayer("host-local");
    EXPECT_EQ(seats(), "host-local:1 b:2 a:3");
    EXPECT_EQ(changed, 3);

    stop();
    EXPECT_EQ(hostPlayerId(), "");
    setDeviceSeat("a", 1);  // harmless without a host
}

TEST_F(Control, LimitsRateAndStop) {
    setStreamLimits(-5, 0);
    EXPECT_EQ(maxPictureHeight.load(), 0);
    EXPECT_EQ(targetBitrate.load(), 1000000);
    setStreamLimits(720, 250);
    EXPECT_EQ(maxPictureHeight.load(), 720);
    EXPECT_EQ(targetBitrate.load(), 100000000);
    setStreamLimits(1080, 8);

    EXPECT_TRUE(isHosting());
    host->media.measuredBitrate = 4200000;
    EXPECT_EQ(currentBitrate(), 4200000);
    stop();
    EXPECT_FALSE(host->running.load());
    EXPECT_FALSE(isHosting());
    EXPECT_EQ(currentBitrate(), 0);
    stop();  // a second stop does nothing
}

}  // namespace
}  // namespace qn::host
