/*
 * Exercises the selection rules and link actions against a store filled with a few emulators,
 * without drawing the window. The tests call prepareLinkSelection themselves, a step the first
 * drawn frame would otherwise take. They cover a target without a group, a target in a group
 * beside a second group, the order and filtering of candidates, and a link that is refused.
 */
#include "emulators/tab/link_emulators_dialog.h"

#include <gtest/gtest.h>

#include "emulators/tab/test_support/tab_fixture.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace {

class LinkEmulators : public test::TabFixture {
protected:
    // Passes the target's own platform, just as the window does, and reduces the result to ids so
    // that order can be compared. The id must exist, because the lookup is dereferenced unchecked.
    std::vector<std::string> candidateIds(const std::string& targetId) {
        const Emulator* target = store.findEmulator(targetId);
        std::vector<std::string> ids;
        for (const Emulator* e : linkCandidates(store, *target, links::platformOf(*target))) ids.push_back(e->id);
        return ids;
    }
    EmulatorsTabState& state = emulatorsTabState();
};

TEST_F(LinkEmulators, AnUnlinkedTargetStartsAloneAndNeedsASecondAndADefault) {
    // Held for the whole test, since the functions under test require the store's mutex and the
    // returned groups point into the store.
    StoreLock lock(store.mutex);
    addEmulator({.id = "snes1", .name = "Snes9x", .screenScraperSystemId = 4});
    addEmulator({.id = "snes2", .name = "bsnes", .screenScraperSystemId = 4});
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

    // Unticking also cleared the default, so both have to be set again before the link can
    // succeed.
    setLinkTicked(state, "snes2", true);
    state.linkDefaultId = "snes2";
    ASSERT_TRUE(submitLink(store, state));
    EXPECT_TRUE(state.linkTargetId.empty());
    const std::optional<links::Group> group = links::groupOf(store, "snes1");
    ASSERT_TRUE(group);
    EXPECT_EQ(group->defaultEmulator->id, "snes2");
}

TEST_F(LinkEmulators, AGroupedTargetTicksItsMembersAndItsDefault) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "a", .name = "A", .screenScraperSystemId = 4, .linkGroupIDString = "g"});
    addEmulator({.id = "b", .name = "B", .screenScraperSystemId = 4, .linkGroupIDString = "g",
                 .isLinkGroupDefault = true});
    addEmulator({.id = "c", .name = "C", .screenScraperSystemId = 4, .linkGroupIDString = "other",
                 .isLinkGroupDefault = true});
    addEmulator({.id = "d", .name = "D", .screenScraperSystemId = 4, .linkGroupIDString = "other"});
    // A leftover message from an earlier attempt, planted to show that preparing a new selection
    // clears it.
    state.linkError = "old error";
    openLinkWindow("a");
    prepareLinkSelection(store, state);
    EXPECT_EQ(state.linkSelection, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(state.linkDefaultId, "b");
    EXPECT_TRUE(state.linkError.empty());

    EXPECT_TRUE(otherGroupNote(store, *store.findEmulator("b"), "g").empty()) << "same group: no note";
    EXPECT_EQ(otherGroupNote(store, *store.findEmulator("c"), "g"), "Linked with D; linking here moves it to this group.");
    // With no group on the target's side, the same candidate still gets the note.
    EXPECT_EQ(otherGroupNote(store, *store.findEmulator("c"), ""), "Linked with D; linking here moves it to this group.");

    dissolveTargetGroup(store, state);
    EXPECT_TRUE(state.linkTargetId.empty());
    EXPECT_FALSE(links::groupOf(store, "a"));
    // Only the target's group is dissolved; the one holding c and d survives.
    EXPECT_TRUE(links::groupOf(store, "c"));
}

TEST_F(LinkEmulators, CandidatesShareTheTargetsPlatformAndTheTargetComesFirst) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "z", .name = "Zeta", .screenScraperSystemId = 4});
    addEmulator({.id = "a", .name = "Alpha", .screenScraperSystemId = 4});
    addEmulator({.id = "psx", .name = "DuckStation", .screenScraperSystemId = 57});
    addEmulator({.id = "none", .name = "Unknown"});
    // Checks that candidates are told apart by id, so an equal name does not drop one from the
    // list.
    addEmulator({.id = "A2", .name = "Alpha", .screenScraperSystemId = 4});  // same name, other id
    // z comes before A2 although Alpha sorts before Zeta, so apart from the target the store's own
    // order is kept and not the alphabetical one.
    EXPECT_EQ(candidateIds("a"), (std::vector<std::string>{"a", "z", "A2"}));
    EXPECT_EQ(candidateIds("psx"), (std::vector<std::string>{"psx"}));
    // An emulator without a platform is not even offered itself.
    EXPECT_TRUE(candidateIds("none").empty());
}

TEST_F(LinkEmulators, ARefusedLinkKeepsTheWindowOpenWithTheReason) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "a", .name = "A", .screenScraperSystemId = 4});
    addEmulator({.id = "b", .name = "B", .screenScraperSystemId = 4});
    openLinkWindow("a");
    prepareLinkSelection(store, state);
    state.linkSelection.insert("b");
    state.linkDefaultId = "b";
    // Deleted after being ticked, so the selection still holds two ids and a default and would
    // pass linkActionEnabled. The refusal therefore has to come from linking itself, where only
    // one of the two still exists.
    store.deleteEmulator("b");
    EXPECT_FALSE(submitLink(store, state));
    EXPECT_EQ(state.linkError, "Choose at least two emulators to link.");
    // The target stays set, which is what keeps the window open.
    EXPECT_EQ(state.linkTargetId, "a");
}

}  // namespace
}  // namespace qn
