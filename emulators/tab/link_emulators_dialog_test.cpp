#include "emulators/tab/link_emulators_dialog.h"

#include <gtest/gtest.h>

#include "emulators/tab/test_support/tab_fixture.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace {

class LinkEmulators : public test::TabFixture {
protected:
    std::vector<std::string> candidateIds(const std::string& targetId) {
        const Emulator* target = store.findEmulator(targetId);
        std::vector<std::string> ids;
        for (const Emulator* e : linkCandidates(store, *target, links::platformOf(*target))) ids.push_back(e->id);
        return ids;
    }
    EmulatorsTabState& state = emulatorsTabState();
};

TEST_F(LinkEmulators, AnUnlinkedTargetStartsAloneAndNeedsASecondAndADefault) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("snes1", "Snes9x", 4);
    addEmulator("snes2", "bsnes", 4);
    openLinkWindow("snes1");
    prepareLinkSelection(store, state);
    EXPECT_TRUE(state.linkPrepared);
    EXPECT_EQ(state.linkSelection, (std::set<std::string>{"snes1"}));
    EXPECT_TRUE(state.linkDefaultId.empty());
    EXPECT_FALSE(linkActionEnabled(state));

    setLinkTicked(state, "snes2", true);
    EXPECT_FALSE(linkActionEnabled(state)) << "no default yet";
    state.linkDefaultId = "snes2";
    EXPECT_TRUE(linkActionEnabled(state));
    setLinkTicked(state, "snes2", false);
    EXPECT_TRUE(state.linkDefaultId.empty()) << "unticking the default clears it";
    EXPECT_FALSE(linkActionEnabled(state));

    setLinkTicked(state, "snes2", true);
    state.linkDefaultId = "snes2";
    ASSERT_TRUE(submitLink(state));
    EXPECT_TRUE(state.linkTargetId.empty());
    const std::optional<links::Group> group = links::groupOf("snes1");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->defaultEmulator->id, "snes2");
}

TEST_F(LinkEmulators, AGroupedTargetTicksItsMembersAndItsDefault) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("a", "A", 4, "g");
    addEmulator("b", "B", 4, "g", true);
    addEmulator("c", "C", 4, "other", true);
    addEmulator("d", "D", 4, "other");
    state.linkError = "old error";
    openLinkWindow("a");
    prepareLinkSelection(store, state);
    EXPECT_EQ(state.linkSelection, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(state.linkDefaultId, "b");
    EXPECT_TRUE(state.linkError.empty());

    EXPECT_TRUE(otherGroupNote(*store.findEmulator("b"), "g").empty()) << "same group: no note";
    EXPECT_EQ(otherGroupNote(*store.findEmulator("c"), "g"), "Linked with D; linking here moves it to this group.");
    EXPECT_EQ(otherGroupNote(*store.findEmulator("c"), ""), "Linked with D; linking here moves it to this group.");

    dissolveTargetGroup(state);
    EXPECT_TRUE(state.linkTargetId.empty());
    EXPECT_FALSE(links::groupOf("a"));
    EXPECT_TRUE(links::groupOf("c"));
}

TEST_F(LinkEmulators, CandidatesShareTheTargetsPlatformAndTheTargetComesFirst) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("z", "Zeta", 4);
    addEmulator("a", "Alpha", 4);
    addEmulator("psx", "DuckStation", 57);
    addEmulator("none", "Unknown");
    addEmulator("A2", "Alpha", 4);  // same name, other id
    EXPECT_EQ(candidateIds("a"), (std::vector<std::string>{"a", "z", "A2"}));
    EXPECT_EQ(candidateIds("psx"), (std::vector<std::string>{"psx"}));
    EXPECT_TRUE(candidateIds("none").empty());
}

TEST_F(LinkEmulators, ARefusedLinkKeepsTheWindowOpenWithTheReason) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("a", "A", 4);
    addEmulator("b", "B", 4);
    openLinkWindow("a");
    prepareLinkSelection(store, state);
    state.linkSelection.insert("b");
    state.linkDefaultId = "b";
    store.deleteEmulator("b");
    EXPECT_FALSE(submitLink(state));
    EXPECT_EQ(state.linkError, "Choose at least two emulators to link.");
    EXPECT_EQ(state.linkTargetId, "a");
}

}  // namespace
}  // namespace qn
