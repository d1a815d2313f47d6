#pragma once
// The streaming host as the rest of the program reaches it: start and stop hosting, answer
// pairing requests, arrange the seats, read snapshots. Every function may be called from any
// thread and does nothing (or returns an empty value) while no host runs. News comes back through
// the callbacks given to start.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qn {

// Each may be empty. They run on whichever thread raised the event, often while a host lock is
// held: they must only record or post work and never call back into qn::host.
struct HostCallbacks {
    std::function<void(const std::string& text)> status;  // a one-line message for the user
    std::function<void(const std::string& deviceId, const std::string& name)> pairRequest;
    std::function<void()> changed;  // pairing, seats, session or relay changed: refresh snapshots
    std::function<void(int virtualKey, bool down)> key;  // a player's key meant for Quarn itself
};

}  // namespace qn

namespace qn::host {

struct Device {
    std::string deviceId;
    std::string name;
};

// A pairing request as the user is shown it.
struct PairRequest {
    std::string deviceId;
    std::string name;  // a name anyone may take: the address tells two devices of one name apart
    std::string address;  // dotted IPv4 of the peer that asked
    uint64_t serial = 0;  // which asking it is: a request made anew (cancelled and asked again) has another
};

struct Player {
    std::string deviceId;
    std::string name;
    std::string kind;  // "localHost" for this PC, "computerGuest", "companion", ...
    int32_t seat = 0;
};

// Opens the six host ports (28765-28770), starts the service threads and posts the "Hosting at"
// line. False with the reason in `why` when a host runs already or a port cannot be opened.
bool start(const HostCallbacks& callbacks, std::string& why);
// Stops hosting when a host runs (sockets, threads, connections); returns at once otherwise.
// Never call it from a callback.
void stop();
bool isHosting();

// Pairing, decided on this PC.
void approvePairing(const std::string& deviceId);
// Pairs the request exactly as the user was shown it; false, and nothing changes, when it changed
// since (it waits no more, or under another name or address, or was made anew): show it again.
bool approvePairing(const PairRequest& shown);
void dismissPairRequest(const std::string& deviceId);
// Unpairs a device; without a running host it edits the paired-devices file. Its picture and
// sound end with it.
void forgetDevice(const std::string& deviceId);
std::vector<PairRequest> pendingPairRequests();  // by device id
std::vector<Device> pairedDevices();  // by device id; the file's list when no host runs

// Seats. A removed player's picture and sound end with its seat.
void removePlayer(const std::string& deviceId);
std::vector<Player> players();  // by seat
void setDeviceSeat(const std::string& deviceId, int seat);
// Player 1: a device id, or "host-local" for this PC.
void setHostPlayer(const std::string& deviceId);
// Empty when no host runs, "host-local" without a session.
std::string hostPlayerId();

// Remote co-op as the Streaming tab shows it.
struct RelayStatus {
    bool active = false;  // remote co-op runs (also while starting or after its start failed)
    bool starting = false;
    std::string inviteLine;  // "QUARN1 <code> <https address>"; empty until ready and after failures
    std::string statusText;
    int32_t guestCount = 0;  // guests that joined through the relay and are connected
};

// Starts remote co-op for the running host: the relay on TCP 8787 and the network connector. True
// at once (progress and failures arrive as status text); true and nothing more when it runs
// already; false with "Start hosting first." when no host runs.
bool startRelay(std::string& why);
// Ends remote co-op: its players leave, their pads go, "Remote co-op ended." is posted.
void stopRelay();
RelayStatus relayStatus();

// The host's own checks of its seat rules and relay framing, run on the calling thread without
// network or devices. Returns the number of checks (10); the label of each failed one is appended.
int32_t runSelfTests(std::vector<std::string>& failures);

// The picture height limit (0: the monitor's own) and the bit rate in Mbit/s (clamped to 1..100);
// kept for every later host.
void setStreamLimits(int maxHeight, int megabitsPerSecond);
// The running host's measured video bit rate in bit/s; 0 when no host runs.
int32_t currentBitrate();

// This PC's address for players: the first ordinary IPv4 address, with " (Tailscale <address>)"
// when it also has one; "this PC" when it has none.
std::string localAddresses();

// Steps of the primary display's brightness (-1 or +1 for one press, negative darker; more
// than a whole range counts as one); nothing when it cannot be changed. Blocks for as long as the
// monitor link takes.
void stepBrightness(int steps);

// Puts the computer to sleep (no hibernation, not forced); nothing when that is unavailable.
void suspendPc();

}  // namespace qn::host
