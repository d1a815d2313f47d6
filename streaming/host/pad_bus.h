#pragma once
// The pad bus: where the host plugs in one virtual Xbox 360 pad per seated player, feeds it
// reports and unplugs it. The checks and the life of a pad (initialised, plugged in, unplugged)
// live here, in front of every backend, so each backend answers the same way: the uinput bus on a
// real machine, the recording bus in tests. Not locked: the host calls it under its pads lock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/pads.h"

namespace qn::host {

enum class PadResult : uint32_t {
    kSuccess = 0x20000000,
    kBusNotFound = 0xE0000001,  // no bus, or the bus is not connected
    kNoFreeSlot = 0xE0000002,  // the bus took the pad under no serial number
    kInvalidTarget = 0xE0000003,  // no pad, not plugged in for an update, or access denied
    kRemovalFailed = 0xE0000004,
    kAlreadyPlugged = 0xE0000005,
    kNotInitialised = 0xE0000006,
    kNotPlugged = 0xE0000007,
    kBusVersionMismatch = 0xE0000008,
    kBusAccessFailed = 0xE0000009,  // the bus is there but could not be opened
    kNotReady = 0xE000000A,  // plugged in but never became ready; unplugged again
    kAlreadyConnected = 0xE0000012,
};

enum class PadState : uint32_t {
    kNotInitialised = 0,
    kInitialised = 1,
    kPluggedIn = 2,
    kUnplugged = 3,
};

// One virtual pad as the host holds it.
struct PadTarget {
    uint32_t serial = 0;  // the bus slot it occupies once plugged in; 0 before
    PadState state = PadState::kNotInitialised;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool waitReadyUnsupported = false;  // the bus cannot say when the pad is ready
};

// A new Xbox 360 pad (045e:028e), initialised and not yet plugged in.
std::unique_ptr<PadTarget> makeXbox360Target();

class PadBus {
public:
    virtual ~PadBus() = default;

    // Opens the bus. kAlreadyConnected (and nothing else happens) when it is open.
    PadResult connect();
    // Closes the bus; pads still plugged in leave the computer with it.
    void disconnect();
    bool connected() const { return connected_; }
    // Plugs the pad in under the lowest serial number the bus accepts and waits until it is
    // ready. Success only for a pad that exists afterwards.
    PadResult plug(PadTarget* target);
    // Puts the pad into the report's state.
    PadResult update(PadTarget* target, const platform::XboxReport& report);
    PadResult unplug(PadTarget* target);
    // Why the last connect or plug failed, for the user.
    const std::string& lastError() const { return lastError_; }

protected:
    enum class Answer {
        kDone,
        kRefused,  // plug: this serial number is not free; try the next
        kFailed,
        kUnsupported,  // wait until ready: the bus cannot tell
        kDenied,  // update: access denied
    };
    // kSuccess, kBusNotFound, kBusAccessFailed or kBusVersionMismatch, with the reason.
    virtual PadResult openBus(std::string& why) = 0;
    // Closes the bus and with it every pad still plugged in.
    virtual void closeBus() = 0;
    virtual Answer plugDevice(uint32_t serial, const PadTarget& target, std::string& why) = 0;
    virtual Answer waitReady(uint32_t serial, std::string& why) = 0;
    virtual Answer submitReport(uint32_t serial, const platform::XboxReport& report) = 0;
    virtual Answer unplugDevice(uint32_t serial) = 0;

private:
    bool connected_ = false;
    std::map<uint32_t, PadTarget*> slots_;  // serial number -> the pad plugged in under it
    std::string lastError_;
};

}  // namespace qn::host
