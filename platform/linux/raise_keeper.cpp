#include "platform/linux/raise_keeper.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/thread_raising.h"
#include "platform/mutex.h"

namespace qn::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWatchEvery = std::chrono::seconds(1);
constexpr auto kLongestWait = std::chrono::minutes(5);
constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr auto kLongestPause = std::chrono::minutes(1);

// What held the threads back so far (raiseTally).
std::atomic<int> tallyRefused{0}, tallyAskedAgain{0}, tallySteppedDown{0};

// The kernel's start time of a thread of this process, which tells it from a later thread that got
// the same id; nothing once it has ended.
std::optional<unsigned long long> startOf(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 > line.size()) return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 2));  // from the third field, the state
    std::string skipped;
    for (int field = 3; field <= 21; ++field) fields >> skipped;
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

struct Entry {
    KeptThread kept;
    unsigned long long start = 0;
    bool watching = false;  // has real-time priority, watched for a step-down
    Clock::time_point due;  // when to ask again, while not watching
    int refusals = 0;  // refusals for now in a row
    int stepDowns = 0;
    Clock::time_point raisedAt;
    Clock::duration pause = kFirstPause;  // before a thread that stepped down is raised again
    // How long it may run without a pause, as set when it was raised: the kernel moves the limit
    // on by a second when it signals the thread, until the thread's handler sets it back.
    long runLimitUs = 0;
};

struct Line {
    RaiseLog log;
    std::string text;
};

class Keeper {
public:
    Keeper() {
        // In a child forked meanwhile the keeper's thread does not exist: the child starts afresh.
        // The lock is held across the fork, taken before it and let go after it on both sides,
        // which the analysis cannot follow from one handler to the next.
        pthread_atfork([]() QN_NO_THREAD_SAFETY_ANALYSIS { keeper().mutex_.lock(); },
                       []() QN_NO_THREAD_SAFETY_ANALYSIS { keeper().mutex_.unlock(); },
                       []() QN_NO_THREAD_SAFETY_ANALYSIS {
                           Keeper& self = keeper();
                           // The handle names the parent's thread, which is not the child's to join.
                           static_cast<void>(self.thread_.release());
                           self.running_ = false;
                           self.entries_.clear();
                           self.mutex_.unlock();
                       });
    }
    ~Keeper() {
        std::unique_ptr<std::thread> thread;
        {
            MutexLock lock(mutex_);
            stopping_ = true;
            thread = std::move(thread_);
        }
        changed_.notify_all();
        if (thread) thread->join();
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

    static Keeper& keeper() {
        static Keeper instance;
        return instance;
    }

    // Keeps the thread from now on, in place of what was kept for its id.
    void keep(Entry entry, const std::optional<RealtimeKitLimits>& limits) {
        std::unique_ptr<std::thread> finished;
        {
            MutexLock lock(mutex_);
            if (stopping_) return;
            ++kept_;
            if (limits) limits_ = *limits;
            if (entry.refusals > 0) entry.due = Clock::now() + waitAfter(entry.refusals);
            std::erase_if(entries_, [&](const Entry& kept) { return kept.kept.thread == entry.kept.thread; });
            entries_.push_back(std::move(entry));
            if (!running_) {
                // The one before has left its loop: joined here, outside the lock.
                finished = std::move(thread_);
                thread_ = std::make_unique<std::thread>([this] { run(); });
                running_ = true;
            }
        }
        changed_.notify_all();
        if (finished) finished->join();
    }

private:
    Clock::duration waitAfter(int refusals) QN_REQUIRES(mutex_) {
        const auto burst = std::chrono::seconds(limits_.burstSeconds + 1);
        const auto doubled = burst * (1 << std::min(refusals - 1, 10));
        const auto jitter = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2000)(random_));
        return std::min<Clock::duration>(doubled, kLongestWait) + jitter;
    }

    void run() {
        // Started by a raised thread maybe: this one only waits and asks.
        const sched_param ordinary{0};
        sched_setscheduler(0, SCHED_OTHER, &ordinary);
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 0);
        MutexLock lock(mutex_);
        while (!stopping_) {
            std::vector<Line> lines;
            const auto now = Clock::now();
            std::erase_if(entries_, [](const Entry& entry) { return startOf(entry.kept.thread) != entry.start; });
            for (Entry& entry : entries_) {
                // A thread that ended since the sweep above has no standing left to read: only
                // one still alive after its standing was read stepped down.
                if (entry.watching && !hasRealtime(entry.kept.thread) && startOf(entry.kept.thread) == entry.start) {
                    steppedDown(entry, now, lines);
                }
            }
            if (entries_.empty() && lines.empty()) break;
            std::vector<Entry> due = takeDue(now);
            if (!lines.empty() || !due.empty()) {
                lock.unlock();
                for (const Line& line : lines) line.log(line.text);
                lines.clear();
                ask(due, lines);
                for (const Line& line : lines) line.log(line.text);
                lock.lock();
                for (Entry& entry : due) {
                    // A thread kept anew meanwhile (raised by itself) stays as that says.
                    const bool keptAnew = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& kept) {
                        return kept.kept.thread == entry.kept.thread;
                    });
                    if (!keptAnew && (entry.watching || entry.refusals > 0)) entries_.push_back(std::move(entry));
                }
                continue;
            }
            // A thread due while this process's share of the burst is used up waits for room.
            const auto room = asked_.size() < share() ? now : asked_.front() + burst();
            auto wake = now + kLongestWait;
            for (const Entry& entry : entries_) {
                wake = std::min(wake, entry.watching ? now + kWatchEvery : std::max(entry.due, room));
            }
            const uint64_t seen = kept_;
            lock.waitUntil(changed_, wake, [&]() QN_REQUIRES(mutex_) { return stopping_ || kept_ != seen; });
        }
        running_ = false;
    }

    // A watched thread that lost its real-time priority: raised again after its pause.
    void steppedDown(Entry& entry, Clock::time_point now, std::vector<Line>& lines) {
        entry.watching = false;
        if (entry.stepDowns > 0 && now - entry.raisedAt < kLongestPause) {
            entry.pause = std::min<Clock::duration>(entry.pause * 2, kLongestPause);
        } else {
            entry.pause = kFirstPause;
        }
        ++entry.stepDowns;
        ++tallySteppedDown;
        entry.refusals = 0;
        entry.due = now + entry.pause;
        if (entry.kept.log != nullptr && firstTimeFor(entry.kept.work, "stepped down")) {
            lines.push_back({entry.kept.log, std::string(kindText(entry.kept.work)) + ": one ran " +
                                                 std::to_string(entry.runLimitUs / 1000) +
                                                 " ms without a pause and stepped down to ordinary priority; it is "
                                                 "raised again after a pause, longer each time it does so again"});
        }
    }

    Clock::duration burst() const QN_REQUIRES(mutex_) { return std::chrono::seconds(limits_.burstSeconds); }
    // The requests this process asks again with in one burst: a third of what RealtimeKit serves.
    size_t share() const QN_REQUIRES(mutex_) { return static_cast<size_t>(std::max(1, limits_.requestsPerBurst / 3)); }

    // The entries due, earliest first, as many as this process's share of the burst has room for;
    // out of the list.
    std::vector<Entry> takeDue(Clock::time_point now) QN_REQUIRES(mutex_) {
        while (!asked_.empty() && asked_.front() + burst() <= now) asked_.pop_front();
        std::vector<Entry> due;
        std::vector<Entry> waiting;
        for (Entry& entry : entries_) {
            ((!entry.watching && entry.due <= now) ? due : waiting).push_back(std::move(entry));
        }
        std::sort(due.begin(), due.end(), [](const Entry& a, const Entry& b) { return a.due < b.due; });
        const size_t room = share() > asked_.size() ? share() - asked_.size() : 0;
        for (size_t i = room; i < due.size(); ++i) waiting.push_back(std::move(due[i]));
        if (due.size() > room) due.resize(room);
        for (size_t i = 0; i < due.size(); ++i) asked_.push_back(now);
        entries_ = std::move(waiting);
        return due;
    }

    // Asks for each, until RealtimeKit refuses one for now: the rest wait as that one does.
    void ask(std::vector<Entry>& due, std::vector<Line>& lines) QN_EXCLUDES(mutex_) {
        RealtimeKitLimits limits;
        {
            MutexLock lock(mutex_);
            limits = limits_;
        }
        bool refusedForNow = false;
        for (Entry& entry : due) {
            {
                // A process that ends does not wait for the rest.
                MutexLock lock(mutex_);
                if (stopping_) return;
            }
            ThreadRaise raise;
            if (!refusedForNow) raise = raiseThreadAs(getpid(), entry.kept.thread, entry.kept.wanted, limits);
            const auto now = Clock::now();
            if (refusedForNow || raise.askAgain) {
                refusedForNow = true;
                ++tallyRefused;
                ++entry.refusals;
                entry.due = now + nextWaitUnlocked(entry.refusals, limits);
                continue;
            }
            const bool realtime = hasRealtime(entry.kept.thread);
            if (entry.refusals > 0 && raise.raised()) ++tallyAskedAgain;
            if (entry.refusals > 0 && raise.raised() && entry.kept.log != nullptr &&
                firstTimeFor(entry.kept.work, "raised on asking again")) {
                lines.push_back({entry.kept.log, std::string(kindText(entry.kept.work)) +
                                                     ": raised on asking again: " + raise.text()});
            }
            entry.refusals = 0;
            entry.runLimitUs = realtimeRunMicroseconds();
            entry.watching = realtime && entry.runLimitUs > 0;
            entry.raisedAt = now;
        }
    }

    Clock::duration nextWaitUnlocked(int refusals, const RealtimeKitLimits& limits) QN_EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        limits_ = limits;
        return waitAfter(refusals);
    }

    Mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_ QN_GUARDED_BY(mutex_);
    // When this process asked again, within the last burst.
    std::deque<Clock::time_point> asked_ QN_GUARDED_BY(mutex_);
    RealtimeKitLimits limits_ QN_GUARDED_BY(mutex_);
    std::minstd_rand random_ QN_GUARDED_BY(mutex_){static_cast<unsigned>(getpid())};
    uint64_t kept_ QN_GUARDED_BY(mutex_) = 0;  // threads kept so far: the loop wakes for each
    bool stopping_ QN_GUARDED_BY(mutex_) = false;
    bool running_ QN_GUARDED_BY(mutex_) = false;
    // Joined by the next start or the destructor.
    std::unique_ptr<std::thread> thread_ QN_GUARDED_BY(mutex_);
};

}  // namespace

bool firstTimeFor(ThreadWork work, const std::string& key) {
    struct Said {
        Mutex mutex;
        std::set<std::pair<int, std::string>> keys QN_GUARDED_BY(mutex);
    };
    static Said said;
    MutexLock lock(said.mutex);
    return said.keys.emplace(static_cast<int>(work), key).second;
}

void askAgainLater(const KeptThread& kept, const RealtimeKitLimits& limits, const std::string& why) {
    const std::optional<unsigned long long> start = startOf(kept.thread);
    if (!start) return;
    Keeper& keeper = Keeper::keeper();
    ++tallyRefused;
    Entry entry;
    entry.kept = kept;
    entry.start = *start;
    entry.refusals = 1;
    keeper.keep(entry, limits);
    if (kept.log != nullptr && firstTimeFor(kept.work, "refused for now")) {
        kept.log(std::string(kindText(kept.work)) + ": " + why + "; asking again in about " +
                 std::to_string(limits.burstSeconds + 1) + " s, then less often");
    }
}

void keepRealtime(const KeptThread& kept) {
    const long runLimitUs = realtimeRunMicroseconds();
    if (runLimitUs == 0) return;  // nothing takes it back
    const std::optional<unsigned long long> start = startOf(kept.thread);
    if (!start) return;
    Entry entry;
    entry.kept = kept;
    entry.runLimitUs = runLimitUs;
    entry.start = *start;
    entry.watching = true;
    entry.raisedAt = Clock::now();
    Keeper::keeper().keep(entry, std::nullopt);
}

RaiseTally raiseTally() { return {tallyRefused.load(), tallyAskedAgain.load(), tallySteppedDown.load()}; }

}  // namespace qn::platform
