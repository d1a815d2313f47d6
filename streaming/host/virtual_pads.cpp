#include "streaming/host/virtual_pads.h"

namespace qn::host {

// This build has no virtual pad bus yet: players' seats change, but no pad follows them.
void updateVirtualPads(Host&) {}

}  // namespace qn::host
