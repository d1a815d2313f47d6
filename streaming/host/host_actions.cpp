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
    static ActionsSlot* const slot = new ActionsSlot;
    return *slot;
}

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
