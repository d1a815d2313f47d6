#pragma once
// "Choose the console": walks the user through the games that ScreenScraper found on several
// systems, one at a time. It comes up by itself whenever the queue has grown since the last frame
// (even after the user closed it) and stays up, saying all is handled, until closed.
#include <cstddef>

#include "foundation/contracts.h"

namespace qn {

struct ConsoleChooserState {
    bool open = false;
    size_t index = 0;  // the place in the queue of the choice shown
    size_t seenCount = 0;  // the queue's length in the previous frame
    bool shown = false;  // drawn since it last opened
};

// Once per frame with the queue's length: opens the chooser when the queue grew.
void noteConsoleChoiceCount(ConsoleChooserState& state, size_t count);
// The index of the choice to show among count (count > 0): the current one, or the first when
// the queue shrank past it.
size_t shownConsoleChoice(ConsoleChooserState& state, size_t count);
// "Skip": the next choice, after the last the first.
void skipConsoleChoice(ConsoleChooserState& state, size_t count);

// The chooser, every frame. UI thread.
void drawConsoleChooser(ConsoleChooserState& state) QN_REQUIRES(uiThread);

}  // namespace qn
