#pragma once
// The link window: which emulators of one platform share a library section and which of them opens
// the section's games. Open while the tab state's linkTargetId is set. UI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/model/store.h"

namespace qn {

struct Emulator;
struct EmulatorsTabState;
// "Link..." on a card: opens the window for the emulator; the selection is prepared on its first frame.
void openLinkWindow(const std::string& emulatorId) QN_REQUIRES(uiThread);

// Fills the selection from the target's group (every member, its default) or with the target alone.
void prepareLinkSelection(Store& store, EmulatorsTabState& state) QN_REQUIRES(store.mutex);

// The target first, then every other emulator of that platform in display order.
std::vector<Emulator*> linkCandidates(Store& store, const Emulator& target, std::optional<int32_t> platform)
    QN_REQUIRES(store.mutex);

// Ticks or unticks a candidate; unticking the default clears the default.
void setLinkTicked(EmulatorsTabState& state, const std::string& emulatorId, bool ticked);
// At least two ticked and the default among them.
bool linkActionEnabled(const EmulatorsTabState& state);

// For a candidate in another group than the target's: "Linked with ...; linking here moves it to
// this group."; else empty.
std::string otherGroupNote(Store& store, const Emulator& candidate, const std::string& targetGroupId)
    QN_REQUIRES(store.mutex);

// "Link" or "Save": true when linked (the window is closed); else the reason is in linkError.
bool submitLink(Store& store, EmulatorsTabState& state) QN_REQUIRES(store.mutex);
// "Unlink": dissolves the target's group and closes the window.
void dissolveTargetGroup(Store& store, EmulatorsTabState& state) QN_REQUIRES(store.mutex);

// Every frame; nothing while the window is closed.
void drawLinkWindow() QN_REQUIRES(uiThread);

}  // namespace qn
