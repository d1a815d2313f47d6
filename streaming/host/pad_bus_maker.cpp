/*
 * Holds one replaceable maker behind a lock and builds each pad bus with it, or the uinput bus
 * when none is set.
 */
#include "streaming/host/pad_bus_maker.h"

#include <utility>

#include "foundation/guarded.h"
#include "platform/pads.h"
#include "streaming/host/uinput_pad_bus.h"

namespace qn::host {

namespace {

// None: the kernel's bus.
Guarded<PadBusMaker> padBusMakerInUse;

}  // namespace

PadBusMaker setPadBusMaker(PadBusMaker maker) { return padBusMakerInUse.exchange(std::move(maker)); }

std::unique_ptr<PadBus> makePadBus() {
    // Held until the return.
    const auto maker = padBusMakerInUse.lock();
    if (*maker) return (*maker)();
    return std::make_unique<UinputPadBus>(platform::uinputDevicePaths());
}

}  // namespace qn::host
