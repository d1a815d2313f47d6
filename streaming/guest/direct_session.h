#pragma once
// The direct session with a host (Join with a plain address): pairing over the host's JSON
// interface, the stream start, the worker threads that carry picture, sound, the controller and the
// host's bitrate figures, and the stream stop. GuestApp::runSession is its thread; the pieces below
// are its workers and the texts it builds.
#include <atomic>
#include <cstdint>
#include <string>

#include "streaming/guest/guest_app.h"
#include "streaming/guest/http_client.h"

namespace qn::guest {

// The JSON bodies, keys in a fixed order, without blanks. The stream start names the preferred
// seat only when there is one (1 to 8).
std::string pairRequestBody(const std::string& deviceId, const std::string& deviceName);
std::string streamStartBody(const std::string& deviceId, const std::string& deviceName, int preferredSeat);
std::string streamStopBody(const std::string& deviceId);

// What one pairing poll says. The host forgets a request it refused, so "unknown" after asking is
// a refusal ("denied" is one other hosts say); an answer that is not one of the states (no answer
// in time, an error, one that never ends) is a failed poll, and two in a row mean the host stopped
// answering.
enum class PairPoll { kPaired, kWaiting, kRefused, kDenied, kFailed };
PairPoll readPairPoll(const HttpResult& answer);
inline constexpr const char* kPairingRefusedText = "The host refused pairing.";
inline constexpr const char* kHostStoppedAnsweringText = "The host stopped answering while waiting for Pair.";

// The stream start answer says "ok": true (directly after the colon or after one blank).
bool streamStartAccepted(const std::string& answer);

// What the stream start answer gives the session; defaults where a field is missing.
struct StreamStart {
    unsigned seat = 2;  // clamped to 1..8
    uint16_t videoPort = 28766;
    uint16_t audioTcpPort = 28769;
    uint16_t inputPort = 28768;
};
StreamStart readStreamStart(const std::string& answer);

// The status while the network brings too few of the host's pictures (the host already lowered
// its rate as far as it goes), in place of the "Playing as Player" line.
std::string slowLinkText(unsigned seat);

// The sound thread of a direct session: UDP sound first; when that never starts or stops, the TCP
// sound connection for the rest of the stream. Its end does not end the session.
void runDirectAudio(GuestApp& app, const std::string& host, uint16_t audioTcpPort, const Settings& settings);

// Polls the host's status about once a second for the bitrate overlay until either flag is set.
void runStatusPoll(GuestApp& app, const std::string& host, const std::atomic<bool>& stop);

}  // namespace qn::guest
