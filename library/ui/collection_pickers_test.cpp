/*
 * Checks the pickers' list functions without drawing anything: which platforms are offered, what a
 * game's source is called, which games a source and search text list, and what "Done" leaves in
 * the collection. Library data comes from the fixture, and data() gathers it the way the page
 * does. The merge functions are also given ids that the library does not have.
 */
#include "library/ui/collection_pickers.h"

#include <gtest/gtest.h>

#include "library/scan/link_groups.h"
#include "library/scan/titles.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn {
namespace {

using Strings = std::vector<std::string>;

class CollectionPickers : public test::LibraryFixture {
protected:
    // The page's data as the collections manager gathers it, games in title order.
    CollectionsPageData data() {
        // Takes the games present at the time of the call and points into the store, so tests call
        // it after their last change to the library.
        CollectionsPageData d;
        d.rows = profiles::orderedProfiles(store);
        d.groups = links::groups(store);
        d.platformSources = collectionPlatformSources(d.rows);
        for (const Game& game : store.games) d.games.push_back(&game);
        titles::sortByTitle(d.games);
        return d;
    }
    static Strings ids(const std::vector<const Game*>& games) {
        Strings list;
        for (const Game* game : games) list.push_back(game->id);
        return list;
    }
};

TEST_F(CollectionPickers, PlatformSourcesAndWhereGamesComeFrom) {
    StoreLock lock(store.mutex);
    EXPECT_EQ(collectionPlatformSources(profiles::orderedProfiles(store)),
              (Strings{"pcGames", "storefront:steam", "storefront:epic", "storefront:gog"}))
        << "without emulators PC Games and the three storefronts are still offered";

    // The id is written in upper case to show that the source key comes out in lower case,
    // "emulator:snes".
    addEmulator({.id = "SNES", .name = "Super Nintendo"});
    addEmulator({.id = "bsnes", .name = "bsnes", .linkGroupIDString = "G", .isLinkGroupDefault = true});
    // Both emulators of group G are offered as one entry, "group:g", and not one by one.
    addEmulator({.id = "snes9x", .name = "Snes9x", .linkGroupIDString = "G"});
    EXPECT_EQ(collectionPlatformSources(profiles::orderedProfiles(store)),
              (Strings{"pcGames", "storefront:steam", "storefront:epic", "storefront:gog", "emulator:snes", "group:g"}));

    Game steam;
    steam.librarySourceID = "steam";
    EXPECT_EQ(gameSourceName(store, steam), "Steam");
    Game linked;
    // Differs in case from the stored "snes9x" and must still lead to its group.
    linked.emulatorIDString = "SNES9X";
    EXPECT_EQ(gameSourceName(store, linked), links::groups(store)[0].name);
    Game own;
    own.emulatorIDString = "snes";
    EXPECT_EQ(gameSourceName(store, own), "Super Nintendo");
    Game orphan;
    // An emulator id that leads nowhere gives no name, while a game without an emulator id counts
    // as a PC game.
    orphan.emulatorIDString = "gone";
    EXPECT_EQ(gameSourceName(store, orphan), "");
    EXPECT_EQ(gameSourceName(store, Game{}), "PC Games");
}

TEST_F(CollectionPickers, ListedGamesBySourceAndSearch) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "snes", .name = "Super Nintendo"});
    // Three games get a play time below (b 30, d 20, a 10), so a limit of 2 cuts off "a".
    profiles::setRecentLimit(2);
    addGame({.id = "a", .title = "Pok\u00E9mon Snap", .emulatorIDString = "snes"});
    addGame({.id = "b", .title = "Zelda", .emulatorIDString = "snes"});
    addGame({.id = "c", .title = "Doom"});
    addGame({.id = "d", .title = "Mario Kart", .emulatorIDString = "snes"});
    for (const auto& [id, played] : {std::pair{"a", 10.0}, {"b", 30.0}, {"d", 20.0}}) {
        Game game = *store.findGame(id);
        game.lastPlayed = played;
        save(game);
    }
    CollectionsPageData page = data();
    EXPECT_EQ(ids(pickerGames(page, 0, "")), (Strings{"c", "d", "a", "b"}));
    EXPECT_EQ(ids(pickerGames(page, 1, "")), (Strings{"b", "d"})) << "Recent: newest first, cut to its limit";
    EXPECT_EQ(ids(pickerGames(page, 2, "")), (Strings{"c"})) << "PC Games";
    // Index 6 is platformSources[4]: PC Games and the three storefronts take indexes 2 to 5.
    EXPECT_EQ(ids(pickerGames(page, 6, "")), (Strings{"d", "a", "b"})) << "the emulator";
    EXPECT_EQ(ids(pickerGames(page, 0, "POKEMON")), (Strings{"a"})) << "accents and case are folded";
    EXPECT_EQ(ids(pickerGames(page, 0, "kart mar")), (Strings{"d"}));
    EXPECT_EQ(sourceGameCount(page, "emulator:snes"), 3);
    EXPECT_EQ(sourceGameCount(page, "pcGames"), 1);
}

TEST_F(CollectionPickers, DoneKeepsTheOrderAndAppendsNewPicks) {
    // Sources: kept ones in their order (a stale one too), then new ones in offer order.
    const Strings offered{"pcGames", "storefront:steam", "storefront:gog", "emulator:snes"};
    // "storefront:gog" is offered but no longer selected, so it goes; "emulator:gone" is not
    // offered but still selected, so it keeps its first place.
    EXPECT_EQ(pickedSources({"emulator:gone", "storefront:gog", "pcGames"},
                            {"emulator:gone", "pcGames", "emulator:snes", "storefront:steam"}, offered),
              (Strings{"emulator:gone", "pcGames", "storefront:steam", "emulator:snes"}));

    addGame({.id = "Zelda", .title = "Zelda"});
    addGame({.id = "Doom", .title = "Doom"});
    addGame({.id = "Abe", .title = "Abe's Oddysee"});
    StoreLock lock(store.mutex);
    const CollectionsPageData page = data();
    // Games: a picked game that left the library stays; unticked ones go; new ones follow in
    // title order, whatever source they were ticked under.
    EXPECT_EQ(pickedGames({"gone", "ZELDA-OLD", "Zelda"}, {"gone", "zelda", "doom", "abe"}, page.games),
              (Strings{"gone", "Zelda", "Abe", "Doom"}));
    // With nothing selected the result is empty, though Doom is in both the working list and the
    // library.
    EXPECT_EQ(pickedGames({"Doom"}, {}, page.games), Strings{});
}

}  // namespace
}  // namespace qn
