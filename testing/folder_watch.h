#pragma once
// For tests that wait on a file being written (a log, a download, a sound device writing to a
// file): the folder is watched from the moment the object is made, so no write after that is
// missed, and the test waits until its condition holds, checking it again each time a file in the
// folder is created, written, closed, moved in or removed.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace qn::test {

class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : watch_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        const uint32_t events = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE;
        if (watch_ >= 0 && inotify_add_watch(watch_, folder.c_str(), events) < 0) {
            ::close(watch_);
            watch_ = -1;
        }
    }
    ~FolderWatch() {
        if (watch_ >= 0) ::close(watch_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Whether the folder could be watched; without a watch, waits only check once.
    bool valid() const { return watch_ >= 0; }

    // Blocks until the condition holds; false when it still does not after `limit` (a broken test
    // fails instead of hanging). One thread waits at a time: a wait takes the events it sees.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + limit;
        for (;;) {
            // The events so far are taken before the check, so a write after it wakes the wait.
            char events[4096];
            while (watch_ >= 0 && ::read(watch_, events, sizeof events) > 0) {
            }
            if (condition()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (watch_ < 0 || left.count() <= 0) return false;
            pollfd ready{watch_, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
        }
    }

private:
    int watch_;
};

}  // namespace qn::test
