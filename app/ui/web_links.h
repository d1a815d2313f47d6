#pragma once
// Opening links that come from remote data (a recommendation list, a server's answer) in the
// browser. Such a text could name a local program or another kind of URI; only web addresses are
// handed to the desktop.
#include <string>

#include "foundation/web_address.h"

namespace qn {

// Opens a web address in the browser; anything else is refused with a status line. True when opened;
// when no browser opened it, the address is shown to copy.
bool openWebLink(const std::string& link);

}  // namespace qn
