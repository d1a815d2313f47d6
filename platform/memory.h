#pragma once
// How the program's own memory is backed. A large buffer that is filled once, such as the
// library's list of games on a first scan, costs one page fault for every 4 KiB it fills; backed by
// the system's large pages it costs one for every 2 MiB.
#include <cstddef>

namespace qn::platform {

// Asks that the whole large pages inside the range be backed by large pages when they are first
// touched. Advice only: the memory reads and writes as before, and where the system has no large
// pages or refuses them nothing changes. False when no part of the range was advised.
bool adviseLargePages(void* start, size_t bytes);

// Hands the memory the program freed back to the system, where the allocator keeps it for reuse:
// after a burst of many small buffers (a peer's queue that was torn down) the process would go on
// holding their pages. Advice only.
void returnFreedMemory();

}  // namespace qn::platform
