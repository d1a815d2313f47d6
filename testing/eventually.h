#pragma once
// For results that background jobs publish: waits until the condition holds, up to 20 seconds.
#include <chrono>
#include <functional>
#include <thread>

namespace qn::test {

inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace qn::test
