// The program as a headless guest on another machine of the network (a network namespace joined
// to the test's own by a veth pair: the guest at 10.77.0.2, the host at 10.77.0.1), against the
// real host while other machines on the network do what they like: flood the pairing list, or take
// the guest's device over once it fell quiet.
#include <atomic>
#include <filesystem>
#include <thread>

#include "streaming/guest/direct_session.h"
#include "streaming/guest/test_support/guest_live.h"
#include "streaming/host/test_support/lan_crowd.h"
#include "testing/changes.h"
#include "testing/eventually.h"
#include "testing/lan_machine.h"

namespace qn::host::live {
namespace {

using test::LanMachine;

class GuestOnTheNetwork : public LiveGuest {
protected:
    void SetUp() override {
        if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
        ASSERT_TRUE(screen.running()) << screen.why();
        launcher = {"/usr/bin/nsenter", "--net=" + lan.namespacePath()};
    }
    // One request from the other machine: the whole answer.
    std::string askFromLan(const std::string& from, const std::string& path, const std::string& body) {
        platform::Socket socket(lan.connectToThisPc(from.c_str(), 28765));
        if (!socket.valid()) return "";
        const std::string request = post(path, body);
        platform::sendAll(socket, request.data(), request.size());
        return readToEnd(socket);
    }
    // The waiting request of the address; empty when none waits.
    std::optional<PairRequest> requestFrom(const std::string& address) {
        for (const PairRequest& request : pendingPairRequests()) {
            if (request.address == address) return request;
        }
        return std::nullopt;
    }
    bool said(const std::string& text) { return printed().find(text) != std::string::npos; }

    LanMachine lan;
};

// Found with 200 machines asking to pair in a loop while a guest waited for Pair: its request was
// pushed out within a second and it said the host had refused. It waits on, the user pairs it, it
// plays; a new device can still ask meanwhile.
TEST_F(GuestOnTheNetwork, AWaitingGuestOutlastsAFloodOfPairingRequests) {
    ASSERT_TRUE(lan.addAddresses(10, 200));
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    ASSERT_NO_FATAL_FAILURE(startHost());
    const auto guest = startProgram(LanMachine::kThisPc, {"--frames", "30"});
    ASSERT_TRUE(guest->started());
    ASSERT_TRUE(recorder.waitUntil([&] { return requestFrom(LanMachine::kAddress).has_value(); })) << printed();

    // Four machines' worth of threads for 200 addresses, each asking under ever new ids.
    std::atomic<bool> flooding{true};
    std::atomic<size_t> asked{0};
    test::Changes askedMore;
    std::vector<std::thread> flood;
    for (int part = 0; part < 4; ++part) {
        flood.emplace_back([&, part] {
            ASSERT_TRUE(lan.enter());
            for (int round = 0; flooding.load(); ++round) {
                for (int i = 0; i < 50 && flooding.load(); ++i) {
                    const std::string from = LanMachine::address(10 + part * 50 + i);
                    askFromLan(from, "/quarn/v1/pair/request",
                               R"({"deviceId":"junk-)" + from + "-" + std::to_string(round) + R"("})");
                    ++asked;
                    askedMore.changed();
                }
            }
        });
    }
    // Every address has asked a few times over.
    EXPECT_TRUE(askedMore.waitUntil([&] { return asked.load() >= 1000; }));
    const std::string newcomer = askFromLan(LanMachine::kSecondAddress, "/quarn/v1/pair/request",
                                            R"({"deviceId":"newcomer","deviceName":"Newcomer"})");
    EXPECT_NE(newcomer.find("\"status\":\"pending\""), std::string::npos) << newcomer;
    // The guest still waits, and the user pairs the request shown.
    const std::optional<PairRequest> waiting = requestFrom(LanMachine::kAddress);
    ASSERT_TRUE(waiting) << printed();
    EXPECT_TRUE(approvePairing(*waiting));
    flooding = false;
    for (std::thread& part : flood) part.join();

    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(120));
    ASSERT_TRUE(exitCode) << printed();
    EXPECT_EQ(*exitCode, 0) << printed();
    EXPECT_TRUE(said("Playing as Player 2.")) << printed();
    EXPECT_FALSE(said("refused")) << printed();
    EXPECT_FALSE(said("dropped")) << printed();
}

// Found with four machines of the network that each asked to pair once, polled their request's
// status every 5 s and held 8 slow connections (a byte a second): paired devices' stream starts got
// 0 of 11 answers, new devices' requests to pair 0 of 11, and the streaming window could not even
// ask to pair. The control, the same connections from 50 machines that never asked, always passed.
// Beside either crowd, paired devices that are not streaming have their stream starts answered, and
// a guest's first request to pair reaches this PC's list; the user pairs it and it plays.
TEST_F(GuestOnTheNetwork, StrangersThatAskToPairAndHoldSlowConnectionsLockNoDeviceOut) {
    ASSERT_TRUE(lan.addAddresses(10, 60));  // the crowds
    ASSERT_TRUE(lan.addAddresses(100, 12));  // paired devices, each at an address of its own
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    ASSERT_NO_FATAL_FAILURE(startHost());
    {
        std::shared_ptr<Host> host = runningHostRecord();
        qn::MutexLock lock(host->stateMutex);
        for (int i = 0; i < 12; ++i) host->paired["tv-" + std::to_string(i)] = "TV";
    }
    struct Case {
        const char* crowd;
        LanCrowd::Plan plan;
    };
    const Case cases[] = {
        {"50 machines that never asked to pair (the control)", {10, 50, 8, false}},
        {"4 machines that asked to pair once and poll", {60, 4, 8, true}},
    };
    int device = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crowd);
        LanCrowd crowd(lan, c.plan);
        ASSERT_TRUE(crowd.inPlace());
        int answered = 0;
        for (int i = 0; i < 6; ++i, ++device) {
            const std::string from = LanMachine::address(100 + device);
            const std::string body = R"({"deviceId":"tv-)" + std::to_string(device) + R"("})";
            answered += askFromLan(from, "/quarn/v1/stream/start", body).rfind("HTTP/1.1 200", 0) == 0;
            askFromLan(from, "/quarn/v1/session/leave", body);
        }
        EXPECT_EQ(answered, 6) << "paired devices' stream starts";

        const auto guest = startProgram(LanMachine::kThisPc, {"--frames", "30"});
        ASSERT_TRUE(guest->started());
        ASSERT_TRUE(recorder.waitUntil([&] { return requestFrom(LanMachine::kAddress).has_value(); })) << printed();
        const std::optional<PairRequest> waiting = requestFrom(LanMachine::kAddress);
        ASSERT_TRUE(waiting);
        EXPECT_TRUE(approvePairing(*waiting));
        const std::optional<int> exitCode = guest->wait(std::chrono::seconds(120));
        ASSERT_TRUE(exitCode) << printed();
        EXPECT_EQ(*exitCode, 0) << printed();
        EXPECT_TRUE(said("Playing as Player 2.")) << printed();
        if (c.plan.asksToPair) EXPECT_GT(crowd.answered(), 0u) << "the crowd's own asks and polls";
        crowd.stop();
        // The next round's guest asks anew.
        forgetDevice(waiting->deviceId);
        std::filesystem::remove(guestData.file("output.txt"));
    }
}

// Found by taking a playing guest's device over from another machine once the guest's link had
// been quiet for 10 s: the guest, back, went on showing "Playing as Player 2" with dead controls.
// Its picture ends at once and it says why.
TEST_F(GuestOnTheNetwork, AGuestWhoseDeviceWasTakenOverIsToldAndEnds) {
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    startHostNotingPairRequest();
    const auto guest = startProgram(LanMachine::kThisPc, {});
    ASSERT_TRUE(guest->started());
    ASSERT_TRUE(recorder.waitUntil([&] { return !pairRequested().empty(); })) << printed();
    const std::string deviceId = pairRequested();
    approvePairing(deviceId);
    ASSERT_TRUE(recorder.waitFor("Sending the screen at 640x360.")) << printed();
    ASSERT_TRUE(test::eventually([&] { return said("Playing as Player 2."); })) << printed();

    {
        // The 10 s of silence that let another address take the device over, taken as passed.
        std::shared_ptr<Host> host = runningHostRecord();
        qn::MutexLock lock(host->stateMutex);
        host->addressQuietMs = 0;
    }
    const std::string takeover =
        askFromLan(LanMachine::kSecondAddress, "/quarn/v1/stream/start", R"({"deviceId":")" + deviceId + R"("})");
    ASSERT_EQ(takeover.rfind("HTTP/1.1 200", 0), 0u) << takeover;

    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << printed();
    EXPECT_TRUE(said(std::string(guest::kTakenOverText) + "\n")) << printed();
    EXPECT_FALSE(said("Disconnected.")) << printed();
}

}  // namespace
}  // namespace qn::host::live
