// A paired device on another machine of this PC's network moves the mouse of a running host: a
// second network namespace joined to the test's own by a veth pair plays it (10.77.0.2), and the
// host's desktop is an X server of the test's own, whose pointer the test reads back. Small moves
// must add up, a burst must arrive whole, the screen's size is followed when it changes, and an X
// server that was not there when the host started is found once it is.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <utility>

#include "streaming/host/host_sockets.h"
#include "streaming/host/live/live_host.h"
#include "streaming/host/test_support/input_test_display.h"
#include "streaming/net/input_messages.h"
#include "testing/lan_machine.h"
#include "testing/media/private_x_server.h"

namespace qn::host::live {
namespace {

using ::qn::test::LanMachine;

// The pixels a run of moves goes along one axis: the host keeps the part of a pixel each move
// leaves over, so what all moves of the sender went is the whole pixels of their sum.
class Axis {
public:
    int add(int moves, int16_t units, int extent) {
        const double before = std::floor(exact_);
        exact_ += moves * (units / 32767.0 * extent);
        return static_cast<int>(std::floor(exact_) - before);
    }

private:
    double exact_ = 0.0;
};

// The most a program may ask for a socket's receive buffer (the kernel doubles it for its own
// bookkeeping); 0 when it cannot be read.
long systemReceiveBufferLimit() {
    std::ifstream in("/proc/sys/net/core/rmem_max");
    long limit = 0;
    return (in >> limit) ? limit : 0;
}

class RemoteMouse : public LiveHost {
protected:
    void SetUp() override {
        LiveHost::SetUp();
        if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
    }

    // The host, with the device on the other machine paired and streaming from there.
    void hostAndStream() {
        ASSERT_NO_FATAL_FAILURE(startHost());
        {
            std::shared_ptr<Host> host = runningHostRecord();
            qn::MutexLock lock(host->stateMutex);
            host->paired["lan-mouse"] = "Laptop";
        }
        platform::Socket control(lan.connectToThisPc(LanMachine::kAddress, kHttpPort));
        ASSERT_TRUE(control.valid());
        const std::string request = post("/quarn/v1/stream/start", R"({"deviceId":"lan-mouse"})");
        platform::sendAll(control, request.data(), request.size());
        const std::string answer = readToEnd(control);
        ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
        sender = platform::Socket(lan.socket(SOCK_DGRAM, LanMachine::kAddress));
        ASSERT_TRUE(sender.valid());
    }

    // `count` moves, sent one after the other as fast as the machine sends.
    void move(int count, int16_t dx, int16_t dy) {
        const auto bytes = net::makeMouseEvent({net::kMouseMove, 0, dx, dy, 0});
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(platform::sendTo(sender, bytes.data(), bytes.size(), {LanMachine::kThisPc, kInputPort}));
        }
    }

    LanMachine lan;
    platform::Socket sender;
};

TEST_F(RemoteMouse, SmallMovesAndBurstsMoveThePointerTheWholeWay) {
    ::qn::test::PrivateXServer x(1920, 1080);
    if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
    test::InputWindow window;
    ASSERT_TRUE(window.open());
    ASSERT_NO_FATAL_FAILURE(hostAndStream());

    struct Case {
        const char* what;
        int width, height;
        int moves;
        int16_t dx, dy;
    };
    const Case cases[] = {
        {"200 moves of a pixel's part each on 1920x1080", 1920, 1080, 200, 20, 20},
        {"a burst of 1,000 moves sent at once", 1920, 1080, 1000, 18, 0},
        {"200 moves of a pixel's part each on 1280x720, after the screen shrank", 1280, 720, 200, 20, 20},
    };
    // A burst outruns any reader: it arrives whole only where the system lets the host's input
    // socket hold most of it (a small datagram takes about a kilobyte of the buffer).
    const long bufferLimit = systemReceiveBufferLimit();
    const bool burstFits = bufferLimit >= 1024 * 1024;
    Axis across, down;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.moves > 200 && !burstFits) continue;
        if (c.width != 1920) ASSERT_TRUE(x.resize(c.width, c.height));
        window.warpPointer(100, 100);
        const int right = across.add(c.moves, c.dx, c.width);
        const int lower = down.add(c.moves, c.dy, c.height);
        ASSERT_GT(right, 0);
        move(c.moves, c.dx, c.dy);
        EXPECT_TRUE(window.waitForPointer(100 + right, 100 + lower));
        EXPECT_EQ(window.pointer(), (std::pair<int, int>{100 + right, 100 + lower}));
    }
    if (!burstFits) {
        GTEST_SKIP() << "the burst was not tried: net.core.rmem_max is " << bufferLimit
                     << " bytes here, too small a buffer for 1,000 moves at once";
    }
}

TEST_F(RemoteMouse, AnXServerStartedAfterTheHostIsFoundAndTheFailureToldOnce) {
    ::unsetenv("DISPLAY");
    ASSERT_NO_FATAL_FAILURE(hostAndStream());
    const std::string unreachable =
        "Mouse and keyboard from players can't reach this PC: there is no X server (DISPLAY is not set).";
    move(1, 100, 100);
    ASSERT_TRUE(recorder.waitFor(unreachable));

    ::qn::test::PrivateXServer x(1920, 1080);
    if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
    test::InputWindow window;
    ASSERT_TRUE(window.open());
    window.warpPointer(100, 100);
    // The host asks for X again two seconds after it failed; until then moves go nowhere, and the
    // first that arrives takes the pointer 108 pixels down. A move is sent again only while none
    // has arrived (one a busy machine delayed past the wait may arrive after it), for 30 s.
    bool moved = false;
    for (int attempt = 0; attempt < 30 && !moved; ++attempt) {
        if (window.pointer() != std::pair<int, int>{100, 100}) break;
        move(1, 0, 3277);
        moved = window.waitForPointer(100, 208, std::chrono::milliseconds(1000));
    }
    moved = moved || window.pointer() == std::pair<int, int>{100, 208};
    EXPECT_TRUE(moved) << "the host never found the X server";
    EXPECT_EQ(recorder.count(unreachable), 1u);
}

}  // namespace
}  // namespace qn::host::live
