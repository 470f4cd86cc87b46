#pragma once

#include "base/Error.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace bw {

class SecretStoreError : public Error {
public:
    enum class Kind { unavailable, failed };
    SecretStoreError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Generic secrets by (service, account). Calls block; keep them off the GUI thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Replaces any secret stored under the same service and account.
    virtual void save(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Nothing when no item exists.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Deleting a missing item succeeds.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

// The desktop keyring through the Secret Service (libsecret). Without a Secret Service every call fails
// with SecretStoreError::Kind::unavailable; secrets are never kept elsewhere.
class KeyringSecretStore final : public SecretStore {
public:
    void save(const std::string& service, const std::string& account, const std::string& secret) override;
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;
};

// For tests.
class InMemorySecretStore final : public SecretStore {
public:
    void save(const std::string& service, const std::string& account, const std::string& secret) override;
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

} // namespace bw
