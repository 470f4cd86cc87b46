#include "platform/SecretStore.h"
#include "platform/testing/KeyringDaemon.h"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace bw {
namespace {

using namespace std::chrono_literals;

// What every secret store promises, run against each implementation.
void checkStoreBehaviour(SecretStore& store)
{
    const std::string service = "com.brackenwright.api-key";
    EXPECT_EQ(store.read(service, "anthropic"), std::nullopt);
    EXPECT_NO_THROW(store.remove(service, "anthropic"));  // deleting a missing item succeeds

    store.save(service, "anthropic", "sk-first");
    EXPECT_EQ(store.read(service, "anthropic"), "sk-first");

    store.save(service, "anthropic", "sk-second ünïcödé ✓");  // replaces
    EXPECT_EQ(store.read(service, "anthropic"), "sk-second ünïcödé ✓");

    // Neither the account nor the service alone finds an item.
    store.save(service, "openAI", "sk-other");
    store.save("com.brackenwright.other", "anthropic", "unrelated");
    EXPECT_EQ(store.read(service, "anthropic"), "sk-second ünïcödé ✓");
    EXPECT_EQ(store.read(service, "openAI"), "sk-other");
    EXPECT_EQ(store.read("com.brackenwright.other", "anthropic"), "unrelated");
    EXPECT_EQ(store.read(service, "gemini"), std::nullopt);

    store.remove(service, "anthropic");
    EXPECT_EQ(store.read(service, "anthropic"), std::nullopt);
    EXPECT_EQ(store.read(service, "openAI"), "sk-other");
    EXPECT_NO_THROW(store.remove(service, "anthropic"));

    store.remove(service, "openAI");
    store.remove("com.brackenwright.other", "anthropic");
}

TEST(InMemorySecretStore, KeepsSecretsByServiceAndAccount)
{
    InMemorySecretStore store;
    checkStoreBehaviour(store);
}

TEST(KeyringSecretStore, KeepsSecretsInTheKeyring)
{
    if (!hasDbusSession()) {
        GTEST_SKIP() << "No D-Bus session bus: run under dbus-run-session (scripts/test.sh does) to test the "
                        "keyring.";
    }
    KeyringDaemon daemon;
    const std::string problem = daemon.start();
    if (problem.starts_with("a Secret Service already runs")) {
        GTEST_SKIP() << problem;
    }
    ASSERT_EQ(problem, "");

    KeyringSecretStore store;
    checkStoreBehaviour(store);

    // A second store object sees what the first saved: the secret lives in the daemon, not in the object.
    store.save("com.brackenwright.api-key", "kimi", "sk-kimi");
    EXPECT_EQ(KeyringSecretStore().read("com.brackenwright.api-key", "kimi"), "sk-kimi");
    KeyringSecretStore().remove("com.brackenwright.api-key", "kimi");
    EXPECT_EQ(store.read("com.brackenwright.api-key", "kimi"), std::nullopt);
}

// Runs in a fresh process (the keyring library keeps its bus connection for the life of a process): with
// the session bus address pointing at nothing, every call fails as unavailable, the error never holds the
// secret, and nothing is written anywhere in the home folder.
int runWithoutSecretService()
{
    PrivateFolder home("bw-keyring-");
    const std::string homeText = home.path().string();
    setenv("HOME", homeText.c_str(), 1);
    setenv("XDG_DATA_HOME", (homeText + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (homeText + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", homeText.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + homeText + "/no-bus").c_str(), 1);

    KeyringSecretStore store;
    const std::string secret = "sk-never-anywhere-else";
    int failures = 0;
    const auto expectUnavailable = [&](auto&& call) {
        try {
            call();
            ++failures;
        } catch (const SecretStoreError& error) {
            const std::string sentence = error.sentence();
            if (error.kind() != SecretStoreError::Kind::unavailable || sentence.find(secret) != std::string::npos
                || sentence.empty()) {
                ++failures;
            }
        } catch (...) {
            ++failures;
        }
    };
    expectUnavailable([&] { store.save("com.brackenwright.api-key", "anthropic", secret); });
    expectUnavailable([&] { store.read("com.brackenwright.api-key", "anthropic"); });
    expectUnavailable([&] { store.remove("com.brackenwright.api-key", "anthropic"); });
    if (!std::filesystem::is_empty(home.path())) {
        ++failures;
    }
    return failures;
}

TEST(KeyringSecretStoreDeathTest, FailsWithoutSecretServiceAndStoresNothingElsewhere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(runWithoutSecretService()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace bw
