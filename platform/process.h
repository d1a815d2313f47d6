#pragma once
// Starting programs for the user: a program from an argument list, or a desktop entry. Started
// programs run on their own: they are never waited for, share no open files with this process
// and keep running after it ends.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::platform {

// Starts the program with these arguments (the program's own path goes in front of them as its
// first argument, so the list holds only what follows it), in a session of its own, with the folder as working folder (this process's own when the
// folder is empty) and this process's environment. The exit of the started program is collected
// in the background, so it never lingers as a zombie. 0 when it runs, else the error number.
int spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder);

// A program started by spawnTracked, known by a process descriptor: whether it still runs can be
// asked at any time without mistaking another process that later took its number. Closing it (or
// letting it go) leaves the program running.
class TrackedProgram {
public:
    TrackedProgram() = default;
    ~TrackedProgram();
    TrackedProgram(TrackedProgram&& other) noexcept;
    TrackedProgram& operator=(TrackedProgram&& other) noexcept;
    TrackedProgram(const TrackedProgram&) = delete;
    TrackedProgram& operator=(const TrackedProgram&) = delete;

    // False once it ended, and for a program never started.
    bool running() const;

private:
    friend int spawnTracked(const std::string&, const std::vector<std::string>&, const std::string&,
                            TrackedProgram&);
    int descriptor_ = -1;
};

// Starts the program as spawnDetached does and keeps track of it in `started` (which lets go of
// any program it tracked before). 0 when it runs, else the error number.
int spawnTracked(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingFolder, TrackedProgram& started);

// How a program ended.
struct ProgramEnd {
    bool bySignal = false;
    int code = 0;  // its exit status, or the number of the signal that ended it
    // The last bytes (at most kOutputTailLimit) it wrote to its standard output and error, in the
    // order they were read, as a terminal would have shown them: many programs give their reason
    // for quitting on standard output.
    std::string outputTail;
};
inline constexpr size_t kOutputTailLimit = 8192;

class CapturedProgram;

// Starts the program as spawnDetached does, with its standard output and error captured: every
// byte goes to the end of the output log file, up to `logLimit` bytes of this start, and is read
// at once, so the program never waits on its output. 0 and the program in `started`, else the
// error number.
int spawnCaptured(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder, const std::string& outputLog, uint64_t logLimit,
                  CapturedProgram& started);

// Watches a captured program until `window` has passed since its start; blocks that long at most
// (plus a moment to read the last of its output), so it belongs on a background thread. How it
// ended when it was seen to end in that time; otherwise nothing (also for an end first seen only
// after the window, which may have come after it), and it runs on: its output goes on to the
// output log through a small relay of shell and core utilities that outlives this process, as
// the program does.
std::optional<ProgramEnd> watchStart(CapturedProgram program, std::chrono::milliseconds window);

// A program started by spawnCaptured whose output this process still reads. Letting it go
// unwatched hands its output on as watchStart does for a program that runs on.
class CapturedProgram {
public:
    CapturedProgram() = default;
    ~CapturedProgram();
    CapturedProgram(CapturedProgram&& other) noexcept;
    CapturedProgram& operator=(CapturedProgram&& other) noexcept;
    CapturedProgram(const CapturedProgram&) = delete;
    CapturedProgram& operator=(const CapturedProgram&) = delete;

    bool started() const { return pid_ > 0; }

private:
    friend int spawnCaptured(const std::string&, const std::vector<std::string>&, const std::string&,
                             const std::string&, uint64_t, CapturedProgram&);
    friend std::optional<ProgramEnd> watchStart(CapturedProgram, std::chrono::milliseconds);
    void letGo();

    int pid_ = -1;
    int output_ = -1;  // read ends of the program's standard output and error
    int error_ = -1;
    std::string logPath_;
    uint64_t logBudget_ = 0;  // bytes of this start the output log may still take
    std::chrono::steady_clock::time_point startedAt_;
};

// A regular file (links followed) that this user may execute.
bool isExecutableFile(const std::string& path);

// Starts the application that a desktop entry (".desktop" file) describes, handing it the files
// as the files it should open. False when the entry cannot be read or its program not started.
bool launchDesktopEntry(const std::string& path, const std::vector<std::string>& files);

}  // namespace qn::platform
