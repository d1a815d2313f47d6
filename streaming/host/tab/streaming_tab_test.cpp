// The Streaming tab drawn in headless frames without a host: the picture choices, the addresses,
// the join column, the log's clock, paired devices edited in their file, the refresh intervals and
// what the Players panel shows of the tab's copies.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "streaming/host/paired_devices.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/tab/test_support/streaming_tab_frames.h"
#include "testing/argv_record.h"
#include "testing/scoped_environment.h"

namespace qn {
namespace {

// Adds what the frame fixture leaves out: the paired-device file, which outlives a test because
// the base class resets only the tab's record, the message queue and four settings.
class StreamingTab : public test::StreamingTabFrames {
protected:
    void TearDown() override {
        std::string why;
        // Emptied after each test, since the tab reads this file even with no host running; a
        // leftover device would break the test that expects no "Paired devices" node.
        host::savePairedDevices({}, why);
        StreamingTabFrames::TearDown();
    }
    // Keeps the tab's copies as the test set them.
    void holdCopies() {
        // Both assignments are needed: a fresh record starts with a refresh requested and
        // lastRefresh at 0, and either one alone makes the next frame replace the copies. They
        // then hold until the clock has moved 2 seconds.
        state().refreshRequested = false;
        state().lastRefresh = now;
    }
    // An absent key reads as -1, so it can't pass for the 0 that "Monitor size" stores.
    int setting(const char* key) { return Settings::instance().getInt(key, -1); }
};

TEST_F(StreamingTab, PictureChoicesShowTheirTablesAndWriteBothKeys) {
    Settings::instance().set("Streaming.BitrateMbps", 16);
    std::string text = frame();
    EXPECT_TRUE(has(text, "1080p")) << text;
    EXPECT_TRUE(has(text, "8 Mbps")) << "16 is no choice of the table: the second one shows";
    EXPECT_EQ(setting("Streaming.BitrateMbps"), 16) << "showing writes nothing";

    // Known limits that differ from the expected ones, so the 1440 and 8000000 below can only come
    // from the pick.
    host::setStreamLimits(1080, 16);
    // The index counts from 0 and is part of the item's ImGui id, so it has to match the label's
    // place in the list.
    pickNumbered(hostColumn(), idIn(hostColumn(), {"Max picture"}), 2, "1440p");
    EXPECT_EQ(setting("Streaming.MaxHeight"), 1440);
    EXPECT_EQ(setting("Streaming.BitrateMbps"), 8) << "the other key is written from what its choice shows";
    EXPECT_EQ(host::maxPictureHeight.load(), 1440) << "the limits apply at once, hosting or not";
    EXPECT_EQ(host::targetBitrate.load(), 8000000);

    pickNumbered(hostColumn(), idIn(hostColumn(), {"Max picture"}), 3, "Monitor size");
    EXPECT_EQ(setting("Streaming.MaxHeight"), 0);
    // Picking a bitrate writes the height too; 0 must come back as "Monitor size" and not fall to
    // another choice as the unlisted 16 did.
    pickNumbered(hostColumn(), idIn(hostColumn(), {"Bitrate"}), 4, "30 Mbps");
    EXPECT_EQ(setting("Streaming.MaxHeight"), 0);
    EXPECT_EQ(setting("Streaming.BitrateMbps"), 30);
    EXPECT_EQ(host::targetBitrate.load(), 30000000);
}

TEST_F(StreamingTab, CopyTakesOnlyTheAddress) {
    frame();
    state().addresses = {"192.168.1.20  -  wlan0", "100.101.102.103  -  tailscale0 (Tailscale)"};
    // Without this stamp the time would still be that of an earlier refresh; set to the unmoving
    // clock, it keeps the made-up lines from being replaced by this PC's own.
    state().lastAddressRefresh = now;
    const std::string text = frame();
    EXPECT_TRUE(has(text, "100.101.102.103  -  tailscale0 (Tailscale)")) << text;
    click(hostColumn(), {"100.101.102.103  -  tailscale0 (Tailscale)", "Copy"});
    EXPECT_EQ(test::clipboardText, "100.101.102.103");
    click(hostColumn(), {"192.168.1.20  -  wlan0", "Copy"});
    EXPECT_EQ(test::clipboardText, "192.168.1.20");

    // The stamp still holds, so the empty list is drawn as it is and not rebuilt.
    state().addresses.clear();
    EXPECT_TRUE(has(frame(), "No network connection found."));
}

TEST_F(StreamingTab, JoinStoresTheTrimmedTextAndStartsTheWindowWithTheTextAsTyped) {
    Settings::instance().set("Streaming.LastJoinHost", "192.168.1.7");
    Settings::instance().set("Streaming.JoinSeat", 2);
    // SetUp has already read the settings into the record while they were empty. A new record
    // clears settingsLoaded, so the next access reads the two values stored above; it also loses
    // the test clock, hence the line after.
    streamingTabState() = StreamingTabState{};
    state().clock = [this] { return now; };
    EXPECT_EQ(state().joinHost, "192.168.1.7") << "the join settings are read once";
    EXPECT_EQ(state().joinSeat, 2);

    test::TempDir dir("quarn-join");
    // Left empty, the click would start the running test program itself as the streaming window.
    state().windowProgram = test::argvRecorderPath();
    ASSERT_FALSE(state().windowProgram.empty());
    frame();
    // Item 0 is the next open seat, so an item's index equals the seat it stores.
    pickNumbered(joinColumn(), idIn(joinColumn(), {"Seat"}), 8, "Player 8");
    EXPECT_EQ(setting("Streaming.JoinSeat"), 8);

    const std::string typed = "  QUARN1 https://calm-river.trycloudflare.com K7M2QX \n";
    state().joinHost = typed;
    const std::string record = test::expectRecordAt(dir.file("record"));
    click(joinColumn(), {"Join"});
    EXPECT_EQ(Settings::instance().getString("Streaming.LastJoinHost", ""),
              "QUARN1 https://calm-river.trycloudflare.com K7M2QX");
    EXPECT_EQ(state().joinHost, typed);
    const auto recorded = test::waitForRecord(record);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->args, (std::vector<std::string>{state().windowProgram, "--guest", "--join",
                                                        "QUARN1 https://calm-river.trycloudflare.com K7M2QX",
                                                        "--seat", "8"}));

    // A record file of its own, so the first start's record can't be taken for this one.
    const std::string second = test::expectRecordAt(dir.file("record2"));
    // This button passes on the seat but no target, although the join field still holds the invite
    // line.
    click(joinColumn(), {"Open Streaming Window"});
    const auto window = test::waitForRecord(second);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->args, (std::vector<std::string>{state().windowProgram, "--guest", "--seat", "8"}));
    EXPECT_TRUE(ui::queuedMessages().empty());
}

TEST_F(StreamingTab, LogTimesAreUtcWhateverTheLocalZone) {
    test::ScopedEnvironment zone("TZ", "EET-2");  // two hours east of UTC, no summer time
    // Makes the C library take up the changed TZ; a log line in local time would then read
    // 16:03:27.
    tzset();
    std::tm moment{};
    moment.tm_year = 2024 - 1900;
    moment.tm_mon = 4;
    moment.tm_mday = 14;
    moment.tm_hour = 14;
    moment.tm_min = 3;
    moment.tm_sec = 27;
    // timegm reads the fields as UTC whatever the zone, where mktime would apply the two hours.
    now = static_cast<double>(timegm(&moment));
    state().hosting = true;  // started earlier; no host runs here, so stopping does nothing else
    frame();
    const std::string text = click(hostColumn(), {"Stop Hosting"});
    ASSERT_FALSE(state().activity.empty());
    EXPECT_EQ(state().activity.front(), "14:03:27  Hosting stopped.");
    EXPECT_FALSE(state().hosting);
    EXPECT_TRUE(has(text, "Start Hosting"));
    tzset();
}

TEST_F(StreamingTab, WithHostingOffPairedDevicesStayAndForgetEditsTheirFile) {
    std::string text = frame();
    EXPECT_FALSE(has(text, "Paired devices")) << "no node without paired devices";

    std::string why;
    ASSERT_TRUE(host::savePairedDevices({{"dev-a", "Kitchen tablet"}, {"dev-b", "Sam's phone"}, {"dev-c", "Den"}}, why))
        << why;
    // The test wrote the file itself, so nothing asked for a refresh. Exactly 2 seconds is enough,
    // as the copies are kept only while their age is below the interval.
    now += 2.0;
    text = frame();
    EXPECT_TRUE(has(text, "Paired devices (3)")) << text;
    EXPECT_FALSE(has(text, "Nobody has joined yet.")) << "no Players panel";
    EXPECT_FALSE(has(text, "Remote co-op"));
    EXPECT_FALSE(has(text, "Sending"));
    EXPECT_TRUE(has(text, "Activity"));
    EXPECT_FALSE(has(text, "Forget")) << "the node starts closed";

    text = click(hostColumn(), {"pairedlist"});
    EXPECT_TRUE(has(text, "Forget one to make it ask next time.")) << text;
    click(hostColumn(), {"pairedlist", "dev-a", "Forget"});
    EXPECT_EQ(host::loadPairedDevices(), (host::PairedMap{{"dev-b", "Sam's phone"}, {"dev-c", "Den"}}));
    // The clock hasn't moved since the last refresh, so only a requested one can bring the count
    // down to 2.
    text = frame();
    EXPECT_TRUE(has(text, "Paired devices (2)")) << "the copy follows at once: Forget asks for a refresh";
    EXPECT_FALSE(has(text, "Kitchen tablet"));
}

TEST_F(StreamingTab, CopiesAreRefreshedEveryTwoSecondsAndAddressesEveryTen) {
    frame();
    std::string why;
    ASSERT_TRUE(host::savePairedDevices({{"dev-a", "Kitchen tablet"}}, why)) << why;
    state().addresses = {"stale"};
    state().lastAddressRefresh = now;
    holdCopies();

    now += 1.9;
    frame();
    EXPECT_TRUE(state().pairedDevices.empty());
    // 1.9 and 0.1 bring the age to 2.0, which is no longer below the interval.
    now += 0.1;
    frame();
    ASSERT_EQ(state().pairedDevices.size(), 1u);
    EXPECT_EQ(state().pairedDevices[0].name, "Kitchen tablet");
    EXPECT_EQ(state().hostPlayerId, "") << "no host: no Player 1";

    // Together with the 2.0 seconds above this makes exactly 10. The address check needs more than
    // its interval, unlike the copies' check, so the lines stay until the next 0.01.
    now += 8.0;
    frame();
    EXPECT_EQ(state().addresses, std::vector<std::string>{"stale"}) << "exactly 10 s is not yet more than 10";
    now += 0.01;
    frame();
    EXPECT_NE(state().addresses, std::vector<std::string>{"stale"});
}

TEST_F(StreamingTab, ThePlayersPanelShowsTheCopies) {
    state().hosting = true;
    // Uses up the refresh a new record asks for before the copies are filled by hand.
    frame();
    state().players = {{"host-local", "Den PC", "localHost", 0},
                       {"dev-c", "Laptop", "computerGuest", 3},
                       {"dev-b", "Sam's phone", "companion", 9}};
    state().pairedDevices = {{"dev-b", "Sam's phone"}};
    state().hostPlayerId = "dev-x";
    // With no host running, a refresh would overwrite the players and the Player 1 id set above.
    holdCopies();
    std::string text = frame();
    EXPECT_FALSE(has(text, "Nobody has joined yet."));
    EXPECT_TRUE(has(text, "dev-x")) << "a Player 1 that is not paired shows its id\n" << text;
    EXPECT_EQ(count(text, "Remove"), 2u) << "this PC's row has none";
    EXPECT_TRUE(has(text, "This PC")) << text;
    EXPECT_TRUE(has(text, "Computer"));
    EXPECT_TRUE(has(text, "Phone"));
    // The seat choices show seats 0 and 9 as the nearest seat.
    EXPECT_TRUE(has(text, "{ Player 1 } | Den PC | This PC |")) << text;
    EXPECT_TRUE(has(text, "{ Player 3 } | Laptop | Computer | [ Remove ]"));
    EXPECT_TRUE(has(text, "{ Player 8 } | Sam's phone | Phone | [ Remove ]"));

    state().hostPlayerId = "dev-b";
    EXPECT_TRUE(has(frame(), "Sam's phone"));
    // With the player rows gone, "This PC" below can no longer come from one of them. The clock
    // stands still, so the held copies aren't refreshed here either.
    state().players.clear();
    state().hostPlayerId = "host-local";
    text = frame();
    EXPECT_TRUE(has(text, "Nobody has joined yet."));
    EXPECT_TRUE(has(text, "This PC"));
}

}  // namespace
}  // namespace qn
