// The host's part of the program's self-test: its seat rules on a session of its own and the
// relay's framing on plain bytes. Nothing is started, opened or plugged in.
#include "streaming/host/self_tests.h"

#include <functional>

#include "streaming/host/session.h"
#include "streaming/net/relay_frame.h"
#include "streaming/net/websocket.h"

namespace qn::host {

namespace {

int seatOf(Session& session, const std::string& deviceId) {
    const SessionMember* member = session.find(deviceId);
    // 0 stands for a device that is not in the session, so comparing with a real seat simply
    // fails.
    return member ? member->seat : 0;
}

}  // namespace

int32_t runSelfTests(std::vector<std::string>& failures) {
    Session session = Session::create();
    session.join(kLocalDeviceId, "PC", 1, kLocalKind);
    const SessionMember* a = session.join("a", "A", 0, "companion");
    // Seats are noted right after each join, because the checks below run later and move both
    // members.
    const bool aOnTwo = a && a->seat == 2;
    const SessionMember* b = session.join("b", "B", 5, "computerGuest");
    const bool bOnFive = b && b->seat == 5;

    // The checks share one session and depend on this order: the PC, a and b start on seats 1, 2
    // and 5, the swap puts a on 5 and b on 2, then a takes 1 and the PC drops out.
    const std::vector<std::pair<const char*, std::function<bool()>>> checks = {
        {"host session: first joiner takes Player 2 while this PC is Player 1", [&] { return aOnTwo; }},
        {"host session: preferred seat honored", [&] { return bOnFive; }},
        {"host session: first video client owns the cursor", [&] { return session.cursorOwnerDeviceId == "a"; }},
        {"host session: reassign swaps seats",
         [&] { return session.setSeat("b", 2) && seatOf(session, "a") == 5 && seatOf(session, "b") == 2; }},
        {"host session: picking a device as Player 1 drops this PC",
         [&] {
             session.choosePlayerOne("a", "PC");
             return !session.find(kLocalDeviceId) && seatOf(session, "a") == 1;
         }},
        {"host session: at most 8 players",
         [&] {
             // The session holds a and b by now, so ten more joins ask for twelve members and the
             // cap must turn away four.
             for (char digit = '0'; digit <= '9'; ++digit) session.join(std::string("x") + digit, "X", 0, "companion");
             return session.members.size() == 8;
         }},
        {"host session: leave", [&] { return session.leave("b") && !session.find("b"); }},
        {"relay: WebSocket accept key (RFC 6455 sample)",
         [] { return net::webSocketAcceptKey("dGhlIHNhbXBsZSBub25jZQ==") == "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="; }},
        {"relay: QNTL frame layout",
         [] {
             // A 9-byte header and the 2-byte payload make 11; bytes 5 to 8 hold the size, low
             // byte first, as 2, 0, 0, 0.
             const std::vector<uint8_t> frame = net::makeRelayFrame(net::kRelayJson, "{}", 2);
             return frame.size() == 11 && std::string(frame.begin(), frame.begin() + 4) == "QNTL" && frame[4] == 1 &&
                    frame[5] == 2 && frame[6] == 0 && frame[7] == 0 && frame[8] == 0;
         }},
        {"relay: 64-bit WebSocket length",
         [] {
             const std::vector<uint8_t> zeros(70000, 0);
             // 70,000 exceeds the 65,535 a 16-bit length can hold, so byte 1 is 127 and eight
             // length bytes follow: 2 + 8 + 70,000 = 70,010.
             const std::vector<uint8_t> frame = net::makeWebSocketFrame(net::kWsBinary, zeros.data(), zeros.size());
             return frame.size() == 70010 && frame[1] == 127;
         }},
    };
    for (const auto& [label, check] : checks) {
        // A failure does not stop the run, and the returned number counts checks run, not checks
        // passed.
        if (!check()) failures.push_back(label);
    }
    return static_cast<int32_t>(checks.size());
}

}  // namespace qn::host
