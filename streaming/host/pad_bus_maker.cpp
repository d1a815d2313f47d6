#include "streaming/host/pad_bus_maker.h"

#include <utility>

#include "platform/mutex.h"
#include "platform/pads.h"
#include "streaming/host/uinput_pad_bus.h"

namespace qn::host {

namespace {

struct MakerSlot {
    Mutex mutex;
    PadBusMaker maker QN_GUARDED_BY(mutex);
};

MakerSlot& makerSlot() {
    static MakerSlot slot;
    return slot;
}

// Made before main, so it is destroyed after a host that may still connect pads at exit.
[[maybe_unused]] const MakerSlot& makerSlotMadeEarly = makerSlot();

}  // namespace

PadBusMaker setPadBusMaker(PadBusMaker maker) {
    MakerSlot& slot = makerSlot();
    MutexLock lock(slot.mutex);
    std::swap(slot.maker, maker);
    return maker;
}

std::unique_ptr<PadBus> makePadBus() {
    MakerSlot& slot = makerSlot();
    MutexLock lock(slot.mutex);
    if (slot.maker) return slot.maker();
    return std::make_unique<UinputPadBus>(platform::uinputDevicePaths());
}

}  // namespace qn::host
