// Starting and stopping a host on its real ports.
#include <httplib.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "live_host.h"
#include "streaming/host/host_sockets.h"

namespace qn::host::live {
namespace {

const char* const kPortsText = "Could not open Quarn ports 28765-28770. Another Quarn host may already be running.";

// Every host port can be opened again: nothing of a host is left bound.
void expectAllPortsFree() {
    for (uint16_t port : {kHttpPort, kVideoTcpPort, kAudioTcpPort}) {
        EXPECT_TRUE(platform::listenTcp("", port, 1).valid()) << port;
    }
    for (uint16_t port : {kAudioUdpPort, kInputPort, kVideoUdpPort}) {
        EXPECT_TRUE(platform::bindUdp("", port).valid()) << port;
    }
}

TEST_F(LiveHost, StartsOnceAndStartsAgainAfterTraffic) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_FALSE(recorder.statuses().empty());
    std::string hosting = recorder.statuses().front();
    EXPECT_EQ(hosting.rfind("Hosting at ", 0), 0u) << hosting;
    EXPECT_NE(hosting.find(". Players join from Quarn > Streaming or the phone app. Allow ports 28765-28770 "
                           "through the firewall if one is on."),
              std::string::npos)
        << hosting;

    std::string error;
    EXPECT_FALSE(start(recorder.callbacks(), error));
    EXPECT_EQ(error, "Already hosting.");
    EXPECT_TRUE(isHosting());

    httplib::Client client("127.0.0.1", kHttpPort);
    httplib::Result status = client.Get("/quarn/v1/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(nlohmann::json::parse(status->body)["protocol"], "quarn-stream/1");

    stop();
    EXPECT_FALSE(isHosting());
    expectAllPortsFree();
    // Connections of the first run may linger in TIME_WAIT; the second run starts all the same.
    ASSERT_NO_FATAL_FAILURE(startHost());
    EXPECT_TRUE(client.Get("/quarn/v1/status"));
}

// Run at exit after the statics made later than its registration are gone: 0 when every host port
// can be opened again.
void exitWithWhetherPortsAreFree() {
    bool free = true;
    for (uint16_t port : {kHttpPort, kVideoTcpPort, kAudioTcpPort}) {
        free = free && platform::listenTcp("", port, 1).valid();
    }
    for (uint16_t port : {kAudioUdpPort, kInputPort, kVideoUdpPort}) {
        free = free && platform::bindUdp("", port).valid();
    }
    std::_Exit(free ? 0 : 3);
}

// A host nobody stopped (a test that failed half-way) is taken down with the process's statics,
// while what its threads use still exists: the process exits cleanly, its ports closed.
TEST_F(LiveHost, AHostLeftRunningAtExitIsTakenDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(exitWithWhetherPortsAreFree);
            startHost();
            // A connection in the middle of its request keeps a worker busy.
            platform::Socket busy = connectFrom("127.0.0.1", kHttpPort);
            const std::string head = "GET /quarn/v1/status HTTP/1.1\r\n";
            platform::sendAll(busy, head.data(), head.size());
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LiveHost, AHeldPortFailsTheStartAndLeavesNothingBound) {
    struct Case {
        const char* name;
        std::function<platform::Socket()> hold;
    };
    const std::vector<Case> cases = {
        {"the audio listener's TCP port", [] { return platform::listenTcp("", kAudioTcpPort, 1); }},
        {"the video UDP port", [] { return platform::bindUdp("", kVideoUdpPort); }},
    };
    for (const Case& c : cases) {
        platform::Socket held = c.hold();
        ASSERT_TRUE(held.valid()) << c.name;
        std::string error;
        EXPECT_FALSE(start(recorder.callbacks(), error)) << c.name;
        EXPECT_EQ(error, kPortsText) << c.name;
        EXPECT_FALSE(isHosting()) << c.name;
        held.close();
        expectAllPortsFree();
        startHost();
        stop();
    }
}

TEST_F(LiveHost, PairsJoinsAndLeavesOverHttp) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    httplib::Client client("127.0.0.1", kHttpPort);
    const char* json = "application/json";
    auto body = [](const httplib::Result& r) { return r ? nlohmann::json::parse(r->body) : nlohmann::json(); };

    EXPECT_EQ(body(client.Post("/quarn/v1/pair/request",
                               R"x({"deviceId":"guest-1","deviceName":"Desk (Linux)","clientKind":"computerGuest"})x", json))["status"], "pending");
    ASSERT_EQ(pendingPairRequests().size(), 1u);
    approvePairing("guest-1");
    EXPECT_EQ(body(client.Get("/quarn/v1/pair/status?deviceId=guest-1"))["status"], "paired");

    nlohmann::json started =
        body(client.Post("/quarn/v1/stream/start", R"({"deviceId":"guest-1","width":1280,"height":720})", json));
    EXPECT_EQ(started["seat"], 2);
    EXPECT_EQ(started["attached"], true);
    ASSERT_EQ(players().size(), 2u);
    EXPECT_EQ(players()[1].name, "Desk (Linux)");
    EXPECT_TRUE(recorder.waitFor("Player 2 joined."));

    nlohmann::json stopped = body(client.Post("/quarn/v1/stream/stop", R"({"deviceId":"guest-1"})", json));
    EXPECT_EQ(stopped["captureStopped"], true);
    EXPECT_TRUE(players().empty());
    EXPECT_EQ(pairedDevices().size(), 1u);
}

}  // namespace
}  // namespace qn::host::live
