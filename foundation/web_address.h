#pragma once
// Whether a text from outside data (a recommendation list, a server's answer) is a web address.
// Such a text could name a local file, a program or another kind of URI; only web addresses are
// handed to the browser or fetched as images.
#include <string>

namespace qn {

// "http://" or "https://" (either case) followed by a host, with no blank or control character.
bool isWebAddress(const std::string& link);

}  // namespace qn
