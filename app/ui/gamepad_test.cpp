/*
 * Checks the gamepad service with no pad, window or real clock. The tests go from the inside out:
 * merging several pads into one snapshot, turning a snapshot into key events, key repeat, and
 * whole passes of pollIteration. The poll tests set a pad and a foreground window on FakeDesktop,
 * let hold() run passes while it moves the clock, then compare the recorded actions as text.
 * PollState lives through a whole test, so the order of holds and releases is part of what is
 * checked.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/ui/gamepad_feed.h"
#include "app/ui/gamepad_keys.h"
#include "app/ui/gamepad_poll.h"

namespace qn::controller {
namespace {

// Events are stored from kFirstPadKey on, so a key number must be shifted down before it can index
// them; a key below that would wrap to a huge index.
PadKeyEvent eventOf(const PadKeyEvents& events, int key) {
    return events[static_cast<size_t>(key - kFirstPadKey)];
}

TEST(GamepadPads, ButtonsOfEveryPadCountAndTheLargerStickDeflectionWins) {
    std::map<int, PadSnapshot> pads;
    pads[0].buttons = kXboxA;
    pads[0].thumbLX = -20000;
    pads[0].thumbRY = 100;
    pads[0].leftTrigger = 40;
    pads[2].buttons = kXboxB;
    pads[2].thumbLX = 20000;  // a tie keeps the lower index
    // The lowest signed 16-bit value: its magnitude, 32768, does not fit in 16 bits, so a merge
    // that compares magnitudes needs a wider type.
    pads[2].thumbLY = -32768;
    pads[2].thumbRY = 5000;
    pads[2].leftTrigger = 200;
    int reads = 0;
    PadReader read = [&](int index) -> std::optional<PadSnapshot> {
        ++reads;
        auto it = pads.find(index);
        if (it == pads.end()) return std::nullopt;
        return it->second;
    };
    PadPresenceSet presence{};
    bool any = false;
    PadSnapshot merged = readPads(read, presence, 10.0, true, any);
    EXPECT_TRUE(any);
    EXPECT_EQ(merged.buttons, kXboxA | kXboxB);
    EXPECT_EQ(merged.thumbLX, -20000);
    EXPECT_EQ(merged.thumbLY, -32768);
    EXPECT_EQ(merged.thumbRY, 5000);
    EXPECT_EQ(merged.leftTrigger, 200);
    EXPECT_EQ(reads, 4);
    // Absent pads are read again only after two seconds; the poll thread ignores the right stick.
    merged = readPads(read, presence, 11.9, false, any);
    // 1.9 s after the first look just pads 0 and 2 are asked, 4 + 2 = 6. At 12.0 the two absent
    // ones are due again as well, 6 + 4 = 10.
    EXPECT_EQ(reads, 6);
    EXPECT_EQ(merged.thumbRY, 0);
    readPads(read, presence, 12.0, false, any);
    EXPECT_EQ(reads, 10);
}

class GamepadFeed : public ::testing::Test {
protected:
    // feedState() outlives a test, so a combination left held by one would withhold keys in the
    // next. Assigning to it keeps the reference in feed valid.
    void SetUp() override { feedState() = FeedState{}; }
    PadKeyEvents frame(uint16_t buttons, uint8_t lt = 0, uint8_t rt = 0) {
        PadSnapshot pad;
        pad.buttons = buttons;
        pad.leftTrigger = lt;
        pad.rightTrigger = rt;
        return feedEvents(pad, true, feed);
    }
    FeedState& feed = feedState();
};

TEST_F(GamepadFeed, WithoutPadsEveryKeyIsUp) {
    const PadKeyEvents events = feedEvents(PadSnapshot{}, true, feed);
    for (const PadKeyEvent& e : events) EXPECT_FALSE(e.down);
}

TEST_F(GamepadFeed, ShouldersUsedWithViewOrStartAreWithheldUntilLetGo) {
    // View + LB is the volume: LB never reaches the interface, nor does View count as a tap.
    EXPECT_FALSE(eventOf(frame(kXboxBack | kXboxLeftShoulder), PadL1).down);
    EXPECT_FALSE(eventOf(frame(kXboxLeftShoulder), PadL1).down);  // still held after View went up
    // The empty frame ends the withholding. Without it the next LB would still count as the one
    // pressed with View.
    frame(0);
    EXPECT_FALSE(feed.combo.backTapped);
    EXPECT_TRUE(eventOf(frame(kXboxLeftShoulder), PadL1).down);

    // Start with LB is no combination: LB reaches the interface and Start still taps.
    frame(0);
    EXPECT_TRUE(eventOf(frame(kXboxStart | kXboxLeftShoulder), PadL1).down);
    // The tap shows up in the frame where Start goes up, so the release has to be fed before the
    // flag is checked.
    frame(0);
    EXPECT_TRUE(feed.combo.startTapped);

    // Start, then R1 pressed with it: no tap, and R1 is withheld until released.
    frame(kXboxStart);
    EXPECT_FALSE(eventOf(frame(kXboxStart | kXboxRightShoulder), PadR1).down);
    EXPECT_FALSE(eventOf(frame(kXboxRightShoulder), PadR1).down);
    EXPECT_FALSE(feed.combo.startTapped);
    frame(0);
    EXPECT_TRUE(eventOf(frame(kXboxRightShoulder), PadR1).down);

    // Start + RT (sleep) withholds RT and is no tap either.
    frame(0);
    EXPECT_FALSE(eventOf(frame(kXboxStart, 0, 255), PadR2).down);
    frame(0);
    EXPECT_FALSE(feed.combo.startTapped);
}

TEST_F(GamepadFeed, TriggersSticksAndRemoteKeysBecomeAnalogKeys) {
    PadSnapshot pad;
    pad.leftTrigger = 255;
    pad.rightTrigger = 40;    // (40 - 30) / 225 = 0.044: not down
    // Full left must give exactly 1.0, although (32768 - 7849) / (32767 - 7849) would come out a
    // hair above it.
    pad.thumbLX = -32768;
    pad.thumbLY = 7849;       // at the dead zone: 0
    // (20308 - 7849) / (32767 - 7849) = 12459 / 24918 = 0.5.
    pad.thumbRX = 20308;      // halfway past the dead zone
    PadKeyEvents events = feedEvents(pad, true, feed);
    EXPECT_TRUE(eventOf(events, PadL2).down);
    EXPECT_FLOAT_EQ(eventOf(events, PadL2).value, 1.0f);
    EXPECT_FALSE(eventOf(events, PadR2).down);
    // The small value is still handed on although the key does not count as down, so readers of
    // the value and of the down flag can disagree.
    EXPECT_NEAR(eventOf(events, PadR2).value, 10.0f / 225.0f, 1e-6);
    EXPECT_FLOAT_EQ(eventOf(events, PadLStickLeft).value, 1.0f);
    EXPECT_FALSE(eventOf(events, PadLStickUp).down);
    EXPECT_NEAR(eventOf(events, PadRStickRight).value, 0.5f, 0.001f);

    // While Quarn is not in front the pad counts for nothing; remote keys still press.
    setRemoteKey(PadFaceDown, true);
    setRemoteKey(PadRStickUp, true);
    events = feedEvents(pad, false, feed);
    EXPECT_FALSE(eventOf(events, PadL2).down);
    EXPECT_TRUE(eventOf(events, PadFaceDown).down);
    EXPECT_FLOAT_EQ(eventOf(events, PadRStickUp).value, 1.0f);
    setRemoteKey(PadFaceDown, false);
    EXPECT_FALSE(remoteKeyDown(PadFaceDown));
}

TEST(GamepadKeys, PressedOnceThenRepeatingAtTheKeyboardRate) {
    // Key state is shared by the whole process; start from nothing pressed.
    clearPadKeys();
    setPadKey(PadStart, true, 1.0f);
    advancePadKeys(0.016f);
    EXPECT_TRUE(padKeyPressed(PadStart, false));
    EXPECT_TRUE(padKeyDown(PadStart));
    int repeats = 0;
    for (int frame = 0; frame < 30; ++frame) {  // 0.3 s more: past the 0.275 s delay
        advancePadKeys(0.01f);
        // Without repeat, a press counts for a single advance; holding the key must not report it
        // again.
        EXPECT_FALSE(padKeyPressed(PadStart, false));
        if (padKeyPressed(PadStart, true)) ++repeats;
    }
    // The 0.3 s pass the 0.275 s delay once and end before a second repeat is due.
    EXPECT_EQ(repeats, 1);
    setPadKey(PadStart, false, 0.0f);
    advancePadKeys(0.01f);
    EXPECT_FALSE(padKeyDown(PadStart));
}

// A desktop made of recordings, with a clock the test moves.
class FakeDesktop : public PollActions {
public:
    double now() override { return clock; }
    PadSnapshot readPads(bool& anyPad) override {
        anyPad = true;
        return pad;
    }
    void stepVolume(int direction) override { record("volume " + std::to_string(direction)); }
    void stepBrightness(int step) override { record("brightness " + std::to_string(step)); }
    void suspend() override { record("suspend"); }
    std::optional<platform::ForegroundWindow> foreground() override { return front; }
    // Process numbers stand for roles: 100 is Quarn, 101 its file dialog program, 300 the file
    // manager, and others, such as 200, a foreign program.
    uint32_t ownPid() override { return 100; }
    bool isOwnDialogProgram(uint32_t pid) override { return pid == 101; }
    std::string processName(uint32_t pid) override { return pid == 300 ? "nautilus" : "game"; }
    void sendKeyChord(const std::vector<uint16_t>& modifiers, uint16_t key) override {
        std::string chord;
        for (uint16_t m : modifiers) chord += std::to_string(m) + "+";
        record("keys " + chord + std::to_string(key));
    }
    void typeText(const std::string& text) override { record("type " + text); }
    // Does not move the clock, so a key sequence with waits in it is recorded at one instant and
    // cannot disturb hold times.
    void pause(int) override {}
    void askToClose(uint64_t window) override { record("close " + std::to_string(window)); }
    bool processRunning(uint32_t pid) override { return running.count(pid) != 0; }
    // Just recorded: the process stays in running until the test removes it.
    void terminate(uint32_t pid) override { record("kill " + std::to_string(pid)); }
    void restoreMainWindow() override { record("restore"); }
    void log(const std::string&) override {}
    int fileDialogDepth() override { return dialogs; }
    char dialogAccelerator() override { return 'c'; }
    std::string homeFolder() override { return "/home/u"; }

    void record(const std::string& what) { actions.push_back({clock, what}); }
    std::vector<std::string> what() const {
        std::vector<std::string> out;
        for (const auto& a : actions) out.push_back(a.second);
        return out;
    }

    double clock = 1000.0;
    PadSnapshot pad;
    std::optional<platform::ForegroundWindow> front;
    std::set<uint32_t> running;
    int dialogs = 0;
    std::vector<std::pair<double, std::string>> actions;
};

class GamepadPoll : public ::testing::Test {
protected:
    // Runs passes every step seconds until the clock reaches `until`.
    void hold(double seconds, double step = 0.016) {
        // The clock moves after each pass, so hold(0.05) runs four, at 0, 16, 32 and 48 ms, and
        // leaves the clock at 64 ms. The 1e-9 below keeps rounding in the sum from adding a pass.
        const double end = desktop.clock + seconds;
        while (desktop.clock < end - 1e-9) {
            pollIteration(state, desktop);
            desktop.clock += step;
        }
    }
    platform::ForegroundWindow window(uint32_t pid, bool dialog = false) {
        platform::ForegroundWindow w;
        w.id = 77;
        w.pid = pid;
        w.dialog = dialog;
        return w;
    }
    FakeDesktop desktop;
    PollState state;
};

TEST_F(GamepadPoll, HoldingViewAndLbRepeatsVolumeDownAfterTheFirstDelay) {
    desktop.pad.buttons = kXboxBack | kXboxLeftShoulder;
    // 1/1024 is exact in binary, so the clock gathers no rounding error over the 1024 passes.
    hold(1.0, 1.0 / 1024);
    std::vector<double> times;
    for (const auto& [at, what] : desktop.actions) {
        EXPECT_EQ(what, "volume -1");
        times.push_back(at - 1000.0);
    }
    // 0.4 s until the first repeat, then 0.12 s each. The next would fall at 1.00, after the last
    // pass. A repeat waits for the next pass and may be 1/1024 s late; over five repeats that can
    // add up to 0.005, hence the tolerance.
    const double expected[] = {0.0, 0.4, 0.52, 0.64, 0.76, 0.88};
    ASSERT_EQ(times.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(times[i], expected[i], 0.006) << i;
}

TEST_F(GamepadPoll, BrightnessRepeatsAndStartPlusRtHeldFiveSecondsSleepsOnce) {
    desktop.pad.buttons = kXboxBack;
    desktop.pad.leftTrigger = 255;
    desktop.pad.rightTrigger = 255;
    hold(0.6);
    // Two steps each way in 0.6 s, where volume would make three (0, 0.4, 0.52): brightness
    // repeats more slowly.
    EXPECT_EQ(desktop.what(), (std::vector<std::string>{"brightness -1", "brightness 1", "brightness -1", "brightness 1"}));

    desktop.actions.clear();
    desktop.pad = {};
    desktop.pad.buttons = kXboxStart;
    desktop.pad.rightTrigger = 255;
    hold(4.9);
    desktop.pad = {};
    hold(0.1);
    desktop.pad.buttons = kXboxStart;
    desktop.pad.rightTrigger = 255;
    hold(4.9);
    EXPECT_TRUE(desktop.actions.empty()) << "a break restarts the five seconds";
    hold(1.0);
    // With no release the hold now lasts 10.8 s, long enough for two sleeps, yet one is expected.
    hold(5.0);
    EXPECT_EQ(desktop.what(), std::vector<std::string>{"suspend"});
}

TEST_F(GamepadPoll, StartPlusViewHeldAsksTheProgramInFrontToCloseThenForceQuitsIt) {
    desktop.pad.buttons = kXboxStart | kXboxBack;
    desktop.front = window(100);  // Quarn itself: nothing
    hold(6.0);
    desktop.front = window(300);  // the file manager: nothing
    hold(6.0);
    EXPECT_TRUE(desktop.actions.empty());

    // The buttons were not let go since the two refusals, which must not use up the hold: the
    // program now in front is still asked.
    desktop.front = window(200);
    // Must be listed, or the next pass after the request would take the program for closed and
    // restore Quarn.
    desktop.running = {200};
    hold(5.2);
    EXPECT_EQ(desktop.what(), std::vector<std::string>{"close 77"});
    hold(2.0);  // once per hold
    EXPECT_EQ(desktop.actions.size(), 1u);

    // Its "Are you sure?" dialog takes the D-pad, A and B while Start and View are up.
    desktop.pad = {};
    desktop.front = window(200, true);
    // Passes with nothing pressed come first, so that the buttons below count as new presses.
    hold(0.05);
    desktop.pad.buttons = kXboxDpadRight | kXboxA;
    hold(0.05);
    // 9 is Tab, which moves to the next button of the dialog, and 32 is Space, which presses it.
    EXPECT_EQ(desktop.what(), (std::vector<std::string>{"close 77", "keys 9", "keys 32"}));

    // A second hold within 60 s while it still runs ends it and brings Quarn back.
    desktop.actions.clear();
    desktop.front = window(200);
    desktop.pad.buttons = kXboxStart | kXboxBack;
    hold(5.2);
    // Process 200 is still in running, so the restore belongs to the force quit and not to the
    // program having ended.
    EXPECT_EQ(desktop.what(), (std::vector<std::string>{"kill 200", "restore"}));
}

TEST_F(GamepadPoll, AProgramThatClosesByItselfBringsQuarnBackAndALateSecondHoldAsksAgain) {
    desktop.front = window(200);
    desktop.running = {200};
    desktop.pad.buttons = kXboxStart | kXboxBack;
    hold(5.2);
    desktop.pad = {};
    // Coarse steps keep this to 240 passes. The second hold completes about 65 s after the first
    // request, past the 60 s limit, so it asks again instead of killing.
    hold(60.0, 0.25);
    desktop.pad.buttons = kXboxStart | kXboxBack;
    hold(5.2);
    EXPECT_EQ(desktop.what(), (std::vector<std::string>{"close 77", "close 77"}));
    desktop.running.clear();
    desktop.pad = {};
    hold(0.016);
    EXPECT_EQ(desktop.what().back(), "restore");
}

TEST_F(GamepadPoll, StartPlusRbTogglesFullScreenOfAForeignProgramOnly) {
    desktop.front = window(200);
    desktop.pad.buttons = kXboxStart;
    hold(0.05);
    desktop.pad.buttons = kXboxStart | kXboxRightShoulder;
    // 18+13 is Alt+Enter. Half a second is long enough for a volume repeat, but a toggle must fire
    // once per press.
    hold(0.5);
    desktop.front = window(100);
    desktop.pad.buttons = kXboxStart;
    hold(0.05);
    desktop.pad.buttons = kXboxStart | kXboxRightShoulder;
    hold(0.05);
    EXPECT_EQ(desktop.what(), std::vector<std::string>{"keys 18+13"});
}

TEST_F(GamepadPoll, TheDesktopFileDialogGetsKeysWhileQuarnWaitsForIt) {
    desktop.dialogs = 1;
    desktop.front = window(101);
    desktop.pad.buttons = kXboxA;
    hold(0.02);
    desktop.pad.buttons = kXboxStart;
    hold(0.02);
    desktop.pad.buttons = kXboxLeftThumb;
    hold(0.02);
    desktop.pad = {};
    desktop.pad.rightTrigger = 255;
    hold(0.02);
    desktop.pad = {};
    desktop.pad.thumbLY = -20000;  // stick down repeats like the D-pad
    hold(0.6);
    // The stick is still down and its next repeat falls due within this hold, so View has to
    // silence a running repeat as well as new presses.
    desktop.pad.buttons = kXboxBack | kXboxA;  // with View held the dialog gets nothing
    hold(0.1);
    // In order: A is Enter; Start is Alt with the accelerator 'c' as capital C (67); the left
    // stick click is Ctrl+L, the home folder and Enter; RT is F6; the stick is Down at about 0,
    // 0.4 and 0.52 s.
    EXPECT_EQ(desktop.what(), (std::vector<std::string>{"keys 13", "keys 18+67", "keys 17+76", "type /home/u/", "keys 13",
                                                        "keys 117", "keys 40", "keys 40", "keys 40"}));
    // Not our dialog program in front: nothing.
    desktop.actions.clear();
    desktop.front = window(200);
    desktop.pad = {};
    hold(0.02);
    desktop.pad.buttons = kXboxA;
    hold(0.02);
    EXPECT_TRUE(desktop.actions.empty());
}

}  // namespace
}  // namespace qn::controller
