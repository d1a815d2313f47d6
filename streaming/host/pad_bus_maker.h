#pragma once
// Which pad bus a host start connects: the kernel's (uinput_pad_bus.h) unless a test put a
// recording bus in its place.
#include <functional>
#include <memory>

#include "streaming/host/pad_bus.h"

namespace qn::host {

using PadBusMaker = std::function<std::unique_ptr<PadBus>()>;

// The bus the next host start uses: the uinput bus unless replaced (tests give a recording bus).
// Returns the maker it replaces.
PadBusMaker setPadBusMaker(PadBusMaker maker);
std::unique_ptr<PadBus> makePadBus();

}  // namespace qn::host
