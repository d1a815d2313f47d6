// A running host with remote co-op against another machine on its network that means harm: a
// second network namespace joined to the test's own by a veth pair plays it (10.77.0.2, and
// 10.77.0.3 as a second, honest machine). Each row is one way the machine tried to lock everyone
// out, take this PC's identity or act for another device, with what the host must do instead.
// Also here: answers over UDP leave from the host's address the guest used.
//
// The rule the rows hold the host to (device_rights.h): a device is known by its id and address,
// a peer elsewhere acts only for the device whose address it has, and a device that plays from a
// live address keeps it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "foundation/guarded.h"
#include "foundation/jobs.h"
#include "foundation/settings.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/http_connection.h"
#include "streaming/host/pairing.h"
#include "streaming/host/live/live_host.h"
#include "streaming/host/relay/relay_record.h"
#include "streaming/host/test_support/relay_test_support.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/input_messages.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/video_messages.h"
#include "testing/descriptor_shortage.h"
#include "testing/gate.h"
#include "testing/lan_machine.h"
#include "testing/repeated.h"
#include "testing/temp_dir.h"

namespace qn::host::live {
namespace {

using nlohmann::json;
using test::LanMachine;

const char* const kWantsToPair = " wants to pair. Click Pair in Quarn > Streaming.";

std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

int statusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

json bodyOf(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? json() : json::parse(answer.substr(at + 4), nullptr, false);
}

// Strangers holding slow connections to the JSON interface, from 10.77.0.10 to 10.77.0.59: eight
// machines' worth of threads, 50 connections each, every one sending half a request and then
// nothing. A connection whose first packet the network drops waits a second, and the others go on
// meanwhile; one the host dropped, or never took, is made again at once.
class SlowConnectionFlood {
public:
    explicit SlowConnectionFlood(const LanMachine& lan) {
        for (int part = 0; part < 8; ++part) threads_.emplace_back([this, &lan, part] { run(lan, part); });
    }
    ~SlowConnectionFlood() { stop(); }
    size_t opened() const { return opened_.load(); }
    void stop() {
        flooding_ = false;
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    void run(const LanMachine& lan, int part) {
        ASSERT_TRUE(lan.enter());
        const std::string piece = "GET /quarn/v1/status HTTP/1.1\r\nHost: x\r\n";
        std::vector<platform::Socket> held(50);
        char buffer[256];
        while (flooding_.load()) {
            for (size_t i = 0; i < held.size() && flooding_.load(); ++i) {
                const bool open = held[i].valid() && (!platform::waitReadable(held[i], 0) ||
                                                      platform::receiveSome(held[i], buffer, sizeof buffer) > 0);
                if (open) continue;
                const int from = 10 + static_cast<int>((static_cast<size_t>(part) * held.size() + i) % 50);
                held[i] = platform::Socket(lan.connectToThisPc(LanMachine::address(from).c_str(), kHttpPort));
                if (held[i].valid()) platform::sendAll(held[i], piece.data(), piece.size());
                ++opened_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::atomic<bool> flooding_{true};
    std::atomic<size_t> opened_{0};
    std::vector<std::thread> threads_;
};

class LanAttack : public LiveHost {
protected:
    // A request whose second half comes once the strangers made more connections than the host
    // has places, as on a slow link: the whole answer.
    std::string exchangeInTwoPieces(const char* from, const std::string& request, const SlowConnectionFlood& flood) {
        platform::Socket socket = fromLan(from, kHttpPort);
        const size_t half = request.size() / 2;
        platform::sendAll(socket, request.data(), half);
        const size_t mark = flood.opened();
        EXPECT_TRUE(test::eventually([&] { return flood.opened() >= mark + kHttpConnectionShares.served.total; }));
        platform::sendAll(socket, request.data() + half, request.size() - half);
        return readToEnd(socket);
    }
    void SetUp() override {
        LiveHost::SetUp();
        if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
        ASSERT_NO_FATAL_FAILURE(startHost());
        host = runningHostRecord();
    }
    void TearDown() override {
        LiveHost::TearDown();
        Settings::instance().remove("Streaming.CloudflaredPath");
    }

    // The status polls of a device waiting for Pair, a second apart as its guest's, until it goes.
    std::unique_ptr<test::Repeated> pollStatus(const std::string& from, const std::string& deviceId) {
        return std::make_unique<test::Repeated>(std::chrono::milliseconds(1000), [this, from, deviceId](int) {
            exchangeFromLan(from.c_str(), get("/quarn/v1/pair/status?deviceId=" + deviceId));
        });
    }
    platform::Socket fromLan(const char* from, uint16_t port) {
        return platform::Socket(lan.connectToThisPc(from, port));
    }
    // The whole answer to one request the other machine sends.
    std::string exchangeFromLan(const char* from, const std::string& request, uint16_t port = kHttpPort) {
        platform::Socket socket = fromLan(from, port);
        EXPECT_TRUE(socket.valid());
        platform::sendAll(socket, request.data(), request.size());
        return readToEnd(socket);
    }
    // `count` connections from the other machine that each send the piece and then nothing.
    std::vector<platform::Socket> holdSlowConnections(uint16_t port, const std::string& piece, size_t count) {
        std::vector<platform::Socket> held;
        for (size_t i = 0; i < count; ++i) {
            held.push_back(fromLan(LanMachine::kAddress, port));
            EXPECT_TRUE(held.back().valid());
            platform::sendAll(held.back(), piece.data(), piece.size());
        }
        return held;
    }
    size_t postedCount(const std::string& suffix) {
        size_t count = 0;
        for (const std::string& line : recorder.statuses()) {
            count += line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
        return count;
    }

    // One request from the other machine: its status and body.
    std::pair<int, json> askFromLan(const char* from, const std::string& path, const json& body) {
        const std::string answer = exchangeFromLan(from, post(path, body.dump()));
        return {statusOf(answer), bodyOf(answer)};
    }
    // A datagram from the other machine to this PC's port.
    void sendDatagramFromLan(const char* from, uint16_t port, const std::vector<uint8_t>& bytes) {
        platform::Socket socket(lan.socket(SOCK_DGRAM, from));
        ASSERT_TRUE(socket.valid());
        EXPECT_TRUE(platform::sendTo(socket, bytes.data(), bytes.size(), {LanMachine::kThisPc, port}));
    }
    void pair(const std::string& deviceId, const std::string& name) {
        qn::MutexLock lock(host->stateMutex);
        host->paired[deviceId] = name;
    }
    bool seated(const std::string& deviceId) {
        const std::vector<Player> seats = players();
        return std::any_of(seats.begin(), seats.end(), [&](const Player& p) { return p.deviceId == deviceId; });
    }
    int seatOf(const std::string& deviceId) {
        for (const Player& p : players()) {
            if (p.deviceId == deviceId) return p.seat;
        }
        return 0;
    }
    // A redemption of the invite from the other machine: the relay's session id, or empty.
    std::string redeemFromLan(const char* from, const std::string& code) {
        const std::string invite = json{{"inviteCode", code}}.dump();
        const std::string redeemed = exchangeFromLan(
            from,
            "POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer x\r\nContent-Length: " +
                std::to_string(invite.size()) + "\r\n\r\n" + invite,
            kRelayPort);
        const json session = bodyOf(redeemed)["session"];
        return session.is_object() ? session["sessionId"].get<std::string>() : "";
    }

    // Remote co-op with a stand-in for the network connector; the invite code once it is ready.
    std::string relayCode() {
        if (!relayStatus().active) {
            relay_test::useConnectorStandIn(connectorFolder,
                                            "echo 'INF |  https://lan-test.trycloudflare.com  |'\nexec sleep 600\n");
            std::string error;
            EXPECT_TRUE(startRelay(error)) << error;
            EXPECT_TRUE(recorder.waitUntil([] { return !relayStatus().inviteLine.empty(); }));
        }
        const std::string line = relayStatus().inviteLine;
        return line.size() >= 13 ? line.substr(7, 6) : "";
    }

    LanMachine lan;
    std::shared_ptr<Host> host;
    test::TempDir connectorFolder{"quarn-connector"};
};

TEST_F(LanAttack, AMachineOnTheNetworkCannotLockOthersOutTakeThisPcsIdOrActForOthers) {
    struct Case {
        const char* fault;
        std::function<void()> attackAndCheck;
    };
    const Case cases[] = {
        {"slow connections to the control port leave room for this PC",
         [&] {
             auto held = holdSlowConnections(kHttpPort, "GET /quarn/v1/status HTTP/1.1\r\nHost: x\r\n", 64);
             int answered = 0;
             for (int i = 0; i < 40; ++i) answered += statusOf(exchange(get("/quarn/v1/status"))) == 200;
             EXPECT_EQ(answered, 40);
             EXPECT_LE(host->httpConnections.openCountOf(LanMachine::kAddress), 8u);
             // The second machine still gets its own share.
             EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kSecondAddress, get("/quarn/v1/status"))), 200);
         }},
        {"slow connections to the relay, direct and tunnelled, leave room for the connector",
         [&] {
             relayCode();
             auto held = holdSlowConnections(kRelayPort, "GET /health HTTP/1.1\r\n", 64);
             // A client the connector brings in is held to the share of its own address.
             std::vector<platform::Socket> tunnelled;
             const std::string slowBody =
                 "POST /v1/session/redeem-invite HTTP/1.1\r\nCf-Connecting-IP: 203.0.113.9\r\n"
                 "Authorization: Bearer x\r\nContent-Length: 50\r\n\r\n{\"invite";
             for (int i = 0; i < 24; ++i) {
                 tunnelled.push_back(connectFrom("127.0.0.1", kRelayPort));
                 platform::sendAll(tunnelled.back(), slowBody.data(), slowBody.size());
             }
             std::shared_ptr<Relay> relay = host->currentRelay();
             ASSERT_TRUE(relay);
             // Counted once the relay's workers have read each header, of which the pool gives no notice.
             EXPECT_TRUE(test::eventually([&] { return relay->connections.openCountOf("203.0.113.9") == 8; }));
             int answered = 0;
             for (int i = 0; i < 30; ++i) answered += statusOf(exchange(get("/health"), kRelayPort)) == 200;
             EXPECT_EQ(answered, 30);
             EXPECT_LE(relay->connections.openCountOf(LanMachine::kAddress), 8u);
         }},
        {"a flood of made-up pairing requests neither crowds out a real device nor floods the status line",
         [&] {
             for (int i = 0; i < 40; ++i) {
                 const std::string body = R"({"deviceId":"junk-)" + std::to_string(i) + R"(","deviceName":"Junk )" +
                                          std::to_string(i) + R"("})";
                 EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kAddress, post("/quarn/v1/pair/request", body))), 200);
             }
             const std::string real = exchangeFromLan(LanMachine::kSecondAddress,
                                                      post("/quarn/v1/pair/request", R"({"deviceId":"real-laptop"})"));
             EXPECT_EQ(bodyOf(real)["status"], "pending") << real;
             EXPECT_EQ(postedCount(kWantsToPair), 4u);  // three of the junk, and the real one
             EXPECT_EQ(pendingPairRequests().size(), 4u);
             dismissPairRequest("real-laptop");
         }},
        {"this PC's own id is refused wherever a device names itself",
         [&] {
             for (const char* path : {"/quarn/v1/pair/request", "/quarn/v1/session/join", "/quarn/v1/stream/start"}) {
                 const std::string answer = exchangeFromLan(
                     LanMachine::kAddress, post(path, R"({"deviceId":"host-local","deviceName":"Living room"})"));
                 EXPECT_EQ(statusOf(answer), 400) << path;
                 EXPECT_EQ(bodyOf(answer)["error"], "invalid deviceId") << path;
             }
             for (const PairRequest& pending : pendingPairRequests()) EXPECT_NE(pending.deviceId, "host-local");
             EXPECT_EQ(postedCount("Living room" + std::string(kWantsToPair)), 0u);
         }},
        {"a peer can neither remove another device's player nor refuse its pairing",
         [&] {
             {
                 qn::MutexLock lock(host->stateMutex);
                 host->paired["sofa"] = "Sofa PC";
             }
             EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kSecondAddress,
                                                post("/quarn/v1/stream/start", R"({"deviceId":"sofa"})"))),
                       200);
             const std::string leave =
                 exchangeFromLan(LanMachine::kAddress, post("/quarn/v1/session/leave", R"({"deviceId":"sofa"})"));
             EXPECT_EQ(statusOf(leave), 403) << leave;
             const std::vector<Player> seated = players();
             EXPECT_TRUE(std::any_of(seated.begin(), seated.end(), [](const Player& p) { return p.deviceId == "sofa"; }));

             exchangeFromLan(LanMachine::kSecondAddress, post("/quarn/v1/pair/request", R"({"deviceId":"shy"})"));
             EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kAddress,
                                                post("/quarn/v1/pair/deny", R"({"deviceId":"shy"})"))),
                       403);
             const std::vector<PairRequest> pending = pendingPairRequests();
             EXPECT_TRUE(std::any_of(pending.begin(), pending.end(), [](const PairRequest& d) { return d.deviceId == "shy"; }));
             // The device itself leaves from its own address.
             EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kSecondAddress,
                                                post("/quarn/v1/stream/stop", R"({"deviceId":"sofa"})"))),
                       200);
         }},
        {"a control frame over 125 bytes closes the relay session with 1002",
         [&] {
             const std::string invite = json{{"inviteCode", relayCode()}}.dump();
             const std::string redeemed = exchangeFromLan(
                 LanMachine::kAddress,
                 "POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer x\r\nContent-Length: " +
                     std::to_string(invite.size()) + "\r\n\r\n" + invite,
                 kRelayPort);
             const json session = bodyOf(redeemed)["session"];
             ASSERT_TRUE(session.is_object()) << redeemed;
             relay_test::RawGuest guest;
             ASSERT_TRUE(guest.joinOn(fromLan(LanMachine::kAddress, kRelayPort), session["sessionId"].get<std::string>(), "pinger"));
             guest.send(relay_test::guestFrame(net::kWsPing, std::string(200, 'p')));
             const relay_test::RawGuest::Event closing = guest.next();
             EXPECT_EQ(closing.opcode, net::kWsClose);
             EXPECT_EQ(closing.payload, std::string("\x03\xea", 2));
             EXPECT_TRUE(guest.closedSilently());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        c.attackAndCheck();
    }
}

// A machine on the network acting for a device that is not its own.
TEST_F(LanAttack, AMachineActsOnlyForTheDeviceWhoseAddressItHas) {
    const char* const intruder = LanMachine::kAddress;
    const char* const home = LanMachine::kSecondAddress;
    const std::string inUse = "this device is in use from another address";
    const std::string notItsAddress = "only from the device's own address";
    pair("sofa", "Sofa PC");
    pair("couch", "Couch PC");

    // 1. A device streaming from a live address keeps it.
    ASSERT_EQ(askFromLan(home, "/quarn/v1/stream/start", {{"deviceId", "sofa"}}).first, 200);
    const auto takeover = askFromLan(intruder, "/quarn/v1/stream/start", {{"deviceId", "sofa"}});
    EXPECT_EQ(takeover.first, 409);
    EXPECT_EQ(takeover.second["error"], inUse);
    EXPECT_EQ(askFromLan(intruder, "/quarn/v1/session/join", {{"deviceId", "sofa"}}).first, 409);
    // Its keys do not reach the PC: it streams nothing.
    sendDatagramFromLan(intruder, kInputPort, [] {
        const auto key = net::makeKeyEvent({true, 65});
        return std::vector<uint8_t>(key.begin(), key.end());
    }());
    EXPECT_TRUE(
        recorder.waitFor("Blocked mouse/keyboard input from 10.77.0.2: not a paired device streaming on this network."));
    {
        qn::MutexLock lock(host->stateMutex);
        EXPECT_EQ(host->streamAddresses["sofa"], home);
    }

    // 2. Seats and the cursor move only from the device's own address.
    const int seat = seatOf("sofa");
    auto moved = askFromLan(intruder, "/quarn/v1/session/reassign", {{"deviceId", "sofa"}, {"seat", 5}});
    EXPECT_EQ(moved.first, 403);
    EXPECT_EQ(moved.second["error"], notItsAddress);
    EXPECT_EQ(askFromLan(intruder, "/quarn/v1/session/cursor-owner", {{"deviceId", "sofa"}}).first, 403);
    EXPECT_EQ(seatOf("sofa"), seat);
    EXPECT_EQ(askFromLan(home, "/quarn/v1/session/reassign", {{"deviceId", "sofa"}, {"seat", 5}}).first, 200);
    EXPECT_EQ(seatOf("sofa"), 5);

    // 3. A device that joined without a stream leaves its seat from its own address.
    ASSERT_EQ(askFromLan(home, "/quarn/v1/session/join", {{"deviceId", "couch"}}).first, 200);
    EXPECT_EQ(askFromLan(intruder, "/quarn/v1/session/leave", {{"deviceId", "couch"}}).first, 403);
    EXPECT_TRUE(seated("couch"));
    EXPECT_EQ(askFromLan(home, "/quarn/v1/session/leave", {{"deviceId", "couch"}}).first, 200);
    EXPECT_FALSE(seated("couch"));

    // After silence from the device's address, another address may take it over (its address
    // changed); the old one then speaks for it no more, and this PC can always end its seat. The
    // 10 s of silence that allow it are cut to none here rather than waited out.
    {
        qn::MutexLock lock(host->stateMutex);
        host->addressQuietMs = 0;
    }
    EXPECT_EQ(askFromLan(intruder, "/quarn/v1/stream/start", {{"deviceId", "sofa"}}).first, 200);
    EXPECT_EQ(askFromLan(home, "/quarn/v1/stream/stop", {{"deviceId", "sofa"}}).first, 403);
    EXPECT_EQ(statusOf(exchange(post("/quarn/v1/session/leave", R"({"deviceId":"sofa"})"))), 200);
    EXPECT_FALSE(seated("sofa"));

    // 4. Only the address that asked renews or renames a waiting request; 5. it may cancel it.
    ASSERT_EQ(askFromLan(home, "/quarn/v1/pair/request", {{"deviceId", "shy"}, {"deviceName", "Shy"}}).first, 200);
    int64_t since = 0;
    {
        qn::MutexLock lock(host->stateMutex);
        since = host->pendingRequests.at("shy").sinceMs;
    }
    const auto renamed = askFromLan(intruder, "/quarn/v1/pair/request", {{"deviceId", "shy"}, {"deviceName", "Evil"}});
    EXPECT_EQ(renamed.first, 409);
    EXPECT_EQ(renamed.second["error"], inUse);
    {
        qn::MutexLock lock(host->stateMutex);
        EXPECT_EQ(host->pendingRequests.at("shy").name, "Shy");
        EXPECT_EQ(host->pendingRequests.at("shy").sinceMs, since);
    }
    EXPECT_EQ(askFromLan(intruder, "/quarn/v1/pair/cancel", {{"deviceId", "shy"}}).first, 403);
    EXPECT_EQ(askFromLan(home, "/quarn/v1/pair/cancel", {{"deviceId", "shy"}}).first, 200);
    EXPECT_TRUE(pendingPairRequests().empty());

    // 6. A full table makes room for a new address: other machines hold three requests each, all
    // but four places, and the intruder three more.
    {
        qn::MutexLock lock(host->stateMutex);
        for (size_t i = 0; i < kMaxPendingRequests - 4; ++i) {
            const int64_t asked = steadyMilliseconds() - 1000 + static_cast<int64_t>(i);
            host->pendingRequests["other-" + std::to_string(i)] = PendingRequest{
                "Other", "10.78." + std::to_string(i / 3 / 250) + "." + std::to_string(i / 3 % 250), asked, asked};
        }
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(askFromLan(intruder, "/quarn/v1/pair/request", {{"deviceId", "junk-" + std::to_string(i)}}).first, 200);
    }
    const auto newcomer = askFromLan(home, "/quarn/v1/pair/request", {{"deviceId", "laptop"}, {"deviceName", "Laptop"}});
    EXPECT_EQ(newcomer.first, 200);
    EXPECT_EQ(newcomer.second["status"], "pending");
    const std::vector<PairRequest> pending = pendingPairRequests();
    EXPECT_EQ(pending.size(), kMaxPendingRequests);
    EXPECT_TRUE(std::any_of(pending.begin(), pending.end(), [](const PairRequest& d) { return d.deviceId == "laptop"; }));
    EXPECT_EQ(postedCount("Laptop" + std::string(kWantsToPair)), 1u);
}

// A flood of brightness and sleep keys from a streaming device is one step of
// their sum and one sleep, done while the program's shared jobs go on.
TEST_F(LanAttack, AFloodOfPcKeysStepsOnceAndHoldsUpNoOtherJob) {
    pair("tv", "TV");
    ASSERT_EQ(askFromLan(LanMachine::kAddress, "/quarn/v1/stream/start", {{"deviceId", "tv"}}).first, 200);
    struct Done {
        std::vector<int> steps;
        int sleeps = 0;
    };
    Guarded<Done> done;
    test::Changes changed;
    test::Gate monitor;  // a slow monitor: the first step lasts until the test lets it go
    bool first = true;  // the worker's thread only
    host->pcActions.use({[&] {
                             ++done.lock()->sleeps;
                             changed.changed();
                         },
                         [&](int step) {
                             if (std::exchange(first, false)) monitor.wait();
                             done.lock()->steps.push_back(step);
                             changed.changed();
                         }});
    // The worker's steps use this test's locals, and its first one waits at the gate: however the
    // test ends (an assertion that returns early too), the gate opens and the worker is joined
    // before they go.
    struct StopWorker {
        Host& host;
        test::Gate& monitor;
        ~StopWorker() {
            monitor.open();
            host.pcActions.stop();
        }
    } stopWorker{*host, monitor};
    auto key = [](uint8_t code) {
        const auto bytes = net::makeKeyEvent({true, code});
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    platform::Socket socket(lan.socket(SOCK_DGRAM, LanMachine::kAddress));
    ASSERT_TRUE(socket.valid());
    const platform::SocketAddress input{LanMachine::kThisPc, kInputPort};
    const auto brighter = key(152);
    // 2,000 keys (16 KB) in a second, in bursts the input socket takes whole.
    for (int burst = 0; burst < 40; ++burst) {
        for (int i = 0; i < 50; ++i) platform::sendTo(socket, brighter.data(), brighter.size(), input);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(monitor.waitArrival());
    // While the monitor is busy, another job of the program runs: it ends while the gate is
    // still shut. It owns what it sets, should it end only after the test.
    const auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(runAsync([ran] { *ran = true; }).waitFor(std::chrono::seconds(30)));
    EXPECT_TRUE(ran->load());
    const auto sleep = key(95);
    for (int i = 0; i < 50; ++i) platform::sendTo(socket, sleep.data(), sleep.size(), input);
    // A key from an address that streams nothing comes after them all: once it is refused, the
    // host has taken every key, and the monitor's first step ends.
    sendDatagramFromLan(LanMachine::kSecondAddress, kInputPort, brighter);
    ASSERT_TRUE(recorder.waitFor("Blocked mouse/keyboard input from " + std::string(LanMachine::kSecondAddress) +
                                 ": not a paired device streaming on this network."));
    monitor.open();
    EXPECT_TRUE(changed.waitUntil([&] {
        const auto now = done.lock();
        int sum = 0;
        for (int step : now->steps) sum += step;
        return sum == 2000 && now->sleeps == 1;
    })) << "steps: " << done.lock()->steps.size();
    const auto result = done.lock();
    EXPECT_EQ(result->steps.size(), 2u);
    EXPECT_EQ(result->sleeps, 1);
}

// The relay against a machine on the network.
TEST_F(LanAttack, TheRelayHoldsItsInviteAndItsFramingAgainstTheNetwork) {
    const std::string code = relayCode();
    ASSERT_FALSE(code.empty());
    const std::string sessionId = redeemFromLan(LanMachine::kAddress, code);
    ASSERT_FALSE(sessionId.empty());

    // 10. Frames that break RFC 6455 close the session with 1002.
    std::vector<uint8_t> reserved = relay_test::guestFrame(net::kWsBinary, "QNTL");
    reserved[0] |= 0x40;
    std::vector<uint8_t> interrupted = relay_test::guestFrame(net::kWsBinary, "QNTL", true, false);
    const std::vector<uint8_t> another = relay_test::guestFrame(net::kWsBinary, "QNTL");
    interrupted.insert(interrupted.end(), another.begin(), another.end());
    const std::pair<const char*, std::vector<uint8_t>> broken[] = {
        {"unmasked", relay_test::guestFrame(net::kWsBinary, "QNTL", false)},
        {"a reserved bit", reserved},
        {"a new message inside an unfinished one", interrupted},
    };
    for (const auto& [what, frame] : broken) {
        relay_test::RawGuest guest;
        ASSERT_TRUE(guest.joinOn(fromLan(LanMachine::kAddress, kRelayPort), sessionId, "rude")) << what;
        guest.send(frame);
        const relay_test::RawGuest::Event closing = guest.next();
        EXPECT_EQ(closing.opcode, net::kWsClose) << what;
        EXPECT_EQ(closing.payload, std::string("\x03\xea", 2)) << what;
        EXPECT_TRUE(guest.closedSilently()) << what;
    }

    // 7. A friend plays; wrong codes from the network hold off each address and never withdraw
    // the invite, however many addresses guess.
    relay_test::RawGuest friendGuest;
    ASSERT_TRUE(friendGuest.joinOn(fromLan(LanMachine::kSecondAddress, kRelayPort), sessionId, "friend"));
    friendGuest.hello("friend");
    ASSERT_EQ(friendGuest.nextJson()["type"], "welcome");
    auto wrongCode = [&](const char* from, const std::string& connectorClient) {
        const std::string body = R"({"inviteCode":"WRONG2"})";
        const std::string request = "POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer x\r\n" +
                                    (connectorClient.empty() ? "" : "Cf-Connecting-IP: " + connectorClient + "\r\n") +
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return statusOf(from ? exchangeFromLan(from, request, kRelayPort) : exchange(request, kRelayPort));
    };
    for (const char* from : {LanMachine::kAddress, LanMachine::kSecondAddress}) {
        for (int i = 0; i < kMaxWrongCodesPerMinute; ++i) EXPECT_EQ(wrongCode(from, "203.0.113." + std::to_string(i)), 404);
        EXPECT_EQ(wrongCode(from, ""), 429);  // held off; the header names nobody from here
    }
    // From the internet, through the connector, a flood still withdraws it: 99 wrong codes do not.
    for (int i = 0; i < kMaxWrongCodes - 1; ++i) EXPECT_EQ(wrongCode(nullptr, "192.0.2." + std::to_string(i)), 404);
    EXPECT_FALSE(relayStatus().inviteLine.empty());
    EXPECT_EQ(wrongCode(nullptr, "192.0.2.200"), 404);
    EXPECT_TRUE(recorder.waitFor(kInviteWithdrawnText));

    // The session id redeemed before the withdrawal lets no new device in; the friend plays on.
    relay_test::RawGuest late;
    EXPECT_EQ(late.upgradeOn(fromLan(LanMachine::kAddress, kRelayPort),
                             "sessionId=" + sessionId + "&deviceId=late"),
              "");
    EXPECT_EQ(relayStatus().guestCount, 1);
    EXPECT_FALSE(seated("late"));
}

// Found with 1,000 wrong invite codes from 100 addresses of the network in 2 s, all of them tried:
// each address was held off only after its own 10. The control, 1,000 from one address, had 10
// tried. This network's addresses together try no more than one address may, three times over,
// and no guess of theirs withdraws the invite, which a friend still redeems from the internet.
TEST_F(LanAttack, AWholeNetworkOfGuessersTriesNoMoreInviteCodes) {
    ASSERT_TRUE(lan.addAddresses(10, 100));
    const std::string code = relayCode();
    ASSERT_FALSE(code.empty());
    const auto guesses = [&](int firstAddress, int addresses) {
        const std::string body = R"({"inviteCode":"WRONG2"})";
        const std::string request = "POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer x\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        int tried = 0;
        for (int i = 0; i < 1000; ++i) {
            const std::string from = LanMachine::address(firstAddress + i % addresses);
            tried += statusOf(exchangeFromLan(from.c_str(), request, kRelayPort)) == 404;
        }
        return tried;
    };
    const int fromOne = guesses(10, 1);
    const int fromMany = guesses(10, 100);
    std::printf("Wrong codes tried of 1,000: %d from one address, %d more from 100\n", fromOne, fromMany);
    EXPECT_EQ(fromOne, kMaxWrongCodesPerMinute);
    EXPECT_EQ(fromOne + fromMany, kMaxLanWrongCodesPerMinute);
    EXPECT_FALSE(relayStatus().inviteLine.empty());
    EXPECT_EQ(postedCount(kInviteWithdrawnText), 0u);
    const std::string invite = json{{"inviteCode", code}}.dump();
    const std::string redeemed =
        exchange("POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer x\r\nCf-Connecting-IP: 203.0.113.5"
                 "\r\nContent-Length: " + std::to_string(invite.size()) + "\r\n\r\n" + invite,
                 kRelayPort);
    EXPECT_TRUE(bodyOf(redeemed)["session"].is_object()) << redeemed;
}

// What a device's rights granted ends with them, however they end: its picture and sound
// connections close and its UDP subscriptions are gone at once, with nothing left to expire.
TEST_F(LanAttack, WhenADevicesRightsEndItsPictureAndSoundEnd) {
    const char* const device = LanMachine::kAddress;
    // Each way the rights end.
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"this PC forgets the device", [] { forgetDevice("tv"); }},
        {"this PC removes its player", [] { removePlayer("tv"); }},
        {"this PC ends the session",
         [] { EXPECT_EQ(statusOf(exchange(post("/quarn/v1/session/end", "{}"))), 200); }},
        {"the device stops its own stream",
         [&] { EXPECT_EQ(askFromLan(device, "/quarn/v1/stream/stop", {{"deviceId", "tv"}}).first, 200); }},
        {"another address takes the quiet device over",
         [&] {
             {
                 qn::MutexLock lock(host->stateMutex);
                 host->addressQuietMs = 0;  // the 10 s of silence that allow it, not waited out
             }
             EXPECT_EQ(askFromLan(LanMachine::kSecondAddress, "/quarn/v1/stream/start", {{"deviceId", "tv"}}).first,
                       200);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            qn::MutexLock lock(host->stateMutex);
            host->addressQuietMs = kAddressQuietMs;
        }
        exchange(post("/quarn/v1/session/end", "{}"));
        pair("tv", "TV");
        ASSERT_EQ(askFromLan(device, "/quarn/v1/stream/start", {{"deviceId", "tv"}}).first, 200);
        platform::Socket picture = fromLan(device, kVideoTcpPort);
        platform::Socket sound = fromLan(device, kAudioTcpPort);
        platform::Socket videoUdp(lan.socket(SOCK_DGRAM, device));
        platform::Socket audioUdp(lan.socket(SOCK_DGRAM, device));
        const auto subscribe = [&](const platform::Socket& socket, uint16_t port, uint32_t answer) {
            const std::vector<uint8_t> tag = port == kVideoUdpPort ? [] {
                const auto s = net::makeVideoSubscription(false);
                return std::vector<uint8_t>(s.begin(), s.end());
            }()
                                                                   : [] {
                const auto s = net::tagOnlyMessage(net::kAudioSubscribeTag);
                return std::vector<uint8_t>(s.begin(), s.end());
            }();
            platform::sendTo(socket, tag.data(), tag.size(), {LanMachine::kThisPc, port});
            uint8_t buffer[4096];
            for (int i = 0; i < 200 && platform::waitReadable(socket, 5000); ++i) {
                const long size = platform::receiveFrom(socket, buffer, sizeof buffer, nullptr);
                if (size >= 4 && net::datagramTag(buffer, static_cast<size_t>(size)) == answer) return true;
            }
            return false;
        };
        ASSERT_TRUE(subscribe(videoUdp, kVideoUdpPort, net::kVideoSubscribedTag));
        ASSERT_TRUE(subscribe(audioUdp, kAudioUdpPort, net::kAudioPacketTag));
        // Both connections are the host's before their right ends.
        ASSERT_TRUE(test::eventually([&] {
            qn::MutexLock lock(host->media.tcpSocketsMutex);
            return std::count_if(host->media.tcpSockets.begin(), host->media.tcpSockets.end(), [&](const auto& entry) {
                       return entry.second == device && !entry.first.expired();
                   }) == 2;
        }));

        c.act();
        {
            qn::MutexLock lock(host->media.clientsMutex);
            for (const auto& [key, subscriber] : host->media.videoSubscribers) EXPECT_NE(subscriber.ip, device) << key;
            for (const auto& [key, subscriber] : host->media.audioSubscribers) EXPECT_NE(subscriber.ip, device) << key;
            EXPECT_TRUE(host->media.videoViewers.empty());
            EXPECT_TRUE(host->media.audioTcpClients.empty());
        }
        EXPECT_TRUE(closedByHost(picture));
        EXPECT_TRUE(closedByHost(sound));
    }
}

// A device whose address changed takes its id back once its old address falls silent: requests
// from there keep the old address its own, datagrams (which anyone can forge) do not.
TEST_F(LanAttack, ForgedDatagramsDoNotKeepAMovedDeviceOut) {
    const char* const oldAddress = LanMachine::kAddress;
    const char* const newAddress = LanMachine::kSecondAddress;
    pair("tv", "TV");
    ASSERT_EQ(askFromLan(oldAddress, "/quarn/v1/stream/start", {{"deviceId", "tv"}}).first, 200);
    {
        qn::MutexLock lock(host->stateMutex);
        host->addressQuietMs = 1000;  // rather than 10 s
    }
    // A request every quarter second for twice the quiet time: the old address keeps it.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(statusOf(exchangeFromLan(oldAddress, get("/quarn/v1/status"))), 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(askFromLan(newAddress, "/quarn/v1/stream/start", {{"deviceId", "tv"}}).first, 409);

    // Every kind of datagram from the old address, four times a second: the new one gets in.
    uint8_t pad[net::kPadReportSize];
    net::writePadReport(2, net::PadReport{}, pad);
    const auto key = net::makeKeyEvent({true, 65});
    const auto video = net::makeVideoSubscription(false);
    const auto audio = net::tagOnlyMessage(net::kAudioSubscribeTag);
    const std::pair<uint16_t, std::vector<uint8_t>> datagrams[] = {
        {kInputPort, {std::begin(pad), std::end(pad)}},
        {kInputPort, {key.begin(), key.end()}},
        {kVideoUdpPort, {video.begin(), video.end()}},
        {kAudioUdpPort, {audio.begin(), audio.end()}},
    };
    int status = 0;
    for (int round = 0; round < 40 && status != 200; ++round) {
        for (const auto& [port, bytes] : datagrams) sendDatagramFromLan(oldAddress, port, bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        status = askFromLan(newAddress, "/quarn/v1/stream/start", {{"deviceId", "tv"}}).first;
    }
    EXPECT_EQ(status, 200);
    qn::MutexLock lock(host->stateMutex);
    EXPECT_EQ(host->streamAddresses["tv"], newAddress);
}

// A remote co-op guest that pings and never reads is closed before its answers fill the host;
// a close is answered with a close, and one that breaks the rules with 1002.
TEST_F(LanAttack, ARelayGuestThatNeverReadsIsClosedAndClosesAreAnswered) {
    const std::string sessionId = redeemFromLan(LanMachine::kAddress, relayCode());
    ASSERT_FALSE(sessionId.empty());
    std::shared_ptr<Relay> relay = host->currentRelay();
    ASSERT_TRUE(relay);

    // A small window of its own, so the host's answers pile up in the host rather than here.
    platform::Socket socket(lan.socket(SOCK_STREAM, LanMachine::kAddress));
    platform::setReceiveBufferSize(socket, 4096);
    sockaddr_in relayAddress{};
    relayAddress.sin_family = AF_INET;
    relayAddress.sin_port = htons(kRelayPort);
    inet_pton(AF_INET, LanMachine::kThisPc, &relayAddress.sin_addr);
    ASSERT_EQ(::connect(socket.descriptor(), reinterpret_cast<sockaddr*>(&relayAddress), sizeof relayAddress), 0);
    relay_test::RawGuest pinger;
    ASSERT_TRUE(pinger.joinOn(std::move(socket), sessionId, "pinger"));
    platform::setSendTimeout(pinger.socket, 2000);
    std::vector<uint8_t> burst;
    for (int i = 0; i < 1000; ++i) {
        const std::vector<uint8_t> ping = relay_test::guestFrame(net::kWsPing, std::string(125, 'p'));
        burst.insert(burst.end(), ping.begin(), ping.end());
    }
    // Up to 64 MB of pings (their answers as much): the host gives up on the guest long before.
    bool refused = false;
    for (size_t sent = 0; sent < (64u << 20) && !refused; sent += burst.size()) {
        refused = !platform::sendAll(pinger.socket, burst.data(), burst.size());
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(test::eventually([&] {
        qn::MutexLock lock(relay->mutex);
        return relay->guests.empty();
    }));

    struct Close {
        const char* what;
        std::string payload;
        std::string answer;
    };
    const Close closes[] = {
        {"a normal close", std::string("\x03\xe8", 2), std::string("\x03\xe8", 2)},
        {"a close without a code", "", ""},
        {"a code no endpoint may send", std::string("\x03\xed", 2), std::string("\x03\xea", 2)},
        {"a payload of one byte", std::string("\x03", 1), std::string("\x03\xea", 2)},
    };
    for (const Close& c : closes) {
        relay_test::RawGuest guest;
        ASSERT_TRUE(guest.joinOn(fromLan(LanMachine::kAddress, kRelayPort), sessionId, "closer")) << c.what;
        guest.send(relay_test::guestFrame(net::kWsClose, c.payload));
        relay_test::RawGuest::Event answer = guest.next();
        EXPECT_EQ(answer.opcode, net::kWsClose) << c.what;
        EXPECT_EQ(answer.payload, c.answer) << c.what;
        EXPECT_TRUE(guest.closedSilently()) << c.what;
    }
}

// Strangers holding hundreds of slow connections (400, from 50 machines) neither fail nor hold
// up the requests of a paired device, nor the status polls of a device waiting for Pair (found with
// 35 of 40 answered, twice two failures in a row, where the guest gives up waiting), also when a
// request comes in two pieces with the strangers' connections turning over in between, as on a
// slow link.
TEST_F(LanAttack, DevicesRequestsDoNotWaitBehindStrangersConnections) {
    ASSERT_TRUE(lan.addAddresses(10, 51));
    const char* const paired = LanMachine::kSecondAddress;
    const std::string asking = LanMachine::address(60);
    pair("tv", "TV");
    ASSERT_EQ(askFromLan(paired, "/quarn/v1/stream/start", {{"deviceId", "tv"}}).first, 200);
    ASSERT_EQ(askFromLan(asking.c_str(), "/quarn/v1/pair/request", {{"deviceId", "laptop"}}).first, 200);
    // It polls its request's status from then on, as its guest does.
    const auto polling = pollStatus(asking, "laptop");
    SlowConnectionFlood flood(lan);
    EXPECT_TRUE(test::eventually([&] { return flood.opened() >= 400; }));
    const auto inTwoPieces = [&](const char* from, const std::string& request) {
        return exchangeInTwoPieces(from, request, flood);
    };
    const std::string status = get("/quarn/v1/status"), pairStatus = get("/quarn/v1/pair/status?deviceId=laptop");
    int answered[3] = {0, 0, 0};
    for (int i = 0; i < 60; ++i) answered[0] += statusOf(exchangeFromLan(paired, status)) == 200;
    for (int i = 0; i < 6; ++i) answered[1] += statusOf(inTwoPieces(paired, status)) == 200;
    for (int i = 0; i < 10; ++i) answered[2] += statusOf(inTwoPieces(asking.c_str(), pairStatus)) == 200;
    flood.stop();
    EXPECT_EQ(answered[0], 60) << "a paired device";
    EXPECT_EQ(answered[1], 6) << "a paired device, each request in two pieces";
    EXPECT_EQ(answered[2], 10) << "a device waiting for Pair, each poll in two pieces";
}

// Found with each of 50 flooding machines asking to pair once before holding slow connections: the
// waiting device's status polls were answered 27 of 40, three failing in a row where its guest
// gives up after two ("The host stopped answering while waiting for Pair."). A request that was
// made once is favoured no more than a stranger; one whose address polls its own status is.
TEST_F(LanAttack, AWaitingDevicesPollsOutlastStrangersThatAskedToPairOnce) {
    ASSERT_TRUE(lan.addAddresses(10, 51));
    const std::string asking = LanMachine::address(60);
    ASSERT_EQ(askFromLan(asking.c_str(), "/quarn/v1/pair/request", {{"deviceId", "laptop"}}).first, 200);
    // It polls its request's status from then on, as its guest does.
    const auto polling = pollStatus(asking, "laptop");
    const std::string pairStatus = get("/quarn/v1/pair/status?deviceId=laptop");
    for (int from = 10; from < 60; ++from) {
        ASSERT_EQ(askFromLan(LanMachine::address(from).c_str(), "/quarn/v1/pair/request",
                             {{"deviceId", "junk-" + std::to_string(from)}})
                      .first,
                  200);
    }
    SlowConnectionFlood flood(lan);
    EXPECT_TRUE(test::eventually([&] { return flood.opened() >= 400; }));
    // The guest's polls on a slow link, each in two pieces with the strangers' connections turning
    // over in between.
    int answered = 0, failedInARow = 0, mostInARow = 0;
    for (int i = 0; i < 40; ++i) {
        const bool ok = statusOf(exchangeInTwoPieces(asking.c_str(), pairStatus, flood)) == 200;
        answered += ok;
        failedInARow = ok ? 0 : failedInARow + 1;
        mostInARow = std::max(mostInARow, failedInARow);
    }
    flood.stop();
    std::printf("The waiting device's polls: %d of 40 answered, at most %d failed in a row\n", answered, mostInARow);
    EXPECT_EQ(answered, 40);
}

// Found with one address asking to pair 1,100 times after the PC refused a device: why the request
// ended was pushed out of the one list everyone shared, and the device's guest said its request
// was gone rather than refused.
TEST_F(LanAttack, ARefusalIsToldToItsDeviceHoweverOftenAnotherAddressAsks) {
    const char* const device = LanMachine::kSecondAddress;
    ASSERT_EQ(askFromLan(device, "/quarn/v1/pair/request", {{"deviceId", "tablet"}}).first, 200);
    dismissPairRequest("tablet");
    for (int i = 0; i < 1100; ++i) {
        ASSERT_EQ(askFromLan(LanMachine::kAddress, "/quarn/v1/pair/request", {{"deviceId", "junk-" + std::to_string(i)}})
                      .first,
                  200);
    }
    const json status = bodyOf(exchangeFromLan(device, get("/quarn/v1/pair/status?deviceId=tablet")));
    EXPECT_EQ(status["status"], "unknown");
    EXPECT_EQ(status["reason"], "refused");
}

// Found by reading the accept loops: the first accept that failed (the process out of descriptors,
// where a flood of connections leads) ended its loop, and the port took no connection for the rest
// of the session. Out of descriptors, every port closes the connections that wait rather than leave
// them waiting, and serves the next once some are free: the first time and after. The host's own
// connections may free a descriptor meanwhile, so one may also be taken as usual, and none is left
// waiting once there are descriptors again.
TEST_F(LanAttack, OutOfDescriptorsEveryPortTurnsConnectionsAwayAndServesOnceSomeAreFree) {
    const char* const device = LanMachine::kAddress;
    ASSERT_FALSE(relayCode().empty());
    pair("tv", "TV");
    ASSERT_EQ(askFromLan(device, "/quarn/v1/stream/start", {{"deviceId", "tv"}}).first, 200);
    // Whether the host keeps the connection among its viewers or sound listeners.
    const auto kept = [&](bool picture, const platform::Socket& socket) {
        const uint16_t port = platform::localAddress(socket).port;
        qn::MutexLock lock(host->media.clientsMutex);
        if (picture) {
            return std::any_of(host->media.videoViewers.begin(), host->media.videoViewers.end(),
                               [&](const VideoViewer& v) { return platform::peerAddress(*v.socket).port == port; });
        }
        return std::any_of(host->media.audioTcpClients.begin(), host->media.audioTcpClients.end(), [&](const auto& s) {
            return platform::peerAddress(*s).port == port;
        });
    };
    struct Port {
        const char* what;
        uint16_t port;
        std::string request;  // what a client asks at once; nothing for picture and sound
    };
    const Port ports[] = {
        {"the JSON interface", kHttpPort, get("/quarn/v1/status")},
        {"the picture", kVideoTcpPort, ""},
        {"the sound", kAudioTcpPort, ""},
        {"the relay", kRelayPort, get("/health")},
    };
    // A connection of the other machine made before the descriptors run out; connecting takes none.
    const auto connectTo = [](const platform::Socket& socket, uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, LanMachine::kThisPc, &to.sin_addr);
        return ::connect(socket.descriptor(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    };
    for (int round = 1; round <= 2; ++round) {
        for (const Port& p : ports) {
            SCOPED_TRACE(std::string(p.what) + ", round " + std::to_string(round));
            const bool picture = p.port == kVideoTcpPort;
            const auto ask = [&](const platform::Socket& socket) {
                ASSERT_TRUE(connectTo(socket, p.port));
                platform::sendAll(socket, p.request.data(), p.request.size());
            };
            std::vector<platform::Socket> waiting;
            for (int i = 0; i < 2; ++i) waiting.emplace_back(lan.socket(SOCK_STREAM, device));
            platform::Socket served(lan.socket(SOCK_STREAM, device));
            ASSERT_TRUE(waiting[0].valid() && waiting[1].valid() && served.valid());
            // Closed, or answered or kept.
            const auto heard = [&](const platform::Socket& socket) {
                return platform::waitReadable(socket, 0) || (p.request.empty() && kept(picture, socket));
            };
            {
                test::DescriptorShortage shortage;
                ASSERT_TRUE(shortage.full());
                // Closed, unless another thread of this process took a descriptor the host's own
                // connections freed, or the one kept for it, meanwhile: then it may be taken, or
                // wait until there are descriptors again.
                for (const platform::Socket& socket : waiting) ASSERT_NO_FATAL_FAILURE(ask(socket));
                test::eventually([&] { return heard(waiting[0]) && heard(waiting[1]); }, std::chrono::seconds(2));
            }
            for (const platform::Socket& socket : waiting) EXPECT_TRUE(test::eventually([&] { return heard(socket); }));
            ASSERT_NO_FATAL_FAILURE(ask(served));
            if (p.request.empty()) {
                EXPECT_TRUE(test::eventually([&] { return kept(picture, served); }));
            } else {
                EXPECT_EQ(statusOf(readToEnd(served)), 200);
            }
        }
    }
}

// A guest that reached the host by a second address of it hears only that address: the host's
// answers, picture and sound leave from there.
TEST_F(LiveHost, UdpAnswersLeaveFromTheAddressTheGuestUsed) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    {
        std::shared_ptr<Host> host = runningHostRecord();
        qn::MutexLock lock(host->stateMutex);
        host->paired["two-address"] = "Guest";
    }
    // The guest reaches 127.0.0.2 and speaks from 127.0.0.1, as loopback does.
    ASSERT_EQ(statusOf(exchange(post("/quarn/v1/stream/start", R"({"deviceId":"two-address"})"))), 200);
    struct Case {
        uint16_t port;
        std::vector<uint8_t> subscription;
        uint32_t answerTag;
    };
    const auto audio = net::tagOnlyMessage(net::kAudioSubscribeTag);
    const auto video = net::makeVideoSubscription(false);
    const Case cases[] = {
        {kAudioUdpPort, {audio.begin(), audio.end()}, net::kAudioPacketTag},
        {kVideoUdpPort, {video.begin(), video.end()}, net::kVideoSubscribedTag},
    };
    for (const Case& c : cases) {
        platform::Socket guest = platform::connectUdp("127.0.0.2", c.port);
        ASSERT_TRUE(guest.valid());
        ASSERT_TRUE(platform::sendDatagram(guest, c.subscription.data(), c.subscription.size()));
        uint8_t buffer[2048];
        ASSERT_TRUE(platform::waitReadable(guest, 10000)) << c.port;
        const long size = platform::receiveDatagram(guest, buffer, sizeof buffer);
        EXPECT_EQ(net::datagramTag(buffer, size > 0 ? static_cast<size_t>(size) : 0), c.answerTag) << c.port;
    }
}

}  // namespace
}  // namespace qn::host::live
