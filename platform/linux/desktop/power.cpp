#include "platform/power.h"

#include <gio/gio.h>

namespace qn::platform {

bool suspendComputer(std::string& error) {
    GError* failure = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure);
    if (bus == nullptr) {
        error = std::string("the system bus is unreachable: ") + (failure != nullptr ? failure->message : "");
        g_clear_error(&failure);
        return false;
    }
    // Suspend(interactive = false): no password prompt; refused when policy does not allow it.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", "Suspend", g_variant_new("(b)", FALSE),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    g_object_unref(bus);
    if (reply == nullptr) {
        error = std::string("the login manager did not suspend: ") + (failure != nullptr ? failure->message : "");
        g_clear_error(&failure);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace qn::platform
