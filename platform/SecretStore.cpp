#include "platform/SecretStore.h"

#include <libsecret/secret.h>

namespace bw {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "com.brackenwright.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

struct ErrorGuard {
    GError* error = nullptr;
    ErrorGuard() = default;
    ErrorGuard(const ErrorGuard&) = delete;
    ErrorGuard& operator=(const ErrorGuard&) = delete;
    ~ErrorGuard()
    {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
};

// The sentence names the operation only: the secret never appears in an error.
[[noreturn]] void fail(const GError* error, const char* action)
{
    const bool noService = error != nullptr && (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR);
    if (noService) {
        throw SecretStoreError(SecretStoreError::Kind::unavailable,
                               std::string("The keyring is not available, so the secret could not be ") + action
                                   + ". Make sure a Secret Service (such as GNOME Keyring) is running and unlocked.");
    }
    throw SecretStoreError(SecretStoreError::Kind::failed,
                           std::string("The keyring refused the request, so the secret could not be ") + action
                               + ". Make sure the keyring is unlocked.");
}

} // namespace

void KeyringSecretStore::save(const std::string& service, const std::string& account, const std::string& secret)
{
    const std::string label = "Brackenwright: " + service + " " + account;
    ErrorGuard guard;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &guard.error, "service",
                                                       service.c_str(), "account", account.c_str(), nullptr);
    if (!stored || guard.error != nullptr) {
        fail(guard.error, "saved");
    }
}

std::optional<std::string> KeyringSecretStore::read(const std::string& service, const std::string& account)
{
    ErrorGuard guard;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &guard.error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
    if (guard.error != nullptr) {
        if (secret != nullptr) {
            secret_password_free(secret);
        }
        fail(guard.error, "read");
    }
    if (secret == nullptr) {
        return std::nullopt;
    }
    std::string result(secret);
    secret_password_free(secret);  // wipes the copy libsecret kept
    return result;
}

void KeyringSecretStore::remove(const std::string& service, const std::string& account)
{
    ErrorGuard guard;
    // FALSE without an error means there was nothing to delete, which is fine.
    secret_password_clear_sync(schema(), nullptr, &guard.error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (guard.error != nullptr) {
        fail(guard.error, "deleted");
    }
}

void InMemorySecretStore::save(const std::string& service, const std::string& account, const std::string& secret)
{
    std::lock_guard lock(mutex_);
    items_[{service, account}] = secret;
}

std::optional<std::string> InMemorySecretStore::read(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    const auto it = items_.find({service, account});
    if (it == items_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void InMemorySecretStore::remove(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    items_.erase({service, account});
}

} // namespace bw
