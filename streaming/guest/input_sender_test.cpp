#include "streaming/guest/input_sender.h"

#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "streaming/net/pad_report.h"

namespace qn::guest {
namespace {

TEST(GuestInputSender, ReportsGoOutOnChangeAndEvery50Ms) {
    PadReport pressed;
    pressed.buttons = net::kPadA;
    PadReport nudged;
    nudged.lx = 0.0001f;
    struct Case {
        const char* name;
        uint32_t lastMs, nowMs;
        PadReport now;
        bool due;
    };
    const Case cases[] = {
        {"unchanged after 8 ms", 1000, 1008, {}, false},
        {"unchanged after 49 ms", 1000, 1049, {}, false},
        {"unchanged after 50 ms", 1000, 1050, {}, true},
        {"a button after 8 ms", 1000, 1008, pressed, true},
        {"a stick moved a little", 1000, 1001, nudged, true},
        {"unchanged across the clock's wrap", 0xFFFFFFF0u, 0x21u, {}, false},
        {"50 ms across the clock's wrap", 0xFFFFFFF0u, 0x22u, {}, true},
    };
    for (const Case& c : cases) {
        ReportPacer pacer;
        EXPECT_TRUE(pacer.due(PadReport{}, c.lastMs)) << "the first report always goes";
        pacer.sent(PadReport{}, c.lastMs);
        EXPECT_EQ(pacer.due(c.now, c.nowMs), c.due) << c.name;
    }
}

TEST(GuestInputSender, SendsAtOnceRepeatsAndEndsWithAReleasedReport) {
    platform::Socket host = platform::bindUdp("127.0.0.1", 0);
    ASSERT_TRUE(host.valid());
    GuestApp app;
    app.seat = 3;

    // The clock starts just before its wrap; W goes down at 100 ms, the player leaves at 120 ms.
    const uint32_t start = 0xFFFFFFC0u;
    uint32_t now = start;
    GuestClock clock{[&] { return int64_t{now}; }, [&](unsigned ms) {
                          now += ms;
                          if (now - start >= 100) app.publishKeyboard(kKeyW, true);
                          if (now - start >= 120) app.stopRequested = true;
                      }};
    runInputSender(app, "localhost", platform::localAddress(host).port, clock);

    std::vector<net::SeatedPadReport> received;
    uint8_t buffer[64];
    while (platform::waitReadable(host, 0)) {
        const long n = platform::receiveFrom(host, buffer, sizeof buffer, nullptr);
        ASSERT_EQ(n, 33);
        received.push_back(*net::readPadReport(buffer, static_cast<size_t>(n)));
    }
    // At 0 ms (the first), 56 ms (the first poll 50 ms later), 104 ms (W), then the released report.
    ASSERT_EQ(received.size(), 4u);
    for (const auto& r : received) EXPECT_EQ(r.seat, 3);
    EXPECT_EQ(received[0].report, PadReport{});
    EXPECT_EQ(received[1].report, PadReport{});
    EXPECT_EQ(received[2].report.ly, 1.0f);
    EXPECT_EQ(received[3].report, PadReport{});
}

TEST(GuestInputSender, AnUnknownHostSendsNothingAndEnds) {
    GuestApp app;
    unsigned polls = 0;
    GuestClock clock{[] { return int64_t{0}; }, [&](unsigned) { ++polls; }};
    runInputSender(app, "", 28768, clock);  // no name to look up (and no query leaves the machine)
    EXPECT_EQ(polls, 0u);
}

}  // namespace
}  // namespace qn::guest
