#include "library/ui/library_dialogs.h"

#include <gtest/gtest.h>

#include "library/scan/disc_sets.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn {
namespace {

using Strings = std::vector<std::string>;

class LinkDiscs : public test::LibraryFixture {
protected:
    Strings candidates(const std::string& gameId, const std::string& filter) {
        std::lock_guard<StoreMutex> lock(store.mutex);
        Strings ids;
        for (const Game* game : linkDiscCandidates(store, *store.findGame(gameId), filter)) ids.push_back(game->id);
        return ids;
    }
    Strings setOf(const std::string& gameId) {
        Strings ids;
        for (const Game* game : discsets::setOf(*store.findGame(gameId))) ids.push_back(game->id);
        return ids;
    }
};

TEST_F(LinkDiscs, CandidatesComeFromTheGamesLinkGroupInTitleOrder) {
    addEmulator("duck", "DuckStation", "PSX", true);
    addEmulator("beetle", "Beetle PSX", "PSX");
    addEmulator("pcsx2", "PCSX2");
    addGame("d2", "Final Fantasy IX (Disc 2)", "beetle", "/psx/ff9-2.cue");
    addGame("d1", "Final Fantasy IX (Disc 1)", "DUCK", "/psx/ff9-1.cue");
    addGame("other", "Xenogears", "duck", "/psx/xeno.cue");
    addGame("ps2", "Final Fantasy X", "pcsx2", "/ps2/ffx.iso");
    EXPECT_EQ(candidates("d1", ""), (Strings{"d1", "d2", "other"}));
    EXPECT_EQ(candidates("d1", "FF9"), (Strings{"d1", "d2"})) << "the file name counts, case ignored";
    EXPECT_EQ(candidates("ps2", ""), Strings{"ps2"});
}

TEST_F(LinkDiscs, SavingMakesThePickedGamesTheSetOrUnlinksTheGame) {
    addEmulator("psx", "PlayStation");
    addGame("a", "Game (Disc 1)", "psx", "/psx/a.cue");
    addGame("b", "Game (Disc 2)", "psx", "/psx/b.cue");
    addGame("c", "Game (Disc 3)", "psx", "/psx/c.cue");
    std::lock_guard<StoreMutex> lock(store.mutex);
    saveLinkedDiscs(store, "a", {"a", "b", "c"});
    EXPECT_EQ(setOf("a"), (Strings{"a", "b", "c"}));

    saveLinkedDiscs(store, "a", {"a", "c"});
    EXPECT_EQ(setOf("a"), (Strings{"a", "c"}));
    EXPECT_TRUE(store.findGame("b")->discGroupIDString.empty());

    // Only the window's own game left picked: it leaves its set, which then dissolves.
    saveLinkedDiscs(store, "a", {"a"});
    EXPECT_TRUE(store.findGame("a")->discGroupIDString.empty());
    EXPECT_TRUE(store.findGame("c")->discGroupIDString.empty());
}

}  // namespace
}  // namespace qn
