#pragma once
// The Players panel of the Streaming tab while this PC hosts: who is Player 1, who has joined on
// which seat, moving and removing players. It draws from the tab's copies and acts on the host,
// whose change notice brings the copies up to date. UI thread.
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "streaming/host/host.h"

namespace qn {

void drawStreamingPlayers() QN_REQUIRES(uiThread);

// What the Player 1 choice shows: "This PC" for "host-local", else the paired device's name, else
// the id itself.
std::string playerOnePreview(const std::string& hostPlayerId, const std::vector<host::Device>& pairedDevices);
// "This PC", "Computer" or "Phone" for a player's kind.
const char* playerKindLabel(const std::string& kind);

}  // namespace qn
