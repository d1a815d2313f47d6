#pragma once
// Threads that carry the stream run when their work is due, however busy the computer is: a game
// beside the host keeps every core busy. Sound comes first, then the picture (capture, encoding and
// sending on the host; receiving and decoding on the guest), both above ordinary programs.
//
// An ordinary user may not raise a thread himself (`ulimit -r` and `ulimit -e` are 0 on Debian).
// RealtimeKit, the system service that gives desktop sound its real-time threads, raises them for
// him: it is asked first (real-time, else a higher priority), then what the user's own limits
// allow, else the thread stays ordinary. The same order of the two kinds holds every way.
//
// RealtimeKit serves each user a limited number of requests in a burst and of threads at once
// (rtkit-daemon's options; 25 requests in 20 s and 25 threads unless its command line says
// otherwise). A host and two guests of one user that start together ask for more than that. A raise
// it refuses for that reason is asked for again once its burst has passed, and later again, each
// time fewer (realtime_kit.h, raise_keeper.h); so is a thread's real-time standing that it lost at
// RealtimeKit's run limit (a thread that ran too long without a pause steps down).
#include <string>

namespace qn::platform {

enum class ThreadWork { Sound, Picture };

// How a thread was raised, and why it was not raised further.
struct ThreadRaise {
    enum class Means {
        None,  // an ordinary thread
        RealtimeKitRealtime,  // real-time priority `level`, given by RealtimeKit
        OwnRealtime,  // real-time priority `level`, by this user's own limits
        RealtimeKitNice,  // nice value `level`, given by RealtimeKit
        OwnNice,  // nice value `level`, by this user's own limits
    };
    Means means = Means::None;
    int level = 0;
    std::string why;  // what refused the better means, "" when nothing better exists
    // RealtimeKit refused for now (its limits of requests and threads per user were reached, or it
    // did not answer in time): asking again later may get the better means.
    bool askAgain = false;

    bool raised() const { return means != Means::None; }
    // "real-time priority 4 through RealtimeKit", "nice -5 by this user's limits (RealtimeKit: ...)".
    std::string text() const;
};

// Where the lines worth logging about a kind of thread go (the host's log, the guest's): how the
// first was raised, a raise refused for now, a raise got on asking again, a thread stepped down at
// the run limit; each of the last three once a kind in the process. Called on any thread.
using RaiseLog = void (*)(const std::string& line);

// Raises the calling thread for sound (real-time just below the sound server's own threads, or the
// highest nice value allowed) or for picture work the same way, a step below the sound threads so
// that a picture that takes long never holds the sound up. Kept so for the thread's life: a raise
// refused for now is asked for again later, and a real-time standing lost at the run limit is asked
// for again after a pause, without the thread doing anything.
ThreadRaise raiseThreadFor(ThreadWork work, RaiseLog log = nullptr);
ThreadRaise raiseThreadForSound();
ThreadRaise raiseThreadForPicture();

// The line to log about a raise: "sound threads: real-time priority 4 through RealtimeKit" the first
// time for its kind in this process, and again only when a later raise of that kind came out
// otherwise; empty when there is nothing new to say. raiseThreadFor hands it to its log.
std::string raiseNews(ThreadWork work, const ThreadRaise& raise);

// Raises another process of this user (its main thread) as a thread of this kind would be: the
// stand-ins of tests and benchmarks for what runs beside Quarn in a desktop session (its display
// server) are raised this way. Through RealtimeKit only to a higher priority: its real-time comes
// with a run limit at which the kernel kills a process that has not arranged to step down.
ThreadRaise raiseProcessFor(int processId, ThreadWork work);

// What held this process's threads back so far: raises RealtimeKit refused for now (asked again
// later), raises got on asking again, and step-downs at the run limit. Benchmarks print it.
struct RaiseTally {
    int refusedForNow = 0;
    int gotOnAskingAgain = 0;
    int steppedDown = 0;
};
RaiseTally raiseTally();

// The threads a library starts for a raised thread (the encoder's helpers) inherit the raise only
// when the user's own limits gave it; RealtimeKit's raise is never inherited. Made before the
// library starts them, this raises them as the calling thread was raised and kept so, and names
// them `name`-1, `name`-2 and so on (at most 15 bytes in all). It marks the calling thread's name
// meanwhile, which its new threads inherit, so threads other threads start at the same time are
// not taken.
class HelperThreads {
public:
    explicit HelperThreads(std::string name);
    ~HelperThreads();  // gives the calling thread its name back
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Raises the threads the calling thread started since construction as it is itself, or as its
    // kind wants it to be when it was raised by raiseThreadFor, and names them; how many stand so
    // now (the others are asked for again later).
    int raiseLikeThisThread();

private:
    std::string helperName_;
    std::string name_;
    std::string marker_;
};

}  // namespace qn::platform
