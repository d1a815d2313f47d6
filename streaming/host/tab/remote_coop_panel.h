#pragma once
// The Remote co-op panel of the Streaming tab while this PC hosts: starting the relay that friends
// elsewhere reach through an outbound tunnel, its progress, the invite line to send them, how many
// are connected, and ending it. It shows the relay as it is in each frame. UI thread.
#include <cstdint>
#include <string>

#include "foundation/contracts.h"

namespace qn {

void drawRemoteCoop() QN_REQUIRES(uiThread);

// "1 friend connected", "12 friends connected".
std::string friendsConnectedText(int32_t count);

}  // namespace qn
