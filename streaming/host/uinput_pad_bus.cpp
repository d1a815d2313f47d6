#include "streaming/host/uinput_pad_bus.h"

#include "foundation/log.h"

namespace qn::host {

UinputPadBus::UinputPadBus(std::vector<std::string> uinputPaths) : paths_(std::move(uinputPaths)) {}

UinputPadBus::~UinputPadBus() = default;

PadResult UinputPadBus::openBus(std::string& why) {
    switch (platform::findUinput(paths_, uinputPath_, why)) {
        case platform::UinputAccess::kReady: return PadResult::kSuccess;
        case platform::UinputAccess::kNotWritable: return PadResult::kBusAccessFailed;
        case platform::UinputAccess::kMissing: break;
    }
    return PadResult::kBusNotFound;
}

void UinputPadBus::closeBus() {
    pads_.clear();
    complained_.clear();
}

PadBus::Answer UinputPadBus::plugDevice(uint32_t serial, const PadTarget&, std::string& why) {
    if (pads_.count(serial)) return Answer::kRefused;
    auto pad = platform::UinputPad::create(uinputPath_, "Quarn Virtual Xbox 360 Pad " + std::to_string(serial), why);
    if (!pad) return Answer::kFailed;
    pads_[serial] = std::move(pad);
    return Answer::kDone;
}

PadBus::Answer UinputPadBus::waitReady(uint32_t serial, std::string&) {
    // The kernel has the pad as soon as it was created; it only names its event device on
    // kernels that can say which it is.
    return pads_.at(serial)->deviceNode().empty() ? Answer::kUnsupported : Answer::kDone;
}

PadBus::Answer UinputPadBus::submitReport(uint32_t serial, const platform::XboxReport& report) {
    auto found = pads_.find(serial);
    if (found == pads_.end()) return Answer::kFailed;
    bool denied = false;
    std::string why;
    if (found->second->send(report, denied, why)) return Answer::kDone;
    // Once per pad: a pad that fails keeps failing at the report rate.
    if (complained_.insert(serial).second) log("Virtual pad " + std::to_string(serial) + ": report not taken: " + why);
    return denied ? Answer::kDenied : Answer::kFailed;
}

PadBus::Answer UinputPadBus::unplugDevice(uint32_t serial) {
    complained_.erase(serial);
    return pads_.erase(serial) ? Answer::kDone : Answer::kFailed;
}

}  // namespace qn::host
