/*
 * Hands paths and URIs to the user's desktop through GIO: opening goes to the default application,
 * and showing an item turns its path into a URI and asks the file manager over the session bus.
 * Failures come back as false or an empty string, with the GError text dropped.
 */
#include "platform/desktop.h"

#include <gio/gio.h>

namespace qn::platform {

bool openUri(const std::string& uri) {
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return ok != FALSE;
}

std::string fileUri(const std::string& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (error != nullptr) g_error_free(error);
    // A relative path has no file URI, so it ends up here and the caller gets an empty string.
    if (uri == nullptr) return {};
    std::string result(uri);
    g_free(uri);
    return result;
}

bool showItemInFileManager(const std::string& path) {
    const std::string uri = fileUri(path);
    if (uri.empty()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.c_str());
    // The call takes over the builder's contents and the floating tuple, so neither is freed here.
    // It blocks for up to 5 seconds.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace qn::platform
