#pragma once
// Things outside Quarn that some of its features need, as the first-run checks show them.
#include <string>

namespace qn::platform {

// The web view library the storefront sign-in windows use (WebKitGTK) is installed, and so is
// their helper program beside Quarn.
bool webViewInstalled();
// The web view library alone: whether installing WebKitGTK is what a failing window needs.
bool webKitInstalled();
// This user may create virtual game controllers (/dev/uinput exists and is writable).
bool virtualPadsAvailable();

}  // namespace qn::platform
