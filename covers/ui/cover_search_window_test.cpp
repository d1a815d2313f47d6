// The "Search for Covers" window in headless frames over a real library file and the loopback
// cover services.
#include "covers/ui/cover_search_window.h"

#include <gtest/gtest.h>

#include <thread>

#include "covers/ui/cover_cards.h"
#include "covers/ui/test_support/cover_ui_fixture.h"
#include "emulators/systems.h"
#include "library/model/test_support/seed.h"
#include "testing/gate.h"

namespace qn {
namespace {

using covers::Match;
using test::jsonReply;
using test::RecordedRequest;
using test::Reply;

// ImGui looks a window up by its name, so this must be the exact name the window is begun with;
// with any other, child() gives "" and cardItem() gives 0.
const char* const kWindow = "Search for Covers";
const char* const kNothing = "No covers found. Try a shorter title or another platform.";

TEST(CoverCards, AtLeastOneColumn) {
    struct Case {
        float available;
        int columns;
    };
    const CoverCardSize size{150.0f, 210.0f, 12.0f};
    // Two cards of 150 need one gap of 12 between them, 312 in all, so 311 still gives one column.
    // At 800, five cards and four gaps take 798, while a sixth would need 960. Zero and negative
    // widths still give one.
    const Case cases[] = {{0.0f, 1}, {40.0f, 1}, {150.0f, 1}, {311.0f, 1}, {312.0f, 2}, {800.0f, 5}, {-50.0f, 1}};
    for (const Case& c : cases) EXPECT_EQ(coverCardColumns(c.available, size), c.columns) << c.available;
    EXPECT_EQ(coverCardColumns(500.0f, CoverCardSize{}), 1) << "a card of no width";
}

class CoverSearchWindow : public test::CoverUiTest {
protected:
    void SetUp() override {
        CoverUiTest::SetUp();
        // The fixture's HeadlessUi calls draw through the fixture object on every frame, so
        // assigning it here, before the first frame, is enough.
        draw = [] { drawCoverSearchWindow(); };
        // System 4 comes back in the tests below: as the system an opening fills in for "mana" and
        // as the "systemeid" its first search sends.
        test::seed(store, Emulator{.id = "snes", .name = "Emulator snes", .screenScraperSystemId = 4});
        addGame({.id = "mana", .title = "Secret of Mana", .romPath = "/roms/Secret of Mana (USA).sfc",
                 .emulatorIDString = "snes"});
    }

    // Two ScreenScraper results with covers for the query, or none for any other.
    void answerSearches(const std::string& query, bool held = false) {
        const std::string found = searchAnswer({screenScraperGame(1, 4, "Secret of Mana", "/covers/1.png"),
                                                screenScraperGame(2, 9, "Secret of Mana DX", "/covers/2.png")});
        // The handler runs long after this call has returned, so it captures by value; a reference
        // to query, found or held would dangle.
        api.handle(kSearch, [=](const RecordedRequest& r) {
            Reply reply = jsonReply(r.param("recherche") == query ? found : nothingFound());
            // Only the matching query is held, until api.release(). Any other query is answered at
            // once, which lets a later search overtake an earlier one.
            reply.hold = held && r.param("recherche") == query;
            return reply;
        });
    }
    std::string results() { return child(kWindow, "results"); }
    static bool searching() { return coverSearchState().searching; }
    // Waiting has to go through frames: the job only hands its outcome back, and the UI thread,
    // which is the test's own, takes it and clears the flag. False means the search never
    // reported, so callers assert on it.
    bool settled() {
        return ui.framesUntil([] { return !searching(); });
    }
    // The key is down for exactly one frame; the release is seen by the next frame the test draws.
    // The text field has to be active already, so click it first.
    void pressEnter() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[ImGuiKey_Enter] = true;
        ui.frame();
        io.KeysDown[ImGuiKey_Enter] = false;
    }
};

TEST_F(CoverSearchWindow, OpeningFillsTheSearchFromTheGame) {
    struct Case {
        const char* what;
        // A function rather than a Game, so that each game is put in the library only when its
        // case runs.
        std::function<Game()> make;
        const char* query;
        int32_t systemId;
        std::vector<std::string> slugs;
        const char* steamAppId;
    };
    // This emulator is seeded without a ScreenScraper system, unlike "snes", so the expected
    // system is the one its slug "nintendo_wii" stands for.
    test::seed(store, Emulator{.id = "dolphin", .name = "Dolphin Wii"});
    const Case cases[] = {
        {"a game of an emulator with a system",
         [&] { return *stored("mana"); }, "Secret of Mana", 4, {}, ""},
        {"the emulator's platform slugs",
         [&] {
             return addGame({.id = "wii", .title = "Wii Sports", .romPath = "/roms/Wii Sports.wbfs",
                             .emulatorIDString = "dolphin"});
         },
         "Wii Sports",
         *systems::idFromSlug("nintendo_wii"), {"nintendo_wii"}, ""},
        {"a missing emulator: the platform hint, no slugs",
         [&] {
             // No emulator "gone" is ever seeded, so the hint is what is left to give the system.
             return addGame({.id = "hint", .title = "Sonic", .romPath = "/roms/Sonic.md", .emulatorIDString = "gone",
                             .platformHint = "Mega Drive"});
         },
         "Sonic", *systems::idFromText("Mega Drive"), {}, ""},
        {"a Steam game passes its app id",
         [&] {
             return addGame({.id = "portal", .title = "Portal 2", .romPath = "steam://rungameid/620",
                             .librarySourceID = "steam", .storefrontGameID = "620"});
         },
         "Portal 2", *systems::idFromSlug("pc_windows"), {}, "620"},
        {"a GOG game does not",
         [&] {
             // The storefront ID is filled in here just as for the Steam game, so the case shows
             // that the library source decides whether an app id is passed on.
             return addGame({.id = "witcher", .title = "The Witcher", .romPath = "goggame://1207664643",
                             .librarySourceID = "gog", .storefrontGameID = "1207664643"});
         },
         "The Witcher", *systems::idFromSlug("pc_windows"), {}, ""},
    };
    int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Game game = c.make();
        // Leftovers put in on purpose: without them the checks for a cleared flag and empty
        // results would pass even if opening kept the old state.
        coverSearchState().renameToTitle = true;
        coverSearchState().results = {Match{}};
        openCoverSearch(game.id);
        const CoverSearchState& state = coverSearchState();
        EXPECT_TRUE(state.open);
        EXPECT_EQ(state.gameId, game.id);
        EXPECT_EQ(state.query, c.query);
        EXPECT_EQ(state.systemId, c.systemId);
        EXPECT_EQ(state.platformSlugs, c.slugs);
        EXPECT_EQ(state.steamAppId, c.steamAppId);
        EXPECT_FALSE(state.renameToTitle) << "a fresh state";
        // This holds however fast the job is, as no frame runs between the opening and the check
        // to take an outcome.
        EXPECT_TRUE(state.searching) << "a search starts at once";
        EXPECT_TRUE(state.results.empty());
        EXPECT_EQ(state.searchNumber, ++number) << "the number counts on over openings";
        ASSERT_TRUE(settled());
    }

    // A copy, not a reference: a reference would follow the state and compare it with itself.
    const CoverSearchState before = coverSearchState();
    openCoverSearch("no such game");
    EXPECT_EQ(coverSearchState().gameId, before.gameId) << "an unknown game changes nothing";
    EXPECT_EQ(coverSearchState().searchNumber, before.searchNumber);
}

TEST_F(CoverSearchWindow, OnlyTheLatestSearchIsShown) {
    signInScreenScraper();
    answerSearches("Secret of Mana", true);
    openCoverSearch("mana");
    // The first search must have reached the service before the second starts, or nothing would be
    // in flight to overtake.
    ASSERT_TRUE(api.waitForRequests(kSearch, 1));
    // Searching again before the first has answered.
    CoverSearchState& state = coverSearchState();
    state.query = "Mana";
    state.systemId = 0;
    runCoverSearch(state);
    ASSERT_TRUE(api.waitForRequests(kSearch, 2));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(has(ui.frame(), "Searching...")) << "until the latest search reports";
    ASSERT_TRUE(ui.framesUntil([] { return !searching(); }));
    std::string text = ui.frame();
    EXPECT_TRUE(has(text, kNothing)) << text;

    // The older search answers last: its two covers never show.
    api.release();
    // The held job has to end, and a frame has to run after it, before the results are checked;
    // otherwise they could be empty just because the old answer had not arrived yet.
    ASSERT_TRUE(covers::waitForCoverJobs(std::chrono::seconds(20)));
    text = ui.frame();
    EXPECT_TRUE(state.results.empty());
    EXPECT_TRUE(has(text, kNothing)) << text;
    EXPECT_FALSE(has(text, "Use this cover")) << text;

    const int32_t latest = state.searchNumber;
    // Handing outcomes over directly tests the number rule without timing: latest - 1 is dropped,
    // and the same call with latest is taken, although that search has already reported once.
    acceptCoverSearchOutcome(state, {latest - 1, {Match{"igdb", 1, 0, "", "Old", "x", ""}}, {"old"}});
    EXPECT_TRUE(state.results.empty()) << "an older number is dropped";
    acceptCoverSearchOutcome(state, {latest, {Match{"igdb", 1, 0, "", "New", "x", ""}}, {"new"}});
    EXPECT_EQ(state.results.size(), 1u);
    EXPECT_EQ(state.notes, std::vector<std::string>{"new"});
}

TEST_F(CoverSearchWindow, EnterSearchesEvenAnEmptyQueryButTheButtonDoesNot) {
    signInScreenScraper();
    answerSearches("Secret of Mana");
    openCoverSearch("mana");
    ASSERT_TRUE(settled());
    std::string text = ui.frame();
    EXPECT_TRUE(has(text, "Use this cover")) << text;
    EXPECT_TRUE(has(text, "Secret of Mana DX")) << text;
    EXPECT_TRUE(has(text, "screenscraper \u00B7 Super Nintendo")) << "source and platform: " << text;

    CoverSearchState& state = coverSearchState();
    state.query = "  ";
    // Starting a search raises the number, so an unchanged number after the click proves that none
    // was started.
    const int32_t number = state.searchNumber;
    ui.click(kWindow, {"Search"});
    EXPECT_EQ(state.searchNumber, number) << "the button is disabled for a blank query";

    // The click makes the text field active, so that the Enter that follows goes to it.
    ui.click(kWindow, {"##coverquery"});
    pressEnter();
    EXPECT_EQ(state.searchNumber, number + 1);
    ASSERT_TRUE(settled());
    text = ui.frame();
    EXPECT_TRUE(has(text, kNothing)) << text;
    // The two covers of the first search must be gone: a blank search still replaces the old
    // results, with none.
    EXPECT_FALSE(has(text, "Use this cover")) << text;
}

TEST_F(CoverSearchWindow, FindingNothingSaysWhyWhenTheCauseIsKnown) {
    // With no provider set up the search asks nobody, and the window says so and where to set one up.
    openCoverSearch("mana");
    ASSERT_TRUE(settled());
    const std::string text = ui.frame();
    EXPECT_TRUE(has(text, "no cover provider is set up")) << text;
    EXPECT_TRUE(has(text, "Settings > Cover Art and Metadata")) << text;
    EXPECT_FALSE(has(text, kNothing)) << text;
    EXPECT_TRUE(api.requests().empty());

    struct Case {
        bool noProvider;
        bool unreachable;
        const char* query;
        const char* says;
    };
    const Case cases[] = {
        {false, false, "Mana", kNothing},
        {false, true, "Mana", "No covers found: no cover provider could be reached."},
        {true, false, " ", kNothing},  // a blank query asks nobody anyway
        {true, false, "Mana",
         "No covers found: no cover provider is set up. Add a ScreenScraper login or an IGDB, SteamGridDB or "
         "TheGamesDB key under Settings > Cover Art and Metadata."},
    };
    for (const Case& c : cases) {
        CoverSearchState state;
        state.noProvider = c.noProvider;
        state.unreachable = c.unreachable;
        state.query = c.query;
        // Searching backwards from position 0 can only match at the very start, so 0 means the
        // text begins with the expected words; more may follow them.
        EXPECT_EQ(nothingFoundText(state).rfind(c.says, 0), 0u) << nothingFoundText(state);
    }
}

TEST_F(CoverSearchWindow, EscapeClosesTheWindowWhileItHasTheFocus) {
    signInScreenScraper();
    answerSearches("Secret of Mana");
    openCoverSearch("mana");
    ASSERT_TRUE(settled());
    ui.frame();
    // The window exists for ImGui only once it has been drawn, hence the frame before this. The
    // focus is set explicitly because Escape closes the window only while it has it.
    ImGui::FocusWindow(ImGui::FindWindowByName(kWindow));
    ui.frame();
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[ImGuiKey_Escape] = true;
    ui.frame();
    io.KeysDown[ImGuiKey_Escape] = false;
    ui.frame();
    EXPECT_FALSE(coverSearchState().open);
}

TEST_F(CoverSearchWindow, AnyPlatformSendsNoSystem) {
    signInScreenScraper();
    // No search here asks for "none", so each one finds nothing; only the parameters sent matter.
    answerSearches("none");
    openCoverSearch("mana");
    ASSERT_TRUE(settled());
    std::vector<RecordedRequest> sent = api.requests(kSearch);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().param("systemeid"), "4");

    // Clears the opening's requests, so that the count of one below covers the second search
    // alone.
    api.forgetRequests();
    coverSearchState().systemId = 0;
    ui.click(kWindow, {"Search"});
    ASSERT_TRUE(settled());
    sent = api.requests(kSearch);
    ASSERT_EQ(sent.size(), 1u);
    // The parameter has to be left out altogether; sending it as 0 would fail here.
    EXPECT_EQ(sent.front().params.count("systemeid"), 0u);
}

TEST_F(CoverSearchWindow, APickedCoverIsAppliedAndClosesTheWindow) {
    signInScreenScraper();
    answerSearches("Secret of Mana");
    openCoverSearch("mana");
    ASSERT_TRUE(settled());
    // Set after the opening, which starts with a fresh state and would clear it.
    coverSearchState().renameToTitle = true;
    // Index 1 is the second result answerSearches gives: ScreenScraper game 2, "Secret of Mana
    // DX", the ID and title expected below.
    clickItem(results(), cardItem(results(), 1, "Use this cover"));
    // The window closes on the pick itself, while the download may still be running; the stored
    // game is read only after the jobs have ended.
    EXPECT_FALSE(coverSearchState().open);
    ASSERT_TRUE(statusShown("Cover applied."));
    ASSERT_TRUE(covers::waitForCoverJobs(std::chrono::seconds(20)));
    Game game = *stored("mana");
    EXPECT_EQ(game.title, "Secret of Mana DX");
    EXPECT_EQ(game.screenScraperGameId, 2);
    EXPECT_EQ(game.remoteCoverSource, "screenscraper");

    // A click on the thumbnail picks as well (the search is now by the new title).
    answerSearches("Secret of Mana DX");
    openCoverSearch("mana");
    ASSERT_TRUE(settled());
    ui.frame();
    // Index 0 is ScreenScraper game 1, titled "Secret of Mana". The stored title staying "Secret
    // of Mana DX" shows that the rename flag did not survive the new opening.
    clickItem(results(), cardItem(results(), 0, "##thumb"));
    EXPECT_FALSE(coverSearchState().open);
    ASSERT_TRUE(covers::waitForCoverJobs(std::chrono::seconds(20)));
    game = *stored("mana");
    EXPECT_EQ(game.screenScraperGameId, 1);
    EXPECT_EQ(game.title, "Secret of Mana DX") << "no rename this time";
    // One option for each of the two picks: the second cover does not push out the first.
    EXPECT_EQ(game.coverImageOptions.size(), 2u);
}

TEST_F(CoverSearchWindow, OpensOnceAScanLetsGoOfTheLibrary) {
    test::Gate gate;
    std::thread scan([&] {
        StoreLock lock(store.mutex);
        gate.wait();
    });
    // Without waiting for the thread to arrive at the gate, the opening could come before the lock
    // is taken and succeed at once.
    ASSERT_TRUE(gate.waitArrival());
    openCoverSearch("mana");
    ui.frame();
    EXPECT_FALSE(coverSearchState().open) << "the UI thread does not wait for the lock";
    gate.open();
    // After the join the lock is surely free, so a single frame has to be enough for the waiting
    // opening.
    scan.join();
    ui.frame();
    EXPECT_TRUE(coverSearchState().open);
    EXPECT_EQ(coverSearchState().gameId, "mana");
    ASSERT_TRUE(settled());
}

}  // namespace
}  // namespace qn
