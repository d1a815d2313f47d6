#pragma once
// A helper program that this process runs for as long as it needs it (the network connector of
// remote co-op): its standard output and error come back on one pipe, it leads a process group of
// its own, and it is ended together with everything it started. It is also killed when the thread
// that started it ends, so it never outlives this process, not even a crash of it.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/mutex.h"

namespace qn::platform {

class WatchedProgram {
public:
    WatchedProgram() = default;
    // Ends the program (without grace) and closes the pipe; the reading thread must be done.
    ~WatchedProgram();
    WatchedProgram(const WatchedProgram&) = delete;
    WatchedProgram& operator=(const WatchedProgram&) = delete;

    // Starts the program (an executable's path; the arguments follow it in its argument list)
    // with an empty standard input. Call it on the thread that reads the output and lives as long
    // as the program should. 0 when it runs; -1 when no pipe could be made; otherwise the error
    // number of the program's start (ENOENT, EACCES, ...). ECANCELED once end() was called.
    int start(const std::string& program, const std::vector<std::string>& arguments);
    // Waits for output: >0 bytes read, 0 once the program and everything it started closed the
    // pipe, -1 on failure or when it never started.
    long readOutput(char* buffer, size_t capacity);
    // Whether the program still runs. Once it has ended, whatever it left behind in its group is
    // killed and its exit collected, so no zombie stays.
    bool running();
    // Asks the program's group to end (SIGTERM), kills it after `grace` (SIGKILL) and collects the
    // exit. Later starts are refused.
    void end(std::chrono::milliseconds grace);

private:
    void collect() QN_REQUIRES(mutex_);  // the leader has ended or was killed

    Mutex mutex_;
    // The leader of its own group; -1 before start and after its exit was collected.
    int pid_ QN_GUARDED_BY(mutex_) = -1;
    // Only the thread that starts the program opens, reads and (at the end) closes it.
    int output_ = -1;
    bool ended_ QN_GUARDED_BY(mutex_) = false;
};

}  // namespace qn::platform
