#pragma once
// Game recommendations: the built-in seed list and the remote list.

namespace qn::recs {

// Loads the built-in seed, then the cached remote list when it is readable. Once, at start-up.
void load();

// At most once per run and once a day: starts fetching the remote list in the background.
void refreshIfNeeded();

}  // namespace qn::recs
