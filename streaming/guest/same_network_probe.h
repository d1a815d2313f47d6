#pragma once
// The same-network relay probe: when the player joins by invite from the host's own network, the
// relay's answer to the invite lists its addresses on that network ("lanRelays"). Each is asked
// for the relay's health at once, in parallel, and the first that answers as a relay is used in
// place of the tunnel. GuestApp::findSameNetworkRelay runs it for a session.
#include <atomic>
#include <string>
#include <vector>

#include "streaming/guest/relay_socket.h"

namespace qn::guest {

// At most this many addresses of one answer are probed: the list comes from outside and each
// address costs a thread and a connection.
inline constexpr size_t kMaxLanProbes = 16;
inline constexpr unsigned kLanProbeTimeoutMs = 800;

// The quoted texts between the "[" after the first "lanRelays" key and the next "]", in order
// (no escapes are read); none for an answer of 10 bytes or fewer or one without such a list.
std::vector<std::string> lanRelayList(const std::string& answer);

// Probes the first kMaxLanProbes plain-http addresses of the list (GET /health, 800 ms to reach
// each) in parallel and waits for every probe. True with `found` filled (no code, host and port of
// the address, https false) when one answered 200 with "quarn-session" in its body; the first to
// answer wins. Every probe ends within about 50 ms of `stop` turning true.
bool probeSameNetworkRelays(const std::vector<std::string>& addresses, RemoteInvite& found,
                            const std::atomic<bool>& stop);

}  // namespace qn::guest
