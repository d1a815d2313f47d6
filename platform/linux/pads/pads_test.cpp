/*
 * Checks the translation of an Xbox-style report into Linux input events at two levels. The table
 * test calls padEvents directly and looks up expected values in its result, so it needs no device.
 * The last test creates a real uinput pad, opens its event node through libevdev, sends one report
 * and polls until the values arrive; it skips itself where uinput is not ready.
 */
#include "platform/pads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qn::platform {
namespace {

// Returns the first match. A missing event is recorded as a failure as well as returning 0,
// because 0 is also a legitimate expected value and would otherwise hide the gap.
int32_t valueOf(const std::vector<PadEvent>& events, uint16_t type, uint16_t code) {
    for (const PadEvent& event : events) {
        if (event.type == type && event.code == code) return event.value;
    }
    ADD_FAILURE() << "no event " << type << "/" << code;
    return 0;
}

XboxReport pressing(int buttons) {
    XboxReport report;
    report.buttons = static_cast<uint16_t>(buttons);
    return report;
}

TEST(PadEvents, ReportBecomesButtonsHatsAndAxes) {
    struct Case {
        const char* what;
        XboxReport report;
        std::vector<PadEvent> expected;  // the events that must be among them
    };
    // The report initialisers run buttons, left trigger, right trigger, then left X, left Y, right
    // X, right Y. Vertical axes change sign, so 32767 becomes -32767; -32768 has no 16-bit
    // opposite and must come out as 32767.
    const Case cases[] = {
        {"Y grows downwards", {0, 0, 0, 100, 32767, -5, -32767},
         {{EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, -32767}, {EV_ABS, ABS_RX, -5}, {EV_ABS, ABS_RY, 32767}}},
        {"the one value without an opposite", {0, 0, 0, 0, -32768, 0, 0}, {{EV_ABS, ABS_Y, 32767}}},
        {"D-pad up and right", pressing(kXboxDpadUp | kXboxDpadRight),
         {{EV_ABS, ABS_HAT0X, 1}, {EV_ABS, ABS_HAT0Y, -1}}},
        {"opposite directions cancel", pressing(kXboxDpadUp | kXboxDpadDown | kXboxDpadLeft),
         {{EV_ABS, ABS_HAT0X, -1}, {EV_ABS, ABS_HAT0Y, 0}}},
        {"buttons", pressing(kXboxA | kXboxY | kXboxGuide | kXboxBack | kXboxRightThumb),
         {{EV_KEY, BTN_A, 1}, {EV_KEY, BTN_B, 0}, {EV_KEY, BTN_Y, 1}, {EV_KEY, BTN_MODE, 1}, {EV_KEY, BTN_SELECT, 1},
          {EV_KEY, BTN_START, 0}, {EV_KEY, BTN_THUMBR, 1}}},
        {"triggers", {0, 255, 7, 0, 0, 0, 0}, {{EV_ABS, ABS_Z, 255}, {EV_ABS, ABS_RZ, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PadEvent> events = padEvents(c.report);
        // The count holds for every case, since a report yields its full state: released buttons
        // appear with value 0 rather than being left out.
        EXPECT_EQ(events.size(), 19u);  // 11 buttons, 2 hats, 6 axes
        for (const PadEvent& e : c.expected) EXPECT_EQ(valueOf(events, e.type, e.code), e.value) << e.code;
    }
}

TEST(PadEvents, MissingUinputSaysSo) {
    std::string found, why;
    EXPECT_EQ(findUinput({"/nonexistent/uinput"}, found, why), UinputAccess::kMissing);
    EXPECT_NE(why.find("/nonexistent/uinput"), std::string::npos) << why;
    EXPECT_TRUE(found.empty());
}

// The kernel's own view of a pad: its event device read with libevdev.
class PadReader {
public:
    explicit PadReader(const std::string& node) {
        // The device node can appear a moment after the pad.
        for (int i = 0; i < 100 && fd_ < 0; ++i) {
            fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // If the node never opened within about two seconds, or libevdev rejects it, device()
        // stays null, which callers must check before using value().
        if (fd_ >= 0) libevdev_new_from_fd(fd_, &device_);
    }
    ~PadReader() {
        // libevdev does not own the descriptor, so it is closed separately, after the device that
        // uses it is freed.
        if (device_ != nullptr) libevdev_free(device_);
        if (fd_ >= 0) ::close(fd_);
    }
    libevdev* device() const { return device_; }
    // Drains everything pending, then answers from the state libevdev has accumulated. The
    // descriptor is non-blocking, so an empty queue ends the loop with a negative code instead of
    // waiting.
    int value(uint16_t type, uint16_t code) {
        input_event event;
        int rc = 0;
        while ((rc = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event)) >= 0) {
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // SYNC means the kernel dropped events; reading the sync events to their end
                // brings libevdev's state up to date before normal reading resumes.
                while (libevdev_next_event(device_, LIBEVDEV_READ_FLAG_SYNC, &event) >= 0) {
                }
            }
        }
        return libevdev_get_event_value(device_, type, code);
    }

private:
    int fd_ = -1;
    libevdev* device_ = nullptr;
};

TEST(UinputPad, TheKernelSeesTheReport) {
    std::string path, why;
    if (findUinput(uinputDevicePaths(), path, why) != UinputAccess::kReady) {
        GTEST_SKIP() << "virtual pads cannot be made on this machine: " << why;
    }
    auto pad = UinputPad::create(path, "Quarn test pad", why);
    ASSERT_TRUE(pad) << why;
    ASSERT_FALSE(pad->deviceNode().empty());
    PadReader reader(pad->deviceNode());
    ASSERT_NE(reader.device(), nullptr) << pad->deviceNode();
    EXPECT_EQ(libevdev_get_id_vendor(reader.device()), 0x045E);
    EXPECT_EQ(libevdev_get_id_product(reader.device()), 0x028E);
    EXPECT_EQ(libevdev_get_id_bustype(reader.device()), BUS_USB);
    EXPECT_EQ(libevdev_get_id_version(reader.device()), 0x0114);

    bool denied = false;
    ASSERT_TRUE(pad->send({static_cast<uint16_t>(kXboxA | kXboxDpadLeft | kXboxDpadRight | kXboxDpadDown), 128, 0, 1000,
                           20000, 0, -32767},
                          denied, why))
        << why;
    // Events reach readers asynchronously; wait for the last one written.
    for (int i = 0; i < 100 && reader.value(EV_ABS, ABS_Z) != 128; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(reader.value(EV_KEY, BTN_A), 1);
    EXPECT_EQ(reader.value(EV_KEY, BTN_B), 0);
    // Left and right are both held and cancel to 0, while down alone gives 1.
    EXPECT_EQ(reader.value(EV_ABS, ABS_HAT0X), 0);
    EXPECT_EQ(reader.value(EV_ABS, ABS_HAT0Y), 1);
    EXPECT_EQ(reader.value(EV_ABS, ABS_X), 1000);
    EXPECT_EQ(reader.value(EV_ABS, ABS_Y), -20000);
    EXPECT_EQ(reader.value(EV_ABS, ABS_RY), 32767);
    EXPECT_EQ(reader.value(EV_ABS, ABS_Z), 128);
}

}  // namespace
}  // namespace qn::platform
