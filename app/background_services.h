#pragma once
// The work the launcher starts in the background at launch and asks to stop at exit.
#include <chrono>

namespace qn {

// Hands the start-up job to a background thread and returns at once.
void startBackgroundServices();
// How long the exit waits for cover jobs: longer than one request's time-out (45 s for an image).
inline constexpr std::chrono::milliseconds kCoverJobsExitWait{60000};

// UI thread, at shutdown: hides the window, cancels a running cover scrape, waits until the cover
// jobs have ended (at most kCoverJobsExitWait; a job that sees the program closing writes nothing
// more) and stops the streaming host.
void stopBackgroundServices();

// The start-up job itself, on the calling thread: removes library games whose emulator is gone
// (telling the user through a message posted to the UI thread), then asks for artwork of new games.
void runStartupJob();

}  // namespace qn
