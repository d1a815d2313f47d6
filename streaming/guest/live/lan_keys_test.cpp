// What the key a guest is handed guards, played with the program as a headless guest on a network of
// the test's own while another machine there forges datagrams in its name (its address, any port):
// a remote co-op guest's picture and sound from its welcome on, a streaming guest's controller and
// keys. Each test first forges the same way at the address of a guest of an older make, which takes
// no key and is served as before (the control).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "streaming/guest/test_support/lan_links.h"
#include "streaming/host/relay/relay_record.h"
#include "streaming/host/test_support/relay_test_support.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/input_messages.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/video_messages.h"
#include "testing/changes.h"
#include "testing/forged_datagram.h"
#include "testing/repeated.h"

namespace qn::host::live {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const auto& message) {
    return Bytes(std::begin(message), std::end(message));
}

// Whether an IPv4 packet is UDP to one of this PC's picture and sound ports.
bool toMediaPorts(const uint8_t* packet, size_t size) {
    const std::optional<Transport> t = transportOf(packet, size);
    return t && t->protocol == IPPROTO_UDP && (t->to == 28770 || t->to == 28767);
}

class GuestKeys : public GuestsOnLanLinks {
protected:
    void SetUp() override {
        GuestsOnLanLinks::SetUp();
        if (IsSkipped()) return;
        lan.onMachine(1, [&] { raw_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); });
        ASSERT_GE(raw_, 0);
    }
    void TearDown() override {
        if (raw_ >= 0) ::close(raw_);
        GuestsOnLanLinks::TearDown();
        Settings::instance().remove("Streaming.CloudflaredPath");
    }

    // A datagram in the name of `address`, from its `fromPort`, sent by the second machine.
    void forge(const std::string& address, uint16_t fromPort, uint16_t port, const Bytes& payload) {
        in_addr source{};
        ::inet_pton(AF_INET, address.c_str(), &source);
        ASSERT_TRUE(test::sendForgedDatagram(raw_, ntohl(source.s_addr), fromPort, LanNetwork::kThisPc, port,
                                             payload.data(), payload.size()));
    }
    // One HTTP exchange from the machine with this PC's `port`: the whole answer.
    std::string exchangeFrom(int machine, const std::string& request, uint16_t port = 28765) {
        std::string answer;
        lan.onMachine(machine, [&] {
            platform::Socket socket = platform::connectTcp(LanNetwork::kThisPc, port, 10000);
            if (socket.valid() && platform::sendAll(socket, request.data(), request.size())) answer = readToEnd(socket);
        });
        return answer;
    }

    int raw_ = -1;
};

// Found with a guest that joined by invite and found the relay on this network: handed a key in its
// welcome, it was keyed only once one of its own datagrams carried it. While its UDP did not reach
// the host, one forged keyless subscription a second from its address had the host send it the full
// picture and sound: 3,611-4,919 datagrams (4.5-6.2 MB) in 7-9 s, from its open port and from fresh
// ports alike. A guest that says it takes the key is keyed from its welcome.
TEST_F(GuestKeys, ARemoteCoopGuestOnThisNetworkIsKeyedFromItsWelcome) {
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    test::TempDir connectorFolder{"quarn-connector"};
    relay_test::useConnectorStandIn(connectorFolder, "echo 'INF |  https://lan-test.trycloudflare.com  |'\nexec sleep 600\n");
    std::string error;
    ASSERT_TRUE(startRelay(error)) << error;
    ASSERT_TRUE(test::eventually([] { return relayStatus().inviteLine.size() > 13; }));
    const std::string line = relayStatus().inviteLine;
    const std::string code = line.substr(7, 6);
    const std::string sessionId = [&] {
        const std::string invite = nlohmann::json{{"inviteCode", code}}.dump();
        const std::string answer = exchangeFrom(
            1,
            "POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer x\r\nContent-Length: " +
                std::to_string(invite.size()) + "\r\n\r\n" + invite,
            kRelayPort);
        const auto body = nlohmann::json::parse(answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)),
                                                nullptr, false);
        return body.is_object() ? body["session"].value("sessionId", "") : "";
    }();
    ASSERT_FALSE(sessionId.empty());

    // Keyless subscriptions a second apart, picture and sound, from fresh ports of the address (and
    // from `ownPort` too, when given), until the ninth: what the host offered the machine meanwhile.
    const auto forgeFor8Seconds = [&](int machine, uint16_t ownPort) {
        const Traffic before = traffic(machine);
        std::atomic<int> rounds{0};
        test::Changes forged;
        {
            test::Repeated forger(std::chrono::milliseconds(1000), [&](int round) {
                const auto port = static_cast<uint16_t>(test::kStrangerPortFirst + round);
                for (const uint16_t from : {port, ownPort}) {
                    if (from == 0) continue;
                    forge(lan.address(machine), from, 28770, bytesOf(net::makeVideoSubscription(true)));
                    forge(lan.address(machine), from, 28767, bytesOf(net::tagOnlyMessage(net::kAudioSubscribeTag)));
                }
                ++rounds;
                forged.changed();
            });
            EXPECT_TRUE(forged.waitUntil([&] { return rounds.load() >= 9; }, std::chrono::seconds(120)));
        }
        const Traffic after = traffic(machine);
        return std::make_pair(after.udpPacketsOffered - before.udpPacketsOffered,
                              after.udpBytesOffered - before.udpBytesOffered);
    };

    {
        // The control: a guest of an older make on the second machine, welcomed on this network.
        relay_test::RawGuest older;
        platform::Socket connection;
        lan.onMachine(1, [&] { connection = platform::connectTcp(LanNetwork::kThisPc, kRelayPort, 10000); });
        ASSERT_TRUE(older.joinOn(std::move(connection), sessionId, "older"));
        older.hello("older", {{"deviceName", "Older"}, {"sameNetwork", true}});
        const nlohmann::json welcome = older.nextJson();
        ASSERT_EQ(welcome.value("type", ""), "welcome") << welcome.dump();
        EXPECT_TRUE(welcome.contains("mediaKey"));
        const auto [packets, bytes] = forgeFor8Seconds(1, 0);
        std::printf("Beside a guest that takes no key: %d datagrams (%lld bytes) offered its address\n", packets,
                    static_cast<long long>(bytes));
        EXPECT_GT(packets, 100);
    }

    // The guest joins by invite on this network; none of its datagrams reach the host. The port it
    // subscribes to its picture from is its open port.
    const auto ownPort = std::make_shared<std::atomic<uint16_t>>(0);
    lan.setConditions(0, {.drop = [ownPort](const uint8_t* packet, size_t size, bool toMachine) {
                              if (toMachine || !toMediaPorts(packet, size)) return false;
                              const std::optional<Transport> t = transportOf(packet, size);
                              if (t->to == 28770) *ownPort = t->from;
                              return true;
                          }});
    LanGuest guest(lan, 0, {}, "QUARN1 " + code + " http://" + std::string(LanNetwork::kThisPc) + ":8787");
    ASSERT_TRUE(recorder.waitUntil([&] {
        for (const std::string& status : recorder.statuses()) {
            if (status.find(" joined as Player ") != std::string::npos &&
                status.find("over remote co-op") != std::string::npos) {
                return true;
            }
        }
        return false;
    })) << guest.printed() << guest.log();
    ASSERT_TRUE(test::eventually([&] { return ownPort->load() != 0; })) << guest.log();
    const auto [packets, bytes] = forgeFor8Seconds(0, ownPort->load());
    std::printf("Beside a guest keyed at its welcome whose datagrams never arrive: %d datagrams (%lld bytes) offered "
                "its address\n",
                packets, static_cast<long long>(bytes));
    EXPECT_EQ(packets, 0);
    leaveAndExpectAClean(guest);
}

// Found by forging, from a streaming guest's address and any source port: one QNG1 moved its pad,
// a QNK1 with key 195 arrived as a key and one with key 95 put the host PC to sleep, ending every
// guest's stream. A guest that keys its input has only input with its key taken as its own, and its
// own controller goes on.
TEST_F(GuestKeys, AKeyedGuestsControllerAndKeysAreItsOwn) {
    ASSERT_TRUE(openSession({}));
    std::shared_ptr<Host> host = runningHostRecord();
    struct Done {
        int sleeps = 0;
        int steps = 0;
    };
    Guarded<Done> done;
    test::Changes changed;
    host->pcActions.use({[&] {
                             ++done.lock()->sleeps;
                             changed.changed();
                         },
                         [&](int step) {
                             done.lock()->steps += step;
                             changed.changed();
                         }});
    struct StopWorker {
        Host& host;
        ~StopWorker() { host.pcActions.stop(); }
    } stopWorker{*host};

    // A controller with A held, brightness up and sleep, each from ports of the address no socket
    // has; then a key from an address that streams nothing, which the host refuses once it took
    // every forged one.
    const auto forgeInput = [&](const std::string& address, const std::string& sentinel) {
        uint8_t pad[net::kPadReportSize];
        for (int i = 0; i < 20; ++i) {
            const auto port = static_cast<uint16_t>(test::kStrangerPortFirst + i);
            net::writePadReport(static_cast<uint8_t>(i % 3 + 1), net::PadReport{net::kPadA}, pad);
            forge(address, port, 28768, Bytes(pad, pad + sizeof pad));
        }
        forge(address, test::kStrangerPortFirst, 28768, bytesOf(net::makeKeyEvent({true, 152})));
        forge(address, test::kStrangerPortFirst + 1, 28768, bytesOf(net::makeKeyEvent({true, 95})));
        forge(sentinel, test::kStrangerPortFirst, 28768, bytesOf(net::makeKeyEvent({true, 152})));
        ASSERT_TRUE(recorder.waitFor("Blocked mouse/keyboard input from " + sentinel +
                                     ": not a paired device streaming on this network."));
    };

    // The control: a device of an older make streams from the second machine's address.
    {
        qn::MutexLock lock(host->stateMutex);
        host->paired["older"] = "Older";
    }
    const std::string started = exchangeFrom(1, post("/quarn/v1/stream/start", R"({"deviceId":"older"})"));
    ASSERT_EQ(started.rfind("HTTP/1.1 200", 0), 0u) << started;
    const size_t pressedBefore = pads->pressedCount();
    ASSERT_NO_FATAL_FAILURE(forgeInput(lan.address(1), "10.77.0.98"));
    EXPECT_GT(pads->pressedCount(), pressedBefore) << "the older device's pad";
    EXPECT_TRUE(changed.waitUntil([&] {
        const auto now = done.lock();
        return now->sleeps == 1 && now->steps == 1;
    }));

    // The guest keys its input: nothing forged at its address is its.
    const size_t pressed = pads->pressedCount();
    const size_t reports = pads->reportCount();
    ASSERT_NO_FATAL_FAILURE(forgeInput(lan.address(0), "10.77.0.99"));
    EXPECT_EQ(pads->pressedCount(), pressed) << "the guest's pad";
    // The worker does a key after the input thread took it, each round its brightness before its
    // sleep: once a step of the test's own asked after a round of the worker was done, all that
    // the forged keys asked for was done.
    int asked = 1;
    for (const int step : {10, 100}) {
        host->pcActions.stepBrightness(step);
        asked += step;
        EXPECT_TRUE(changed.waitUntil([&] { return done.lock()->steps >= asked; }));
    }
    {
        const auto now = done.lock();
        EXPECT_EQ(now->sleeps, 1);
        EXPECT_EQ(now->steps, asked);
    }
    // Its own controller goes on reaching its pad.
    EXPECT_TRUE(pads->waitForReports(reports + 20));
    leaveAndExpectAClean(guest(0));
}

}  // namespace
}  // namespace qn::host::live
