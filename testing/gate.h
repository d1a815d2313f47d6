#pragma once
// For tests that hold a background thread at a known point: the thread waits at the gate until the
// test opens it, and the test can see that the thread got there.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qn::test {

class Gate {
public:
    // The waiting thread: marks its arrival and blocks until the gate opens.
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool arrived() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }
    // The test: blocks until the thread has arrived; false when it has not within 30 seconds
    // (a broken test fails instead of hanging).
    bool waitArrival() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return arrived_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

}  // namespace qn::test
