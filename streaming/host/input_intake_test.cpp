// Players' mouse and keys on this desktop: an X server of the test's own with a focused window
// that records what reaches it.
#include "streaming/host/input_intake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/remote_input.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/test_support/input_test_display.h"
#include "streaming/host/test_support/recorded_actions.h"
#include "streaming/net/input_messages.h"
#include "testing/no_keyring_child.h"

namespace qn::host {
namespace {

class InputIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.paired["d1"] = "Phone";
        host.paired["d2"] = "Tablet";
        host.streamAddresses["d1"] = "127.0.0.1";  // d2 is paired but never started a stream
        host.callbacks.status = [this](const std::string& text) { lines.push_back(text); };
        host.callbacks.key = [this](int key, bool down) { keys.emplace_back(key, down); };
        host.pcActions.use(recorder.actions());
    }
    // The worker ends before the recorder it calls.
    void TearDown() override { host.pcActions.stop(); }

    // Starts the test's X server; false (and the test is skipped) when there is none.
    bool withDisplay() {
        test::PrivateXServer& server = test::PrivateXServer::instance();
        if (!server.running()) {
            why = server.why();
            return false;
        }
        window = std::make_unique<test::InputWindow>();
        return window->open();
    }

    void key(const char* from, uint8_t code, bool down) {
        const auto bytes = net::makeKeyEvent({down, code});
        handleInputDatagram(host, intake, from, bytes.data(), bytes.size());
    }
    void mouse(const net::MouseEvent& event, size_t size = net::kMouseEventSize) {
        const auto bytes = net::makeMouseEvent(event);
        handleInputDatagram(host, intake, "127.0.0.1", bytes.data(), size);
        endInputBurst(intake);
    }

    Host host;
    InputIntake intake;
    test::RecordedActions recorder;  // sleep and brightness steps, which the host's worker runs
    std::vector<std::string> lines;
    std::vector<std::pair<int, bool>> keys;
    std::unique_ptr<test::InputWindow> window;
    std::string why;
};

TEST_F(InputIntakeTest, KeysTypeOnlyFromDevicesThatStream) {
    if (!withDisplay()) GTEST_SKIP() << why;
    key("127.0.0.2", 65, true);
    key("127.0.0.2", 65, false);
    key("127.0.0.1", 65, true);
    key("127.0.0.1", 65, false);
    const auto bytes = net::makeKeyEvent({true, 90});
    handleInputDatagram(host, intake, "127.0.0.1", bytes.data(), 7);  // one byte short
    key("127.0.0.1", 39, true);
    key("127.0.0.1", 39, false);
    EXPECT_EQ(window->events(4), (std::vector<std::string>{"down a", "up a", "down Right", "up Right"}));
    const std::string blocked = "Blocked mouse/keyboard input from 127.0.0.2: not a paired device streaming on this network.";
    EXPECT_EQ(lines, (std::vector<std::string>{blocked}));
}

TEST_F(InputIntakeTest, MouseMovesByScreenFractionsAndStaysOnTheMonitor) {
    if (!withDisplay()) GTEST_SKIP() << why;
    const auto monitor = platform::primaryMonitor();
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->width, 1920);
    window->warpPointer(0, 500);
    mouse({net::kMouseMove, 0, 16384, 0, 0});
    EXPECT_EQ(window->pointer(), (std::pair<int, int>{960, 500}));
    mouse({net::kMouseMove, 0, 16384, -32767, 0});
    EXPECT_EQ(window->pointer(), (std::pair<int, int>{1919, 0}));
    mouse({net::kMouseMove, 0, 0, 32767, 0}, net::kMouseEventSize - 1);  // too short: nothing
    mouse({5, 0, -32767, 32767, 0});  // no such action
    EXPECT_EQ(window->pointer(), (std::pair<int, int>{1919, 0}));

    mouse({net::kMouseButtonDown, net::kMouseRight, 0, 0, 0});
    mouse({net::kMouseButtonUp, net::kMouseRight, 0, 0, 0});
    mouse({net::kMouseWheel, 0, 0, 0, -2});
    for (int i = 0; i < 10; ++i) mouse({net::kMouseFineWheel, 0, 0, 0, 1});  // 10 x 12 units: one notch
    EXPECT_EQ(window->events(8), (std::vector<std::string>{"press 3", "release 3", "press 5", "release 5", "press 5",
                                                           "release 5", "press 4", "release 4"}));
}

TEST_F(InputIntakeTest, KeysForThePcAndForQuarn) {
    key("127.0.0.1", 200, true);
    key("127.0.0.1", 200, false);
    key("127.0.0.1", 154, true);
    key("127.0.0.2", 155, true);  // not streaming: not even Quarn's own keys
    EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{{200, true}, {200, false}, {154, true}}));

    key("127.0.0.1", 95, false);  // released alone: nothing
    key("127.0.0.1", 95, true);
    EXPECT_EQ(recorder.after(1), (std::vector<std::string>{"sleep"}));
    key("127.0.0.1", 151, true);
    EXPECT_EQ(recorder.after(2), (std::vector<std::string>{"sleep", "brightness -1"}));
    key("127.0.0.1", 152, false);
    key("127.0.0.1", 152, true);
    EXPECT_EQ(recorder.after(3), (std::vector<std::string>{"sleep", "brightness -1", "brightness 1"}));
    key("127.0.0.2", 152, true);  // not streaming: not the PC's keys either
    host.pcActions.stop();
    EXPECT_EQ(recorder.after(3).size(), 3u);
}

// Found by forging QNK1 from a keyed guest's address: key 195 arrived as Quarn's own and key 95
// put the PC to sleep. A device that said it keys its input has keys taken only with its key.
TEST_F(InputIntakeTest, AKeyedDevicesKeysCountOnlyWithItsKey) {
    std::optional<net::MediaKey> own;
    {
        qn::MutexLock lock(host.stateMutex);
        own = issueMediaKey(host, deviceKeyOwner("d1"), "d1", "127.0.0.1", true, true);
    }
    ASSERT_TRUE(own);
    const auto keyWith = [&](uint8_t code, const std::optional<net::MediaKey>& with) {
        const auto bytes = net::makeKeyEvent({true, code});
        const std::vector<uint8_t> sent = net::withMediaKey(bytes.data(), bytes.size(), with);
        handleInputDatagram(host, intake, "127.0.0.1", sent.data(), sent.size());
    };
    keyWith(195, std::nullopt);
    keyWith(95, std::nullopt);
    keyWith(195, net::MediaKey{});
    keyWith(95, net::MediaKey{});
    EXPECT_TRUE(keys.empty());
    keyWith(195, own);
    keyWith(95, own);
    EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{{195, true}}));
    EXPECT_EQ(recorder.after(1), (std::vector<std::string>{"sleep"}));
    host.pcActions.stop();
    EXPECT_EQ(recorder.after(1).size(), 1u);
    EXPECT_TRUE(lines.empty());
}

// Runs itself again in a child process without a display.
TEST_F(InputIntakeTest, WithoutXPlayersAreToldOnce) {
    const char* const flag = "QUARN_TEST_NO_X_CHILD";
    if (!std::getenv(flag)) {
        qn::test::NoKeyringChild child;
        EXPECT_TRUE(child.run("InputIntakeTest.WithoutXPlayersAreToldOnce", flag)) << child.log();
        return;
    }
    key("127.0.0.1", 65, true);
    mouse({net::kMouseMove, 0, 100, 100, 0});
    key("127.0.0.1", 157, true);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Mouse and keyboard from players can't reach this PC: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("DISPLAY is not set"), std::string::npos) << lines[0];
    key("127.0.0.1", 200, true);  // Quarn's own keys need no display
    EXPECT_EQ(keys, (std::vector<std::pair<int, bool>>{{200, true}}));
}

TEST(InputIntake, WheelNotchesKeepTheRest) {
    struct Case {
        std::vector<int> added;
        int notches;
        int rest;
    };
    const Case cases[] = {
        {{-240}, -2, 0},
        {{12, 12, 12, 12, 12, 12, 12, 12, 12, 12}, 1, 0},
        {{60, 60, 60}, 1, 60},
        {{100, -40}, 0, 60},
        {{-130}, -1, -10},
    };
    for (const Case& c : cases) {
        int units = 0, notches = 0;
        for (int added : c.added) notches += takeWheelNotches(units, added);
        EXPECT_EQ(notches, c.notches);
        EXPECT_EQ(units, c.rest);
    }
}

// Moves one after the other from the same sender: the parts of a pixel add up.
TEST(InputIntake, SmallMovesAddUpToWholePixels) {
    struct Case {
        int position;
        std::vector<int16_t> deltas;
        int extent;
        int moved;
    };
    const Case cases[] = {
        {0, {16384}, 1920, 960},
        {960, {16384}, 1920, 1919},
        {10, {-32767}, 1920, 0},
        {5, {100}, 0, 0},
        {500, std::vector<int16_t>(200, 20), 1920, 500 + 234},  // 20 units are 1.17 px
        {500, std::vector<int16_t>(200, 20), 720, 500 + 87},    // 0.44 px: none alone
        {500, std::vector<int16_t>(200, -20), 720, 500 - 87},
        {500, {20, -20, 20, -20, 20}, 720, 500},
    };
    for (const Case& c : cases) {
        double remainder = 0.0;
        int position = c.position;
        for (int16_t delta : c.deltas) position = movedCoordinate(position, delta, c.extent, remainder);
        EXPECT_EQ(position, c.moved) << c.position << " over " << c.extent;
        EXPECT_LT(std::abs(remainder), 1.0);
    }
}

}  // namespace
}  // namespace qn::host
