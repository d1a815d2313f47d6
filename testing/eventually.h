#pragma once
// For waiting on what happens outside the process (a child process, a file another program
// writes, the kernel's sockets, a daemon): checks the condition every 2 ms until it holds, up to
// 20 seconds or the limit given (the road of a whole stream over a slow network takes longer). What the test's own threads do is waited for on a handle instead: a join, a job's
// handle, or a stand-in's wait (testing/changes.h, testing/folder_watch.h).
#include <chrono>
#include <functional>
#include <thread>

namespace qn::test {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace qn::test
