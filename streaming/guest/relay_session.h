#pragma once
// The relay session (Join with an invite line): the device registers with the relay, redeems the
// invite for the relay's session id, looks for the relay on the local network, then keeps one
// WebSocket to the relay open, reopening it within limits when it drops. Picture, sound and the
// relay's JSON messages arrive in relay frames on it; the controller goes back the same way.
// GuestApp::runRelaySession is its thread; the pieces below are its texts, its message handler and
// its input thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "streaming/guest/guest_app.h"
#include "streaming/guest/http_client.h"
#include "streaming/guest/relay_socket.h"

namespace qn::guest {

class AudioPlayer;
class RelaySocket;
struct VideoPipeline;

// The relay's requests carry a bearer token; the relay only checks that one is there. It is the
// setting "Streaming.RelayGuestToken", by default the token every guest has always sent.
inline constexpr const char* kRelayTokenSetting = "Streaming.RelayGuestToken";
inline constexpr const char* kDefaultRelayToken = "ops:ruler#plume.notes";
// The "Authorization: Bearer ..." header line with its CR LF.
std::string relayAuthorizationLine();

inline constexpr int64_t kRelayWatchdogMs = 45000;
// Drops in a row that end a session: before the first welcome, and after it.
inline constexpr int kDropsBeforeWelcome = 3;
inline constexpr int kDropsAfterWelcome = 9;

// The JSON the guest writes (keys in this order, no blanks, values escaped).
std::string registerDeviceBody(const std::string& deviceId, const std::string& deviceName);
std::string redeemInviteBody(const std::string& code, const std::string& deviceId, const std::string& deviceName);
std::string relayHelloMessage(const std::string& deviceId, const std::string& deviceName, int preferredSeat,
                              bool sameNetwork);
// The answer to a ping: its "t" value copied exactly as written (a quoted value with its quotes; a
// bare one up to the first ",", "}" or blank); 0 when the ping has none.
std::string pongMessage(const std::string& ping);
std::string pathMessage(const char* type, bool udp);
inline constexpr const char* kKeyframeMessage = "{\"type\":\"keyframe\"}";
// "/v1/ws?deviceId=...&sessionId=...&mode=relay", both ids escaped.
std::string relayWebSocketPath(const std::string& deviceId, const std::string& sessionId);
// Why a redeem gave no session id (or the player left meanwhile), as the status line says it.
std::string redeemFailureText(bool left, const HttpResult& redeem);

// How the session reaches the relay and the host's media.
struct RelayRoute {
    RemoteInvite endpoint;  // the invite's relay, or the relay found on the local network
    bool sameNetwork = false;
};

// What the session does with each whole message of the relay; also driven by the fuzz loop.
class RelayMessageHandler {
public:
    RelayMessageHandler(GuestApp& app, VideoPipeline& pipeline, AudioPlayer& player, RelayRoute route,
                        std::string deviceName);
    ~RelayMessageHandler();
    RelayMessageHandler(const RelayMessageHandler&) = delete;
    RelayMessageHandler& operator=(const RelayMessageHandler&) = delete;

    // One whole message from the connection `socket` (hello and pong go back on it). Messages of
    // the wrong carrier, malformed frames and unknown types are ignored.
    void handle(uint8_t opcode, const std::vector<uint8_t>& message, RelaySocket& socket);
    // Waits for the direct sound thread, if one was started.
    void joinAudio();

    // Drops in a row; a welcome sets it back to 0.
    int drops = 0;

private:
    void handleJson(const std::string& json, RelaySocket& socket);
    void welcome(const std::string& json);

    GuestApp& app_;
    VideoPipeline& pipeline_;
    AudioPlayer& player_;
    const RelayRoute route_;
    const std::string deviceName_;
    bool udpStarted_ = false;  // direct picture and sound start at the first welcome only
    std::thread udpAudio_;
};

// The relay session's input thread: until the first welcome it watches the clock (45 s after
// `startMs` it gives up the session and interrupts the connection); once welcomed it sends the
// controller as relay frames, paced like the direct session's sender.
void runRelayInput(GuestApp& app, int64_t startMs);

}  // namespace qn::guest
