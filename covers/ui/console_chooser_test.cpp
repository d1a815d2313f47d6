// The console chooser: its place in the queue as plain state, then the window in headless frames
// over a real library file and the loopback ScreenScraper.
#include "covers/ui/console_chooser.h"

#include <gtest/gtest.h>

#include "covers/console_choices.h"
#include "covers/ui/cover_popups.h"
#include "covers/ui/test_support/cover_ui_fixture.h"
#include "library/model/test_support/seed.h"

namespace qn {
namespace {

using covers::ConsoleChoice;
using covers::Match;
using test::jsonReply;
using test::RecordedRequest;

const char* const kChooser = "Choose the console";

// Runs the steps as consecutive frames over one state, so each row depends on what the rows above
// it left behind and cannot be moved on its own.
TEST(ConsoleChooserState, FollowsTheQueue) {
    struct Step {
        const char* what;
        size_t count;  // the queue's length this frame
        std::function<void(ConsoleChooserState&)> act;  // before the frame
        bool open;
        size_t shown;  // index shown when count > 0
    };
    // Growth of the queue is what reopens a closed chooser: closed at 3, another 3 changes nothing
    // and 2 only lowers the remembered length, so the next 3 counts as growth and opens it again.
    const Step steps[] = {
        {"an empty queue keeps it closed", 0, nullptr, false, 0},
        {"a queued choice opens it", 3, nullptr, true, 0},
        {"skip", 3, [](ConsoleChooserState& s) { skipConsoleChoice(s, 3); }, true, 1},
        {"skip again", 3, [](ConsoleChooserState& s) { skipConsoleChoice(s, 3); }, true, 2},
        {"skip on the third wraps to the first", 3, [](ConsoleChooserState& s) { skipConsoleChoice(s, 3); }, true, 0},
        {"closed", 3, [](ConsoleChooserState& s) { s.open = false; }, false, 0},
        {"the same length keeps it closed", 3, nullptr, false, 0},
        {"shrinking keeps it closed", 2, nullptr, false, 0},
        {"growing again reopens it", 3, nullptr, true, 0},
        {"past the end after the queue shrank: the first", 1, [](ConsoleChooserState& s) { s.index = 2; }, true, 0},
        {"skip with one choice keeps it", 1, [](ConsoleChooserState& s) { skipConsoleChoice(s, 1); }, true, 0},
    };
    ConsoleChooserState state;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The act stands for what the user did since the last frame, so it runs before the count
        // is noted; rows without one exercise the count alone.
        if (step.act) step.act(state);
        noteConsoleChoiceCount(state, step.count);
        EXPECT_EQ(state.open, step.open);
        // An empty queue has no choice to show, so there is no index to compare.
        if (step.count > 0) {
            EXPECT_EQ(shownConsoleChoice(state, step.count), step.shown);
        }
    }
}

class ConsoleChooser : public test::CoverUiTest {
protected:
    // The base goes first, since the store and the loopback server used below come from it. All
    // three choices are queued before the first frame, so that frame already finds the whole
    // queue.
    void SetUp() override {
        CoverUiTest::SetUp();
        draw = [] { drawCoverPopups(); };
        // System 4 is the emulator's own, so a 9 stored later can only have come from picking the
        // Game Boy candidate.
        test::seed(store, Emulator{.id = "snes", .name = "Emulator snes", .screenScraperSystemId = 4});
        for (const char* id : {"a", "b", "c"}) {
            addGame({.id = id, .title = std::string("Mana ") + id, .romPath = std::string("/nowhere/") + id + ".sfc",
                     .emulatorIDString = "snes"});
            covers::queueConsoleChoice(choice(id));
        }
        signInScreenScraper();
        // Answers with the same game and system it was asked for, so the ids stored after a pick
        // are those the request carried. A request without numeric ids would make stoi throw.
        api.handle(kInfo, [this](const RecordedRequest& r) {
            return jsonReply(infoAnswer(screenScraperGame(std::stoi(r.param("gameid")),
                                                          std::stoi(r.param("systemeid")), "Mana")));
        });
    }

    // Candidate 0 is game 10 on system 4 and candidate 1 is game 20 on system 9; the walk through
    // the queue picks by position and then checks these numbers.
    static ConsoleChoice choice(const std::string& id) {
        return {id, "Mana " + id, "mana " + id,
                {Match{"screenscraper", 10, 4, "Super Nintendo", "Mana (SNES)", "", ""},
                 Match{"screenscraper", 20, 9, "Game Boy", "Mana (GB)", "", ""}}};
    }
    // The candidates sit in a child window of their own, so clicks on them need its name, while
    // press works on the chooser window itself.
    std::string cards() { return child(kChooser, "cands"); }
    std::string press(const char* label) { return ui.click(kChooser, {label}); }
};

// Takes one queue from three choices down to none, so each part starts where the part before it
// left the queue: skipping keeps all three, while picking and declining each take one away.
TEST_F(ConsoleChooser, ComesUpByItselfAndWalksTheQueue) {
    std::string text = ui.frame();
    EXPECT_TRUE(has(text, "1 of 3")) << text;
    EXPECT_TRUE(has(text, "Mana a")) << text;
    EXPECT_TRUE(has(text, "ScreenScraper found multiple consoles for \u201Cmana a\u201D. Pick the one that matches your "
                          "ROM."))
        << text;
    EXPECT_TRUE(has(text, "Mana (GB)")) << text;
    EXPECT_TRUE(has(text, "Game Boy")) << text;

    press("Skip");
    press("Skip");
    text = ui.frame();
    EXPECT_TRUE(has(text, "3 of 3")) << text;
    press("Skip");
    EXPECT_TRUE(has(ui.frame(), "1 of 3")) << "the third's Skip goes back to the first";

    // "This one" on the Game Boy candidate of "a": pinned, scraped once, and "b" takes its place.
    text = clickItem(cards(), cardItem(cards(), 1, "This one"));
    // The picked choice has left the queue and the first place is shown again, so the total falls
    // from 3 to 2.
    text = ui.frame();
    EXPECT_TRUE(has(text, "1 of 2")) << text;
    EXPECT_TRUE(has(text, "Mana b")) << text;
    // The scrape runs on a cover job. Waiting for the request and then for the jobs makes the
    // count of exactly one request final.
    ASSERT_TRUE(api.waitForRequests(kInfo, 1));
    ASSERT_TRUE(covers::waitForCoverJobs(std::chrono::seconds(20)));
    const std::vector<RecordedRequest> infos = api.requests(kInfo);
    // Has to stop the test on failure, as the lines below read infos[0].
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].param("gameid"), "20");
    EXPECT_EQ(infos[0].param("systemeid"), "9");
    EXPECT_EQ(stored("a")->screenScraperGameId, 20);
    EXPECT_EQ(stored("a")->screenScraperSystemId, 9);

    // A click on a thumbnail picks like its button ("b" asked again, now with a picture).
    covers::queueConsoleChoice({"b", "Mana b", "mana b", {Match{"screenscraper", 30, 4, "SNES", "Mana", servedCover("/b.png"), ""}}});
    // Draws the requeued choice with its single new candidate, so that the click below lands on
    // game 30.
    ui.frame();
    clickItem(cards(), cardItem(cards(), 0, "##thumb"));
    ASSERT_TRUE(covers::waitForCoverJobs(std::chrono::seconds(20)));
    EXPECT_EQ(stored("b")->screenScraperGameId, 30);

    // Declining stores a skipped mark on the game instead of a match, and takes the last choice
    // off the queue.
    text = press("None of these \u2014 skip");
    ASSERT_TRUE(covers::waitForCoverJobs(std::chrono::seconds(20)));
    EXPECT_TRUE(stored("c")->screenScraperSelectionSkipped) << text;
    EXPECT_FALSE(stored("c")->screenScraperGameId);
    text = ui.frame();
    EXPECT_TRUE(has(text, "All ambiguous ScreenScraper matches have been handled.")) << text;
    EXPECT_TRUE(coverPanelState().chooser.open) << "it stays up until closed";
    press("Close");
    EXPECT_FALSE(coverPanelState().chooser.open);
}

TEST_F(ConsoleChooser, SearchingByHandKeepsTheChoiceQueued) {
    // Opening the search decides nothing: it starts for "a", the game being shown, while all three
    // choices stay queued and the chooser stays open.
    ui.frame();
    press("Search manually...");
    EXPECT_TRUE(coverSearchState().open);
    EXPECT_EQ(coverSearchState().gameId, "a");
    EXPECT_EQ(covers::pendingConsoleChoiceCount(), 3u);
    EXPECT_TRUE(coverPanelState().chooser.open);
}

TEST_F(ConsoleChooser, ANewChoiceBringsItBackAfterItWasClosed) {
    ui.frame();
    press("Close");
    EXPECT_FALSE(coverPanelState().chooser.open);
    // A second frame over the same three choices, which must not undo the close.
    ui.frame();
    EXPECT_FALSE(coverPanelState().chooser.open);
    addGame({.id = "d", .title = "Mana d", .romPath = "/nowhere/d.sfc", .emulatorIDString = "snes"});
    // The queue grows from 3 to 4, which is what brings the chooser back.
    covers::queueConsoleChoice(choice("d"));
    const std::string text = ui.frame();
    EXPECT_TRUE(coverPanelState().chooser.open);
    // Checks the new total only, not which of the four choices is shown.
    EXPECT_TRUE(has(text, "of 4")) << text;
}

}  // namespace
}  // namespace qn
