/*
 * Keeps a log of pad requests and the resulting state, and answers each request from a fixed
 * script. RecordingPadBus turns each bus call into an entry in the shared PadRecording, which host
 * threads write and tests read under one mutex. Changes to the pads or the report count wake the
 * waiting tests. Plugging, reports and unplugging that the script turns down return before
 * anything is recorded, so the log holds only those that took effect.
 */
#include "streaming/host/test_support/recording_pad_bus.h"

namespace qn::host {

std::vector<std::string> PadRecording::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::map<uint32_t, platform::XboxReport> PadRecording::pads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pads_;
}

size_t PadRecording::reportCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

size_t PadRecording::pressedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pressed_;
}

// The condition runs with mutex_ held, so it must look only at the map it is given: calling pads()
// or calls() from it would lock the same mutex twice.
bool PadRecording::waitFor(const std::function<bool(const std::map<uint32_t, platform::XboxReport>&)>& condition,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(pads_); });
}

bool PadRecording::waitForReports(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return reports_ >= count; });
}

// Wakes no one, since the waits look only at the pads and the report count, which this leaves
// alone.
void PadRecording::record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
}

void PadRecording::plugged(uint32_t serial) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("plug " + std::to_string(serial));
        // Plugging a serial in again resets its last report to zeros.
        pads_[serial] = {};
    }
    // Notified after the lock is released, so a woken waiter need not block on it again.
    changed_.notify_all();
}

void PadRecording::reported(uint32_t serial, const platform::XboxReport& report) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("report " + std::to_string(serial));
        pads_[serial] = report;
        ++reports_;
        // Counts reports, not presses: a button held through three reports adds 3, and two buttons
        // in one report add 1.
        pressed_ += report.buttons != 0 ? 1 : 0;
    }
    changed_.notify_all();
}

void PadRecording::unplugged(uint32_t serial) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("unplug " + std::to_string(serial));
        pads_.erase(serial);
    }
    changed_.notify_all();
}

void PadRecording::closed() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back("close");
        // Closing drops the pads still plugged in without "unplug" entries; the report counts
        // stay.
        pads_.clear();
    }
    changed_.notify_all();
}

PadResult RecordingPadBus::openBus(std::string& why) {
    recording_->record("open");
    // Written on success as well, when it is empty unless the script sets it.
    why = recording_->script.openWhy;
    return recording_->script.open;
}

void RecordingPadBus::closeBus() {
    recording_->closed();
}

PadBus::Answer RecordingPadBus::plugDevice(uint32_t serial, const PadTarget&, std::string& why) {
    // The script is const, so it is read without the lock. A plug failure goes before taken
    // serials: with both set, a taken serial gets kFailed, not kRefused.
    const PadBusScript& script = recording_->script;
    if (!script.plugFailure.empty()) {
        why = script.plugFailure;
        return Answer::kFailed;
    }
    if (script.takenSerials.count(serial)) return Answer::kRefused;
    recording_->plugged(serial);
    return Answer::kDone;
}

PadBus::Answer RecordingPadBus::waitReady(uint32_t serial, std::string& why) {
    // Recorded before the script is consulted, so the entry is there whichever answer follows.
    recording_->record("ready " + std::to_string(serial));
    switch (recording_->script.ready) {
        case PadBusScript::Ready::kReady: return Answer::kDone;
        case PadBusScript::Ready::kUnsupported: return Answer::kUnsupported;
        // Leaves the switch for the shared failure below, the one outcome here that sets a reason.
        case PadBusScript::Ready::kFailed: break;
    }
    why = "the pad did not become ready";
    return Answer::kFailed;
}

PadBus::Answer RecordingPadBus::submitReport(uint32_t serial, const platform::XboxReport& report) {
    // A denied report changes neither the pad's last report nor the count, so waitForReports()
    // does not see it.
    if (recording_->script.denyReports) return Answer::kDenied;
    recording_->reported(serial, report);
    return Answer::kDone;
}

PadBus::Answer RecordingPadBus::unplugDevice(uint32_t serial) {
    // The pad stays in pads() when unplugging fails.
    if (recording_->script.failUnplug) return Answer::kFailed;
    recording_->unplugged(serial);
    return Answer::kDone;
}

}  // namespace qn::host
