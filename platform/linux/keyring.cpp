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

// Takes ownership of the error and gives its message.
std::string takeError(GError* error, const char* fallback) {
    if (!error) return fallback;
    std::string message = error->message ? error->message : fallback;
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
        result.error = takeError(error, "the keyring did not answer");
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
                  const std::string& value, std::string& why) {
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    GError* gerror = nullptr;
    gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                    secret, nullptr, &gerror, "service", service.c_str(),
                                                    "key", key.c_str(), nullptr);
    secret_value_unref(secret);
    if (ok && !gerror) return true;
    why = takeError(gerror, "the keyring refused to store the secret");
    if (const std::string unusable = unusableReason(); !unusable.empty()) why = unusable;
    return false;
}

bool keyringClear(const std::string& service, const std::string& key, std::string& why) {
    GError* gerror = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, &gerror, "service", service.c_str(), "key", key.c_str(),
                               nullptr);
    if (!gerror) return true;
    why = takeError(gerror, "the keyring could not delete the secret");
    return false;
}

}  // namespace qn::platform
