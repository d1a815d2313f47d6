#pragma once

namespace qn::scanner {

// Deletes, in one store batch under the store's lock, every game whose emulator id is set but names
// no configured emulator. Returns how many were deleted: 0 when there were none or when the batch
// could not be saved (then nothing was deleted). Any thread.
int removeOrphanGames();

}  // namespace qn::scanner
