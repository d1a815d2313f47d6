#pragma once
// What a player may do to this PC itself from the stream's menu.

namespace qn::host {

// Steps of the primary display's brightness (-1 or +1 for one press, negative darker; more
// than a whole range counts as one); nothing when it cannot be changed. Blocks for as long as the
// monitor link takes.
void stepBrightness(int steps);

// Puts the computer to sleep (no hibernation, not forced); nothing when that is unavailable.
void suspendPc();

}  // namespace qn::host
