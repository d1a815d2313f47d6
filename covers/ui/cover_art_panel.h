#pragma once
// The Cover Art and Metadata page of the Library tab: the library scrape with its progress, the
// games waiting for the user to choose their console, the providers' logins and keys with their
// pause and quota state, the order of ScreenScraper's regions, the two matching options and
// clearing every scraped cover. The typed fields are filled once, when the page's first read of the
// stored logins comes back (a field typed in before stays as typed), and then belong to the user:
// saving writes them out but never reloads them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "covers/providers.h"
#include "covers/ui/console_chooser.h"
#include "foundation/contracts.h"
#include "foundation/metadata_settings.h"

namespace qn {

// What the page shows of the stored logins and keys. Reading them crosses to the keyring, which may
// be slow or missing (without a session bus, finding out starts a program and waits for it), so
// they are read on a job: when the page is first shown, after each save and when the user asks the
// keyring again; never on the UI thread, never every frame.
struct ProviderCheck {
    bool asked = false;    // a read was started
    bool reading = false;  // a read is under way
    bool again = false;    // read again once the read under way is back
    bool known = false;    // a read came back
    std::vector<covers::Provider> configured;
    std::vector<covers::Provider> signedIn;  // whose stored login the card offers to sign out of
    metadata::ProviderStatus developerLogin;  // ScreenScraper's developer login
    std::string keyringProblem;  // "" while the keyring answers
    int savesUnderway = 0;  // saves of logins and keys still on their job
};

struct CoverPanelState {
    bool loaded = false;  // the fields below were filled from what is stored
    // What each provider card's fields hold, by the field's label ("##igdbid").
    std::map<std::string, std::string> typed;
    std::string ssDevId;  // ScreenScraper's stored developer login only
    std::string ssDevPassword;
    std::vector<std::string> regionPriority;
    ConsoleChooserState chooser;
    ProviderCheck providers;
    // Each card's height as measured in the previous frame (by title).
    std::map<std::string, float> cardHeights;
};

// UI thread; alive for the whole run.
CoverPanelState& coverPanelState() QN_REQUIRES(uiThread);

// The page, into the current window. UI thread, every frame while it is shown.
void drawCoverArtPanel() QN_REQUIRES(uiThread);

// The provider's pause and counts for the page, parts joined by " · ": "Paused until <time>
// (<reason>)", "Used today: <used>/<limit>", and the remaining count under the label its record
// gives ("Monthly allowance left: <n>"); "" when there is nothing to say.
std::string quotaStatusLine(covers::Provider provider);

// Moves the code at index one place up (delta -1) or down (+1); false, changing nothing, when it
// is already at that end.
bool moveRegion(std::vector<std::string>& codes, size_t index, int delta);

}  // namespace qn
