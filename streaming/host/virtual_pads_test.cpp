// Virtual pads following the seats, and controller reports reaching them, over a recording bus.
#include "streaming/host/virtual_pads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "streaming/host/host_record.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/test_support/recording_pad_bus.h"

namespace qn::host {
namespace {

// Spelled out again because virtual_pads.cpp keeps its copy in an unnamed namespace. The literals
// break at different places but must join to the same text, so a change of wording has to be made
// in both.
const std::string kNoPads =
    "Virtual controllers are unavailable (/dev/uinput is missing or not writable), so players' controllers cannot "
    "reach games yet. Video can still stream. Set up uinput (Help > Firewall and permissions), then host again.";

// A host (without ports) whose pads go to a recording bus.
class PadHost {
public:
    // The order matters: connectVirtualPads makes its bus through the installed maker and may post
    // the warning at once, so both the maker and the status callback must be in place before it
    // runs. The callback holds `this`, so a PadHost must stay where it was built.
    explicit PadHost(PadBusScript script = {}) : recording(std::make_shared<PadRecording>(std::move(script))) {
        previous_ = setPadBusMaker([r = recording] { return std::make_unique<RecordingPadBus>(r); });
        host.callbacks.status = [this](const std::string& text) { lines.push_back(text); };
        host.running.store(true);
        connectVirtualPads(host);
    }
    // Restores the maker found at construction, so PadHosts must end in the reverse order of their
    // making, as two in one test body do.
    ~PadHost() { setPadBusMaker(previous_); }

    // Seats a device that streams from `ip`.
    void join(const std::string& id, int preferredSeat, const std::string& ip = "") {
        // The lock ends with this method because updateVirtualPads takes stateMutex itself.
        // Joining plugs nothing: a test calls updateVirtualPads to make the pads follow. Without
        // an `ip` the device holds a seat but has no stream address.
        qn::MutexLock lock(host.stateMutex);
        host.ensureSession().join(id, id, preferredSeat, "computerGuest");
        host.paired[id] = id;
        if (!ip.empty()) host.streamAddresses[id] = ip;
    }
    void setSeat(const std::string& id, int seat) {
        qn::MutexLock lock(host.stateMutex);
        host.session->setSeat(id, seat);
    }
    void leave(const std::string& id) {
        qn::MutexLock lock(host.stateMutex);
        host.session->leave(id);
    }
    // Counts plugs and unplugs together, so an unchanged total means that no pad came or went. The
    // calls open, plug 1, ready 1, unplug 1, close give 2.
    size_t plugs() const {
        size_t n = 0;
        for (const std::string& call : recording->calls()) {
            n += call.rfind("plug ", 0) == 0 || call.rfind("unplug ", 0) == 0;
        }
        return n;
    }

    // Shared with the bus, so the calls can still be read after removeVirtualPads has destroyed
    // the bus.
    std::shared_ptr<PadRecording> recording;
    Host host;
    std::vector<std::string> lines;

private:
    PadBusMaker previous_;
};

// A `size` below the report's own cuts off its end; a larger one appends 0xEE bytes. Sticks and
// triggers stay at rest.
std::vector<uint8_t> report(uint8_t seat, uint32_t buttons, size_t size = net::kPadReportSize) {
    uint8_t bytes[net::kPadReportSize];
    net::writePadReport(seat, net::PadReport{buttons}, bytes);
    std::vector<uint8_t> datagram(bytes, bytes + net::kPadReportSize);
    datagram.resize(size, 0xEE);
    return datagram;
}

TEST(VirtualPads, OnlyDevicesGetPads) {
    PadHost p;
    {
        qn::MutexLock lock(p.host.stateMutex);
        p.host.ensureSession();  // this PC alone, on seat 1
    }
    updateVirtualPads(p.host);
    EXPECT_TRUE(p.recording->pads().empty());
    EXPECT_TRUE(p.lines.empty());

    // No address is given: a pad follows from the seat alone, whether or not the device streams.
    p.join("d1", 3);
    updateVirtualPads(p.host);
    // The second call finds seat 3 already in host.pads and skips it, hence one plug and one line
    // below.
    updateVirtualPads(p.host);
    EXPECT_EQ(p.recording->pads().size(), 1u);
    EXPECT_EQ(p.lines, (std::vector<std::string>{"Virtual Xbox pad ready for Player 3."}));
    EXPECT_EQ(p.plugs(), 1u);
}

TEST(VirtualPads, PadsStayWithSeatsAndReportsFollowThePlayers) {
    PadHost p;
    p.join("d1", 2, "192.168.1.20");
    p.join("d2", 5, "192.168.1.21");
    updateVirtualPads(p.host);
    ASSERT_EQ(p.plugs(), 2u);  // seat 2 has serial 1, seat 5 serial 2

    // d2 holds seat 5, so the two swap. The set of held seats is still {2, 5}, which leaves
    // updateVirtualPads nothing to plug or unplug.
    p.setSeat("d1", 5);
    updateVirtualPads(p.host);
    EXPECT_EQ(p.plugs(), 2u);

    // d1 still stamps the seat it joined on; its reports now reach the pad of seat 5.
    const auto a = report(2, net::kPadA);
    // Byte 2 matches d1's join seat, d1 now holds seat 5, and that seat's pad has serial 2.
    applyPadReport(p.host, a.data(), a.size());
    EXPECT_EQ(p.recording->pads().at(2).buttons, platform::kXboxA);
    EXPECT_EQ(p.recording->pads().at(1).buttons, 0);
    const auto b = report(2, net::kPadB);
    applyControllerDatagram(p.host, "192.168.1.20", b.data(), b.size());
    EXPECT_EQ(p.recording->pads().at(2).buttons, platform::kXboxB);

    // Leaving: the pad is released before it goes, so no button stays held in a game.
    p.leave("d2");
    // After the swap d2 held seat 2, so the pad with serial 1 goes and d1 keeps serial 2.
    updateVirtualPads(p.host);
    const std::vector<std::string> calls = p.recording->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"report 1", "unplug 1"}));
    EXPECT_EQ(p.recording->pads().size(), 1u);
}

TEST(VirtualPads, RelayedReportSeat) {
    Session session = Session::create();
    session.join(kLocalDeviceId, "PC", 1, kLocalKind);
    session.join("d1", "One", 2, "companion");
    session.join("d2", "Two", 3, "companion");
    session.setSeat("d1", 6);
    struct Case {
        uint8_t byte;
        int seat;
    };
    // Byte 2 finds d1, which moved to 6; byte 3 finds d2, still on 3. Byte 1 is the local member's
    // seat, which the search skips, and 7 is nobody's: both fall back to the byte itself.
    for (const Case& c : {Case{2, 6}, Case{3, 3}, Case{1, 1}, Case{7, 7}}) {
        EXPECT_EQ(relayedReportSeat(&session, c.byte), c.seat) << int{c.byte};
    }
    EXPECT_EQ(relayedReportSeat(nullptr, 4), 4);
}

TEST(VirtualPads, ControllerStateBecomesAnXboxReport) {
    struct Case {
        const char* what;
        net::PadReport in;
        platform::XboxReport out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Inputs list buttons, left stick, right stick, then triggers; outputs list buttons, triggers,
    // then sticks. Fractions are cut, not rounded: 0.5 gives 16383 from 16383.5 on a stick and 127
    // from 127.5 on a trigger. Sticks end at -32767, so both directions reach equally far.
    const Case cases[] = {
        {"sticks", {0, 1.5f, -1.5f, 0.5f, -3}, {0, 0, 0, 32767, -32767, 16383, -32767}},
        {"ends and not-a-number", {0, 1, -1, nan, -inf}, {0, 0, 0, 32767, -32767, 0, -32767}},
        {"triggers", {0, 0, 0, 0, 0, 0.5f, -0.2f}, {0, 127, 0}},
        {"full triggers", {0, 0, 0, 0, 0, 1.5f, nan}, {0, 255, 0}},
        {"Guide", {1u << 14}, {0x0400}},
        {"bit 15 and above mean nothing", {0xFFFF8000u}, {0}},
        {"every button", {0x7FFF}, {0xF7FF}},
        {"A, Start, D-pad up", {net::kPadA | net::kPadStart | net::kPadDpadUp}, {0x1011}},
    };
    for (const Case& c : cases) EXPECT_EQ(xboxReportFrom(c.in), c.out) << c.what;
}

TEST(VirtualPads, ShortReportsChangeNothing) {
    PadHost p;
    p.join("d1", 2, "127.0.0.1");
    updateVirtualPads(p.host);
    const auto short32 = report(2, net::kPadA, 32);
    applyPadReport(p.host, short32.data(), short32.size());
    applyControllerDatagram(p.host, "127.0.0.1", short32.data(), short32.size());
    // Both paths return when the report cannot be read, before any seat is looked up. The count
    // shows that not even a neutral report was sent.
    EXPECT_EQ(p.recording->reportCount(), 0u);
    const auto long40 = report(2, net::kPadA, 40);
    applyControllerDatagram(p.host, "127.0.0.1", long40.data(), long40.size());
    EXPECT_EQ(p.recording->pads().begin()->second.buttons, platform::kXboxA);
}

TEST(VirtualPads, WithoutABusNoPadAndOneWarning) {
    PadBusScript missing;
    missing.open = PadResult::kBusNotFound;
    PadHost p(missing);
    EXPECT_EQ(p.lines, (std::vector<std::string>{kNoPads}));
    p.join("d1", 2);
    // The bus object exists although its open failed, so it is padBusConnected that keeps this
    // call from trying to plug and from posting a second line.
    updateVirtualPads(p.host);
    EXPECT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.recording->calls(), (std::vector<std::string>{"open"}));
}

// A pad that fails to plug is not stored in host.pads, so the next update finds the seat without
// one, tries again and posts again.
TEST(VirtualPads, FailedPlugIsToldEachTime) {
    PadBusScript refusing;
    refusing.plugFailure = "Permission denied";
    PadHost p(refusing);
    p.join("d1", 2);
    updateVirtualPads(p.host);
    updateVirtualPads(p.host);
    const std::string failed = "Could not add a virtual Xbox pad: Permission denied. Check access to /dev/uinput, "
                               "then host again.";
    EXPECT_EQ(p.lines, (std::vector<std::string>{failed, failed}));
}

TEST(VirtualPads, ControllerDatagramsOnlyFromSeatedDevicesThatStream) {
    PadHost p;
    p.join("one", 2, "192.168.1.20");
    p.join("twin-a", 3, "192.168.1.30");  // two players on one machine
    p.join("twin-b", 4, "192.168.1.30");
    {
        qn::MutexLock lock(p.host.stateMutex);
        p.host.paired["paired-only"] = "Tablet";
        p.host.streamAddresses["unpaired"] = "192.168.1.50";  // not paired: never drives a pad
    }
    updateVirtualPads(p.host);
    // Drops the lines about pads being ready, so that the refusals can be compared alone.
    p.lines.clear();
    auto send = [&](const char* ip, uint8_t seat, uint32_t buttons) {
        const auto bytes = report(seat, buttons);
        applyControllerDatagram(p.host, ip, bytes.data(), bytes.size());
    };
    // Pads are plugged in ascending seat order, so seats 2, 3 and 4 have serials 1, 2 and 3.
    auto buttonsOfSeat = [&](uint32_t serial) { return p.recording->pads().at(serial).buttons; };

    send("192.168.1.99", 2, net::kPadA);  // anyone on the network, naming seat 2
    // A second refusal from the same address adds no line: three refused reports from two
    // addresses leave two lines.
    send("192.168.1.99", 3, net::kPadA);
    send("192.168.1.50", 2, net::kPadA);
    EXPECT_EQ(p.recording->reportCount(), 0u);
    EXPECT_EQ(p.lines, (std::vector<std::string>{
                           "Blocked controller input from 192.168.1.99: not a paired device streaming on this network.",
                           "Blocked controller input from 192.168.1.50: not a paired device streaming on this network.",
                       }));

    send("192.168.1.20", 4, net::kPadX);  // the only device there: its own seat, whatever the byte
    EXPECT_EQ(buttonsOfSeat(1), platform::kXboxX);
    send("192.168.1.30", 4, net::kPadY);  // two devices: the one that joined on the byte's seat
    EXPECT_EQ(buttonsOfSeat(3), platform::kXboxY);
    EXPECT_EQ(buttonsOfSeat(2), 0);
    const size_t before = p.recording->reportCount();
    send("192.168.1.30", 2, net::kPadA);  // neither joined on seat 2: which one sent it is unknown
    EXPECT_EQ(p.recording->reportCount(), before);
    // The address does have streaming devices, so the unplaced report is dropped without a refusal
    // line.
    EXPECT_EQ(p.lines.size(), 2u);
}

// Found by forging one QNG1 from a keyed guest's address, from any port: it moved the guest's pad.
// A device that said it keys its input is driven only by reports with its key; one that never
// said so is served as before, with a key or without.
TEST(VirtualPads, AKeyedDevicesPadMovesOnlyWithItsKey) {
    PadHost p;
    p.join("keyed", 2, "192.168.1.20");
    p.join("older", 3, "192.168.1.30");
    std::optional<net::MediaKey> keyed, older;
    {
        qn::MutexLock lock(p.host.stateMutex);
        // The last argument is what sets the two devices apart: true for the one that keys its
        // input, false for the one that never said so.
        keyed = issueMediaKey(p.host, deviceKeyOwner("keyed"), "keyed", "192.168.1.20", true, true);
        older = issueMediaKey(p.host, deviceKeyOwner("older"), "older", "192.168.1.30", true, false);
    }
    // An empty key would turn the cases meant to carry one into cases without.
    ASSERT_TRUE(keyed && older);
    updateVirtualPads(p.host);
    p.lines.clear();
    const net::MediaKey wrong{};
    struct Case {
        const char* what;
        const char* from;
        std::optional<net::MediaKey> key;
        bool moves;
    };
    const Case cases[] = {
        {"forged at the keyed device's address, without a key", "192.168.1.20", std::nullopt, false},
        {"... with a wrong key", "192.168.1.20", wrong, false},
        {"... with the other device's key", "192.168.1.20", older, false},
        {"the keyed device's own", "192.168.1.20", keyed, true},
        {"at the older device's address, without a key", "192.168.1.30", std::nullopt, true},
        {"... with its key", "192.168.1.30", older, true},
    };
    for (const Case& c : cases) {
        // The count is compared, not the buttons: A stays held on a pad from one case to the next,
        // so its state could not show whether a new report arrived.
        const size_t before = p.recording->reportCount();
        // Seat byte 0 matches no join seat, so a report reaches a pad by its sender being the one
        // eligible device at the address. That leaves the key to decide.
        const auto bytes = report(0, net::kPadA);
        const std::vector<uint8_t> sent = net::withMediaKey(bytes.data(), bytes.size(), c.key);
        applyControllerDatagram(p.host, c.from, sent.data(), sent.size());
        EXPECT_EQ(p.recording->reportCount(), before + (c.moves ? 1 : 0)) << c.what;
    }
    // Forged at a streaming device's address, it is no stranger's input to tell of.
    EXPECT_TRUE(p.lines.empty());
}

TEST(VirtualPads, NothingAfterStop) {
    PadHost p;
    p.join("d1", 2, "127.0.0.1");
    updateVirtualPads(p.host);
    removeVirtualPads(p.host);
    // Stopping unplugs without the neutral report that a leaving player's pad gets first.
    EXPECT_EQ(p.recording->calls(), (std::vector<std::string>{"open", "plug 1", "ready 1", "unplug 1", "close"}));
    // The session outlives the stop and d2 gets a seat, but with the bus gone updateVirtualPads
    // returns early and the datagram finds no pad. The list stays at five calls.
    p.join("d2", 3);
    updateVirtualPads(p.host);
    const auto bytes = report(2, net::kPadA);
    applyControllerDatagram(p.host, "127.0.0.1", bytes.data(), bytes.size());
    EXPECT_EQ(p.recording->calls().size(), 5u);

    PadHost stopped;
    // Here the bus is still connected, so the running flag alone must keep the pad from being
    // plugged.
    stopped.host.running.store(false);  // a connection finishing after stop
    stopped.join("d1", 2);
    updateVirtualPads(stopped.host);
    EXPECT_TRUE(stopped.recording->pads().empty());
}

}  // namespace
}  // namespace qn::host
