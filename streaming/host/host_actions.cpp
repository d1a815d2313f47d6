#include "streaming/host/host_actions.h"

#include <mutex>

#include "streaming/host/host.h"

namespace qn::host {
namespace {

struct ActionsSlot {
    std::mutex mutex;
    HostActions actions{suspendPc, stepBrightness};
};

ActionsSlot& actionsSlot() {
    static ActionsSlot slot;
    return slot;
}

// Made before main, so it is destroyed after a host that may still use the actions at exit.
[[maybe_unused]] const ActionsSlot& actionsSlotMadeEarly = actionsSlot();

}  // namespace

HostActions setHostActions(HostActions actions) {
    ActionsSlot& slot = actionsSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    std::swap(slot.actions, actions);
    return actions;
}

HostActions hostActions() {
    ActionsSlot& slot = actionsSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.actions;
}

}  // namespace qn::host
