#pragma once
// Starting remote co-op: the relay's listener and threads, the network connector (cloudflared,
// which the user installs) with its public address, and the invite.
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "streaming/host/relay/relay_record.h"

namespace qn::host {

// The public address in the connector's output: from the "https://" nearest before the first
// occurrence of the tunnel domain suffix to the end of the suffix; nothing while there is none.
std::optional<std::string> tunnelAddress(const std::string& output, const std::string& suffix);
// Six characters of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789" from the low 5 bits of random bytes;
// empty when the random source fails.
std::string newInviteCode();

// The relay's set-up thread: listener, accept loop, host loop, connector, invite. It ends with the
// relay's finish (relay_record.h): the invite line, or the reason there is none.
void runRelay(Relay& relay);
// Starts the connector and waits for its public address; false (the start finished with the
// reason) when it did not give one.
bool launchTunnel(Relay& relay, const std::string& path, uint16_t port, std::string& address);
// The connector's reader thread: starts it, tells `launched` how that went, then keeps its output
// in the relay's tunnelLog until the output ends.
void readTunnelOutput(Relay& relay, std::string path, uint16_t port,
                      std::shared_ptr<std::promise<int>> launched);

}  // namespace qn::host
