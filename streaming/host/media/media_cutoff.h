#pragma once
// Picture and sound go to an address only while a right to them stands there
// (mayReceiveMedia, device_rights.h). When the last one ends (this PC forgot or removed the device, the
// device stopped its stream, the session ended, another address took the device over, a remote
// co-op guest left), the address's TCP picture and sound connections close and its UDP
// subscriptions go at once: nothing waits for a send to fail or a subscription to expire.
#include <string>
#include <vector>

#include "streaming/host/host_record.h"

namespace qn::host {

// Ends the picture and sound of each address given that may no longer receive them; an address
// that still may (another device streams from it), or an empty one, is left alone. Takes the
// host's locks one after another: call it with none held.
void endMediaWithoutRight(Host& host, const std::vector<std::string>& addresses)
    QN_EXCLUDES(host.stateMutex, host.media.clientsMutex, host.media.tcpSocketsMutex);

}  // namespace qn::host
