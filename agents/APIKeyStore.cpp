#include "agents/APIKeyStore.h"

#include "base/Text.h"

namespace bw {

std::optional<std::string> APIKeyStore::readAPIKey(const std::string& account) const {
    if (!secrets) return std::nullopt;
    try {
        auto secret = secrets->read(service, account);
        if (!secret || !text::isValidUtf8(*secret)) return std::nullopt;
        return secret;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void APIKeyStore::saveAPIKey(const std::string& secret, const std::string& account) const {
    if (!secrets) throw APIKeyStoreError::keychain("The keyring is not available.");
    try {
        secrets->save(service, account, secret);
    } catch (const SecretStoreError& error) {
        throw APIKeyStoreError::keychain(error.sentence());
    }
}

void APIKeyStore::deleteAPIKey(const std::string& account) const {
    if (!secrets) throw APIKeyStoreError::keychain("The keyring is not available.");
    try {
        secrets->remove(service, account);
    } catch (const SecretStoreError& error) {
        throw APIKeyStoreError::keychain(error.sentence());
    }
}

} // namespace bw
