#pragma once
// The cover windows that float over the main window: "Search for Covers", then "Choose the
// console". Both are drawn whatever tab is shown.
namespace qn {

// UI thread, once per frame from the overlay pass.
void drawCoverPopups();

}  // namespace qn
