#include "streaming/host/input_intake.h"

#include <algorithm>
#include <cmath>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "platform/remote_input.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/service_threads.h"
#include "streaming/host/virtual_pads.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/input_messages.h"
#include "streaming/net/media_key.h"
#include "streaming/net/pad_report.h"

namespace qn::host {

namespace {

constexpr size_t kInputBufferSize = 256;
constexpr int kWheelNotch = 120;

constexpr uint8_t kSleepKey = 95;
constexpr uint8_t kBrightnessDownKey = 151;
constexpr uint8_t kBrightnessUpKey = 152;
constexpr uint8_t kWakeKey = 157;

// Keys Quarn's own interface acts on: three of the protocol's own and the gamepad keys.
bool isInterfaceKey(uint8_t key) {
    return (key >= 154 && key <= 156) || (key >= 195 && key <= 218);
}

// Mouse and keys come only from an address at which a paired device started its stream
// (device_rights.h), and with its key where it keys its input (media_keys.h); the user hears of
// refused addresses (refusal_notices.h).
bool allowed(Host& host, const std::string& ip, const uint8_t* data, size_t size) {
    if (!admitStreamPeer(host, ip, RefusedInput::MouseKeyboard, steadyMilliseconds())) return false;
    MutexLock lock(host.stateMutex);
    return inputMayActAt(host, ip, net::carriedMediaKey(data, size));
}

// False, after telling the user once, when input cannot reach this desktop.
bool injectable(Host& host, InputIntake& intake) {
    std::string why;
    if (platform::remoteInputAvailable(why)) return true;
    if (!intake.unavailableSaid) {
        intake.unavailableSaid = true;
        host.postStatus("Mouse and keyboard from players can't reach this PC: " + why + ".");
    }
    return false;
}

// Moves within a burst go out one after the other without waiting for the server, from where
// the move before put the pointer.
void moveMouse(InputIntake& intake, const std::string& senderIp, int16_t dx, int16_t dy) {
    if (!intake.pointer) {
        intake.monitor = platform::primaryMonitor();
        intake.pointer = platform::cursorPosition();
    }
    const std::optional<platform::ScreenArea>& monitor = intake.monitor;
    if (!monitor || !intake.pointer) return;
    PointerRemainder& rest = intake.pointerRemainders[senderIp];
    const int x = monitor->x + movedCoordinate(intake.pointer->x - monitor->x, dx, monitor->width, rest.x);
    const int y = monitor->y + movedCoordinate(intake.pointer->y - monitor->y, dy, monitor->height, rest.y);
    if (platform::sendCursorTo(x, y)) intake.pointer = platform::CursorPosition{x, y};
}

platform::RemoteButton buttonOf(uint8_t button) {
    if (button == net::kMouseRight) return platform::RemoteButton::kRight;
    if (button == net::kMouseMiddle) return platform::RemoteButton::kMiddle;
    return platform::RemoteButton::kLeft;
}

void handleMouse(Host& host, InputIntake& intake, const std::string& senderIp, const net::MouseEvent& event) {
    if (event.action > net::kMouseFineWheel) return;
    if (!injectable(host, intake)) return;
    switch (event.action) {
        case net::kMouseMove: moveMouse(intake, senderIp, event.dx, event.dy); break;
        case net::kMouseButtonDown: platform::pressMouseButton(buttonOf(event.button), true); break;
        case net::kMouseButtonUp: platform::pressMouseButton(buttonOf(event.button), false); break;
        case net::kMouseWheel:
            if (event.wheel != 0) platform::turnWheel(event.wheel);  // whole notches already
            break;
        case net::kMouseFineWheel: {
            // The X wheel only turns in notches: fine steps (12 units) wait until they make one.
            const int notches = takeWheelNotches(intake.wheelUnits, event.wheel * 12);
            if (notches != 0) platform::turnWheel(notches);
            break;
        }
        default: break;
    }
}

void handleKey(Host& host, InputIntake& intake, const net::KeyEvent& event) {
    const uint8_t key = event.key;
    if (key == kSleepKey || key == kBrightnessDownKey || key == kBrightnessUpKey || key == kWakeKey) {
        if (!event.down) return;
        // Sleep and brightness can take seconds: the host's worker does them while this thread
        // goes on, one step of each at a time, the keys that come meanwhile added up.
        if (key == kSleepKey) {
            host.pcActions.suspend();
        } else if (key == kWakeKey) {
            if (injectable(host, intake)) platform::wakeDisplay();
        } else {
            host.pcActions.stepBrightness(key == kBrightnessUpKey ? 1 : -1);
        }
        return;
    }
    if (isInterfaceKey(key)) {
        if (host.callbacks.key) host.callbacks.key(key, event.down);
        return;
    }
    if (!injectable(host, intake)) return;
    std::string why;
    if (!platform::pressVirtualKey(key, event.down, why)) log("Player key skipped: " + why);
}

}  // namespace

void endInputBurst(InputIntake& intake) {
    if (!intake.pointer) return;
    intake.pointer.reset();
    intake.monitor.reset();
    platform::syncRemoteInput();
}

int movedCoordinate(int position, int16_t delta, int extent, double& remainder) {
    const double exact = delta / 32767.0 * extent + remainder;
    const double whole = std::trunc(exact);
    remainder = exact - whole;
    return std::clamp(position + static_cast<int>(whole), 0, std::max(0, extent - 1));
}

int takeWheelNotches(int& units, int added) {
    units += added;
    const int notches = units / kWheelNotch;  // toward zero: the rest keeps its direction
    units -= notches * kWheelNotch;
    return notches;
}

void handleInputDatagram(Host& host, InputIntake& intake, const std::string& senderIp, const uint8_t* data,
                         size_t size) {
    if (size < 4 || size > kInputBufferSize) return;
    const uint32_t tag = net::datagramTag(data, size);
    if (tag == net::kPadReportTag) {
        applyControllerDatagram(host, senderIp, data, size);
        return;
    }
    if (tag != net::kMouseEventTag && tag != net::kKeyEventTag) return;
    if (!allowed(host, senderIp, data, size)) return;
    if (tag == net::kMouseEventTag) {
        if (const auto event = net::readMouseEvent(data, size)) handleMouse(host, intake, senderIp, *event);
    } else if (const auto event = net::readKeyEvent(data, size)) {
        handleKey(host, intake, *event);
    }
}

void inputThread(Host& host) {
    InputIntake intake;
    // One byte more than a datagram may have, so a longer one shows as too long.
    uint8_t buffer[kInputBufferSize + 1];
    while (host.running.load()) {
        platform::SocketAddress from;
        // Below 4 bytes: a time-out, a shutdown or a datagram too short to carry a tag.
        const long size = platform::receiveFrom(host.inputSocket, buffer, sizeof buffer, &from);
        if (size >= 4) {
            handleInputDatagram(host, intake, from.ip, buffer, static_cast<size_t>(size));
            if (!platform::waitReadable(host.inputSocket, 0)) endInputBurst(intake);
        }
        // Also while nothing arrives (the receive gives up after 200 ms): a flood that stopped is
        // still counted to the user.
        tellRefusalCounts(host, steadyMilliseconds());
    }
}

}  // namespace qn::host
