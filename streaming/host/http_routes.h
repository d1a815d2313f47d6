#pragma once
// The host's JSON interface under "/quarn/v1/": status, pairing, the session and stream start and
// stop. One request in, one complete HTTP answer out.
//
// What a peer elsewhere on the network may do is narrower than what this PC may do: deciding
// pairings, listing devices, creating and ending the session and seating this PC answer only
// callers at 127.0.0.1; such a peer acts only for the device whose address it has (renews or
// cancels the pairing request it made, leaves, stops, moves the seat or takes the cursor of the
// device that joined or streams from it), and cannot take a device that plays from another live
// address (device_rights.h); documents show it only its own device id (and this PC's).
#include <string>

namespace qn::host {

struct Host;

// peer: the caller's dotted IPv4 address. Never throws for any input.
std::string routeHttp(Host& host, const std::string& method, const std::string& path, const std::string& query,
                      const std::string& body, const std::string& peer);

}  // namespace qn::host
