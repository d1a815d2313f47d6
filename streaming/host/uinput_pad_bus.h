#pragma once
// The pad bus of a real machine: each pad a uinput device of the kernel.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "streaming/host/pad_bus.h"

namespace qn::host {

class UinputPadBus : public PadBus {
public:
    // Tries the uinput device at each path in turn.
    explicit UinputPadBus(std::vector<std::string> uinputPaths);
    ~UinputPadBus() override;

protected:
    PadResult openBus(std::string& why) override;
    void closeBus() override;
    Answer plugDevice(uint32_t serial, const PadTarget& target, std::string& why) override;
    Answer waitReady(uint32_t serial, std::string& why) override;
    Answer submitReport(uint32_t serial, const platform::XboxReport& report) override;
    Answer unplugDevice(uint32_t serial) override;

private:
    std::vector<std::string> paths_;
    std::string uinputPath_;  // the one that opened
    std::map<uint32_t, std::unique_ptr<platform::UinputPad>> pads_;
    std::set<uint32_t> complained_;  // pads whose failed report was logged
};

}  // namespace qn::host
