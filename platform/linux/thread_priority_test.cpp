#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <tuple>

namespace qn::platform {
namespace {

// How the scheduler ranks a thread: real-time ones by their priority above every ordinary one,
// ordinary ones by their nice value (lower first).
struct Standing {
    bool realtime = false;
    int priority = 0;  // real-time priority, or minus the nice value
    auto rank() const { return std::make_tuple(realtime, priority); }
    bool operator==(const Standing& other) const { return rank() == other.rank(); }
};

Standing standingOfThisThread() {
    int policy = 0;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    if (policy == SCHED_RR || policy == SCHED_FIFO) return {true, parameters.sched_priority};
    return {false, -getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
}

// Runs `body` on a new ordinary thread and returns its standing afterwards, with what it returned.
std::pair<Standing, bool> onNewThread(const std::function<bool()>& body) {
    std::pair<Standing, bool> result;
    std::thread([&] {
        result.second = body();
        result.first = standingOfThisThread();
    }).join();
    return result;
}

TEST(ThreadPriority, SoundRunsAbovePictureAndPictureAboveOrdinaryThreads) {
    const Standing ordinary = onNewThread([] { return true; }).first;
    const auto [picture, pictureRaised] = onNewThread(raiseThreadForPicture);
    const auto [sound, soundRaised] = onNewThread(raiseThreadForSound);
    if (!pictureRaised || !soundRaised) {
        // Without the right to raise, a thread stays as it was.
        if (!pictureRaised) EXPECT_EQ(picture, ordinary);
        if (!soundRaised) EXPECT_EQ(sound, ordinary);
        GTEST_SKIP() << "this user may not raise threads";
    }
    EXPECT_GT(picture.rank(), ordinary.rank());
    EXPECT_GT(sound.rank(), picture.rank());
}

// The encoder's and decoder's helper threads are started by the raised thread and work for it.
TEST(ThreadPriority, ThreadsStartedAfterARaiseKeepIt) {
    Standing raised, inherited;
    bool ok = false;
    std::thread([&] {
        ok = raiseThreadForPicture();
        raised = standingOfThisThread();
        std::thread([&] { inherited = standingOfThisThread(); }).join();
    }).join();
    if (!ok) GTEST_SKIP() << "this user may not raise threads";
    EXPECT_EQ(inherited, raised);
}

}  // namespace
}  // namespace qn::platform
