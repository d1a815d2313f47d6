#pragma once
// The per-frame half of the gamepad service: the merged pad and the remote players' pad keys
// become the interface's 24 pad keys, with the shoulder buttons and triggers used in a combination
// withheld and lone taps of Start and View worked out. UI thread only.
#include <array>
#include <map>

#include "app/ui/gamepad_pads.h"
#include "foundation/contracts.h"

namespace qn::controller {

struct ComboState {
    bool prevStart = false, prevBack = false;
    bool startInCombo = false, backInCombo = false;
    bool l1Used = false, r1Used = false, l2Used = false, r2Used = false;
    bool startTapped = false, backTapped = false;
};

struct PadKeyEvent {
    bool down = false;
    float value = 0.0f;
};
// Indexed by pad key - kFirstPadKey.
using PadKeyEvents = std::array<PadKeyEvent, 24>;

// What the feed keeps from frame to frame: which pads were there when last read, the combination
// state, and every remote player's pad key it has seen (ImGui key -> down).
struct FeedState {
    PadPresenceSet presence{};
    ComboState combo;
    std::map<int, bool> remoteKeys;
};
// The interface's feed state.
FeedState& feedState() QN_REQUIRES(uiThread);

// A remote player's pad key, in the interface's feed state.
void setRemoteKey(int imguiKey, bool down) QN_REQUIRES(uiThread);
bool remoteKeyDown(int imguiKey) QN_REQUIRES(uiThread);

// One frame: updates the combination state and returns the event of every pad key. padCounts is
// false while no window of Quarn is in front: then only remote keys press anything.
PadKeyEvents feedEvents(const PadSnapshot& pad, bool padCounts, FeedState& state);

}  // namespace qn::controller
