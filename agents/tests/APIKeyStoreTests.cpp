#include "agents/APIKeyStore.h"
#include "platform/testing/KeyringDaemon.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

// A keyring that refuses every request, as a locked or absent one does.
class RefusingSecretStore final : public SecretStore {
public:
    void save(const std::string&, const std::string&, const std::string&) override { refuse(); }
    std::optional<std::string> read(const std::string&, const std::string&) override { refuse(); }
    void remove(const std::string&, const std::string&) override { refuse(); }

private:
    [[noreturn]] static void refuse() {
        throw SecretStoreError(SecretStoreError::Kind::failed, "The keyring is locked.");
    }
};

APIKeyStore memoryStore() { return {APIKeyStore::applicationService, std::make_shared<InMemorySecretStore>()}; }

} // namespace

TEST(APIKeyStore, RoundTrip) {
    const auto store = memoryStore();
    EXPECT_EQ(store.readAPIKey("anthropic"), std::nullopt);

    store.saveAPIKey("  sk-one ", "anthropic");
    EXPECT_EQ(store.readAPIKey("anthropic"), "  sk-one ");
    store.saveAPIKey("sk-two", "anthropic");
    EXPECT_EQ(store.readAPIKey("anthropic"), "sk-two");
    EXPECT_EQ(store.readAPIKey("openAI"), std::nullopt);

    // Copies share the items; another service does not see them.
    const APIKeyStore copy = store;
    EXPECT_EQ(copy.readAPIKey("anthropic"), "sk-two");
    const APIKeyStore other{"com.example.other", store.secrets};
    EXPECT_EQ(other.readAPIKey("anthropic"), std::nullopt);

    store.deleteAPIKey("anthropic");
    EXPECT_EQ(store.readAPIKey("anthropic"), std::nullopt);
    EXPECT_NO_THROW(store.deleteAPIKey("anthropic"));
    EXPECT_NO_THROW(store.deleteAPIKey("never-saved"));
}

TEST(APIKeyStore, AnEmptySecretIsStillAnItem) {
    const auto store = memoryStore();
    store.saveAPIKey("", "kimi");
    EXPECT_EQ(store.readAPIKey("kimi"), "");
}

TEST(APIKeyStore, ValuesThatAreNotUTF8ReadAsNothing) {
    const auto store = memoryStore();
    store.secrets->save(store.service, "gemini", std::string("\xff\xfe", 2));
    EXPECT_EQ(store.readAPIKey("gemini"), std::nullopt);
}

TEST(APIKeyStore, KeyringFailures) {
    const APIKeyStore store{APIKeyStore::applicationService, std::make_shared<RefusingSecretStore>()};
    EXPECT_EQ(store.readAPIKey("openAI"), std::nullopt);
    for (const auto& operation : std::vector<std::function<void()>>{[&] { store.saveAPIKey("sk-secret", "openAI"); },
                                                                    [&] { store.deleteAPIKey("openAI"); }}) {
        try {
            operation();
            ADD_FAILURE() << "expected a keyring error";
        } catch (const APIKeyStoreError& error) {
            EXPECT_EQ(error.kind(), APIKeyStoreError::Kind::keychain);
            EXPECT_STREQ(error.what(), "Keyring couldn't save the key: The keyring is locked.");
        }
    }
}

// The key store on the desktop's keyring: a private gnome-keyring daemon on the test command's own session
// bus.
TEST(APIKeyStore, RoundTripThroughTheKeyring) {
    if (!hasDbusSession()) {
        GTEST_SKIP() << "No D-Bus session bus: run under dbus-run-session (scripts/test.sh does) to test the keyring.";
    }
    KeyringDaemon daemon;
    const std::string problem = daemon.start();
    if (problem.starts_with("a Secret Service already runs")) GTEST_SKIP() << problem;
    ASSERT_EQ(problem, "");

    const APIKeyStore store{APIKeyStore::applicationService, std::make_shared<KeyringSecretStore>()};
    EXPECT_EQ(store.readAPIKey("gemini"), std::nullopt);
    store.saveAPIKey("gm-first", "gemini");
    store.saveAPIKey("gm-second", "gemini");
    // A fresh store object reads what the first saved: the key lives in the keyring, not in the object.
    const APIKeyStore again{APIKeyStore::applicationService, std::make_shared<KeyringSecretStore>()};
    EXPECT_EQ(again.readAPIKey("gemini"), "gm-second");
    again.deleteAPIKey("gemini");
    EXPECT_EQ(store.readAPIKey("gemini"), std::nullopt);
}
