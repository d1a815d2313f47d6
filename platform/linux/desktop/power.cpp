/*
 * Asks the login manager over the system bus to suspend the computer or to keep it awake. Staying
 * awake rests on a file descriptor that the manager hands out: the object owns it, moving
 * transfers it, and closing it gives the lock back. Each call to the manager waits at most 10
 * seconds for its answer, and a failure leaves its reason in the caller's string.
 */
#include "platform/power.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <utility>

namespace qn::platform {

namespace {

const char* const kLogin = "org.freedesktop.login1";
const char* const kLoginPath = "/org/freedesktop/login1";
const char* const kLoginManager = "org.freedesktop.login1.Manager";

// Takes the pointer by reference so that clearing the error also nulls the caller's copy; with no
// error set the text is empty.
std::string failureText(GError*& failure) {
    std::string text = failure != nullptr ? failure->message : "";
    g_clear_error(&failure);
    return text;
}

}  // namespace

bool suspendComputer(std::string& why) {
    GError* failure = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure);
    if (bus == nullptr) {
        why = "the system bus is unreachable: " + failureText(failure);
        return false;
    }
    // Suspend(interactive = false): no password prompt; refused when policy does not allow it.
    GVariant* reply = g_dbus_connection_call_sync(bus, kLogin, kLoginPath, kLoginManager, "Suspend",
                                                  g_variant_new("(b)", FALSE), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  10000, nullptr, &failure);
    g_object_unref(bus);
    if (reply == nullptr) {
        why = "the login manager did not suspend: " + failureText(failure);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

StayAwake::~StayAwake() {
    release();
}

StayAwake::StayAwake(StayAwake&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StayAwake& StayAwake::operator=(StayAwake&& other) noexcept {
    if (this != &other) {
        // The lock already held must be closed before the member is overwritten, or its descriptor
        // would stay open and the lock with it.
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool StayAwake::acquire(const std::string& reason, std::string& why) {
    // An earlier lock goes first, so a failed call leaves the object holding none.
    release();
    GError* failure = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure);
    if (bus == nullptr) {
        why = "the system bus is unreachable: " + failureText(failure);
        return false;
    }
    // Inhibit(what, who, why, mode) answers with a descriptor; the lock lasts while it is open.
    GUnixFDList* descriptors = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, kLogin, kLoginPath, kLoginManager, "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Quarn", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &descriptors, nullptr, &failure);
    g_object_unref(bus);
    if (reply == nullptr) {
        why = "the login manager did not keep the computer awake: " + failureText(failure);
        return false;
    }
    // The reply carries a position in the descriptor list, not a descriptor.
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    if (descriptors != nullptr) {
        // This returns a duplicate, so fd_ stays open when the list is freed and closes its own.
        fd_ = g_unix_fd_list_get(descriptors, index, &failure);
        g_object_unref(descriptors);
    }
    if (fd_ < 0) {
        why = "the login manager sent no inhibitor lock: " + failureText(failure);
        fd_ = -1;
        return false;
    }
    return true;
}

void StayAwake::release() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 marks that nothing is held, so a second release closes nothing.
    fd_ = -1;
}

}  // namespace qn::platform
