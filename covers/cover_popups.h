#pragma once

namespace qn {

// The cover art popups ("Search for Covers", "Choose the console") while they are open. UI thread,
// once per frame from the overlay pass.
void drawCoverPopups();

}  // namespace qn
