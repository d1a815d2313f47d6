#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <linux/capability.h>
#include <time.h>
#include <sys/syscall.h>

#include <functional>
#include <future>
#include <thread>
#include <tuple>

#include "testing/private_system_bus.h"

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
    // The kernel's word: the C library's copy is the starting thread's for a thread it started,
    // though the kernel may have reset it (RealtimeKit's raise asks it to).
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_param parameters{};
    sched_getparam(0, &parameters);
    if (policy == SCHED_RR || policy == SCHED_FIFO) return {true, parameters.sched_priority};
    return {false, -getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
}

// Runs `body` on a new ordinary thread and returns its standing afterwards, with what it returned.
std::pair<Standing, ThreadRaise> onNewThread(const std::function<ThreadRaise()>& body) {
    std::pair<Standing, ThreadRaise> result;
    std::thread([&] {
        result.second = body();
        result.first = standingOfThisThread();
    }).join();
    return result;
}

TEST(ThreadPriority, SoundRunsAbovePictureAndPictureAboveOrdinaryThreads) {
    const Standing ordinary = onNewThread([] { return ThreadRaise{}; }).first;
    const auto [picture, pictureRaise] = onNewThread(raiseThreadForPicture);
    const auto [sound, soundRaise] = onNewThread(raiseThreadForSound);
    const bool pictureRaised = pictureRaise.raised(), soundRaised = soundRaise.raised();
    if (!pictureRaised || !soundRaised) {
        // Without the right to raise, a thread stays as it was.
        if (!pictureRaised) EXPECT_EQ(picture, ordinary);
        if (!soundRaised) EXPECT_EQ(sound, ordinary);
        GTEST_SKIP() << "this user may not raise threads";
    }
    EXPECT_GT(picture.rank(), ordinary.rank());
    EXPECT_GT(sound.rank(), picture.rank());
}

// The encoder's helper threads are started by the raised thread and work for it: they end up as
// it is, inherited or raised after they started.
TEST(ThreadPriority, HelperThreadsAreRaisedAsTheThreadThatStartedThem) {
    Standing raised, helper, other;
    ThreadRaise raise;
    std::thread([&] {
        raise = raiseThreadForPicture();
        raised = standingOfThisThread();
        HelperThreads helpers;
        std::promise<void> measure;
        std::thread started([&, raised = measure.get_future()] {
            raised.wait();
            helper = standingOfThisThread();
        });
        helpers.raiseLikeThisThread();
        measure.set_value();
        started.join();
    }).join();
    // A thread the raised one did not start stays as it was.
    std::thread([&] { other = standingOfThisThread(); }).join();
    if (!raise.raised()) GTEST_SKIP() << "this user may not raise threads: " << raise.text();
    EXPECT_EQ(helper, raised) << raise.text();
    EXPECT_FALSE(other.realtime);
}

// An ordinary user's thread: it may not raise itself (no CAP_SYS_NICE, `ulimit -r` and `ulimit -e`
// 0), so whatever raises it is RealtimeKit, which rtkit-daemon on a bus of the test's own is.
class ThreadPriorityThroughRealtimeKit : public ::testing::Test {
protected:
    static ThreadRaise raiseAsOrdinaryUser(ThreadWork work, Standing& standing, bool& couldRaiseItself) {
        ThreadRaise raise;
        std::thread([&] {
            dropRightToRaise();
            const sched_param realtime{1};
            couldRaiseItself = pthread_setschedparam(pthread_self(), SCHED_RR, &realtime) == 0 ||
                               setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -1) == 0;
            raise = raiseThreadFor(work);
            standing = standingOfThisThread();
        }).join();
        return raise;
    }

    // This thread's capabilities only: the others' stay as they are.
    static void dropRightToRaise() {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_RTPRIO, &none);
        setrlimit(RLIMIT_NICE, &none);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        syscall(SYS_capget, &header, data);
        data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
        syscall(SYS_capset, &header, data);
    }
};

TEST_F(ThreadPriorityThroughRealtimeKit, RaisesAThreadThatMayNotRaiseItself) {
    struct Case {
        const char* name;
        test::PrivateSystemBus::Policy policy;  // what the policy service grants the user
        ThreadWork work;
        ThreadRaise::Means means;
        Standing standing;
    };
    const Case cases[] = {
        {"sound, real-time granted", {true, true}, ThreadWork::Sound, ThreadRaise::Means::RealtimeKitRealtime, {true, 4}},
        {"picture, real-time granted", {true, true}, ThreadWork::Picture, ThreadRaise::Means::RealtimeKitRealtime,
         {true, 2}},
        {"sound, only a higher priority granted", {false, true}, ThreadWork::Sound, ThreadRaise::Means::RealtimeKitNice,
         {false, 10}},
        {"picture, only a higher priority granted", {false, true}, ThreadWork::Picture,
         ThreadRaise::Means::RealtimeKitNice, {false, 5}},
        {"picture, nothing granted", {false, false}, ThreadWork::Picture, ThreadRaise::Means::None, {false, 0}},
    };
    for (const Case& c : cases) {
        test::PrivateSystemBus bus(c.policy);
        if (!bus.ready()) GTEST_SKIP() << "no RealtimeKit on a bus of the test's own: " << bus.why();
        Standing standing;
        bool couldRaiseItself = true;
        const ThreadRaise raise = raiseAsOrdinaryUser(c.work, standing, couldRaiseItself);
        EXPECT_FALSE(couldRaiseItself) << c.name;
        EXPECT_EQ(raise.means, c.means) << c.name << ": " << raise.text();
        EXPECT_EQ(standing, c.standing) << c.name << ": " << raise.text();
        // The process now limits how long a real-time thread of it may run without sleeping, as
        // RealtimeKit requires.
        rlimit limit{};
        getrlimit(RLIMIT_RTTIME, &limit);
        EXPECT_NE(limit.rlim_max, RLIM_INFINITY) << c.name;
        EXPECT_LE(limit.rlim_max, 200000u) << c.name;
    }
}

// RealtimeKit's raise is not inherited: the encoder's helper threads, started by a thread it
// raised, are raised through it too.
TEST_F(ThreadPriorityThroughRealtimeKit, HelperThreadsAreRaisedThroughItToo) {
    test::PrivateSystemBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no RealtimeKit on a bus of the test's own: " << bus.why();
    Standing raised, inherited, helper;
    ThreadRaise raise;
    std::thread([&] {
        dropRightToRaise();
        raise = raiseThreadForPicture();
        raised = standingOfThisThread();
        HelperThreads helpers;
        // The threads wait for each other asleep: a real-time thread that spun would hold its core
        // from the ordinary one it waits for, and past half its run limit step down.
        std::promise<void> looked, measure;
        std::thread started([&, raised = measure.get_future()] {
            inherited = standingOfThisThread();
            looked.set_value();
            raised.wait();
            helper = standingOfThisThread();
        });
        looked.get_future().wait();
        EXPECT_EQ(helpers.raiseLikeThisThread(), 1);
        measure.set_value();
        started.join();
    }).join();
    EXPECT_EQ(raise.means, ThreadRaise::Means::RealtimeKitRealtime) << raise.text();
    EXPECT_FALSE(inherited.realtime);
    EXPECT_EQ(helper, raised);
}

// RealtimeKit asks that a real-time thread never run long without sleeping, on pain of the kernel
// killing the process: a thread that runs on past half that time (a decoder that never catches
// up) steps down to an ordinary thread instead, and the program lives on.
TEST_F(ThreadPriorityThroughRealtimeKit, AThreadThatNeverSleepsStepsDownInsteadOfBeingKilled) {
    test::PrivateSystemBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no RealtimeKit on a bus of the test's own: " << bus.why();
    // One after another: the kernel moves the limit on after the first, which must not leave the
    // second to be killed.
    for (int turn = 0; turn < 2; ++turn) {
        Standing before, after;
        ThreadRaise raise;
        std::thread([&] {
            dropRightToRaise();
            raise = raiseThreadForPicture();
            before = standingOfThisThread();
            timespec start{}, now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            uint64_t x = 1;
            do {
                for (int i = 0; i < 100000; ++i) x = x * 6364136223846793005ULL + 1;
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 300 && x != 0);
            after = standingOfThisThread();
        }).join();
        EXPECT_EQ(raise.means, ThreadRaise::Means::RealtimeKitRealtime) << turn << ": " << raise.text();
        EXPECT_TRUE(before.realtime) << turn;
        EXPECT_FALSE(after.realtime) << turn;
    }
}

// The log says what the threads got and why.
TEST(ThreadPriority, TheLogSaysHowAThreadWasRaisedOnceAKind) {
    const ThreadRaise kit{ThreadRaise::Means::RealtimeKitRealtime, 4, ""};
    const ThreadRaise own{ThreadRaise::Means::OwnNice, -5, "RealtimeKit is not there (no system bus)"};
    EXPECT_EQ(kit.text(), "real-time priority 4 through RealtimeKit");
    EXPECT_EQ(own.text(), "nice -5 by this user's limits (RealtimeKit is not there (no system bus))");
    EXPECT_EQ(raiseNews(ThreadWork::Sound, kit), "sound threads: real-time priority 4 through RealtimeKit");
    EXPECT_EQ(raiseNews(ThreadWork::Sound, kit), "");
    EXPECT_EQ(raiseNews(ThreadWork::Picture, own),
              "picture threads: nice -5 by this user's limits (RealtimeKit is not there (no system bus))");
    EXPECT_EQ(raiseNews(ThreadWork::Sound, own).rfind("sound threads: nice -5", 0), 0u);
}

}  // namespace
}  // namespace qn::platform
