#pragma once
// The Support page of the Library tab: a word from the maker, a tab with the tip link and "Tell a
// friend", and the maker's other apps in a random order, each with a window of its own for its
// texts and screenshots. The page keeps no state of its own: it draws the support component's
// shared record and writes the few fields that belong to it.
#include <string>
#include <vector>

#include "extras/support.h"
#include "foundation/contracts.h"

namespace qn {

// Every frame while the section is shown, UI thread, into the current window.
void drawSupportPage() QN_REQUIRES(uiThread);

namespace support {

// The apps the page lists: those with a Play id and a listing, in the display order (UI thread:
// draws the order keys of new titles).
std::vector<App> shownApps(const std::vector<App>& apps);
// "Support - " and the listing's name, else the app's title.
std::string appWindowTitle(const App& app);
// The developer and the rating, the developer alone without a rating, "Prentil" for no developer.
std::string developerLine(const App& app);
// What "Tell a friend" copies.
std::string shareText(const std::string& productUrl);
// The first tab's label: the user's currency symbol, "$" when the locale gives none.
std::string currencyTabLabel();

}  // namespace support
}  // namespace qn
