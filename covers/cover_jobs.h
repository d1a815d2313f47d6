#pragma once
// The background work of the cover subsystem, which the program waits for when it ends instead
// of leaving it to run into a library that is already closed: the one batch thread, and counted
// jobs (single-game scrapes, passes over new games, chosen covers). At exit the closing flag goes
// up: no job starts any more, and running ones write nothing more and end after their current
// request.
#include <chrono>
#include <functional>
#include <memory>

namespace qn::covers {

// Holds a place among the counted jobs while it lives.
class CoverJobTicket {
public:
    CoverJobTicket(const CoverJobTicket&) = delete;
    CoverJobTicket& operator=(const CoverJobTicket&) = delete;
    ~CoverJobTicket();

private:
    CoverJobTicket() = default;
    friend std::unique_ptr<CoverJobTicket> admitCoverJob();
};

// A ticket for work done on the calling thread, or null once the program is closing (the caller
// then does nothing).
std::unique_ptr<CoverJobTicket> admitCoverJob();
// Runs the job on a new background thread as a counted job; false, without running it, once the
// program is closing. Exceptions never leave the thread.
bool runCoverJob(std::function<void()> job);
// Hands the work to the batch thread (started on first use), which runs one piece of work at a
// time; the caller sees to it that no second piece is handed over while one waits or runs.
// False, without running it, once the program is closing.
bool runOnBatchThread(std::function<void()> work);

// Whether the program is ending: jobs stop asking services and write nothing more.
bool coverJobsClosing();
// Raises the closing flag and waits until the batch thread and every counted job have ended, at
// most `limit`. True when all ended in time.
bool closeCoverJobs(std::chrono::milliseconds limit);
// Tests only: waits, without closing anything, until no counted job runs and the batch thread is
// idle, at most `limit`. True when they are.
bool waitForCoverJobsForTesting(std::chrono::milliseconds limit);
// Tests only: jobs may start again after closeCoverJobs.
void reopenCoverJobsForTesting();

}  // namespace qn::covers
