/*
 * These tests pin down three parts of the sidebar that can be checked as plain values, without
 * drawing a frame: the contents of a row, the message after linking disc sets, and the short
 * footer texts. The row and linking tests fill the fixture's store first, then compare a returned
 * ProfileRowView or the newest queued message with an exact expected text. They share the global
 * message queue and the library state record, so both have to start from a known state in each
 * test.
 */
#include "library/ui/sidebar.h"

#include <gtest/gtest.h>

#include "app/ui/messages.h"
#include "library/logic/collections.h"
#include "library/scan/disc_sets.h"
#include "library/scan/link_groups.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn {
namespace {

// Wraps the library fixture with helpers for the global message queue, which outlives a single
// test.
class SidebarRows : public test::LibraryFixture {
protected:
    // The base goes first so the library is set up, then leftovers are dismissed; otherwise
    // lastMessage() could return text from before the test began.
    void SetUp() override {
        LibraryFixture::SetUp();
        dismissMessages();
    }
    // Runs in the reverse order of SetUp: the queue is emptied while the fixture still stands.
    void TearDown() override {
        dismissMessages();
        LibraryFixture::TearDown();
    }
    // Ends only because answering a message takes it off the front of the queue; a message queued
    // by an answer would be dismissed too.
    static void dismissMessages() {
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
    }
    // Looks at the newest message and leaves it queued, so a test that queues several can check
    // each right after its call. An empty queue gives an empty string.
    static std::string lastMessage() {
        return ui::queuedMessages().empty() ? std::string() : ui::queuedMessages().back().body;
    }
    // The lock is really held in both modes, because links::groups reads the store; interactive
    // false therefore tests just the flag, not a lock held elsewhere.
    ProfileRowView view(const profiles::Key& key, bool interactive) {
        StoreLock lock(store.mutex);
        return profileRowView(store, key, links::groups(store), interactive, libraryState());
    }
};

TEST_F(SidebarRows, EachKindOfRowWithAndWithoutTheStoreLock) {
    addEmulator({.id = "snes", .name = "Super Nintendo"});
    addEmulator({.id = "bsnes", .name = "bsnes", .linkGroupIDString = "G1"});
    addEmulator({.id = "snes9x", .name = "Snes9x", .linkGroupIDString = "G1", .isLinkGroupDefault = true});
    // The ids differ while the name is the same, so a row that picked its collection by name would
    // mark both as selected.
    collections::upsert({"C1", "Favourites", {}, {}});
    collections::upsert({"C2", "Favourites", {}, {}});
    LibraryState& state = libraryState();
    state.section = Section::Collection;
    // Lower case on purpose: the row with key "C2" is expected to be selected, so the comparison
    // must ignore case.
    state.sectionKey = "c2";
    std::string groupName;
    {
        // The scope releases the lock before the loop below, where view() takes it for itself.
        StoreLock lock(store.mutex);
        ASSERT_EQ(links::groups(store).size(), 1u);
        // Read from the store rather than spelled out, so the expected label doesn't depend on how
        // a group gets its name.
        groupName = links::groups(store)[0].name;
    }

    struct Case {
        profiles::Key key;
        bool interactive;
        ProfileRowView expected;
    };
    // The expected values follow the field order drawn, label, selected, tooltip, menuId, and {}
    // stands for a row left out. Emulator and group rows vanish without the lock and "All" just
    // loses its menu, while collections keep theirs. Key 9 is no known kind and draws nothing.
    const Case cases[] = {
        {{profiles::kRecent, ""}, false, {true, "Recent", false, "Your most recently played games, newest first", ""}},
        {{profiles::kAll, ""}, true, {true, "All", false, "", "allctx"}},
        {{profiles::kAll, ""}, false, {true, "All", false, "", ""}},
        {{profiles::kPcGames, ""}, true, {true, "PC Games", false, "", "pcctx"}},
        // Two collections of one name are two rows; only the shown one is selected.
        {{profiles::kCollection, "c1"}, false, {true, "Favourites###collection", false, "Collection", "collectionctx"}},
        {{profiles::kCollection, "C2"}, false, {true, "Favourites###collection", true, "Collection", "collectionctx"}},
        {{profiles::kCollection, "gone"}, true, {}},
        {{profiles::kEmulator, "SNES"}, true, {true, "Super Nintendo", false, "", "ctx"}},
        {{profiles::kEmulator, "snes"}, false, {}},
        {{profiles::kEmulator, "gone"}, true, {}},
        {{profiles::kGroup, "G1"},
         true,
         {true, groupName + "  \u26D3", false, "Linked: bsnes, Snes9x. Opens with Snes9x by default.", "ctx"}},
        {{profiles::kGroup, "g1"}, true, {}},  // group ids compare byte for byte
        {{profiles::kGroup, "G1"}, false, {}},
        {{9, ""}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(profiles::keyString(c.key) + (c.interactive ? " locked" : " busy"));
        const ProfileRowView v = view(c.key, c.interactive);
        EXPECT_EQ(v.drawn, c.expected.drawn);
        EXPECT_EQ(v.label, c.expected.label);
        EXPECT_EQ(v.selected, c.expected.selected);
        EXPECT_EQ(v.tooltip, c.expected.tooltip);
        EXPECT_EQ(v.menuId, c.expected.menuId);
    }
}

TEST_F(SidebarRows, LinkingSuggestedDiscsReportsGamesAndDiscs) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "psx", .name = "PlayStation"});
    // No games exist yet, so this takes the path where nothing is linked, which still reports to
    // the user.
    linkAllSuggestedDiscs({"psx"}, "the library");
    EXPECT_EQ(lastMessage(),
              "Nothing to link in the library: every multi-disc game is already linked, or none were found.");

    addGame({.id = "ff1", .title = "Final Fantasy IX (Disc 1)", .romPath = "/g/Final Fantasy IX (Disc 1).cue",
             .emulatorIDString = "psx"});
    addGame({.id = "ff2", .title = "Final Fantasy IX (Disc 2)", .romPath = "/g/Final Fantasy IX (Disc 2).cue",
             .emulatorIDString = "psx"});
    addGame({.id = "ff3", .title = "Final Fantasy IX (Disc 3)", .romPath = "/g/Final Fantasy IX (Disc 3).cue",
             .emulatorIDString = "psx"});
    // These two look like a set by title but have no emulator id, so a scope of {"psx"} can't
    // include them.
    addGame({.id = "pc1", .title = "Myst (Disc 1)", .romPath = "/pc/Myst (Disc 1).exe"});
    addGame({.id = "pc2", .title = "Myst (Disc 2)", .romPath = "/pc/Myst (Disc 2).exe"});
    linkAllSuggestedDiscs({"psx"}, "PlayStation");
    EXPECT_EQ(lastMessage(), "Linked 1 multi-disc game in PlayStation (3 discs).");
    EXPECT_FALSE(store.findGame("ff1")->discGroupIDString.empty());
    EXPECT_TRUE(store.findGame("pc1")->discGroupIDString.empty()) << "PC games never take part";

    // Two new sets of two discs give 2 games and 4 discs. Counting the set linked above again
    // would give 3 games and 7 discs.
    addGame({.id = "mgs1", .title = "Metal Gear Solid (Disc 1)", .romPath = "/g/Metal Gear Solid (Disc 1).cue",
             .emulatorIDString = "psx"});
    addGame({.id = "mgs2", .title = "Metal Gear Solid (Disc 2)", .romPath = "/g/Metal Gear Solid (Disc 2).cue",
             .emulatorIDString = "psx"});
    addGame({.id = "ro1", .title = "Riven (Disc 1)", .romPath = "/g/Riven (Disc 1).cue", .emulatorIDString = "psx"});
    addGame({.id = "ro2", .title = "Riven (Disc 2)", .romPath = "/g/Riven (Disc 2).cue", .emulatorIDString = "psx"});
    linkAllSuggestedDiscs({"psx"}, "PlayStation");
    EXPECT_EQ(lastMessage(), "Linked 2 multi-disc games in PlayStation (4 discs).");
}

// Both cover lines end in the same "###coverrow": ImGui takes the id from that part, so the line
// keeps its identity while the visible text changes. With no choices waiting the bracketed part is
// left out.
TEST(SidebarTexts, CoverLineAndFooter) {
    EXPECT_EQ(coverLineLabel(false, 0, 0, 0), "Covers###coverrow");
    EXPECT_EQ(coverLineLabel(true, 12, 40, 3), "Scraping 12/40  (3 need you)###coverrow");
    EXPECT_EQ(gameCountText(1), "1 game");
    EXPECT_EQ(gameCountText(0), "0 games");
    EXPECT_EQ(gameCountText(20000), "20000 games");
}

}  // namespace
}  // namespace qn
