#pragma once
// Threads that carry the stream run when their work is due, however busy the computer is: a game
// beside the host keeps every core busy. Sound comes first, then the picture (capture, encoding and
// sending on the host; receiving and decoding on the guest), both above ordinary programs.
//
// An ordinary user may not raise a thread himself (`ulimit -r` and `ulimit -e` are 0 on Debian).
// RealtimeKit, the system service that gives desktop sound its real-time threads, raises them for
// him: it is asked first (real-time, else a higher priority), then what the user's own limits
// allow, else the thread stays ordinary. The same order of the two kinds holds every way.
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

    bool raised() const { return means != Means::None; }
    // "real-time priority 4 through RealtimeKit", "nice -5 by this user's limits (RealtimeKit: ...)".
    std::string text() const;
};

// Raises the calling thread for sound (real-time just below the sound server's own threads, or the
// highest nice value allowed).
ThreadRaise raiseThreadForSound();
// Raises the calling thread for picture work the same way, a step below the sound threads, so a
// picture that takes long never holds the sound up.
ThreadRaise raiseThreadForPicture();
ThreadRaise raiseThreadFor(ThreadWork work);

// The line to log about a raise: "sound threads: real-time priority 4 through RealtimeKit" the first
// time for its kind in this process, and again only when a later raise of that kind came out
// otherwise; empty when there is nothing new to say.
std::string raiseNews(ThreadWork work, const ThreadRaise& raise);

// Raises another process of this user (its main thread) as a thread of this kind would be: the
// stand-ins of tests and benchmarks for what runs beside Quarn in a desktop session (its display
// server) are raised this way. Through RealtimeKit only to a higher priority: its real-time comes
// with a run limit at which the kernel kills a process that has not arranged to step down.
ThreadRaise raiseProcessFor(int processId, ThreadWork work);

// The threads a library starts for a raised thread (the encoder's helpers) inherit the raise only
// when the user's own limits gave it; RealtimeKit's raise is never inherited. Made before the
// library starts them, this raises them as the calling thread was raised. It marks the calling
// thread's name meanwhile, which its new threads inherit, so threads other threads start at the
// same time are not taken.
class HelperThreads {
public:
    HelperThreads();
    ~HelperThreads();  // gives the calling thread its name back
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;

    // Raises the threads the calling thread started since construction as it is itself; how many.
    int raiseLikeThisThread();

private:
    std::string name_;
    std::string marker_;
};

}  // namespace qn::platform
