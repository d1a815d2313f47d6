#pragma once
// The work the launcher starts in the background at launch and asks to stop at exit.
#include <chrono>

namespace qn {

// Hands the start-up job and a look at the system keyring (credentials::lookAtKeyring) to the job
// runner and returns at once.
void startBackgroundServices();
// How long the exit waits for background jobs: longer than one request's time-out (45 s for an
// image).
inline constexpr std::chrono::milliseconds kJobsExitWait{60000};

// UI thread, at shutdown: hides the window, cancels a running cover scrape and lets no cover job
// write any more, stops the job runner (waiting for its jobs at most kJobsExitWait) and stops the
// streaming host. False when jobs were still running at the end of the wait: the program then
// ends without waiting for them.
bool stopBackgroundServices();

// The start-up job itself, on the calling thread: removes what killed RomM downloads left in the
// game folders, then (unless the library file is damaged) removes library games whose emulator is
// gone (telling the user through a message posted to the UI thread) and asks for artwork of new
// games.
void runStartupJob();

}  // namespace qn
