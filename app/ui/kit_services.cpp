/*
 * Keeps one process-wide copy of the service pointers and hands out a reference to it.
 */
#include "app/ui/kit_services.h"

namespace qn::ui {
namespace {
KitServices connected;
}

void connectKitServices(const KitServices& services) {
    connected = services;
}

const KitServices& kitServices() {
    return connected;
}

}  // namespace qn::ui
