/*
 * Fills the tab's one shared state object, resets it and checks what is left: the search text and
 * the result line stay, while the other fields checked go back to their defaults. The reference
 * taken before the reset is read again after it, so the reset has to work on the object in place.
 */
#include "emulators/tab/emulators_tab_state.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(EmulatorsTabState, FreshStateKeepsOnlyTheSearchAndTheResultLine) {
    EmulatorsTabState& state = emulatorsTabState();
    EXPECT_EQ(state.newLaunchTemplate, "\"{ImagePath}\"");
    // Two quotes plus the 11 characters of {ImagePath} make 13, so the quotes are part of the
    // default.
    EXPECT_EQ(state.newLaunchTemplate.size(), 13u);
    EXPECT_EQ(state.newCoverAspect, "2:3");

    state.presetSearch = "dolphin";
    state.statusText = "Exported 3 emulators.";
    state.newName = "Snes9x";
    state.editId = "E1";
    state.linkTargetId = "E2";
    state.linkSelection = {"E2", "E3"};
    state.editingCatalogId = 12;
    state.pendingConflicts.push_back({"E1", {"Snes9x", "/usr/bin/snes9x", "", std::nullopt, "4:3", 4}});
    state.mergeChoices = {1, 0, 1, 1};

    resetEmulatorsTabState();
    EmulatorsTabState expected;
    expected.presetSearch = "dolphin";
    expected.statusText = "Exported 3 emulators.";
    EXPECT_EQ(state.presetSearch, expected.presetSearch);
    EXPECT_EQ(state.statusText, expected.statusText);
    EXPECT_TRUE(state.newName.empty());
    EXPECT_TRUE(state.editId.empty());
    EXPECT_TRUE(state.linkTargetId.empty());
    EXPECT_TRUE(state.linkSelection.empty());
    EXPECT_EQ(state.editingCatalogId, 0);
    EXPECT_TRUE(state.pendingConflicts.empty());
    EXPECT_EQ(state.mergeChoices, (std::array<int32_t, 4>{}));
    EXPECT_EQ(state.newLaunchTemplate, expected.newLaunchTemplate);
}

}  // namespace
}  // namespace qn
