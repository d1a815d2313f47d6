#pragma once
// For tests that wait on what threads of their own process do: whatever changes the watched state
// (a stand-in server recording a request, a callback the test handed over) calls changed() after
// the change, and the test waits until its condition holds. The condition runs without this
// object's lock held, so it may read the state through accessors that take their own locks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qn::test {

class Changes {
public:
    // Notifies under the lock: a test that wakes may then end and destroy this object at once.
    void changed() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++version_;
        changed_.notify_all();
    }

    // Blocks until the condition holds, checking it again after every change; false when it
    // still does not after `limit` (a broken test fails instead of hanging).
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const uint64_t seen = version_;
            lock.unlock();
            if (condition()) return true;
            lock.lock();
            if (!changed_.wait_until(lock, deadline, [&] { return version_ != seen; })) return false;
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t version_ = 0;
};

}  // namespace qn::test
