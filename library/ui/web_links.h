#pragma once
// Opening links that come from remote data (a recommendation list, a server's answer). Such a text
// could name a local program or another kind of URI; only web addresses are handed to the desktop.
#include <string>

namespace qn {

// "http://" or "https://" (either case) followed by a host, with no blank or control character.
bool isWebAddress(const std::string& link);
// Opens a web address in the browser; anything else is refused with a status line. True when opened.
bool openWebLink(const std::string& link);

}  // namespace qn
