#include "streaming/guest/input_sender.h"

#include "platform/sockets.h"
#include "streaming/guest/pad_input.h"

namespace qn::guest {

bool ReportPacer::due(const PadReport& report, uint32_t nowMs) const {
    return first || !(report == last) || static_cast<uint32_t>(nowMs - lastMs) >= 50;
}

void ReportPacer::sent(const PadReport& report, uint32_t nowMs) {
    first = false;
    last = report;
    lastMs = nowMs;
}

void runInputSender(GuestApp& app, const std::string& host, uint16_t port, const GuestClock& clock) {
    platform::SocketAddress to;
    if (!platform::resolveIpv4(host, port, to)) return;
    platform::Socket socket = platform::bindUdp("", 0);
    if (!socket.valid()) return;

    ControllerInput controllers;
    ReportPacer pacer;
    uint8_t message[net::kPadReportSize];
    // With the key of the stream (stream_key.h): the host takes the device's controller only with it.
    const auto send = [&](const uint8_t (&report)[net::kPadReportSize]) {
        const std::vector<uint8_t> keyed = app.streamKey.withKeyTrailer(report, sizeof report);
        platform::sendTo(socket, keyed.data(), keyed.size(), to);
    };
    while (!app.stopRequested) {
        const PadReport report = readInput(controllers, app);
        const auto now = static_cast<uint32_t>(clock.nowMs());
        if (pacer.due(report, now)) {
            net::writePadReport(static_cast<uint8_t>(app.seat.load()), report, message);
            send(message);  // a lost report is replaced within 50 ms
            pacer.sent(report, now);
        }
        clock.sleepMs(8);
    }
    net::writePadReport(static_cast<uint8_t>(app.seat.load()), PadReport{}, message);
    send(message);
}

}  // namespace qn::guest
