#pragma once
// Where a piece of work's wall-clock time goes, for benchmarks that print it: while a TimeSplit runs
// on a thread, the code that thread runs marks the shares it enters (TimeSplit::Share), and each
// stretch of time is charged to the share entered last. With no split running a mark costs one
// thread-local read.
#include <chrono>
#include <string>
#include <vector>

namespace qn {

class TimeSplit {
public:
    TimeSplit();  // starts on this thread; time outside every share is "other"
    ~TimeSplit();
    TimeSplit(const TimeSplit&) = delete;
    TimeSplit& operator=(const TimeSplit&) = delete;

    // Milliseconds charged to the share so far (0 for one never entered).
    double milliseconds(const std::string& share) const;
    // Milliseconds since the split started.
    double total() const;

    // Marks the enclosed code as the share (a string literal) while a split runs on this thread;
    // the share it interrupts goes on afterwards.
    class Share {
    public:
        explicit Share(const char* name);
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        TimeSplit* split_;
        const char* interrupted_ = nullptr;
    };

private:
    void charge();
    const char* switchTo(const char* name);

    using Clock = std::chrono::steady_clock;
    Clock::time_point started_;
    Clock::time_point since_;
    const char* current_;
    std::vector<std::pair<const char*, double>> shares_;
    TimeSplit* outer_;
};

}  // namespace qn
