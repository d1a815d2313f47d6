#pragma once
// The work the launcher starts in the background at launch and asks to stop at exit.

namespace qn {

// Hands the start-up job to a background thread and returns at once.
void startBackgroundServices();
// UI thread, at shutdown: cancels a running cover scrape and stops the streaming host. Does not wait
// for the start-up job.
void stopBackgroundServices();

// The start-up job itself, on the calling thread: removes library games whose emulator is gone
// (telling the user through a message posted to the UI thread), then asks for artwork of new games.
void runStartupJob();

}  // namespace qn
