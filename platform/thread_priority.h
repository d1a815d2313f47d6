#pragma once
// Threads that carry sound run when their sound is due, however busy the computer is.

namespace qn::platform {

// Raises the calling thread: real-time scheduling where this user may have it (just below the
// sound server's own threads), else the highest ordinary priority allowed. Without either it stays
// as it is; false then.
bool raiseThreadForSound();

}  // namespace qn::platform
