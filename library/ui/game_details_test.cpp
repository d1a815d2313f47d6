/*
 * Tests the functions behind the game details panel by calling them directly and comparing the
 * fields they leave, without drawing a window. Some tests work on a bare Game, others on games and
 * emulators put into the fixture's store, which they read while holding StoreLock. The last two
 * follow a platform check through both its steps: a job finds the answer, then a queued task
 * writes it to the store when the main-thread tasks run. The first of these hands the job its
 * answer, the second lets it ask a fake server.
 */
#include "library/ui/game_details.h"

#include <gtest/gtest.h>

#include "foundation/jobs.h"
#include "foundation/task_queue.h"
#include "library/logic/collections.h"
#include "library/scan/link_groups.h"
#include "library/ui/test_support/library_fixture.h"
#include "storefronts/test_support/fake_store_server.h"

namespace qn {
namespace {

using Strings = std::vector<std::string>;

class GameDetails : public test::LibraryFixture {};

TEST_F(GameDetails, NameInLibraryFollowsTheTitleRules) {
    Game game;
    game.title = "Final Fantasy VII";
    // The return value says whether the game changed, which is what the panel goes by when it
    // decides to save. Outer spaces are dropped, so "  FF7 " is stored as "FF7".
    EXPECT_TRUE(editLibraryName(game, "  FF7 "));
    EXPECT_EQ(game.libraryDisplayName, "FF7");
    EXPECT_TRUE(editLibraryName(game, "Final Fantasy VII"));
    EXPECT_EQ(game.libraryDisplayName, "") << "the game's own title stores no display name";

    game.libraryDisplayName = "FF7";
    EXPECT_FALSE(editLibraryName(game, "   ")) << "an emptied field changes nothing while it is edited";
    EXPECT_EQ(game.libraryDisplayName, "FF7");
    // Leaving the field is what settles a blank name: the display name is dropped and the field is
    // refilled with the title. The second call finds nothing left to settle and returns false, so
    // no further save is asked for.
    std::string field = " ";
    EXPECT_TRUE(leaveLibraryName(game, field));
    EXPECT_EQ(game.libraryDisplayName, "");
    EXPECT_EQ(field, "Final Fantasy VII");
    EXPECT_FALSE(leaveLibraryName(game, field));

    setIgnoresRomanNumerals(game, true);
    EXPECT_EQ(game.ignoresRomanNumeralsInSort, true);
    setIgnoresRomanNumerals(game, false);
    EXPECT_FALSE(game.ignoresRomanNumeralsInSort.has_value()) << "unticking removes the field";
}

TEST_F(GameDetails, PcGamePathIsStoredNormalisedUnlessBlank) {
    Game game;
    game.romPath = "/games/old.sh";
    EXPECT_FALSE(editPcGamePath(game, "  "));
    EXPECT_EQ(game.romPath, "/games/old.sh");
    // Three things are tidied here: the outer spaces, the doubled slash and the "." step.
    EXPECT_TRUE(editPcGamePath(game, " /games//new/./run.sh "));
    EXPECT_EQ(game.romPath, "/games/new/run.sh");
}

TEST_F(GameDetails, KnownSystemsOfStorefrontGames) {
    // One row gives the stored fields, the systems expected from them, and whether the panel would
    // warn that there is no Windows version.
    struct Case {
        std::optional<bool> installed;
        std::optional<std::string> platforms;
        std::optional<std::string> systems;
        bool noWindowsVersion;
    };
    // An install state that was never recorded counts like installed: without a platform list both
    // give "windows". Only an explicit false without a list gives no answer, and that is the case
    // in which the panel looks further.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "windows", false},
        {true, std::nullopt, "windows", false},
        {false, std::nullopt, std::nullopt, false},
        {false, "mac,linux", "mac,linux", true},
        {true, "mac,linux", "mac,linux,windows", false},  // Windows added for display only
        {false, "windows, mac", "windows, mac", false},
    };
    for (const Case& c : cases) {
        Game game;
        game.librarySourceID = "gog";
        game.storefrontInstalled = c.installed;
        game.storefrontPlatforms = c.platforms;
        EXPECT_EQ(knownSystems(game), c.systems) << c.platforms.value_or("(none)");
        // Repeats the condition drawStorefront uses for its warning. "mac,linux" warns when the
        // game is not installed, but not when it is, as in the fifth row.
        EXPECT_EQ(game.storefrontPlatforms && !game.runsOnWindows() && !shownAsInstalled(game), c.noWindowsVersion);
    }
}

TEST_F(GameDetails, LaunchWithListsTheDefaultFirstAndToleratesStaleChoices) {
    // The game's own emulator is bsnes, but its link group G has snes9x as the default, so snes9x
    // is what the game opens with. Mesen belongs to no group.
    addEmulator({.id = "bsnes", .name = "bsnes", .linkGroupIDString = "G"});
    addEmulator({.id = "snes9x", .name = "Snes9x", .linkGroupIDString = "G", .isLinkGroupDefault = true});
    addEmulator({.id = "mesen", .name = "Mesen"});
    Game& game = addGame({.id = "zelda", .title = "Zelda", .emulatorIDString = "bsnes"});
    StoreLock lock(store.mutex);

    LaunchWithChoice choice = launchWithChoice(store, game);
    EXPECT_EQ(choice.defaultId, "snes9x");
    EXPECT_EQ(choice.defaultLabel, "Snes9x (default)");
    EXPECT_EQ(choice.overrideId, "");
    EXPECT_FALSE(choice.groupName.empty());
    // The default has its own entry in the list and so is missing here, while the game's own
    // emulator bsnes is present.
    Strings others;
    for (const Emulator* e : choice.others) others.push_back(e->id);
    EXPECT_EQ(others, (Strings{"bsnes", "mesen"})) << "emulators outside the group are offered too";
    ASSERT_NE(choice.commandLineEmulator, nullptr);
    EXPECT_EQ(choice.commandLineEmulator->id, "snes9x");

    // Ids match whatever their case: "MESEN" finds mesen. overrideId keeps the spelling stored in
    // the game, so code comparing it with an emulator's id must ignore case too.
    game.launchEmulatorIDString = "MESEN";
    choice = launchWithChoice(store, game);
    EXPECT_EQ(choice.overrideId, "MESEN");
    EXPECT_EQ(choice.commandLineEmulator->id, "mesen");

    // Two kinds of override count as none: an id that matches no emulator, and one that names the
    // default itself.
    for (const char* stale : {"deleted", "SNES9X"}) {
        game.launchEmulatorIDString = stale;
        choice = launchWithChoice(store, game);
        EXPECT_EQ(choice.overrideId, "") << stale;
        EXPECT_EQ(game.launchEmulatorIDString, stale) << "the stored choice keeps its text";
    }

    Game orphan;
    orphan.emulatorIDString = "gone";
    choice = launchWithChoice(store, orphan);
    EXPECT_EQ(choice.defaultLabel, "Library emulator (default)");
    EXPECT_EQ(choice.commandLineEmulator, nullptr) << "no command line without an emulator";
    EXPECT_TRUE(choice.groupName.empty());
}

TEST_F(GameDetails, CollectionsSayWhyTheGameIsIn) {
    addEmulator({.id = "snes", .name = "Super Nintendo"});
    Game& game = addGame({.id = "zelda", .title = "Zelda", .emulatorIDString = "snes"});
    // The third field lists single games, the fourth whole sections. "emulator:SNES" takes in
    // Zelda through the emulator snes, again ignoring case. Collection c holds another game and
    // the PC games, neither of which covers Zelda, so two memberships remain.
    collections::upsert({"a", "Picked ones", {"zelda"}, {}});
    collections::upsert({"b", "Nintendo", {}, {"pcGames", "emulator:SNES"}});
    collections::upsert({"c", "Elsewhere", {"other"}, {"pcGames"}});
    StoreLock lock(store.mutex);
    const std::vector<CollectionMembership> in = collectionMemberships(store, game, links::groups(store));
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].name, "Picked ones");
    EXPECT_EQ(in[0].reason, "Picked");
    EXPECT_EQ(in[1].name, "Nintendo");
    EXPECT_EQ(in[1].reason, "All of Super Nintendo");
}

TEST_F(GameDetails, CoverChoices) {
    Game game;
    game.id = "g";
    game.coverImageURLString = "/covers/a.png";
    game.coverImageOptions = {"/covers/a.png", "/covers/b.png"};

    // The path is normalised before it is compared, so "/covers//b.png" is recognised as the
    // second option and moves to the front.
    chooseCoverImage(game, "/covers//b.png");
    EXPECT_EQ(game.coverImageURLString, "/covers/b.png");
    EXPECT_EQ(game.coverImageOptions, (Strings{"/covers/b.png", "/covers/a.png"})) << "not added twice";
    chooseCoverImage(game, "/covers/c.png");
    EXPECT_EQ(game.coverImageOptions, (Strings{"/covers/c.png", "/covers/b.png", "/covers/a.png"}));

    moveCoverOption(game, 0, -1);  // the first has no upper neighbour
    moveCoverOption(game, 0, +1);
    EXPECT_EQ(game.coverImageOptions, (Strings{"/covers/b.png", "/covers/c.png", "/covers/a.png"}));
    // Using an option changes the cover but not the order, which stays b, c, a. Index 2 below is
    // therefore the current cover.
    useCoverOption(game, 2);
    EXPECT_EQ(game.coverImageURLString, "/covers/a.png");

    removeCoverOption(game, 2);
    EXPECT_EQ(game.coverImageURLString, "/covers/b.png") << "the first remaining option becomes the cover";
    // This removes c, which is not the cover, so the cover stays as it is.
    removeCoverOption(game, 1);
    EXPECT_EQ(game.coverImageURLString, "/covers/b.png");
    removeCoverOption(game, 0);
    EXPECT_EQ(game.coverImageURLString, "") << "no option left, no cover";
    EXPECT_TRUE(game.coverImageOptions.empty());

    // A local path is labelled by its file name, here 54 characters long. The label keeps the
    // first 43 and adds three dots.
    const std::string longName = "/covers/" + std::string(50, 'x') + ".png";
    EXPECT_EQ(coverOptionLabel(longName), std::string(43, 'x') + "...");
    EXPECT_EQ(coverOptionLabel("/covers/short.png"), "short.png");
    const std::string url = "https://images.example.com/covers/zelda/front.png";
    EXPECT_EQ(coverOptionLabel(url), url.substr(0, 43) + "...") << "a web address is labelled whole, then cut";
    EXPECT_EQ(suggestedDiscsLabel(1), "Link 1 suggested disc");
    EXPECT_EQ(suggestedDiscsLabel(3), "Link 3 suggested discs");
}

TEST_F(GameDetails, PlatformCheckStoresTheAnswerOrRemembersTheFailure) {
    StoreLock lock(store.mutex);
    addGame({.id = "s", .title = "Portal", .librarySourceID = "steam", .storefrontGameID = "400",
             .storefrontInstalled = false});
    // Runs whatever is queued so far, so that the next run carries out what the check itself adds.
    ui::runMainThreadTasks();

    std::string askedFor;
    // The lookup is passed in as a function, so this test decides the answer and can see which
    // store id was asked for.
    platformCheckJob("s", Storefront::Steam, "400", [&](Storefront, const std::string& id) -> std::optional<std::string> {
        askedFor = id;
        return "windows,mac";
    });
    EXPECT_EQ(askedFor, "400");
    EXPECT_FALSE(store.findGame("s")->storefrontPlatforms) << "the answer is stored on the UI thread";
    ui::runMainThreadTasks();
    EXPECT_EQ(store.findGame("s")->storefrontPlatforms, "windows,mac");

    // An exception from the lookup must not leave the job. It ends up as state 2 for this game,
    // and the platforms found earlier stay.
    platformCheckJob("s", Storefront::Steam, "400", [](Storefront, const std::string&) -> std::optional<std::string> {
        throw std::runtime_error("no network");
    });
    ui::runMainThreadTasks();
    EXPECT_EQ(libraryState().platformChecks["s"], 2) << "a failed check shows Unknown and is not repeated";
    EXPECT_EQ(store.findGame("s")->storefrontPlatforms, "windows,mac");

    // An answer for a game that left the library meanwhile changes nothing.
    finishPlatformCheck("gone", std::string("linux"));
    EXPECT_EQ(store.findGame("gone"), nullptr);
}

TEST_F(GameDetails, TheInspectorsCheckAsksTheStore) {
    test::FakeStoreServer steamStore;
    // The reply has no entry for mac, which counts as not supported. The flags become the
    // comma-separated text the game stores.
    steamStore.reply("GET", "/api/appdetails", 200, R"({"400":{"data":{"platforms":{"windows":true,"linux":true}}}})");
    const test::ScopedEnvironment endpoint = steamStore.serve("steam_store");
    addGame({.id = "s", .title = "Portal", .librarySourceID = "steam", .storefrontGameID = "400"});

    startPlatformCheck("s", Storefront::Steam, "400");
    // The job has to finish before its queued task can be run, so the order of these two lines
    // matters. The test stops here if the job does not end in time.
    ASSERT_TRUE(jobRunner().waitUntilIdle(std::chrono::seconds(20)));
    ui::runMainThreadTasks();
    StoreLock lock(store.mutex);
    EXPECT_EQ(store.findGame("s")->storefrontPlatforms, "windows,linux");
}

}  // namespace
}  // namespace qn
