#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/linux/realtime_kit.h"
#include "testing/eventually.h"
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

// Another thread's standing, by the kernel's word.
Standing standingOf(pid_t thread) {
    const int policy = sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
    sched_param parameters{};
    sched_getparam(thread, &parameters);
    if (policy == SCHED_RR || policy == SCHED_FIFO) return {true, parameters.sched_priority};
    return {false, -getpriority(PRIO_PROCESS, static_cast<id_t>(thread))};
}

std::string nameOf(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

// What the raises said to their log.
struct LogLines {
    static void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(line);
    }
    // How many lines hold `text`.
    static int count(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex());
        return static_cast<int>(std::count_if(lines().begin(), lines().end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    static std::string all() {
        std::lock_guard<std::mutex> lock(mutex());
        std::string text;
        for (const std::string& line : lines()) text += line + "\n";
        return text;
    }
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> instance;
        return instance;
    }
};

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
    std::string helperName;
    ThreadRaise raise;
    std::thread([&] {
        raise = raiseThreadForPicture();
        raised = standingOfThisThread();
        HelperThreads helpers("qn-test");
        std::promise<void> measure;
        std::thread started([&, raised = measure.get_future()] {
            raised.wait();
            helper = standingOfThisThread();
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            helperName = name;
        });
        helpers.raiseLikeThisThread();
        measure.set_value();
        started.join();
    }).join();
    // Named for what it does, not with the marker that found it.
    EXPECT_EQ(helperName, "qn-test-1");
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
            test::dropThisThreadsRightToRaise();
            const sched_param realtime{1};
            couldRaiseItself = pthread_setschedparam(pthread_self(), SCHED_RR, &realtime) == 0 ||
                               setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -1) == 0;
            raise = raiseThreadFor(work);
            standing = standingOfThisThread();
        }).join();
        return raise;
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
    // Nothing granted leaves the thread as it started, at the test's own nice value (not 0 where the
    // tests run niced).
    const Standing ordinary = standingOfThisThread();
    const Case cases[] = {
        {"sound, real-time granted", {true, true}, ThreadWork::Sound, ThreadRaise::Means::RealtimeKitRealtime, {true, 4}},
        {"picture, real-time granted", {true, true}, ThreadWork::Picture, ThreadRaise::Means::RealtimeKitRealtime,
         {true, 2}},
        {"sound, only a higher priority granted", {false, true}, ThreadWork::Sound, ThreadRaise::Means::RealtimeKitNice,
         {false, 10}},
        {"picture, only a higher priority granted", {false, true}, ThreadWork::Picture,
         ThreadRaise::Means::RealtimeKitNice, {false, 5}},
        {"picture, nothing granted", {false, false}, ThreadWork::Picture, ThreadRaise::Means::None, ordinary},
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
        test::dropThisThreadsRightToRaise();
        raise = raiseThreadForPicture();
        raised = standingOfThisThread();
        HelperThreads helpers("qn-test");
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
// up) steps down to an ordinary thread instead, and the program lives on. A while later it is
// raised again without asking, and runs above the computer's other work again.
TEST_F(ThreadPriorityThroughRealtimeKit, AThreadThatNeverSleepsStepsDownAndIsRaisedAgainLater) {
    test::PrivateSystemBus bus;
    if (!bus.ready()) GTEST_SKIP() << "no RealtimeKit on a bus of the test's own: " << bus.why();
    const int steppedDownBefore = raiseTally().steppedDown;
    // One after another: the kernel moves the limit on after the first, which must not leave the
    // second to be killed.
    for (int turn = 0; turn < 2; ++turn) {
        Standing before, spun, after;
        bool raisedAgain = false;
        ThreadRaise raise;
        std::thread([&] {
            test::dropThisThreadsRightToRaise();
            raise = raiseThreadFor(ThreadWork::Picture, &LogLines::add);
            before = standingOfThisThread();
            // It runs until it stepped down, or for at most two seconds of its processor's time.
            timespec start{}, now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            uint64_t x = 1;
            do {
                for (int i = 0; i < 100000; ++i) x = x * 6364136223846793005ULL + 1;
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            } while (standingOfThisThread().realtime &&
                     (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 2000 && x != 0);
            spun = standingOfThisThread();
            raisedAgain = test::eventually([] { return standingOfThisThread().realtime; });
            after = standingOfThisThread();
        }).join();
        EXPECT_EQ(raise.means, ThreadRaise::Means::RealtimeKitRealtime) << turn << ": " << raise.text();
        EXPECT_TRUE(before.realtime) << turn;
        EXPECT_FALSE(spun.realtime) << turn;
        EXPECT_TRUE(raisedAgain) << turn << ": it stands at " << after.priority << ", refused for now "
                                 << raiseTally().refusedForNow << " times\n"
                                 << LogLines::all();
    }
    EXPECT_EQ(LogLines::count("picture threads: one ran 100 ms without a pause and stepped down"), 1)
        << LogLines::all();
    EXPECT_EQ(raiseTally().steppedDown - steppedDownBefore, 2) << LogLines::all();
}

// A host and two guests of one user that start together ask RealtimeKit for more than it serves
// him at once: a raise it refuses for now is asked for again once its burst has passed, a little at
// a time, until every thread stands as it should; the log says so once a kind. Here it serves
// seven threads, three of which other programs hold: the thread and three of its six helpers get
// theirs at once, and the other three once those programs' threads have ended.
TEST_F(ThreadPriorityThroughRealtimeKit, ARaiseRefusedForNowIsAskedForAgainAfterTheBurst) {
    test::PrivateSystemBus bus({true, true, 7, 25, 1});
    if (!bus.ready()) GTEST_SKIP() << "no RealtimeKit on a bus of the test's own: " << bus.why();
    test::RealtimeKitThreadsTaken others(bus, 3);
    ASSERT_EQ(others.taken(), 3);
    constexpr int kHelpers = 6;
    const int askedAgainBefore = raiseTally().gotOnAskingAgain;
    ThreadRaise raise;
    int raisedAtOnce = 0;
    bool allRaised = false;
    std::vector<pid_t> helperIds(kHelpers);
    std::vector<std::string> names;
    std::vector<Standing> standings;
    std::thread([&] {
        test::dropThisThreadsRightToRaise();
        raise = raiseThreadFor(ThreadWork::Picture, &LogLines::add);
        HelperThreads helpers("qn-test");
        std::latch started(kHelpers);
        std::promise<void> finish;
        std::shared_future<void> finished = finish.get_future().share();
        std::vector<std::thread> threads;
        for (int i = 0; i < kHelpers; ++i) {
            threads.emplace_back([&, i] {
                helperIds[static_cast<size_t>(i)] = gettid();
                started.count_down();
                finished.wait();
            });
        }
        started.wait();
        raisedAtOnce = helpers.raiseLikeThisThread();
        others.release();
        // Raised, and counted and logged by what raised them, which comes a moment after.
        allRaised = test::eventually([&] {
            return std::all_of(helperIds.begin(), helperIds.end(), [](pid_t id) { return standingOf(id).realtime; }) &&
                   raiseTally().gotOnAskingAgain - askedAgainBefore == 3 && LogLines::count("asking again:") == 1;
        });
        for (const pid_t id : helperIds) {
            names.push_back(nameOf(id));
            standings.push_back(standingOf(id));
        }
        finish.set_value();
        for (std::thread& thread : threads) thread.join();
    }).join();
    EXPECT_EQ(raise.means, ThreadRaise::Means::RealtimeKitRealtime) << raise.text();
    EXPECT_EQ(raisedAtOnce, 3);
    EXPECT_TRUE(allRaised) << LogLines::all();
    std::sort(helperIds.begin(), helperIds.end());
    for (size_t i = 0; i < standings.size(); ++i) EXPECT_EQ(standings[i], (Standing{true, 2})) << i;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"qn-test-1", "qn-test-2", "qn-test-3", "qn-test-4", "qn-test-5",
                                               "qn-test-6"}));
    // Once a kind: the refusal, with when it asks again, and the raise on asking again.
    EXPECT_EQ(LogLines::count("picture threads: RealtimeKit refused real-time priority for now: Device or resource "
                              "busy (its requests or threads for this user are used up); asking again in about 2 s, then "
                              "less often"),
              1)
        << LogLines::all();
    EXPECT_EQ(LogLines::count("picture threads: raised on asking again: real-time priority 2 through RealtimeKit"), 1)
        << LogLines::all();
    EXPECT_EQ(LogLines::count("refused"), 1) << LogLines::all();
    EXPECT_EQ(raiseTally().gotOnAskingAgain - askedAgainBefore, 3);
}

// RealtimeKit's limits per user come from its daemon's command line, where it was started with
// other than its defaults.
TEST(ThreadPriority, RealtimeKitsLimitsAreReadFromItsCommandLine) {
    using namespace std::string_literals;
    struct Case {
        std::string commandLine;
        RealtimeKitLimits limits;
    };
    const Case cases[] = {
        {""s, {20, 25, 25}},
        {"/usr/libexec/rtkit-daemon\0"s, {20, 25, 25}},
        {"rtkit-daemon\0--actions-burst-sec=5\0--actions-per-burst-max=100\0--threads-per-user-max=40\0"s,
         {5, 100, 40}},
        {"rtkit-daemon\0--actions-burst-sec\0" "7\0--threads-per-user-max\0" "9\0"s, {7, 25, 9}},
        {"rtkit-daemon\0--actions-burst-sec=0\0--actions-per-burst-max=x\0--threads-per-user-max=\0"s, {20, 25, 25}},
    };
    for (const Case& c : cases) {
        const RealtimeKitLimits limits = parseRealtimeKitLimits(c.commandLine);
        EXPECT_EQ(limits.burstSeconds, c.limits.burstSeconds) << c.commandLine;
        EXPECT_EQ(limits.requestsPerBurst, c.limits.requestsPerBurst) << c.commandLine;
        EXPECT_EQ(limits.threadsPerUser, c.limits.threadsPerUser) << c.commandLine;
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
