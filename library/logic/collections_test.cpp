/*
 * Checks how collections are stored, found, matched and named. The first two tests go through the
 * settings: one writes raw JSON and reads it back, the other follows a list through find, upsert
 * and remove. The last two fill the fixture's store with emulators, build the link groups from it
 * and run tables of source keys against matching and display names. Those two hold the store lock
 * throughout.
 */
#include "library/logic/collections.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/logic/test_support/library_store_fixture.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace {

using nlohmann::json;
using collections::Collection;

constexpr const char* kSetting = "LibraryCollections.Items";

// Adds nothing to the fixture, which supplies store and addEmulator; it only names the suite.
class Collections : public test::LibraryStoreFixture {};

TEST_F(Collections, LoadingSkipsWhatItCannotRead) {
    struct Case {
        json stored;
        std::vector<Collection> expected;
    };
    // In the mixed array three elements are dropped: one without an id, one with a numeric id and
    // a bare string. "A" keeps its two string game ids and reads the mistyped sources as empty,
    // and the last element keeps its empty id but not its numeric name.
    const Case cases[] = {
        {nullptr, {}},
        {json::object({{"id", "x"}}), {}},
        {"text", {}},
        {json::array({
             {{"name", "no id"}},
             {{"id", 5}, {"name", "numeric id"}},
             "not an object",
             {{"id", "A"}, {"name", "Favs"}, {"gameIds", {"g1", 7, nullptr, "g2"}}, {"sources", "pcGames"}},
             {{"id", ""}, {"name", 3}},
         }),
         {{"A", "Favs", {"g1", "g2"}, {}}, {"", "", {}, {}}}},
    };
    for (const Case& c : cases) {
        // Set directly, because save writes nothing but arrays of well-formed objects.
        Settings::instance().set(kSetting, c.stored);
        EXPECT_EQ(collections::load(), c.expected) << c.stored.dump();
    }

    // An empty list must be stored as an empty array rather than null, and below, empty members
    // must still be written out.
    collections::save({});
    EXPECT_EQ(Settings::instance().get(kSetting), json::array());
    collections::save({{"id1", "", {}, {"pcGames"}}});
    EXPECT_EQ(Settings::instance().get(kSetting),
              json::parse(R"([{"id":"id1","name":"","gameIds":[],"sources":["pcGames"]}])"));
}

TEST_F(Collections, IdsIgnoreLetterCase) {
    // The first two ids differ only in case, and save keeps both. This lets the test tell apart
    // find and upsert, which stop at the first match, from remove, which takes out both.
    collections::save({{"ab-CD", "First", {"g1"}, {}}, {"AB-cd", "Twin", {}, {}}, {"other", "Other", {}, {}}});
    ASSERT_TRUE(collections::find("AB-CD"));
    EXPECT_EQ(collections::find("AB-CD")->name, "First");
    EXPECT_FALSE(collections::find("missing"));

    // Replaced in place, taking the id as given.
    collections::upsert({"AB-CD", "Renamed", {"g2"}, {"pcGames"}});
    std::vector<Collection> list = collections::load();
    // Still three, as "Twin" is left alone although its id matches too.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (Collection{"AB-CD", "Renamed", {"g2"}, {"pcGames"}}));
    collections::upsert({"new", "New", {}, {}});
    EXPECT_EQ(collections::load().back().id, "new");

    collections::remove("ab-cd");
    list = collections::load();
    // Four were stored after "new" was appended; removing "ab-cd" drops two and leaves "other" and
    // "new".
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "other");
}

TEST_F(Collections, SourcesAndPickedGames) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "SNES9X", .name = "Snes9x", .linkGroupIDString = "grp", .isLinkGroupDefault = true});
    addEmulator({.id = "bsnes", .name = "bsnes", .linkGroupIDString = "grp"});
    addEmulator({.id = "mame", .name = "MAME"});
    const Game steam{.id = "steam1", .librarySourceID = "steam"};
    const Game pc{.id = "pc1"};
    const Game snes{.id = "Snes1", .emulatorIDString = "snes9x"};
    const Game linked{.id = "b1", .emulatorIDString = "BSNES"};
    // A storefront key on an emulator game still names the store.
    const Game arcade{.id = "m1", .emulatorIDString = "mame", .librarySourceID = "steam"};

    const std::vector<links::Group> groups = links::groups(store);
    // SNES9X and bsnes share "grp", while mame names no group and so forms none.
    ASSERT_EQ(groups.size(), 1u);
    struct Case {
        std::string source;
        const Game* game;
        bool matches;
    };
    // "emulator:snes9x" refuses the bsnes game although both emulators are linked; only
    // "group:grp" takes in both. Emulator and group ids ignore case, but "storefront:Steam" and
    // "PCGAMES" match nothing.
    const Case cases[] = {
        {"pcGames", &steam, true},       {"pcGames", &pc, true},           {"pcGames", &snes, false},
        {"storefront:steam", &steam, true}, {"storefront:epic", &steam, false}, {"storefront:Steam", &steam, false},
        {"storefront:steam", &pc, false}, {"storefront:steam", &arcade, true},
        {"emulator:snes9x", &snes, true}, {"emulator:SNES9X", &snes, true}, {"emulator:snes9x", &linked, false},
        {"emulator:", &pc, false},
        {"group:GRP", &snes, true},       {"group:grp", &linked, true},    {"group:grp", &arcade, false},
        {"group:grp", &pc, false},        {"group:gone", &snes, false},
        {"PCGAMES", &pc, false},          {"anything", &pc, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collections::sourceMatches(c.source, *c.game, groups), c.matches) << c.source << " " << c.game->id;
    }

    // Picked ids ignore letter case; a stale id changes nothing for the others.
    const Collection picked{"c", "Picked", {"SNES1", "gone"}, {}};
    EXPECT_TRUE(collections::contains(picked, snes, groups));
    EXPECT_FALSE(collections::contains(picked, linked, groups));
    // pc is taken in by its picked id and linked through the group's member bsnes; steam fails
    // because its store is not epic and it has no emulator.
    const Collection mixed{"c", "Mixed", {"pc1"}, {"storefront:epic", "group:grp"}};
    EXPECT_TRUE(collections::contains(mixed, pc, groups));
    EXPECT_TRUE(collections::contains(mixed, linked, groups));
    EXPECT_FALSE(collections::contains(mixed, steam, groups));
}

TEST_F(Collections, SourceNames) {
    // sourceDisplayName requires the caller to hold this lock, so it spans the loop at the end as
    // well.
    StoreLock lock(store.mutex);
    addEmulator({.id = "e1", .name = "Snes9x", .linkGroupIDString = "grp", .isLinkGroupDefault = true});
    addEmulator({.id = "e2", .name = "bsnes", .linkGroupIDString = "grp"});
    // Set before links::groups runs, so that the group built from the store carries this name.
    store.findEmulator("e1")->linkGroupName = "Super Nintendo";
    const std::vector<links::Group> groups = links::groups(store);
    struct Case {
        std::string source;
        std::string name;
    };
    // "storefront:itch" comes back whole because its key names no known storefront, and "custom"
    // because it has no known prefix. "emulator:E2" shows that the store's emulator lookup ignores
    // case.
    const Case cases[] = {
        {"pcGames", "PC Games"},          {"storefront:epic", "Epic Games"}, {"storefront:itch", "storefront:itch"},
        {"emulator:E2", "bsnes"},         {"emulator:gone", "Removed emulator"},
        {"group:GRP", "Super Nintendo"},  {"group:gone", "Removed group"},  {"custom", "custom"},
    };
    for (const Case& c : cases) EXPECT_EQ(sourceDisplayName(store, c.source, groups), c.name) << c.source;
}

}  // namespace
}  // namespace qn
