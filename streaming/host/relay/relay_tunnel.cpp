/*
 * Brings remote co-op up on a set-up thread: it opens the relay's port, starts the accept and host
 * loops, launches cloudflared against that port and joins the public address with a fresh code
 * into the invite line. A second thread starts the connector and pumps its output into
 * relay.tunnelLog, which launchTunnel polls for the address. A promise carries the start result
 * between the two, and relay.mutex guards the log and its end flag. Failures go through
 * relay.finish, except a cancelled start, which reports nothing.
 */
#include "streaming/host/relay/relay_tunnel.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/crypto.h"
#include "platform/dialogs.h"
#include "platform/process.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/relay/relay_fanout.h"
#include "streaming/host/relay/relay_http.h"

namespace qn::host {

namespace {

const char* const kNotInstalled =
    "The network connector (cloudflared) is not installed. Install it or set Streaming.CloudflaredPath, then start "
    "remote co-op again.";
const char* const kDefaultTunnelSuffix = ".trycloudflare.com";
const char* const kInviteAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

constexpr int64_t kAddressWaitMs = 45000;
constexpr int kAddressPollMs = 250;
constexpr size_t kTunnelLogLimit = 16000;
constexpr size_t kTunnelLogKept = 8000;
constexpr size_t kClosedTailLength = 400;
// After the connector exits, how long its last output may take to be read.
constexpr auto kLastOutputWait = std::chrono::seconds(1);

// The configured program when it is one, else "cloudflared" on the search path; empty when neither.
std::string findConnector() {
    const std::string configured = Settings::instance().getString("Streaming.CloudflaredPath", "");
    if (!configured.empty() && platform::isExecutableFile(configured)) return configured;
    const std::string found = platform::findProgramOnPath("cloudflared");
    return platform::isExecutableFile(found) ? found : std::string();
}

std::string tunnelSuffix() {
    const std::string suffix = Settings::instance().getString("Streaming.TunnelDomainSuffix", kDefaultTunnelSuffix);
    return suffix.empty() ? kDefaultTunnelSuffix : suffix;
}

// The last `count` bytes, moved forward past any cut UTF-8 sequence.
std::string tail(const std::string& text, size_t count) {
    if (text.size() <= count) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the start skips them and the
    // result can be shorter than count: for 61 C3 A9 and a count of 1, it moves from 2 to 3 and
    // the tail is empty.
    size_t from = text.size() - count;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    return text.substr(from);
}

}  // namespace

std::optional<std::string> tunnelAddress(const std::string& output, const std::string& suffix) {
    if (suffix.empty()) return std::nullopt;
    const size_t at = output.find(suffix);
    // A suffix at position 0 has no scheme before it, and at - 1 would wrap to the largest size_t,
    // making rfind search the whole text.
    if (at == std::string::npos || at == 0) return std::nullopt;
    // Searching backward picks the nearest scheme: with schemes at 4 and 27 and an 18-character
    // suffix at 38, it yields 27 and a length of 38 + 18 - 27 = 29.
    const size_t scheme = output.rfind("https://", at - 1);
    if (scheme == std::string::npos) return std::nullopt;
    return output.substr(scheme, at + suffix.size() - scheme);
}

std::string newInviteCode() {
    unsigned char bytes[6];
    if (!platform::randomBytes(bytes, sizeof bytes)) return {};
    std::string code;
    // The alphabet has 32 characters and 256 is a multiple of 32, so the mask favours none; byte
    // 41 gives index 9, which is K.
    for (unsigned char byte : bytes) code += kInviteAlphabet[byte & 31];
    return code;
}

void runRelay(Relay& relay) {
    relay.listenSocket = openTcpListener(kRelayPort);
    if (!relay.listenSocket.valid()) {
        relay.finish("", "Could not open port 8787 for the relay. Is another remote co-op session running?");
        return;
    }
    try {
        relay.acceptThread = std::thread(relayAcceptLoop, std::ref(relay));
        relay.hostLoopThread = std::thread(relayHostLoop, std::ref(relay));
    } catch (const std::system_error& e) {
        relay.finish("", std::string("Could not start the relay: ") + e.what());
        return;
    }
    const std::string path = findConnector();
    if (path.empty()) {
        relay.finish("", kNotInstalled);
        return;
    }
    relay.setStatus("Opening an outbound path your friends can reach...");
    std::string address;
    if (!launchTunnel(relay, path, kRelayPort, address)) return;

    std::string code;
    bool withdrawn = false;
    {
        MutexLock lock(relay.mutex);
        // Guessing may start before there is anything to guess; a flood of it still counts.
        withdrawn = relay.inviteWithdrawn;
        // Lookup and insert share one hold of the mutex, so the code is still unused when it is
        // stored. Drawing repeats on a duplicate and stops on an empty code, which is reported
        // below.
        while (!withdrawn && (code.empty() || relay.invites.count(code))) {
            code = newInviteCode();
            if (code.empty()) break;
        }
        if (!code.empty()) relay.invites[code] = relay.clock.now() + kInviteLifetimeMs;
    }
    if (withdrawn) {
        relay.finish("", kInviteWithdrawnText);
        return;
    }
    if (code.empty()) {
        relay.finish("", "Could not make an invite code: the system's random source failed.");
        return;
    }
    relay.finish("QUARN1 " + code + " " + address, "");
}

bool launchTunnel(Relay& relay, const std::string& path, uint16_t port, std::string& address) {
    auto launched = std::make_shared<std::promise<int>>();
    std::future<int> result = launched->get_future();
    try {
        // The reader starts the connector: it is killed when the thread that started it ends, and
        // the reader lives exactly as long as the connector's output.
        relay.tunnelReaderThread = std::thread(readTunnelOutput, std::ref(relay), path, port, launched);
    } catch (const std::system_error&) {
        relay.finish("", "Could not start the network connector.");
        return false;
    }
    const int error = result.get();
    // Tested first because ECANCELED is itself positive and would otherwise be reported as an
    // error number.
    if (error == ECANCELED) return false;  // remote co-op ended meanwhile
    if (error < 0) {
        relay.finish("", "Could not start the network connector.");
        return false;
    }
    if (error > 0) {
        relay.finish("", "Could not start the network connector (error " + std::to_string(error) + ").");
        return false;
    }

    const std::string suffix = tunnelSuffix();
    const int64_t deadline = relay.clock.now() + kAddressWaitMs;
    while (relay.running.load() && relay.clock.now() < deadline) {
        {
            MutexLock lock(relay.mutex);
            // The whole log is searched on each poll, so an address split across two reads is
            // found once its last bytes arrive.
            if (std::optional<std::string> found = tunnelAddress(relay.tunnelLog, suffix)) {
                address = *found;
                return true;
            }
        }
        if (relay.tunnel.running()) {
            relay.clock.pause(kAddressPollMs);
            continue;
        }
        std::string closedTail;
        {
            // Whatever it wrote last belongs in the message.
            MutexLock lock(relay.mutex);
            // Waiting releases the mutex, which lets the reader append the last output; the
            // predicate also covers output that ended before the wait began.
            lock.waitFor(relay.changedSignal, kLastOutputWait,
                         [&relay]() QN_REQUIRES(relay.mutex) { return relay.tunnelOutputEnded; });
            closedTail = tail(relay.tunnelLog, kClosedTailLength);
        }
        relay.finish("", "The outbound path closed. " + closedTail);
        return false;
    }
    relay.finish("", "Timed out opening an outbound path.");
    return false;
}

void readTunnelOutput(Relay& relay, std::string path, uint16_t port,
                      std::shared_ptr<std::promise<int>> launched) {
    const int error =
        relay.tunnel.start(path, {"tunnel", "--url", "http://127.0.0.1:" + std::to_string(port), "--no-autoupdate"});
    // launchTunnel blocks on this value, so it is set on success and failure alike, before the
    // early return and before the reading loop.
    launched->set_value(error);
    if (error != 0) {
        if (error != ECANCELED) log("Remote co-op: could not start " + path + " (error " + std::to_string(error) + ").");
        return;
    }
    char buffer[4096];
    long got;
    // The read happens outside the mutex, so launchTunnel can search the log while this thread
    // waits for output.
    while ((got = relay.tunnel.readOutput(buffer, sizeof buffer)) > 0) {
        MutexLock lock(relay.mutex);
        relay.tunnelLog.append(buffer, static_cast<size_t>(got));
        // Cutting to half the limit makes trims rare: 15,000 bytes plus a read of 4,096 make
        // 19,096, so 11,096 go and the newest 8,000 stay.
        if (relay.tunnelLog.size() > kTunnelLogLimit) relay.tunnelLog.erase(0, relay.tunnelLog.size() - kTunnelLogKept);
    }
    {
        MutexLock lock(relay.mutex);
        // Set under the mutex so launchTunnel cannot miss the change between testing its predicate
        // and going to sleep.
        relay.tunnelOutputEnded = true;
    }
    relay.changedSignal.notify_all();
}

}  // namespace qn::host
