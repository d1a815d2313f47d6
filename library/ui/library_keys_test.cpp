/*
 * Checks how one frame of controller and keyboard input changes the library screen's state,
 * without drawing anything. A hand-filled LibraryInputFrame goes through press to
 * applyLibraryInput, and the tests compare the effects it returns and the state it leaves behind.
 * Since no area is drawn, none serves a focus request: a test takes the request itself with
 * takeRequest and sets focusArea where the next step depends on it. State carries over between
 * presses of one test, so the order of the steps is part of what is checked. Navigation sounds are
 * tested by calling navigationSound directly with chosen frame numbers.
 */
#include "library/ui/library_keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "library/ui/library_state.h"

namespace qn {
namespace {

using Sound = sounds::Event;
using Sounds = std::vector<Sound>;

// Plain ints, because the state and the case tables hold focus areas as int. The lowest area,
// Sidebar, is 0, which leaves -1 free to mean that no request is pending.
constexpr int kSidebar = static_cast<int>(FocusArea::Sidebar);
constexpr int kContent = static_cast<int>(FocusArea::Content);
constexpr int kDetails = static_cast<int>(FocusArea::Details);
constexpr int kTop = static_cast<int>(FocusArea::Top);

// Gives every test a fresh state with the tiles a, b and c in that order, so a step to the right
// of a is b, and c is the last one.
class LibraryKeys : public ::testing::Test {
protected:
    void SetUp() override {
        state = LibraryState{};
        for (const char* id : {"a", "b", "c"}) {
            LibraryTile tile;
            tile.id = id;
            state.tiles.push_back(tile);
        }
        // The settings are one shared instance and outlive a test, unlike state. Without this, a
        // width stored by the resize test could change where another run of it starts.
        Settings::instance().set("Library.CoverWidth", nullptr);
    }
    LibraryInputEffects press(LibraryInputFrame frame) { return applyLibraryInput(state, frame); }
    // Where a focus request of the state points, or -1 when none is pending; the request is taken.
    int takeRequest() {
        // The flag decides, not the area: focusRequestArea keeps its old value after a request was
        // taken. Clearing the flag keeps one press's request from being counted again for the
        // next.
        if (!state.focusRequestPending) return -1;
        state.focusRequestPending = false;
        return state.focusRequestArea;
    }

    LibraryState state;
};

// RT and LT walk one ring in opposite directions, and an area that cannot be shown drops out of
// it. Each case presses once per expected area, starting in the grid and ending there again, so a
// skipped or doubled stop shows up at the step where it happens.
TEST_F(LibraryKeys, TriggersWalkTheFocusCycleBothWays) {
    struct Case {
        const char* what;
        bool sidebarHidden;
        bool detailsOpen;
        Section section;
        std::vector<int> forward;  // focus areas visited by RT from the grid, back to the grid
    };
    const Case cases[] = {
        {"grid, details, sidebar", false, true, Section::All, {kDetails, kTop, kSidebar, kContent}},
        {"sidebar hidden", true, true, Section::All, {kDetails, kTop, kContent}},
        {"details closed", false, false, Section::All, {kTop, kSidebar, kContent}},
        {"page section never has details", false, true, Section::StorefrontManager, {kTop, kSidebar, kContent}},
    };
    for (const Case& c : cases) {
        for (const bool backwards : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (backwards ? ", LT" : ", RT"));
            state.sidebarHidden = c.sidebarHidden;
            state.detailsGameId = c.detailsOpen ? "a" : "";
            state.section = c.section;
            state.focusArea = kContent;
            std::vector<int> expected = c.forward;
            if (backwards) {
                // The last entry stays in place because both directions end in the grid. For
                // example details, top, sidebar, grid becomes sidebar, top, details, grid.
                std::reverse(expected.begin(), expected.end() - 1);
            }
            for (const int area : expected) {
                LibraryInputFrame frame;
                frame.pad.lt = backwards;
                frame.pad.rt = !backwards;
                const LibraryInputEffects effects = press(frame);
                EXPECT_EQ(effects.sounds, Sounds{Sound::Switch});
                // The tab bar is not focused through the state's request but through the
                // navFocusPending effect, so exactly one of the two may be set for each step.
                if (area == kTop) {
                    EXPECT_TRUE(effects.navFocusPending);
                    EXPECT_EQ(takeRequest(), -1);
                } else {
                    EXPECT_FALSE(effects.navFocusPending);
                    EXPECT_EQ(takeRequest(), area);
                }
                state.focusArea = area;  // the area takes the focus when it is drawn
            }
        }
    }
}

// B undoes one thing per press. With the panel open and focused, the first press only returns to
// the grid and leaves the panel open; the second, now from the grid, closes it. Pages have no such
// panel, so there B goes on to the sidebar, or to the tab bar when the sidebar is hidden.
TEST_F(LibraryKeys, BBacksOutOneStepAtATime) {
    struct Case {
        const char* what;
        Section section;
        int focus;
        bool detailsOpen;
        bool sidebarHidden;
        int request;  // -1: none
        bool navFocus;
        bool detailsAfter;
        Sounds sounds;
    };
    const Case cases[] = {
        {"details panel back to the grid", Section::All, kDetails, true, false, kContent, false, true, {Sound::Back}},
        {"sidebar back to the grid", Section::All, kSidebar, false, false, kContent, false, false, {Sound::Back}},
        // The grid keeps the focus (ImGui's own B would leave its child window for no item).
        {"grid closes the details", Section::All, kContent, true, false, kContent, false, false, {Sound::Back}},
        {"grid without details does nothing else", Section::All, kContent, false, false, kContent, false, false, {}},
        {"page to the sidebar", Section::Romm, kContent, false, false, kSidebar, false, false, {Sound::Back}},
        {"page without sidebar to the tab bar", Section::Romm, kContent, false, true, -1, true, false, {Sound::Back}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.section = c.section;
        state.focusArea = c.focus;
        state.detailsGameId = c.detailsOpen ? "a" : "";
        state.sidebarHidden = c.sidebarHidden;
        LibraryInputFrame frame;
        frame.pad.b = true;
        const LibraryInputEffects effects = press(frame);
        // Taking the request here also clears it for the next case; otherwise the last case, which
        // expects -1, would still see the sidebar request of the case before it.
        EXPECT_EQ(takeRequest(), c.request);
        EXPECT_EQ(effects.navFocusPending, c.navFocus);
        EXPECT_EQ(!state.detailsGameId.empty(), c.detailsAfter);
        EXPECT_EQ(effects.sounds, c.sounds);
    }
}

TEST_F(LibraryKeys, NothingButTheTopFocusWhileAPopupHoldsTheFocus) {
    state.focusArea = kContent;
    LibraryInputFrame frame;
    frame.mainWindowFocused = true;
    frame.navigationAllowed = false;
    // Each of these buttons would leave a trace if it got through: a focus sound, a hidden
    // sidebar, a moved selection or a started game. The selection of a below is needed for that,
    // as Start has nothing to play without one.
    frame.pad.rt = frame.pad.b = frame.pad.l3 = frame.pad.rb = frame.pad.startTapped = true;
    state.selectedGameId = "a";
    const LibraryInputEffects effects = press(frame);
    EXPECT_EQ(state.focusArea, kTop);
    EXPECT_TRUE(effects.sounds.empty());
    EXPECT_TRUE(effects.playGameId.empty());
    EXPECT_FALSE(state.sidebarHidden);
    EXPECT_EQ(state.selectedGameId, "a");
}

// Hiding the sidebar while it holds the focus must send the focus elsewhere, or it would stay in
// an area that is no longer drawn. Showing it again asks for no focus change.
TEST_F(LibraryKeys, LeftStickClickHidesTheSidebarAndMovesItsFocusToTheGrid) {
    state.focusArea = kSidebar;
    LibraryInputFrame frame;
    frame.pad.l3 = true;
    press(frame);
    EXPECT_TRUE(state.sidebarHidden);
    EXPECT_EQ(takeRequest(), kContent);
    press(frame);
    EXPECT_FALSE(state.sidebarHidden);
    EXPECT_EQ(takeRequest(), -1);
}

TEST_F(LibraryKeys, ShouldersStepTheSelectionWithEdgeSounds) {
    struct Step {
        bool rb;
        std::string selected;
        Sound sound;
    };
    // Nothing selected: RB picks the first tile; LB on the first stays with "edge".
    const Step steps[] = {{true, "a", Sound::GameMove}, {false, "a", Sound::Edge}, {true, "b", Sound::GameMove},
                          {true, "c", Sound::GameMove}, {true, "c", Sound::Edge}};
    state.focusArea = kContent;
    // The selection runs from nothing to a, a, b, c, c. A step against either end keeps the
    // selection and still requests the focus for that tile; only the sound differs.
    for (const Step& s : steps) {
        LibraryInputFrame frame;
        frame.pad.rb = s.rb;
        frame.pad.lb = !s.rb;
        const LibraryInputEffects effects = press(frame);
        EXPECT_EQ(state.selectedGameId, s.selected);
        EXPECT_EQ(effects.sounds, Sounds{s.sound});
        // In the grid the focus follows the selection; elsewhere the grid only scrolls to it.
        EXPECT_EQ(takeRequest(), kContent);
        EXPECT_EQ(state.focusRequestGameId, s.selected);
    }

    // The loop left c selected, so LB must land on b. With the focus in the details panel the grid
    // gets a scroll request instead of a focus request, so the player is not pulled out of the
    // panel.
    state.focusArea = kDetails;
    state.detailsGameId = "c";
    LibraryInputFrame frame;
    frame.pad.lb = true;
    press(frame);
    EXPECT_EQ(state.selectedGameId, "b");
    EXPECT_EQ(state.detailsGameId, "b") << "the open details panel follows";
    EXPECT_EQ(state.scrollToGameId, "b");
    EXPECT_EQ(takeRequest(), -1);

    // Called directly, because here only the returned sound matters: it must be empty even though
    // b is still the selected id.
    state.tiles.clear();
    EXPECT_FALSE(stepSelection(state, 1)) << "no tiles, no sound";
}

TEST_F(LibraryKeys, BackOpensAndClosesTheDetailsAndStartPlays) {
    state.focusArea = kDetails;
    LibraryInputFrame back;
    back.pad.backTapped = true;
    EXPECT_TRUE(press(back).sounds.empty()) << "nothing selected, nothing to show";

    state.selectedGameId = "b";
    EXPECT_EQ(press(back).sounds, Sounds{Sound::Select});
    EXPECT_EQ(state.detailsGameId, "b");
    EXPECT_EQ(press(back).sounds, Sounds{Sound::Back});
    EXPECT_TRUE(state.detailsGameId.empty());
    EXPECT_EQ(takeRequest(), kContent) << "the focus leaves the closed panel";

    LibraryInputFrame start;
    start.pad.startTapped = true;
    EXPECT_EQ(press(start).playGameId, "b");
    // The selection b is kept on purpose, so the empty result can only come from the section.
    state.section = Section::Support;
    EXPECT_TRUE(press(start).playGameId.empty()) << "pages have no games to start";
}

TEST_F(LibraryKeys, RightStickResizesTheCoversInStepsWithinBounds) {
    LibraryInputFrame frame;
    frame.pad.rightStick = 0.9f;
    // Held for a second at 60 frames a second: a step about every 0.12 seconds, never past 320.
    std::vector<double> widths;
    // The first frame steps at once, from 150 to 160. After that a step needs 0.12 seconds, which
    // is 7.2 frames and so falls on every eighth: frames 0, 8, 16 and so on to 56 make eight
    // steps, giving 230.
    for (int i = 0; i <= 60; ++i) {
        frame.now = 1000.0 + i / 60.0;
        press(frame);
        widths.push_back(Settings::instance().getDouble("Library.CoverWidth", 0.0));
    }
    EXPECT_EQ(widths.front(), 160.0);
    EXPECT_EQ(widths.back(), 150.0 + 10.0 * 8);
    frame.pad.rightStick = 0.4f;  // inside the dead zone
    frame.now += 1.0;
    press(frame);
    EXPECT_EQ(Settings::instance().getDouble("Library.CoverWidth", 0.0), 230.0);

    // Starting 5 short of the upper bound shows that a step of 10 is cut to the bound rather than
    // refused: 315 becomes 320 and stays there for the other two presses. The lower end works
    // alike, 95 becoming 90 and not 85.
    Settings::instance().set("Library.CoverWidth", 315.0);
    frame.pad.rightStick = 1.0f;
    for (int i = 0; i < 3; ++i) {
        frame.now += 1.0;
        press(frame);
    }
    EXPECT_EQ(Settings::instance().getDouble("Library.CoverWidth", 0.0), 320.0);
    frame.pad.rightStick = -1.0f;
    Settings::instance().set("Library.CoverWidth", 95.0);
    frame.now += 1.0;
    press(frame);
    EXPECT_EQ(Settings::instance().getDouble("Library.CoverWidth", 0.0), 90.0);
}

// A key press stores the focused item's id, and two frames later that id is compared with the
// current one, which gives ImGui time to move the focus. In the first trace the key comes at frame
// 10 on item 7; frame 11 is too early, and frame 12 finds item 8, a move. From frame 20 to 22 the
// id stays 8, an edge.
TEST_F(LibraryKeys, NavigationSoundsComeTwoFramesAfterTheKey) {
    auto frameAt = [](int count, uint32_t navId, bool key) {
        LibraryInputFrame frame;
        frame.frameCount = count;
        frame.navId = navId;
        frame.navKeyPressed = key;
        return frame;
    };
    // In the sidebar a move sounds "move", a key that left the focus in place "edge".
    state.focusArea = kSidebar;
    EXPECT_FALSE(navigationSound(state, true, frameAt(10, 7, true)));
    EXPECT_FALSE(navigationSound(state, true, frameAt(11, 8, false)));
    EXPECT_EQ(navigationSound(state, true, frameAt(12, 8, false)), Sound::Move);
    EXPECT_FALSE(navigationSound(state, true, frameAt(20, 8, true)));
    EXPECT_EQ(navigationSound(state, true, frameAt(22, 8, false)), Sound::Edge);

    // In the grid only the failed move sounds: the grid plays its own sound for a new selection.
    state.focusArea = kContent;
    navigationSound(state, true, frameAt(30, 5, true));
    EXPECT_FALSE(navigationSound(state, true, frameAt(32, 6, false)));
    navigationSound(state, true, frameAt(40, 6, true));
    EXPECT_EQ(navigationSound(state, true, frameAt(42, 6, false)), Sound::Edge);

    // Typing in a text field and pages never start tracking.
    LibraryInputFrame typing = frameAt(50, 6, true);
    // The id stays 6 through both checks below, so a key that was wrongly tracked would show
    // itself as an edge sound.
    typing.wantTextInput = true;
    navigationSound(state, true, typing);
    EXPECT_FALSE(navigationSound(state, true, frameAt(52, 6, false)));
    navigationSound(state, false, frameAt(60, 6, true));
    EXPECT_FALSE(navigationSound(state, false, frameAt(62, 6, false)));
}

}  // namespace
}  // namespace qn
