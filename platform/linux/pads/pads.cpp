/*
 * Makes a virtual game pad through uinput and feeds it reports. findUinput picks a device path
 * that opens, create describes the pad and registers it with the kernel, and send turns a report
 * into input events and writes them as one frame. The button table and stick limit serve both
 * create and padEvents, so the button codes and stick range declared match what is later sent. The
 * pad lasts as long as its UinputPad object, whose Device owns the descriptor and the uinput
 * handle.
 */
#include "platform/pads.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qn::platform {
namespace {

// The buttons of the pad in the order the kernel numbers them, so SDL's Xbox 360 mapping (A, B,
// X, Y, shoulders, Back, Start, Guide, stick presses) lines up with them.
struct ButtonCode {
    uint16_t bit;
    uint16_t code;
};
constexpr ButtonCode kButtons[] = {
    {kXboxA, BTN_A},           {kXboxB, BTN_B},           {kXboxX, BTN_X},
    {kXboxY, BTN_Y},           {kXboxLeftShoulder, BTN_TL}, {kXboxRightShoulder, BTN_TR},
    {kXboxBack, BTN_SELECT},   {kXboxStart, BTN_START},   {kXboxGuide, BTN_MODE},
    {kXboxLeftThumb, BTN_THUMBL}, {kXboxRightThumb, BTN_THUMBR},
};

// An int16_t reaches down to -32768; leaving that value out gives an axis with equal room on both
// sides of zero.
constexpr int kStickLimit = 32767;

// Opposite directions pressed together cancel out: 1 - 1 gives 0, the centre.
int32_t hat(uint16_t buttons, uint16_t negative, uint16_t positive) {
    return ((buttons & positive) ? 1 : 0) - ((buttons & negative) ? 1 : 0);
}

// Input devices count Y downwards; the report counts it upwards. The range is symmetric, so
// turning it over never leaves the range.
int32_t downwards(int16_t up) {
    // Widened before the sign turns, since 32768 does not fit an int16_t: -32768 becomes 32768 and
    // is clamped to 32767.
    return std::clamp(-static_cast<int32_t>(up), -kStickLimit, kStickLimit);
}

int32_t stick(int16_t value) {
    return std::clamp(static_cast<int32_t>(value), -kStickLimit, kStickLimit);
}

std::string errnoText(int error) {
    return std::strerror(error);
}

}  // namespace

// Gives the full state of the pad, released buttons included, so a release needs no memory of the
// previous report. The closing SYN_REPORT is left to send.
std::vector<PadEvent> padEvents(const XboxReport& report) {
    std::vector<PadEvent> events;
    for (const ButtonCode& button : kButtons) {
        events.push_back({EV_KEY, button.code, (report.buttons & button.bit) ? 1 : 0});
    }
    events.push_back({EV_ABS, ABS_HAT0X, hat(report.buttons, kXboxDpadLeft, kXboxDpadRight)});
    events.push_back({EV_ABS, ABS_HAT0Y, hat(report.buttons, kXboxDpadUp, kXboxDpadDown)});
    events.push_back({EV_ABS, ABS_X, stick(report.leftX)});
    events.push_back({EV_ABS, ABS_Y, downwards(report.leftY)});
    events.push_back({EV_ABS, ABS_RX, stick(report.rightX)});
    events.push_back({EV_ABS, ABS_RY, downwards(report.rightY)});
    events.push_back({EV_ABS, ABS_Z, report.leftTrigger});
    events.push_back({EV_ABS, ABS_RZ, report.rightTrigger});
    return events;
}

std::vector<std::string> uinputDevicePaths() {
    return {"/dev/uinput", "/dev/input/uinput"};
}

UinputAccess findUinput(const std::vector<std::string>& paths, std::string& found, std::string& why) {
    // One that exists but may not be opened is the one the user can fix, so it counts over one
    // that is missing.
    UinputAccess access = UinputAccess::kMissing;
    why.clear();
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            found = path;
            return UinputAccess::kReady;
        }
        // Kept at once, as building the text below could change errno.
        const int error = errno;
        // These three codes count as no device; anything else, such as EACCES, marks one that
        // exists. The mark stays: a refused first path and a missing second one give kNotWritable.
        if (error != ENOENT && error != ENODEV && error != ENXIO) access = UinputAccess::kNotWritable;
        why += (why.empty() ? "" : "; ") + path + ": " + errnoText(error);
    }
    if (why.empty()) why = "no uinput device";
    return access;
}

struct UinputPad::Device {
    int fd = -1;
    libevdev_uinput* uinput = nullptr;
    std::string node;

    ~Device() {
        // The pad leaves the computer with the descriptor that made it.
        if (uinput != nullptr) libevdev_uinput_destroy(uinput);
        // Closed last: destroying the device still uses this descriptor, which libevdev does not
        // close when the caller supplied it.
        if (fd >= 0) ::close(fd);
    }
};

UinputPad::UinputPad(std::unique_ptr<Device> device) : device_(std::move(device)) {}

// Defined here, where Device is complete, because unique_ptr needs that to delete it.
UinputPad::~UinputPad() = default;

std::unique_ptr<UinputPad> UinputPad::create(const std::string& uinputPath, const std::string& name,
                                             std::string& why) {
    // Owned from the start, so the early returns below also close the descriptor.
    auto device = std::make_unique<Device>();
    device->fd = ::open(uinputPath.c_str(), O_RDWR | O_CLOEXEC);
    if (device->fd < 0) {
        why = uinputPath + ": " + errnoText(errno);
        return nullptr;
    }
    libevdev* description = libevdev_new();
    if (description == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    libevdev_set_name(description, name.c_str());
    libevdev_set_id_bustype(description, BUS_USB);
    libevdev_set_id_vendor(description, 0x045E);
    libevdev_set_id_product(description, 0x028E);
    libevdev_set_id_version(description, 0x0114);
    libevdev_enable_event_type(description, EV_KEY);
    for (const ButtonCode& button : kButtons) libevdev_enable_event_code(description, EV_KEY, button.code, nullptr);
    libevdev_enable_event_type(description, EV_ABS);
    // No fuzz: every value a player sends reaches the game. The flat part is the usual dead zone.
    const input_absinfo stickRange{0, -kStickLimit, kStickLimit, 0, 128, 0};
    const input_absinfo triggerRange{0, 0, 255, 0, 0, 0};
    const input_absinfo hatRange{0, -1, 1, 0, 0, 0};
    for (uint16_t axis : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) {
        libevdev_enable_event_code(description, EV_ABS, axis, &stickRange);
    }
    for (uint16_t axis : {ABS_Z, ABS_RZ}) libevdev_enable_event_code(description, EV_ABS, axis, &triggerRange);
    for (uint16_t axis : {ABS_HAT0X, ABS_HAT0Y}) libevdev_enable_event_code(description, EV_ABS, axis, &hatRange);
    // Codes and ranges must be set by now, for the kernel takes them at creation; the description
    // is not needed afterwards.
    const int result = libevdev_uinput_create_from_device(description, device->fd, &device->uinput);
    libevdev_free(description);
    if (result < 0) {
        // Keeps the destructor from destroying a device that was never made.
        device->uinput = nullptr;
        why = "the kernel refused the pad (" + errnoText(-result) + ")";
        return nullptr;
    }
    // The node may be unknown, and deviceNode then gives an empty string.
    const char* node = libevdev_uinput_get_devnode(device->uinput);
    if (node != nullptr) device->node = node;
    return std::unique_ptr<UinputPad>(new UinputPad(std::move(device)));
}

bool UinputPad::send(const XboxReport& report, bool& denied, std::string& why) {
    denied = false;
    std::vector<PadEvent> events = padEvents(report);
    // Readers take the events up to SYN_REPORT as one moment, so it has to come last.
    events.push_back({EV_SYN, SYN_REPORT, 0});
    for (const PadEvent& event : events) {
        const int result = libevdev_uinput_write_event(device_->uinput, event.type, event.code, event.value);
        if (result < 0) {
            // libevdev returns a negated errno value; denied tells missing permission from other
            // failures.
            denied = result == -EACCES || result == -EPERM;
            why = errnoText(-result);
            return false;
        }
    }
    return true;
}

const std::string& UinputPad::deviceNode() const {
    return device_->node;
}

}  // namespace qn::platform
