/*
 * Keeps a per-thread pointer to the innermost split; Share switches that split's current name on
 * entry and back on exit, and each switch first charges the elapsed stretch.
 */
#include "foundation/time_split.h"

#include <cstring>

namespace qn {
namespace {

thread_local TimeSplit* running = nullptr;

}  // namespace

TimeSplit::TimeSplit() : started_(Clock::now()), since_(started_), current_("other"), outer_(running) {
    running = this;
}

TimeSplit::~TimeSplit() {
    // Splits on one thread must end in reverse order of their start, since each restores the one
    // it found.
    running = outer_;
}

void TimeSplit::charge() {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - since_).count();
    since_ = now;
    for (auto& [name, total] : shares_) {
        // Compared by text, since equal literals may have different addresses.
        if (std::strcmp(name, current_) == 0) {
            total += ms;
            return;
        }
    }
    shares_.emplace_back(current_, ms);
}

const char* TimeSplit::switchTo(const char* name) {
    charge();
    const char* before = current_;
    current_ = name;
    return before;
}

double TimeSplit::milliseconds(const std::string& share) const {
    double sum = 0.0;
    for (const auto& [name, total] : shares_) {
        if (share == name) sum += total;
    }
    // The open stretch is not in shares_ yet, so it is added without being charged.
    if (share == current_) sum += std::chrono::duration<double, std::milli>(Clock::now() - since_).count();
    return sum;
}

double TimeSplit::total() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
}

TimeSplit::Share::Share(const char* name) : split_(running) {
    if (split_) interrupted_ = split_->switchTo(name);
}

TimeSplit::Share::~Share() {
    if (split_) split_->switchTo(interrupted_);
}

}  // namespace qn
