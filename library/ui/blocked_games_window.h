#pragma once
// "Manage Blocked List": the games the user removed from the library, which scans, storefront
// imports and RomM syncs skip until they are allowed again.
#include <string>

#include "foundation/contracts.h"

namespace qn {

// While libraryState().blockedListOpen; UI thread.
void drawBlockedGamesWindow() QN_REQUIRES(uiThread);
// The "Removed" cell: the local time as "%b %d at %H:%M", empty without a time.
std::string removedAtText(double removedAt);

}  // namespace qn
