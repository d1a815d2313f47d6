#include "streaming/guest/input_sender.h"

#include <chrono>
#include <thread>

#include "platform/sockets.h"
#include "streaming/guest/pad_input.h"

namespace qn::guest {

SenderClock steadySenderClock() {
    return {
        [] {
            const auto since = std::chrono::steady_clock::now().time_since_epoch();
            return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
        },
        [](unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); },
    };
}

bool ReportPacer::due(const PadReport& report, uint32_t nowMs) const {
    return first || !(report == last) || static_cast<uint32_t>(nowMs - lastMs) >= 50;
}

void ReportPacer::sent(const PadReport& report, uint32_t nowMs) {
    first = false;
    last = report;
    lastMs = nowMs;
}

void runInputSender(GuestApp& app, const std::string& host, uint16_t port, const SenderClock& clock) {
    platform::SocketAddress to;
    if (!platform::resolveIpv4(host, port, to)) return;
    platform::Socket socket = platform::bindUdp("", 0);
    if (!socket.valid()) return;

    ControllerInput controllers;
    ReportPacer pacer;
    uint8_t message[net::kPadReportSize];
    while (!app.stopRequested) {
        const PadReport report = readInput(controllers, app);
        const uint32_t now = clock.nowMs();
        if (pacer.due(report, now)) {
            net::writePadReport(static_cast<uint8_t>(app.seat.load()), report, message);
            platform::sendTo(socket, message, sizeof message, to);  // a lost report is replaced within 50 ms
            pacer.sent(report, now);
        }
        clock.sleepMs(8);
    }
    net::writePadReport(static_cast<uint8_t>(app.seat.load()), PadReport{}, message);
    platform::sendTo(socket, message, sizeof message, to);
}

}  // namespace qn::guest
