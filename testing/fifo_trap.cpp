/*
 * Puts a FIFO at the path and runs a thread that, once the release time has passed, keeps trying
 * to open its writing end to free a stuck reader.
 */
#include "testing/fifo_trap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace qn::test {

FifoTrap::FifoTrap(const std::string& path, int releaseAfterSeconds) : path_(path) {
    made_ = ::mkfifo(path.c_str(), 0644) == 0;
    if (!made_) return;
    watchdog_ = std::thread([this, releaseAfterSeconds] {
        const auto release = std::chrono::steady_clock::now() + std::chrono::seconds(releaseAfterSeconds);
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (std::chrono::steady_clock::now() < release) continue;
            // Opening the writing end without blocking succeeds only while a reader has it open.
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // The open lets a blocked reader go on, and closing at once gives it end of file.
            if (writer >= 0) {
                caught_ = true;
                ::close(writer);
            }
        }
    });
}

FifoTrap::~FifoTrap() {
    stop_ = true;
    if (watchdog_.joinable()) watchdog_.join();
    // If mkfifo failed, whatever already stood at the path is left alone.
    if (made_) ::unlink(path_.c_str());
}

}  // namespace qn::test
