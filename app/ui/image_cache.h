#pragma once
// The cover image cache: decoded images become textures on the UI thread.

namespace qn::images {

// UI thread, once per frame after the task queue ran and before the UI frame begins.
void uploadPending();

}  // namespace qn::images
