#pragma once
// Test support: a guest joining the fake relay by invite, with the session's real threads. Its
// status texts are read back from the log, in order; its sound output only counts how often it was
// opened. Tests wait on its notices to the window.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/contracts.h"
#include "platform/audio_stream.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/test_support/fake_relay.h"
#include "streaming/guest/test_support/log_capture.h"
#include "streaming/guest/test_support/test_clock.h"
#include "testing/changes.h"

namespace qn::test {

struct InviteJoin {
    LogCapture log;
    StepClock time;
    FakeRelay relay;
    guest::GuestApp app;
    std::atomic<int> ended{0};
    std::chrono::steady_clock::time_point firstEnd;  // of the first notice that the session ended
    Changes notices;
    std::atomic<int> soundOpened{0};
    Changes soundOpenings;  // the output opens on a thread of its own

    InviteJoin() {
        app.clock = time.clock();
        app.postMessage = [this](guest::GuestMessage m) {
            if (m == guest::GuestMessage::kSessionEnded && ended.load() == 0) firstEnd = std::chrono::steady_clock::now();
            ended += m == guest::GuestMessage::kSessionEnded;
            notices.changed();
        };
        app.audioOutput = [this](int, int, platform::AudioFill, std::string&) {
            ++soundOpened;
            soundOpenings.changed();
            return std::make_unique<platform::AudioStream>();
        };
    }
    ~InviteJoin() {
        app.leave();
        app.postMessage = nullptr;
    }
    // The test's thread is the UI thread, as the window's.
    void join(int seatIndex = 0, const std::string& line = "") {
        assertUiThread();
        app.start(line.empty() ? relay.inviteLine() : line, seatIndex);
        ASSERT_TRUE(app.inSession());
    }
    // Waits until the session gave up by itself, then for its thread, as the window does.
    void finish() {
        assertUiThread();
        ASSERT_TRUE(notices.waitUntil([&] { return app.stopRequested && !app.playing && ended.load() > 0; }));
        app.sessionEnded();
        EXPECT_FALSE(app.inSession());
    }
};

}  // namespace qn::test
