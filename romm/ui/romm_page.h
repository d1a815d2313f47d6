#pragma once
// The ROMM page of the Library tab: connecting to the user's RomM server, then the server's
// platforms with the emulator each one is linked to, the library's RomM counts, syncing,
// refreshing the platform list, the "add games not on this PC" switch and clearing what syncs
// wrote. The RomM client does the work; the page draws, forwards presses and keeps only the
// typed fields and the results of its own jobs.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/model/game.h"

namespace qn {

struct RommPageState {
    bool loaded = false;  // the text fields were filled from the settings
    std::string serverUrl;
    std::string username;
    std::string password;  // only what the user typed; the stored one is never shown
    bool connecting = false;
    std::string error;   // the last connection test's result, shown in red
    std::string status;  // the last "Clear Sync" result
    bool autoConnectTried = false;  // the one automatic connection test of this run started
};

// UI thread. Created and filled from the stored address and user name on first use.
RommPageState& rommPageState() QN_REQUIRES(uiThread);

// Every frame while the section is shown, UI thread, into the current window.
void drawRommPanel() QN_REQUIRES(uiThread);

// Tests the connection on a background job. With an address or a password it stores the typed
// address, user name and (when not empty) password first; with neither it tests the stored ones.
// The result lands in the page state on the UI thread.
void connectAsync(const std::string& address, const std::string& user, const std::string& password)
    QN_REQUIRES(uiThread);

// The confirmed "Clear Sync": clears every RomM mark and reports how many games changed.
void clearRommSyncData() QN_REQUIRES(uiThread);

struct RommCounts {
    int32_t inRomm = 0;
    int32_t missing = 0;
    int32_t notOnThisPc = 0;
};
RommCounts rommCounts(const std::vector<Game>& games);
std::string rommCountsLine(const RommCounts& counts);

}  // namespace qn
