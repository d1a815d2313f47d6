#include "platform/system_checks.h"

#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "platform/web_login.h"

namespace qn::platform {

bool webViewInstalled() {
    static const char* const folders[] = {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/lib/x86_64-linux-gnu"};
    // The library alone shows no window: the sign-in helper beside Quarn is the part that uses it,
    // and it is built on WebKitGTK 4.1.
    if (!isExecutableFile(webLoginHelperPath())) return false;
    std::error_code ec;
    for (const char* folder : folders) {
        if (std::filesystem::exists(std::filesystem::path(folder) / "libwebkit2gtk-4.1.so.0", ec)) return true;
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
