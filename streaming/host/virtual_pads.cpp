#include "streaming/host/virtual_pads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/pad_bus_maker.h"

namespace qn::host {

namespace {

const char* const kNoPadsText =
    "Virtual controllers are unavailable (/dev/uinput is missing or not writable), so players' controllers "
    "cannot reach games yet. Video can still stream. Set up uinput (Help > Firewall and permissions), then host "
    "again.";

// The report bit of each controller bit, in the controller's bit order (A, B, X, Y, shoulders,
// stick presses, Start, Back, D-pad up, down, left, right, Guide); bits 15 to 31 mean nothing.
constexpr uint16_t kReportBits[15] = {
    platform::kXboxA,         platform::kXboxB,         platform::kXboxX,          platform::kXboxY,
    platform::kXboxLeftShoulder, platform::kXboxRightShoulder, platform::kXboxLeftThumb, platform::kXboxRightThumb,
    platform::kXboxStart,     platform::kXboxBack,      platform::kXboxDpadUp,     platform::kXboxDpadDown,
    platform::kXboxDpadLeft,  platform::kXboxDpadRight, platform::kXboxGuide,
};

int16_t stickValue(float v) {
    if (std::isnan(v)) return 0;  // not a position: centred, never an undefined conversion
    if (v >= 1) return 32767;
    if (v <= -1) return -32767;
    return static_cast<int16_t>(static_cast<double>(v) * 32767.0);
}

uint8_t triggerValue(float t) {
    if (t >= 1) return 255;
    if (t > 0) return static_cast<uint8_t>(static_cast<double>(t) * 255.0);
    return 0;  // released, also for a value that is not a number
}

std::string resultText(PadResult result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

// Sends the report to the seat's pad, when the seat has one.
void drivePad(Host& host, int seat, const platform::XboxReport& report) {
    MutexLock lock(host.padsMutex);
    auto pad = host.pads.find(seat);
    if (pad == host.pads.end() || !host.padBus) return;
    host.padBus->update(pad->second.get(), report);
}

}  // namespace

platform::XboxReport xboxReportFrom(const net::PadReport& report) {
    platform::XboxReport xbox;
    for (int bit = 0; bit < 15; ++bit) {
        if (report.buttons & (1u << bit)) xbox.buttons |= kReportBits[bit];
    }
    xbox.leftX = stickValue(report.lx);
    xbox.leftY = stickValue(report.ly);
    xbox.rightX = stickValue(report.rx);
    xbox.rightY = stickValue(report.ry);
    xbox.leftTrigger = triggerValue(report.lt);
    xbox.rightTrigger = triggerValue(report.rt);
    return xbox;
}

int relayedReportSeat(const Session* session, uint8_t seatByte) {
    int seat = seatByte;
    if (session == nullptr) return seat;
    for (const SessionMember& member : session->members) {
        if (member.joinSeat == seatByte && !isLocalKind(member.kind)) seat = member.seat;
    }
    return seat;
}

std::optional<int> datagramReportSeat(const Host& host, const std::string& senderIp, uint8_t seatByte,
                                      const std::optional<net::MediaKey>& carried, bool& streams) {
    streams = false;
    if (!host.session) return std::nullopt;
    std::vector<const SessionMember*> senders;  // in joining order
    for (const SessionMember& member : host.session->members) {
        if (isLocalKind(member.kind) || !deviceStreamsFrom(host, member.deviceId, senderIp)) continue;
        streams = true;
        if (inputMayActFor(host, member.deviceId, senderIp, carried)) senders.push_back(&member);
    }
    std::optional<int> seat;
    for (const SessionMember* member : senders) {
        if (member->joinSeat == seatByte) seat = member->seat;
    }
    if (!seat && senders.size() == 1) seat = senders.front()->seat;
    return seat;
}

void connectVirtualPads(Host& host) {
    std::unique_ptr<PadBus> bus = makePadBus();
    const PadResult result = bus ? bus->connect() : PadResult::kBusNotFound;
    const std::string why = bus ? bus->lastError() : "no pad bus";
    {
        MutexLock lock(host.padsMutex);
        host.padBus = std::move(bus);
        host.padBusConnected = result == PadResult::kSuccess;
    }
    if (result == PadResult::kSuccess) return;
    log("Virtual pads unavailable (" + resultText(result) + "): " + why);
    host.postStatus(kNoPadsText);
}

void removeVirtualPads(Host& host) {
    MutexLock lock(host.padsMutex);
    if (host.padBus) {
        for (auto& [seat, pad] : host.pads) host.padBus->unplug(pad.get());
        host.padBus->disconnect();
    }
    host.pads.clear();
    host.padBus.reset();
    host.padBusConnected = false;
}

void updateVirtualPads(Host& host) {
    if (!host.running.load()) return;
    std::vector<int> seats;
    {
        MutexLock lock(host.stateMutex);
        if (host.session) {
            for (const SessionMember& member : host.session->members) {
                if (!isLocalKind(member.kind)) seats.push_back(member.seat);
            }
        }
    }
    std::sort(seats.begin(), seats.end());
    seats.erase(std::unique(seats.begin(), seats.end()), seats.end());

    // The status callback runs under the pads lock; it must not call back into the host.
    MutexLock lock(host.padsMutex);
    if (!host.padBus) return;  // hosting stopped
    if (host.padBusConnected) {
        for (int seat : seats) {
            if (host.pads.count(seat)) continue;
            std::unique_ptr<PadTarget> pad = makeXbox360Target();
            if (host.padBus->plug(pad.get()) == PadResult::kSuccess) {
                host.pads[seat] = std::move(pad);
                host.postStatus("Virtual Xbox pad ready for Player " + std::to_string(seat) + ".");
            } else {
                host.postStatus("Could not add a virtual Xbox pad: " + host.padBus->lastError() +
                                ". Check access to /dev/uinput, then host again.");
            }
        }
    }
    for (auto pad = host.pads.begin(); pad != host.pads.end();) {
        if (std::binary_search(seats.begin(), seats.end(), pad->first)) {
            ++pad;
            continue;
        }
        // Released first, so a game does not see the leaving player hold a button forever.
        host.padBus->update(pad->second.get(), platform::XboxReport{});
        host.padBus->unplug(pad->second.get());
        pad = host.pads.erase(pad);
    }
}

void seatsChanged(Host& host) {
    updateVirtualPads(host);
    host.postChanged();
}

void applyPadReport(Host& host, const uint8_t* data, size_t size) {
    const auto read = net::readPadReport(data, size);
    if (!read) return;
    int seat = 0;
    {
        MutexLock lock(host.stateMutex);
        seat = relayedReportSeat(host.session ? &*host.session : nullptr, read->seat);
    }
    drivePad(host, seat, xboxReportFrom(read->report));
}

void applyControllerDatagram(Host& host, const std::string& senderIp, const uint8_t* data, size_t size) {
    const auto read = net::readPadReport(data, size);
    if (!read) return;
    bool streams = false;
    std::optional<int> seat;
    {
        // A report keeps no device's address its own: its source may be forged (device_rights.h).
        MutexLock lock(host.stateMutex);
        seat = datagramReportSeat(host, senderIp, read->seat, net::carriedMediaKey(data, size), streams);
    }
    if (!seat) {
        if (!streams) tellRefused(host, senderIp, RefusedInput::Controller, steadyMilliseconds());
        // Several devices stream from this address and none joined on the seat the report names
        // (which of them sent it cannot be told), or the one there keys its input and this report
        // lacks its key: it moves no pad.
        return;
    }
    drivePad(host, *seat, xboxReportFrom(read->report));
}

}  // namespace qn::host
