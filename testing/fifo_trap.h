#pragma once
// A FIFO where a test expects a small file, for checking that readers refuse it at once. Should a
// reader get stuck opening it, a watchdog frees it after a while (by opening the other end), so
// the test fails with a clear message instead of hanging until its time-out.
#include <atomic>
#include <string>
#include <thread>

namespace qn::test {

class FifoTrap {
public:
    explicit FifoTrap(const std::string& path, int releaseAfterSeconds = 10);
    ~FifoTrap();
    FifoTrap(const FifoTrap&) = delete;
    FifoTrap& operator=(const FifoTrap&) = delete;

    bool made() const { return made_; }
    // True once the watchdog had to free a reader that was waiting on the FIFO.
    bool caughtAReader() const { return caught_; }

private:
    std::string path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> caught_{false};
    std::thread watchdog_;
};

}  // namespace qn::test
