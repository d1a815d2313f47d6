#pragma once
// The two JSON documents that describe the host to its devices: the session document (who holds
// which seat, how many seats are left) and the server information (protocol, ports, counts, wake
// addresses, bit rate). Device ids are credentials, so a document for a peer elsewhere on the
// network shows its own id and this PC's, and stand-ins for the rest.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "streaming/host/session.h"

namespace qn::host {

struct Host;

struct IdView {
    bool showAll = true;  // a caller on this PC
    std::string callerId;  // shown as it is to its own device
    std::string salt;  // the running host's salt for the stand-ins

    std::string shown(const std::string& id) const;
};

// Caller holds the host's stateMutex (or owns the session).
nlohmann::json sessionJson(const Session& session, const IdView& view = {});
// Takes the host's stateMutex itself.
nlohmann::json serverInfoJson(Host& host, const IdView& view = {});

}  // namespace qn::host
