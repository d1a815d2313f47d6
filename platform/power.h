#pragma once
// Putting the computer to sleep, and keeping it awake while something needs it.
#include <string>

namespace qn::platform {

// Asks the login manager (logind) to suspend the computer to memory, without asking the user and
// without forcing. Blocks until it answers. False with a reason when it is unreachable or refuses.
bool suspendComputer(std::string& why);

// Keeps the computer from going to sleep on its own while it is held: a logind "sleep:idle"
// inhibitor lock. A sleep the user asks for still happens. Move-only; released when destroyed.
class StayAwake {
public:
    StayAwake() = default;
    ~StayAwake();
    StayAwake(StayAwake&& other) noexcept;
    StayAwake& operator=(StayAwake&& other) noexcept;
    StayAwake(const StayAwake&) = delete;
    StayAwake& operator=(const StayAwake&) = delete;

    // Takes the lock for `reason` (shown by the system to the user). False with a reason when the
    // login manager is unreachable or refuses.
    bool acquire(const std::string& reason, std::string& why);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;  // logind keeps the lock while this descriptor is open
};

}  // namespace qn::platform
