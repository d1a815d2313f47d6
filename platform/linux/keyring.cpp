// Secrets through libsecret. Items carry the attributes "service" and "key" under a schema
// of our own, so they never match another program's items with the same attribute names.
#include "platform/keyring.h"

#include <libsecret/secret.h>

namespace qn::platform {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.quarn.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// The Secret Service is asked over the session bus. Where a session has none (started over ssh or
// with a bare startx) or no keyring service on it, the library's own words name its internals
// ("Failed to execute child process "dbus-launch""): the user is told what is missing and what to
// do instead.
constexpr const char* kNoSessionBus =
    "no keyring service runs in this session (it has no D-Bus session bus, as over ssh or with a bare "
    "startx). Log in to a desktop session, or start Quarn with \"dbus-run-session quarn\" once the "
    "gnome-keyring package is installed";
constexpr const char* kNoKeyringService =
    "no keyring service runs in this session. Install one (the gnome-keyring package, or KWallet) and log in "
    "again, or start it with \"gnome-keyring-daemon --start --components=secrets\"";

// Whether the error says that no keyring service can be reached at all, and then the words for it.
const char* unreachableText(const GError* error) {
    if (error == nullptr) return nullptr;
    // No bus to connect to: the program that would start one is missing or failed, or the address
    // leads nowhere. A bus that is there but slow to answer (a time-out) is no such case.
    if (error->domain == G_SPAWN_ERROR || error->domain == G_SPAWN_EXIT_ERROR) return kNoSessionBus;
    if (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_TIMED_OUT && error->code != G_IO_ERROR_CANCELLED) {
        return kNoSessionBus;
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
                return kNoSessionBus;
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
                return kNoKeyringService;
            default:
                break;
        }
    }
    return nullptr;
}

// Takes ownership of the error and gives its message; `unreachable` tells whether it says that no
// keyring service can be reached, and the message is then the plain words for that.
std::string takeError(GError* error, const char* fallback, bool& unreachable) {
    unreachable = false;
    if (!error) return fallback;
    std::string message = error->message ? error->message : fallback;
    if (const char* text = unreachableText(error)) {
        unreachable = true;
        message = text;
    }
    g_error_free(error);
    return message;
}

// Why a keyring that answers cannot keep secrets all the same; empty when it can, or when that
// cannot be told. A Secret Service without a default collection (a keyring never set up, with no
// prompt to set one up) finds nothing and refuses every write with a message about object paths.
std::string unusableReason() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        if (error) g_error_free(error);
        return {};
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    if (error) {
        g_error_free(error);  // a service that cannot say: no claim either way
        if (collection) g_object_unref(collection);
        return {};
    }
    if (collection) {
        g_object_unref(collection);
        return {};
    }
    return "it answers but has no keyring to keep passwords in; set up a default keyring (for example in the "
           "desktop's Passwords and Keys) and try again";
}

}  // namespace

KeyringLookup keyringLookup(const std::string& service, const std::string& key) {
    KeyringLookup result;
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &error, "service", service.c_str(), "key", key.c_str(), nullptr);
    if (error) {
        if (value) secret_value_unref(value);
        result.error = takeError(error, "the keyring did not answer", result.unreachable);
        return result;
    }
    if (!value) {
        // Nothing found: a keyring that cannot keep secrets says so instead of passing for empty.
        result.error = unusableReason();
        return result;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    result.value = std::string(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return result;
}

bool keyringStore(const std::string& service, const std::string& key, const std::string& label,
                  const std::string& value, KeyringFailure& failure, std::string& why) {
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* gerror = nullptr;
    gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                    secret, nullptr, &gerror, "service", service.c_str(),
                                                    "key", key.c_str(), nullptr);
    secret_value_unref(secret);
    if (ok && !gerror) return true;
    bool unreachable = false;
    why = takeError(gerror, "the keyring refused to store the secret", unreachable);
    failure = unreachable ? KeyringFailure::Unreachable : KeyringFailure::Refused;
    if (unreachable) return false;
    if (const std::string unusable = unusableReason(); !unusable.empty()) why = unusable;
    return false;
}

bool keyringClear(const std::string& service, const std::string& key, KeyringFailure& failure, std::string& why) {
    GError* gerror = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, &gerror, "service", service.c_str(), "key", key.c_str(),
                               nullptr);
    if (!gerror) return true;
    bool unreachable = false;
    why = takeError(gerror, "the keyring could not delete the secret", unreachable);
    failure = unreachable ? KeyringFailure::Unreachable : KeyringFailure::Refused;
    return false;
}

}  // namespace qn::platform
