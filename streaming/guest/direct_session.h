#pragma once
// The direct session with a host (Join with a plain address): pairing over the host's JSON
// interface, the stream start, the worker threads that carry picture, sound, the controller and the
// host's bitrate figures, and the stream stop. GuestApp::runSession is its thread; the pieces below
// are its workers and the texts it builds.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "streaming/guest/guest_app.h"
#include "streaming/guest/http_client.h"
#include "streaming/guest/stream_status.h"
#include "streaming/net/media_key.h"

namespace qn::guest {

// The JSON bodies, keys in a fixed order, without blanks. The stream start says the guest sends
// its datagrams with the key the host hands it (so the host keys its address at once), and names
// the preferred seat only when there is one (1 to 8).
std::string pairRequestBody(const std::string& deviceId, const std::string& deviceName);
std::string streamStartBody(const std::string& deviceId, const std::string& deviceName, int preferredSeat);
std::string streamStopBody(const std::string& deviceId);

// What one pairing poll says. A host that stops keeping a request answers "unknown"; this host
// adds why, to the address that asked: refused on the PC, dropped to make room for other devices,
// expired or cancelled. "Refused" is said only of a refusal ("denied" is one other hosts say);
// "unknown" without a reason only says the host no longer has the request. A poll the network
// lost (nothing came back in time, or the connection broke before an answer) says nothing of the
// request: the guest asks again, less often the more are lost in a row, for as long as its request
// can wait on the host. Any other answer that is not one of the states (a refused connection, an
// error, one that never ends) is a failed poll, and two in a row mean the host stopped answering.
enum class PairPoll { kPaired, kWaiting, kRefused, kDropped, kExpired, kGone, kDenied, kLost, kFailed };
PairPoll readPairPoll(const HttpResult& answer);
// How long a host keeps a pairing request from when it was asked: as long as a guest waits for Pair.
inline constexpr int64_t kPairRequestLifetimeMs = 300000;
// The wait before the next poll, after `lostInARow` polls in a row the network lost: a second,
// twice as long after each lost one, at most 5 s (a host favours a device that polls its request
// every 10 s or more often, and a poll takes up to 3 s).
int64_t pairPollWaitMs(int lostInARow);
inline constexpr const char* kWaitingForPairText = "Waiting for Pair on the host\u2026";
inline constexpr const char* kWaitingThroughLossText =
    "Waiting for Pair on the host\u2026 The network to the host is losing packets: still asking.";
inline constexpr const char* kPairingRefusedText = "The host refused pairing.";
inline constexpr const char* kPairingDroppedText =
    "The host dropped the pairing request to make room for other devices. Join again to ask again.";
inline constexpr const char* kPairingExpiredText = "The pairing request expired on the host. Join again to ask again.";
inline constexpr const char* kPairingGoneText = "The host no longer has the pairing request. Join again to ask again.";
inline constexpr const char* kHostStoppedAnsweringText = "The host stopped answering while waiting for Pair.";

// What the host's status says of this device's stream, as its poll asks with the device's id:
// nothing while it plays here (or the host does not say), else why it ended: this PC forgot the
// device, removed it or ended the session, or another address took the device over.
std::optional<std::string> streamEndedByHost(const HttpResult& status);
inline constexpr const char* kTakenOverText =
    "Another address took this device over on the host, so the stream here ended. Join again once it is free.";
inline constexpr const char* kForgottenText = "The host forgot this device, so the stream ended. Join again to pair.";
inline constexpr const char* kStreamEndedByHostText = "The host ended this device's stream.";
// The status poll's path: the host's status, naming the device.
std::string statusPath(const std::string& deviceId);

// Why the host refused a request, from its answer's "error" ("this device is in use from another
// address"), as the status line says it: a sentence of its own, with a capital and a full stop (a
// name in code, "deviceId required", keeps its letters); `fallback` when it gave no reason.
std::string hostRefusalText(const std::string& answer, const char* fallback);

// The stream start answer says "ok": true (directly after the colon or after one blank).
bool streamStartAccepted(const std::string& answer);

// What the stream start answer gives the session; defaults where a field is missing.
struct StreamStart {
    unsigned seat = 2;  // clamped to 1..8
    uint16_t videoPort = 28766;
    uint16_t audioTcpPort = 28769;
    uint16_t inputPort = 28768;
    // The key its control datagrams to the picture and sound ports carry; none from a host that
    // hands none (or one that cannot be read).
    std::optional<net::MediaKey> mediaKey;
};
StreamStart readStreamStart(const std::string& answer);

// The status of a stream that plays; while the network brings too few of the host's pictures (the
// host already lowered its rate as far as it goes), or too little of its sound, the status says so
// in its place, and while nothing at all comes from the host, that the connection dropped.
std::string playingText(unsigned seat);
std::string slowLinkText(unsigned seat);
std::string slowSoundLinkText(unsigned seat);
std::string slowStreamAndSoundText(unsigned seat);
std::string droppedLinkText(unsigned seat);
// The one of them for the link's state.
std::string linkText(StreamStatus::Link link, unsigned seat);

// The sound thread of a direct session: UDP sound first; when that never starts or stops, the TCP
// sound connection, which tries UDP again now and then and gives way to it once the host's sound
// comes over UDP again. Its end does not end the session. `heard` is told of every packet;
// `soundSlow` when the sound that arrives shows the network cannot carry it, or carries it again.
void runDirectAudio(GuestApp& app, const std::string& host, uint16_t audioTcpPort, const GuestSettings& settings,
                    const std::function<void(int64_t)>& heard = nullptr,
                    const std::function<void(bool)>& soundSlow = nullptr);

// Polls the host's status about once a second for the bitrate overlay until either flag is set.
// When the host says the device's stream ended, the session ends with the reason
// (GuestApp::streamEndedText) and without a stream stop, which the host would refuse. `heard` is
// told of every answer (a host with a still screen and no sound still answers these).
void runStatusPoll(GuestApp& app, const std::string& host, const std::atomic<bool>& stop,
                   const std::function<void(int64_t)>& heard = nullptr);

}  // namespace qn::guest
