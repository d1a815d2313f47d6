#pragma once
// Virtual Xbox 360 pads that games on this computer see as plugged-in controllers, made through
// the kernel's uinput device. Each pad is an input device 045e:028e on the USB bus, so games and
// SDL apply their usual Xbox 360 mapping.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn::platform {

// Button bits of the Xbox 360 report.
enum XboxButton : uint16_t {
    kXboxDpadUp = 0x0001,
    kXboxDpadDown = 0x0002,
    kXboxDpadLeft = 0x0004,
    kXboxDpadRight = 0x0008,
    kXboxStart = 0x0010,
    kXboxBack = 0x0020,
    kXboxLeftThumb = 0x0040,
    kXboxRightThumb = 0x0080,
    kXboxLeftShoulder = 0x0100,
    kXboxRightShoulder = 0x0200,
    kXboxGuide = 0x0400,
    kXboxA = 0x1000,
    kXboxB = 0x2000,
    kXboxX = 0x4000,
    kXboxY = 0x8000,
};

// Stick deflections smaller than this count as none (an Xbox controller's dead zone).
constexpr int kXboxStickDeadZone = 7849;

// The state of one pad as an Xbox 360 controller reports it; sticks -32767..32767 with up
// positive, triggers 0..255.
struct XboxReport {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t leftX = 0;
    int16_t leftY = 0;
    int16_t rightX = 0;
    int16_t rightY = 0;
    bool operator==(const XboxReport&) const = default;
};

// One input event (the kernel's type, code and value).
struct PadEvent {
    uint16_t type = 0;
    uint16_t code = 0;
    int32_t value = 0;
    bool operator==(const PadEvent&) const = default;
};

// The events that put a pad into a report's state, without the closing report marker: every
// button, the D-pad as a hat (opposite directions together cancel), sticks with Y growing
// downwards as input devices count it, triggers.
std::vector<PadEvent> padEvents(const XboxReport& report);

// The places the uinput device can have, in the order they are tried.
std::vector<std::string> uinputDevicePaths();

enum class UinputAccess {
    kReady,
    kMissing,  // no such device: the kernel module is not loaded
    kNotWritable,  // present, but this user may not open it
};

// The first of the paths that can be opened for writing. Otherwise kNotWritable when one exists,
// else kMissing, with what each path said.
UinputAccess findUinput(const std::vector<std::string>& paths, std::string& found, std::string& why);

// One virtual pad; it leaves the computer when destroyed.
class UinputPad {
public:
    // A new pad named `name` through the uinput device at `uinputPath`; null with the reason
    // when the kernel refuses it.
    static std::unique_ptr<UinputPad> create(const std::string& uinputPath, const std::string& name,
                                             std::string& why);
    ~UinputPad();
    UinputPad(const UinputPad&) = delete;
    UinputPad& operator=(const UinputPad&) = delete;

    // Puts the pad into the report's state. False with the reason when the kernel refused it;
    // `denied` tells a refusal of access apart from other failures.
    bool send(const XboxReport& report, bool& denied, std::string& why);
    // The pad's event device (/dev/input/eventN); empty when the kernel does not name it.
    const std::string& deviceNode() const;

    struct Device;

private:
    explicit UinputPad(std::unique_ptr<Device> device);
    std::unique_ptr<Device> device_;
};

}  // namespace qn::platform
