#pragma once
// What the Emulators tab's own windows (Edit emulator, link, import conflict) share so a keyboard
// or a controller can use them as well as a mouse. Call inside the window, after its Begin.

namespace qn {

// On the window's first frame in controller mode: shows the navigation cursor in it.
void focusWindowOnAppearing();
// Escape or the pad's B pressed while this window has the focus and no field is being edited: the
// same as the window's "Cancel" (a controller cannot reach the close box).
bool cancelPressedInWindow();

}  // namespace qn
