#pragma once
// The Storefront Manager page of the Library tab: which storefronts are imported and which of
// their games the library shows, the sign-in of each store, the Steam Web API key, the OAuth
// clients Epic Games and GOG sign in with, the Wine prefixes the install scans look in, and the
// import by hand. Per store it counts that store's games in the library. UI thread only.
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/model/model_tables.h"

namespace qn {

struct Game;

// Draws the page into the current window. Every frame while the page is shown.
void drawStorefrontPanel() QN_REQUIRES(uiThread);

// A store's games among the library's: in the library, installed (install state unknown counts as
// installed), and listed for Windows (no platform list counts as listed).
struct StoreCounts {
    int inLibrary = 0;
    int installed = 0;
    int listedForWindows = 0;
};
StoreCounts countStoreGames(Storefront store, const std::vector<Game>& games);
// "<display name>: N in the library, N installed, N listed for Windows".
std::string storeCountsLine(Storefront store, const StoreCounts& counts);

// "Storefronts.WinePrefixes" as the field shows it (one folder per line), and the field's text
// back into the setting: lines trimmed, blank ones dropped; no line at all removes the setting,
// so the default prefixes count again.
std::string winePrefixesText();
void saveWinePrefixes(const std::string& text);

// What the page keeps between frames: the texts of its fields, each filled from the stored value
// the first time the page is drawn in the process (for the OAuth clients, only what the user saved).
struct StorefrontPageState {
    std::string steamKeyInput;
    bool steamKeyLoaded = false;
    struct Client {
        std::string id;
        std::string secret;
        bool loaded = false;
    };
    Client clients[2];  // Epic Games, GOG
    std::string winePrefixes;
    bool winePrefixesLoaded = false;
};
StorefrontPageState& storefrontPageState() QN_REQUIRES(uiThread);

}  // namespace qn
