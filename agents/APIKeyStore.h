#pragma once

// The owner's secrets in the desktop keyring: the API key of each AI connection that works by API key and
// the credentials of the store and search data sources. Nothing secret is written anywhere else.

#include "base/Error.h"
#include "platform/SecretStore.h"

#include <memory>
#include <optional>
#include <string>

namespace bw {

class APIKeyStoreError : public Error {
public:
    enum class Kind { keychain };

    // detail: the keyring's own explanation of what went wrong; it never holds the secret.
    static APIKeyStoreError keychain(const std::string& detail) { return APIKeyStoreError(Kind::keychain, detail); }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    APIKeyStoreError(Kind kind, const std::string& detail)
        : Error("Keyring couldn't save the key: " + detail), kind_(kind), detail_(detail) {}
    Kind kind_;
    std::string detail_;
};

// Items under one service name, one per account ("anthropic", "openAI", "gemini", "deepSeek", "kimi",
// "appStoreConnect", "googlePlay", "searchConsole"; any text is accepted). Copies are interchangeable; calls
// block until the keyring answers, so keep them off the GUI thread.
struct APIKeyStore {
    static constexpr const char* applicationService = "com.brackenwright.api-key";

    std::string service;
    std::shared_ptr<SecretStore> secrets;

    // The secret exactly as saved, or nothing: a missing item, a locked or absent keyring and a value that
    // is not UTF-8 all read as nothing.
    std::optional<std::string> readAPIKey(const std::string& account) const;
    // Replaces any earlier secret of the account. Throws APIKeyStoreError.
    void saveAPIKey(const std::string& secret, const std::string& account) const;
    // Removing an account that has no item succeeds. Throws APIKeyStoreError.
    void deleteAPIKey(const std::string& account) const;
};

} // namespace bw
