#pragma once
// A pad bus that plugs nothing into the computer: it records what the host asks of it and answers
// as its script says. Tests hand it to the host (setPadBusMaker) and read the recording, which may
// be read while host threads are still writing it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "streaming/host/pad_bus_maker.h"

namespace qn::host {

struct PadBusScript {
    PadResult open = PadResult::kSuccess;  // what connecting answers
    std::string openWhy;
    std::set<uint32_t> takenSerials;  // plugging in under these is refused
    std::string plugFailure;  // not empty: plugging in fails with this reason
    enum class Ready { kReady, kUnsupported, kFailed } ready = Ready::kReady;
    bool denyReports = false;
    bool failUnplug = false;
};

class PadRecording {
public:
    explicit PadRecording(PadBusScript given = {}) : script(std::move(given)) {}

    const PadBusScript script;

    // Every request in order: "open", "close", "plug 1", "ready 1", "report 1", "unplug 1".
    std::vector<std::string> calls() const;
    // The pads plugged in now, by serial number, with the last report each received (all zero
    // before the first).
    std::map<uint32_t, platform::XboxReport> pads() const;
    size_t reportCount() const;
    // Reports with a button held, of all the pads.
    size_t pressedCount() const;
    // Waits (at most `timeout`) until the condition on the pads holds.
    bool waitFor(const std::function<bool(const std::map<uint32_t, platform::XboxReport>&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits (at most 20 s) until `count` reports arrived in all.
    bool waitForReports(size_t count) const;

    void record(const std::string& call);
    void plugged(uint32_t serial);
    void reported(uint32_t serial, const platform::XboxReport& report);
    void unplugged(uint32_t serial);
    void closed();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::map<uint32_t, platform::XboxReport> pads_;
    size_t reports_ = 0;
    size_t pressed_ = 0;
};

class RecordingPadBus : public PadBus {
public:
    explicit RecordingPadBus(std::shared_ptr<PadRecording> recording) : recording_(std::move(recording)) {}

protected:
    PadResult openBus(std::string& why) override;
    void closeBus() override;
    Answer plugDevice(uint32_t serial, const PadTarget& target, std::string& why) override;
    Answer waitReady(uint32_t serial, std::string& why) override;
    Answer submitReport(uint32_t serial, const platform::XboxReport& report) override;
    Answer unplugDevice(uint32_t serial) override;

private:
    std::shared_ptr<PadRecording> recording_;
};

}  // namespace qn::host
