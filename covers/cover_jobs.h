#pragma once
// The background work of the cover subsystem, on the program's job runner: the one batch job, and
// counted jobs (single-game scrapes, passes over new games, chosen covers). At exit the closing
// flag goes up before the runner stops: no job starts any more, and running ones write nothing
// more into the library, which closes next, and end after their current request.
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
// Runs the job on the program's job runner as a counted job; false, without running it, once the
// program is closing. Exceptions never leave the job.
bool runCoverJob(std::function<void()> job);
// Hands the work to the batch job (started when none runs), which runs one piece of work at a
// time; the caller sees to it that no second piece is handed over while one waits or runs.
// False, without running it, once the program is closing.
bool runOnBatchThread(std::function<void()> work);

// Whether the program is ending: jobs stop asking services and write nothing more.
bool coverJobsClosing();
// Raises the closing flag; the runner's stop then waits for the jobs.
void closeCoverJobs();
// Waits, without closing anything, until no counted job runs and the batch job is idle, at most
// `limit`. True when they are.
bool waitForCoverJobs(std::chrono::milliseconds limit);
// Tests only: jobs may start again after closeCoverJobs.
void reopenCoverJobsForTesting();

}  // namespace qn::covers
