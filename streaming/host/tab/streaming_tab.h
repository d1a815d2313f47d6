#pragma once

namespace qn {

// Draws the Streaming page inside the main window's tab body. UI thread, every frame while selected.
void drawStreamingTab();

}  // namespace qn
