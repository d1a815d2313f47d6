#include "platform/system_checks.h"

#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>

namespace qn::platform {

bool webViewInstalled() {
    static const char* const folders[] = {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/lib/x86_64-linux-gnu"};
    static const char* const libraries[] = {"libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.0.so.37", "libwebkitgtk-6.0.so.4"};
    std::error_code ec;
    for (const char* folder : folders) {
        for (const char* library : libraries) {
            if (std::filesystem::exists(std::filesystem::path(folder) / library, ec)) return true;
        }
    }
    return false;
}

bool virtualPadsAvailable() {
    return access("/dev/uinput", W_OK) == 0;
}

bool keyringReachable() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    bool reachable = false;
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        const bool hasOwner = std::string(method) == "NameHasOwner";
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            hasOwner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
            1000, nullptr, nullptr);
        if (reply == nullptr) continue;
        if (hasOwner) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            reachable = owned;
        } else {
            GVariantIter* names = nullptr;
            const gchar* name = nullptr;
            g_variant_get(reply, "(as)", &names);
            while (g_variant_iter_loop(names, "&s", &name)) {
                if (std::string(name) == "org.freedesktop.secrets") reachable = true;
            }
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (reachable) break;
    }
    g_object_unref(bus);
    return reachable;
}

}  // namespace qn::platform
