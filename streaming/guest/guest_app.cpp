/*
 * Turns the player's Join and Leave into the life of one session thread, and carries status, keys
 * and relay frames between that thread and the window. Stopping is cooperative: a flag is set, the
 * connections are ended to wake blocked work, and the window's thread then joins. Text and the
 * relay socket are shared under short locks, released before any callback or send.
 */
#include "streaming/guest/guest_app.h"

#include <utility>

#include "foundation/text.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/invite_line.h"
#include "streaming/net/relay_frame.h"

namespace qn::guest {
namespace {

// "  a b " gives begin 2 and end 5, so "a b"; text of spaces alone gives an empty string.
std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isAsciiSpace(text[begin])) ++begin;
    while (end > begin && isAsciiSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

// Leaving joins the session thread, because destroying a std::thread that is still joinable
// terminates the program.
GuestApp::~GuestApp() {
    stopHosting();
    leave();
}

void GuestApp::start(const std::string& addressText, int seatIndex) {
    if (hosting) return;
    if (inSession()) {
        leave();
        return;
    }
    hostAddress = trimmed(addressText);
    if (hostAddress.empty()) {
        setStatus(kEmptyAddressText);
        return;
    }
    const bool byInvite = looksLikeInviteLine(hostAddress);
    if (byInvite) {
        const std::optional<RemoteInvite> parsed = parseInviteLine(hostAddress);
        if (!parsed) {
            setStatus(kIncompleteInviteText);
            return;
        }
        invite = *parsed;
        hostAddress.clear();
    }
    // An index outside 0 to 8, such as 9 or -1, falls back to 0, the next open seat.
    preferredSeat = seatIndex >= 0 && seatIndex <= 8 ? seatIndex : 0;
    // Cleared before the thread exists, since an earlier leave set them and the new session would
    // see a stop at once.
    stopRequested = false;
    leaving = false;
    played = false;
    sessionThread = std::thread([this, byInvite] { byInvite ? runRelaySession() : runSession(); });
}

// The flags come before the interrupts, so a session thread woken by one already finds the stop
// requested.
void GuestApp::leave() {
    leaving = true;
    stopRequested = true;
    {
        MutexLock lock(relaySocketLock);
        if (relaySocket) relaySocket->interrupt();
    }
    videoSocket.end();
    audioSocket.end();
    if (sessionThread.joinable()) sessionThread.join();
    playing = false;
    bitrateReportedAt = 0;
}

void GuestApp::sessionEnded() {
    if (playing) return;
    if (sessionThread.joinable()) {
        stopRequested = true;
        sessionThread.join();
    }
}

void GuestApp::post(GuestMessage message) {
    if (postMessage) postMessage(message);
}

// The lock ends before the callbacks, so one of them may call statusText, which takes it again.
void GuestApp::setStatus(const std::string& text) {
    {
        MutexLock lock(statusLock);
        status = text;
    }
    if (statusSet) statusSet(text);
    log(text);
    post(GuestMessage::kStatusChanged);
}

void GuestApp::fail(const std::string& text) {
    failed = true;
    setStatus(text);
    stopRequested = true;
}

std::string GuestApp::statusText() {
    MutexLock lock(statusLock);
    return shownStatus();
}

void GuestApp::endStreamForHost(const std::string& text) {
    {
        MutexLock lock(statusLock);
        streamEndedText = text;
    }
    stopRequested = true;
    videoSocket.end();
    audioSocket.end();
}

std::string GuestApp::takeStreamEndedText() {
    MutexLock lock(statusLock);
    return std::exchange(streamEndedText, std::string());
}

void GuestApp::publishKeyboard(uint32_t keys, bool windowFocused) {
    // W held with focus publishes 0x80000001; losing focus publishes 0, which releases held keys.
    keyboard = windowFocused ? (keys & ~kKeyWindowFocused) | kKeyWindowFocused : 0;
}

void GuestApp::sendRelayFrame(uint8_t kind, const void* payload, size_t size) {
    std::shared_ptr<RelaySocket> socket;
    {
        // The copied pointer keeps the socket alive while sending without the lock, so leave can
        // still take the lock and interrupt.
        MutexLock lock(relaySocketLock);
        socket = relaySocket;
    }
    if (!socket) return;
    const std::vector<uint8_t> frame = net::makeRelayFrame(kind, payload, size);
    socket->send(net::kWsBinary, frame.data(), frame.size());
}

void GuestApp::sendRelayJson(const std::string& json) {
    sendRelayFrame(net::kRelayJson, json.data(), json.size());
}

void GuestApp::sendRelayPad(const PadReport& report) {
    uint8_t message[net::kPadReportSize];
    net::writePadReport(static_cast<uint8_t>(seat.load()), report, message);
    sendRelayFrame(net::kRelayPad, message, sizeof message);
}

}  // namespace qn::guest
