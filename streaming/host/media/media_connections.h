#pragma once
// A device's TCP picture and sound connections. Each has a writer thread and a descriptor of the
// host's, so an address holds one picture and one sound connection for each device that receives
// media there (mediaReceiversAt, device_rights.h): a device that connects again (its old connection may not
// have ended yet) takes the place of its oldest connection of that kind, which closes.
#include <memory>
#include <string>

#include "platform/sockets.h"
#include "streaming/host/host_record.h"

namespace qn::host {

enum class MediaConnection { Picture, Sound };

// Puts a connection accepted from `ip` into the host's tables, closing the oldest of the same kind
// from there when the address has all it may hold; one that the end of its address's right shut
// down is not put in. Takes the host's locks itself: call it with none held.
void admitMediaConnection(Host& host, std::shared_ptr<platform::Socket> socket, const std::string& ip,
                          MediaConnection kind)
    QN_EXCLUDES(host.stateMutex, host.media.clientsMutex, host.media.tcpSocketsMutex);

}  // namespace qn::host
