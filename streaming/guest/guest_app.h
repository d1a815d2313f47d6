#pragma once
// GuestApp: the one state object of the guest program mode, shared by the window, the session
// threads and their workers. The window's thread owns the plain members: those marked
// QN_GUARDED_BY(uiThread) only it touches (the headless runner's thread stands in for it), and it
// writes hostAddress, invite and preferredSeat before it starts a session thread, which then only
// reads them; members with a lock or an atomic type may be used from any thread. Worker threads
// never touch the window: they post one of the GuestMessage notices through postMessage, and the
// window's thread acts on it. The window's thread waits for the session thread when the player
// leaves, so no guest thread may ever wait for the window's thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/contracts.h"
#include "platform/mutex.h"
#include "platform/audio_stream.h"
#include "streaming/guest/guest_clock.h"
#include "streaming/guest/relay_socket.h"
#include "streaming/guest/guest_settings.h"
#include "streaming/guest/stream_key.h"
#include "streaming/guest/stream_sockets.h"
#include "streaming/host/host.h"
#include "streaming/net/pad_report.h"

namespace qn::guest {

using PadReport = net::PadReport;

// Notices from worker threads to the window's thread.
enum class GuestMessage {
    kStatusChanged,  // status changed
    kFrameReady,     // a new picture is ready to show
    kSessionEnded,   // the session thread has finished or is about to
    kPairRequested,  // while hosting: the pairing requests changed, the prompt is looked at again
};

// The keys that drive the keyboard pad, as bits of GuestApp::keyboard; kKeyWindowFocused says that
// the guest's window has the keyboard focus.
enum KeyboardKey : uint32_t {
    kKeyW = 1u << 0,
    kKeyA = 1u << 1,
    kKeyS = 1u << 2,
    kKeyD = 1u << 3,
    kKeyUp = 1u << 4,
    kKeyDown = 1u << 5,
    kKeyLeft = 1u << 6,
    kKeyRight = 1u << 7,
    kKeySpace = 1u << 8,
    kKeyC = 1u << 9,
    kKeyF = 1u << 10,
    kKeyR = 1u << 11,
    kKeyQ = 1u << 12,
    kKeyE = 1u << 13,
    kKeyShift = 1u << 14,
    kKeyCtrl = 1u << 15,
    kKeyEnter = 1u << 16,
    kKeyBackspace = 1u << 17,
    kKeyWindowFocused = 1u << 31,
};

inline constexpr const char* kGuestStartText =
    "Enter a host's IP address or paste a remote co-op invite, then Join. Or Host this PC so a device can join "
    "you (you are Player 1).";

// The host's fixed ports that a session reaches besides those the stream start names; tests point
// them at their stand-ins.
struct HostPorts {
    uint16_t http = 28765;
    uint16_t videoDatagram = kVideoDatagramPort;
    uint16_t audioDatagram = kAudioDatagramPort;
};

// The status texts of Join.
inline constexpr const char* kEmptyAddressText = "Enter the host IP address, or paste the remote co-op invite line.";

struct GuestApp {
    GuestApp() = default;
    ~GuestApp() QN_REQUIRES(uiThread);
    GuestApp(const GuestApp&) = delete;
    GuestApp& operator=(const GuestApp&) = delete;

    // Set by the window before any other thread starts; called from any thread. Unset (no window),
    // notices are dropped.
    std::function<void(GuestMessage)> postMessage;

    // This PC is hosting ("Host this PC"), at this address for players, with virtual controllers
    // or without (both as they were when hosting began).
    bool hosting QN_GUARDED_BY(uiThread) = false;
    std::string hostingAddress QN_GUARDED_BY(uiThread);
    bool hostingPads QN_GUARDED_BY(uiThread) = true;
    // The pairing request the prompt shows, and the one it showed in the window's last finished
    // frame: what the user saw when clicking Pair, which Pair approves exactly as seen.
    std::optional<host::PairRequest> shownPairRequest QN_GUARDED_BY(uiThread);
    std::optional<host::PairRequest> pairRequestOnScreen QN_GUARDED_BY(uiThread);
    // Every waiting pairing request, in the order they were asked (one asked anew goes last), and
    // the list as the window's last finished frame showed it.
    std::vector<host::PairRequest> waitingPairRequests QN_GUARDED_BY(uiThread);
    std::vector<host::PairRequest> pairRequestsOnScreen QN_GUARDED_BY(uiThread);
    // A pairing request waits for Pair.
    bool pairPending() const QN_REQUIRES(uiThread) { return shownPairRequest.has_value(); }

    // What the player joined: a host address for a direct session, or an invite for a relay one.
    std::string hostAddress;  // trimmed; empty for an invite
    RemoteInvite invite;
    int preferredSeat = 0;  // 0 the next open seat, 1 to 8 a chosen player slot
    // As loaded at start; the settings window changes it (sessions read the saved file).
    GuestSettings settings QN_GUARDED_BY(uiThread);

    // The relay session's current connection attempt; null between attempts. Lock order: this lock
    // first, then the socket's own (the senders below hold neither while a frame is being written).
    Mutex relaySocketLock;
    std::shared_ptr<RelaySocket> relaySocket QN_GUARDED_BY(relaySocketLock);

    // Session state.
    std::string deviceId;                // this PC's id during a session
    std::atomic<unsigned> seat{1};       // the seat the host gave, 1 to 8
    std::atomic<bool> welcomed{false};   // a relay "welcome" arrived in this session
    std::atomic<bool> failed{false};     // the session gave up (fail)
    std::atomic<bool> hostStopped{false};  // the host ended the stream
    std::atomic<bool> videoUdp{false}, audioUdp{false}, audioDirect{false};
    std::atomic<bool> flipPicture{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> leaving{false};  // the player chose to leave (Leave, Esc, closing, the frames asked for)
    std::atomic<bool> playing{false};
    std::atomic<bool> played{false};  // a stream ran since the last Join
    std::thread sessionThread QN_GUARDED_BY(uiThread);

    // The TCP picture and sound connections of a direct session while they exist; Leave ends them.
    SessionSocket videoSocket, audioSocket;
    // The key the host handed this device for the session's stream; none until it hands one.
    StreamKey streamKey;

    // The last decoded picture (32-bit blue, green, red, alpha, rows top-down, no padding), written
    // by the picture hand-over and read by whatever shows it.
    Mutex frameLock;
    std::vector<uint8_t> framePixels QN_GUARDED_BY(frameLock);
    int frameWidth QN_GUARDED_BY(frameLock) = 0;
    int frameHeight QN_GUARDED_BY(frameLock) = 0;

    HostPorts ports;
    GuestClock clock = steadyGuestClock();
    // Where sessions play their sound; empty for the system's output (tests put in their own).
    std::function<std::unique_ptr<platform::AudioStream>(int rate, int framesPerFill, platform::AudioFill fill,
                                                         std::string& why)>
        audioOutput;

    // The host's current and target video bit rate for the overlay, and the steady-clock
    // milliseconds when they last arrived (0 = never).
    std::atomic<int> hostBitrate{0}, hostTargetBitrate{0};
    std::atomic<uint64_t> bitrateReportedAt{0};

    // The keys of the keyboard pad that are down, with kKeyWindowFocused, published by the window's
    // thread whenever they change; 0 while there is no window.
    std::atomic<uint32_t> keyboard{0};

    // The status line; lanRelayHost (a relay found on the local network, or empty) shares its lock.
    // While a pairing prompt waits, it is what the line shows: no other line may hide it.
    Mutex statusLock;
    std::string status QN_GUARDED_BY(statusLock) = kGuestStartText;
    std::string lanRelayHost QN_GUARDED_BY(statusLock);
    std::string pairPrompt QN_GUARDED_BY(statusLock);
    // Why the host ended this device's stream, as its status poll told (empty until it does).
    std::string streamEndedText QN_GUARDED_BY(statusLock);

    // Any thread: sets the status, logs it and tells the window.
    void setStatus(const std::string& text);
    // Set before start: called with every status text as it is set, on the thread that sets it, so
    // a reader that must see every line (the headless runner) misses none that came in quick
    // succession.
    std::function<void(const std::string&)> statusSet;
    // Any thread, for a session that gives up: failed, the status, then stopRequested.
    void fail(const std::string& text);
    // The line as shown: the pairing prompt while one waits, else the status.
    std::string statusText();
    const std::string& shownStatus() const QN_REQUIRES(statusLock) { return pairPrompt.empty() ? status : pairPrompt; }
    // Any thread: the host ended this device's stream (why, in the text): the session ends.
    void endStreamForHost(const std::string& text);
    // The text endStreamForHost was given in this session, once; empty when it was not called.
    std::string takeStreamEndedText();
    void post(GuestMessage message);

    // The window's thread (or the headless runner's, which stands in for it).
    // Join for the address box's text: trims it, refuses an empty text and an invite line that
    // cannot be read, takes the seat box's index (0 the next open seat, 1 to 8 a player slot) and
    // starts the session thread: a relay session for an invite line, a direct one for a host
    // address. While a session runs it leaves instead, as the button then reads "Leave". Nothing
    // while hosting.
    void start(const std::string& addressText, int seatIndex) QN_REQUIRES(uiThread);
    // Ends the session: stopRequested, ends the relay connection and the TCP connections, waits for
    // the session thread.
    void leave() QN_REQUIRES(uiThread);
    // For the kSessionEnded notice: unless a stream still plays, waits for the ended session thread.
    void sessionEnded() QN_REQUIRES(uiThread);
    bool inSession() const QN_REQUIRES(uiThread) { return sessionThread.joinable() || playing; }
    // The session thread of a direct session (Join with a host address).
    void runSession();
    // The session thread of a relay session (Join with an invite line).
    void runRelaySession();
    // The same-network probe of a relay session over the relay's answer to the invite: true with
    // `lan` filled when the relay answered on the local network. Ends soon after stopRequested.
    bool findSameNetworkRelay(const std::string& redeemAnswer, RemoteInvite& lan);

    // Host this PC (the window's thread): starts the host with callbacks that post to the window,
    // or stops it while hosting. Nothing during a session.
    void startHosting() QN_REQUIRES(uiThread);
    // Does nothing unless hosting.
    void stopHosting() QN_REQUIRES(uiThread);
    // For the kPairRequested notice: the list of waiting requests is read again, and the prompt
    // shows the request that has waited longest, with its address (a name anyone may take), and
    // stays on it while it waits unchanged; once it stops waiting, the next is shown, or the prompt
    // ends.
    void pairRequested() QN_REQUIRES(uiThread);
    // Pair: approves the request the prompt showed on screen, exactly as shown; one that changed
    // since is shown again (or the next one), not paired.
    void approvePairRequest() QN_REQUIRES(uiThread);
    // Pair and Ignore of one listed request, as it was seen: approves it, or refuses it (the device
    // is told; should it ask again, it is last in line). One that changed since is shown again.
    void approvePairRequest(const host::PairRequest& seen) QN_REQUIRES(uiThread);
    void ignorePairRequest(const host::PairRequest& seen) QN_REQUIRES(uiThread);
    // The prompt shows the request (or ends, with none).
    void showPairRequest(const std::optional<host::PairRequest>& request) QN_REQUIRES(uiThread);

    // The window's thread: the keys now down (KeyboardKey bits) and whether its window has focus.
    void publishKeyboard(uint32_t keys, bool windowFocused);

    // Any thread: one relay frame on the current relay socket; dropped when there is none or it is
    // not open.
    void sendRelayFrame(uint8_t kind, const void* payload, size_t size);
    void sendRelayJson(const std::string& json);
    // A controller report (kind 4) carrying the current seat.
    void sendRelayPad(const PadReport& report);
};

}  // namespace qn::guest
