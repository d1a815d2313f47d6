#include "streaming/host/relay.h"

namespace qn::host {

void Relay::broadcast(int, const uint8_t*, size_t, bool) {}

bool Relay::guestsNeedVideo() {
    return false;
}

}  // namespace qn::host
