#include "storefronts/storefront_windows.h"

namespace qn {

// No storefront sign-in exists in this build, so no popup is ever open.
void drawStorefrontWindows() {}

}  // namespace qn
