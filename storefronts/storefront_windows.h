#pragma once

namespace qn {

// The storefront sign-in popups while they are open. UI thread, once per frame from the overlay pass.
void drawStorefrontWindows();

}  // namespace qn
