/*
 * Puts the same checks and state changes in front of every backend and leaves the work on the
 * device to the virtual methods. A connect must succeed before plug, update or unplug reach the
 * backend. A plugged pad is noted in slots_ by serial number, as a plain pointer that the bus does
 * not own; unplug takes out its one entry and disconnect all of them.
 */
#include "streaming/host/pad_bus.h"


namespace qn::host {

namespace {

// The last serial number plug tries. It starts at 1, as 0 marks a pad that has had none.
constexpr uint32_t kLastSerial = 65534;

}  // namespace

std::unique_ptr<PadTarget> makeXbox360Target() {
    auto target = std::make_unique<PadTarget>();
    target->state = PadState::kInitialised;
    target->vendorId = 0x045E;
    target->productId = 0x028E;
    return target;
}

PadResult PadBus::connect() {
    if (connected_) return PadResult::kAlreadyConnected;
    std::string why;
    const PadResult result = openBus(why);
    if (result != PadResult::kSuccess) {
        lastError_ = why;
        return result;
    }
    connected_ = true;
    return PadResult::kSuccess;
}

void PadBus::disconnect() {
    if (!connected_) return;
    closeBus();
    connected_ = false;
    slots_.clear();
}

PadResult PadBus::plug(PadTarget* target) {
    if (target == nullptr) return PadResult::kInvalidTarget;
    if (!connected_) return PadResult::kBusNotFound;
    if (target->state == PadState::kNotInitialised) return PadResult::kNotInitialised;
    // An unplugged pad passes these checks, so it can be plugged in again, perhaps under another
    // number.
    if (target->state == PadState::kPluggedIn) return PadResult::kAlreadyPlugged;
    // Stands if the search runs out of numbers. It also stays after a success, so the text has
    // meaning only after a failure.
    lastError_ = "no free place on the pad bus";
    for (uint32_t serial = 1; serial <= kLastSerial; ++serial) {
        if (slots_.count(serial)) continue;
        // Written before the bus is asked, so a failed plug leaves the number it tried in the pad.
        target->serial = serial;
        std::string why;
        const Answer plugged = plugDevice(serial, *target, why);
        if (plugged == Answer::kRefused) continue;
        // Only a refusal moves on to the next number; any other failure ends the search.
        if (plugged != Answer::kDone) {
            lastError_ = why;
            return PadResult::kNoFreeSlot;
        }
        const Answer ready = waitReady(serial, why);
        if (ready == Answer::kFailed) {
            // A pad that never became ready is taken out again rather than reported as plugged in.
            if (unplugDevice(serial) == Answer::kDone) target->state = PadState::kUnplugged;
            lastError_ = why;
            return PadResult::kNotReady;
        }
        // A bus that cannot tell still counts as success; the flag records that nobody confirmed
        // the pad.
        target->waitReadyUnsupported = ready == Answer::kUnsupported;
        target->state = PadState::kPluggedIn;
        slots_[serial] = target;
        return PadResult::kSuccess;
    }
    return PadResult::kNoFreeSlot;
}

PadResult PadBus::update(PadTarget* target, const platform::XboxReport& report) {
    if (target == nullptr) return PadResult::kInvalidTarget;
    if (!connected_) return PadResult::kBusNotFound;
    // The state decides, not the serial, which keeps its old value after an unplug.
    if (target->state != PadState::kPluggedIn) return PadResult::kInvalidTarget;
    // Other failures of a report are not reported: the next report puts the pad right again.
    return submitReport(target->serial, report) == Answer::kDenied ? PadResult::kInvalidTarget : PadResult::kSuccess;
}

PadResult PadBus::unplug(PadTarget* target) {
    if (target == nullptr) return PadResult::kInvalidTarget;
    if (!connected_) return PadResult::kBusNotFound;
    if (target->state == PadState::kNotInitialised) return PadResult::kNotInitialised;
    if (target->state != PadState::kPluggedIn) return PadResult::kNotPlugged;
    // On failure the slot and the state stay as they were, so the number is not given out again
    // and unplug can be retried.
    if (unplugDevice(target->serial) != Answer::kDone) return PadResult::kRemovalFailed;
    slots_.erase(target->serial);
    target->state = PadState::kUnplugged;
    return PadResult::kSuccess;
}

}  // namespace qn::host
