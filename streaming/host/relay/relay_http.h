#pragma once
// The relay's connections: one HTTP request (health, device registration, invite redemption) or
// one WebSocket upgrade each, and the invite codes' guessing rules.
#include <cstdint>
#include <string>
#include <vector>

#include "streaming/host/connection_pool.h"
#include "streaming/host/relay/relay_record.h"

namespace qn::host {

// "http://<address>:8787" for every IPv4 address in the host's address line, in order.
std::vector<std::string> lanRelayAddresses(const std::string& addressLine);

// Accepts connections on the relay's listener into its pool until the relay stops.
void relayAcceptLoop(Relay& relay);
// One HTTP request or one WebSocket session; the pool closes the socket afterwards. The relay's
// Server (relay_record.h).
void handleRelayConnection(Relay& relay, ConnectionPool::Connection& connection);
// The answer to one HTTP request (everything but the upgrade). `client` is who the wrong invite
// codes are counted against; those of a client through the connector also count in all.
std::string answerRelayRequest(Relay& relay, const std::string& method, const std::string& path,
                               const std::string& lowerHead, const std::string& body, const std::string& client,
                               bool viaConnector);
// Whether the session id lets the device in: while the invite holds, or when it plays through the
// relay already (connected, or within its reconnection grace).
bool relayLetsInLocked(const Relay& relay, const std::string& deviceId, int64_t nowMs) QN_REQUIRES(relay.mutex);

}  // namespace qn::host
