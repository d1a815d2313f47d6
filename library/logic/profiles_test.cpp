/*
 * Checks the sidebar's order and its settings on a seeded store, comparing rows by their key
 * strings. Saved states are written straight into the settings, including malformed ones the
 * setters would not produce, then read back through the public functions. For changes the stored
 * array is compared as well, since it also holds strings of rows that no longer exist. Tests that
 * list rows take the store lock first, because orderedProfiles asserts it.
 */
#include "library/logic/profiles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/logic/collections.h"
#include "library/logic/test_support/library_store_fixture.h"

namespace qn::profiles {
namespace {

using nlohmann::json;

// Spelled out again rather than shared, so a changed name in the code fails here instead of
// silently losing saved orders.
constexpr const char* kOrder = "LibraryProfiles.Order";

class Profiles : public test::LibraryStoreFixture {
protected:
    // The string forms of the rows, for readable comparisons.
    std::vector<std::string> rows() {
        // The calling test must hold the store lock.
        std::vector<std::string> out;
        for (const Key& key : orderedProfiles(store)) out.push_back(keyString(key));
        return out;
    }
    // Emulator keys only. The ids need not exist in the store, as moveProfile never looks there.
    static std::vector<Key> keys(const std::vector<std::string>& ids) {
        std::vector<Key> out;
        for (const std::string& id : ids) out.push_back({kEmulator, id});
        return out;
    }
    static std::vector<std::string> strings(const std::vector<Key>& list) {
        std::vector<std::string> out;
        for (const Key& key : list) out.push_back(keyString(key));
        return out;
    }
};

TEST(ProfileKeys, StringFormsAndEquality) {
    struct Case {
        Key key;
        std::string text;
    };
    // Covers an id on a fixed row, which is dropped, upper-case letters outside ASCII, and the
    // kinds on either side of the valid range.
    const Case cases[] = {
        {{kRecent, "ignored"}, "recent"}, {{kAll, ""}, "all"},      {{kPcGames, ""}, "pcGames"},
        {{kEmulator, "AbC"}, "emulator:abc"}, {{kGroup, "G-1"}, "group:g-1"}, {{kCollection, "ÉTÉ"}, "collection:été"},
        {{6, "x"}, ""},                   {{-1, ""}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(keyString(c.key), c.text) << c.key.kind;
    EXPECT_TRUE(sameKey({kEmulator, "ABC"}, {kEmulator, "abc"}));
    EXPECT_FALSE(sameKey({kEmulator, "abc"}, {kGroup, "abc"}));
    EXPECT_FALSE(sameKey({kCollection, "a"}, {kCollection, "b"}));
}

TEST_F(Profiles, DefaultOrder) {
    StoreLock lock(store.mutex);
    EXPECT_EQ(rows(), (std::vector<std::string>{"recent", "all", "pcGames"}));

    addEmulator({.id = "e10", .name = "Emu 10"});
    addEmulator({.id = "e2", .name = "Emu 2"});
    addEmulator({.id = "lower", .name = "emu 2"});  // equal to "Emu 2" ignoring case: keeps its place after it
    addEmulator({.id = "s1", .name = "Snes9x", .linkGroupIDString = "G", .isLinkGroupDefault = true});
    addEmulator({.id = "s2", .name = "bsnes", .linkGroupIDString = "G"});
    // The group's row sorts by this name: "Dreamy" falls between "Alone" and "Emu 2", whereas the
    // default member's "Snes9x" would put it last.
    store.findEmulator("s1")->linkGroupName = "Dreamy";
    // a group of one is no group: its own row
    addEmulator({.id = "orphan", .name = "Alone", .linkGroupIDString = "single"});
    // Collections keep the order they were saved in, so Zed stays ahead of Alpha.
    collections::save({{"C2", "Zed", {}, {}}, {"C1", "Alpha", {}, {}}});

    EXPECT_EQ(rows(), (std::vector<std::string>{"recent", "all", "collection:c2", "collection:c1", "pcGames",
                                                "emulator:orphan", "group:g", "emulator:e2", "emulator:lower",
                                                "emulator:e10"}));
    // A saved order that is empty or holds no strings is no saved order.
    for (const json& saved : {json::array(), json::array({1, 2}), json("all")}) {
        Settings::instance().set(kOrder, saved);
        // Three fixed rows, two collections, four emulators and one group.
        EXPECT_EQ(rows().size(), 10u);
        EXPECT_EQ(rows()[0], "recent");
    }
}

TEST_F(Profiles, SavedOrderAndNewRowsNextToTheirNeighbours) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "A", .name = "A"});
    addEmulator({.id = "B", .name = "B"});
    // Recent is saved last, which shows that new rows follow their default neighbour instead of
    // going to the end of the list.
    Settings::instance().set(kOrder, json::array({"all", "emulator:b", "recent"}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"all", "pcGames", "emulator:a", "emulator:b", "recent"}));

    // A group that was never placed takes the earliest place of its members.
    Settings::instance().set(kOrder, json::array({"emulator:b", "all", "emulator:c", "recent", "pcGames", "emulator:a"}));
    addEmulator({.id = "C", .name = "C", .linkGroupIDString = "grp", .isLinkGroupDefault = true});
    store.findEmulator("A")->linkGroupIDString = "grp";
    store.findEmulator("A")->screenScraperSystemId = 4;
    // Six saved strings give five rows: C and A no longer have rows of their own, and the group
    // stands where "emulator:c" was, the earlier of the two.
    EXPECT_EQ(rows(), (std::vector<std::string>{"emulator:b", "all", "group:grp", "recent", "pcGames"}));

    // Placing the group saves its own place; strings of rows that are gone stay at the end.
    placeAfter({kGroup, "GRP"}, Key{kAll, ""}, orderedProfiles(store));
    // "GRP" is matched ignoring case and stored in lower case. The two members' strings have no
    // row now and follow at the end in their old order, c before a.
    EXPECT_EQ(Settings::instance().get(kOrder),
              json::array({"emulator:b", "all", "group:grp", "recent", "pcGames", "emulator:c", "emulator:a"}));
    // This collection does not exist, so the group goes to the front, as it would without an
    // anchor.
    placeAfter({kGroup, "grp"}, Key{kCollection, "missing"}, orderedProfiles(store));
    EXPECT_EQ(rows()[0], "group:grp");
    placeAfter({kRecent, ""}, std::nullopt, orderedProfiles(store));
    EXPECT_EQ(rows()[0], "recent");
}

TEST_F(Profiles, MovingRows) {
    struct Case {
        int from;
        int to;
        std::vector<std::string> expected;  // empty: nothing written
    };
    // The second index is the row's final place. With four rows, 4 is already out of range.
    const Case cases[] = {
        {0, 2, {"emulator:y", "emulator:z", "emulator:x", "emulator:w"}},
        {3, 1, {"emulator:x", "emulator:w", "emulator:y", "emulator:z"}},
        {1, 1, {}},
        {-1, 2, {}},
        {0, 4, {}},
    };
    const std::vector<Key> list = keys({"X", "Y", "Z", "W"});
    for (const Case& c : cases) {
        // Cleared for each case; otherwise a move that writes nothing would find the previous
        // case's array.
        Settings::instance().set(kOrder, nullptr);
        moveProfile(list, list, c.from, c.to);
        const json stored = Settings::instance().get(kOrder);
        if (c.expected.empty()) {
            EXPECT_TRUE(stored.is_null()) << c.from << "->" << c.to;
        } else {
            EXPECT_EQ(stored, json(c.expected)) << c.from << "->" << c.to;
        }
    }
}

TEST_F(Profiles, HiddenRecentKeepsItsPlaceWhenTheSidebarMovesRows) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "a", .name = "A"});
    addEmulator({.id = "b", .name = "B"});
    // "emulator:gone" has no emulator in the store: it yields no row but must survive the save.
    Settings::instance().set(kOrder, json::array({"all", "recent", "pcGames", "emulator:a", "emulator:b", "emulator:gone"}));
    setRecentHidden(true);
    const std::vector<Key> shown = visibleProfiles(store);
    EXPECT_EQ(strings(shown), (std::vector<std::string>{"all", "pcGames", "emulator:a", "emulator:b"}));

    // The indexes count shown rows, so 3 is B. The full list still contains Recent, which keeps
    // its second slot while the four shown rows fill the others in their new order.
    moveProfile(shown, orderedProfiles(store), 3, 0);
    EXPECT_EQ(Settings::instance().get(kOrder),
              json::array({"emulator:b", "recent", "all", "pcGames", "emulator:a", "emulator:gone"}));
    setRecentHidden(false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"emulator:b", "recent", "all", "pcGames", "emulator:a"}));
}

TEST_F(Profiles, RecentLimit) {
    struct Case {
        json stored;
        int read;
    };
    // A fraction is cut off, not rounded, and a string or a boolean reads as unset.
    const Case cases[] = {{nullptr, 20}, {0, 20}, {-3, 20}, {1, 1}, {37.9, 37}, {1000, 500}, {"50", 20}, {true, 20}};
    for (const Case& c : cases) {
        Settings::instance().set("LibraryProfiles.RecentLimit", c.stored);
        EXPECT_EQ(recentLimit(), c.read) << c.stored.dump();
    }
    // Writing clamps to the nearest bound, so 0 is stored as 1, although a stored 0 would read as
    // 20.
    const std::pair<int, int> writes[] = {{0, 1}, {-5, 1}, {900, 500}, {42, 42}};
    for (const auto& [given, stored] : writes) {
        setRecentLimit(given);
        EXPECT_EQ(Settings::instance().get("LibraryProfiles.RecentLimit"), json(stored));
    }
    EXPECT_FALSE(recentHidden());
    // A value that is not a boolean leaves Recent visible.
    Settings::instance().set("LibraryProfiles.RecentHidden", "yes");
    EXPECT_FALSE(recentHidden());
}

}  // namespace
}  // namespace qn::profiles
