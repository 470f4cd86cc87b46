// The AI services' base addresses come from the owner's settings, and only usable ones are taken.

#include "app/model/ServiceAddresses.h"
#include "base/testing/TemporaryFolder.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(ServiceAddresses, OnlyHttpsOrLoopbackHostsWithoutAPathAreUsable) {
    struct Case {
        const char* text;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"https://api.example.com", "https://api.example.com"},
        {"https://api.example.com/", "https://api.example.com"},
        {"https://API.example.com:8443", "https://api.example.com:8443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:9/", "http://localhost:9"},
        {"http://[::1]:5000", "http://[::1]:5000"},
        // Plain http to another computer would send the key in the clear.
        {"http://api.example.com", std::nullopt},
        {"https://api.example.com/v1", std::nullopt},
        {"https://api.example.com?x=1", std::nullopt},
        {"https://api.example.com#top", std::nullopt},
        {"https://user@api.example.com", std::nullopt},
        {"ftp://api.example.com", std::nullopt},
        {"api.example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(usableBaseAddress(c.text), c.address) << c.text;
}

TEST(ServiceAddresses, EachSettingReplacesItsDefaultAndAnUnusableOneIsIgnored) {
    const testsupport::TemporaryFolder folder;
    const UserDefaults defaults = UserDefaults::atFile((folder.path() / "settings.ini").string());
    EXPECT_EQ(configuredBaseAddresses(defaults), APIBaseAddresses{});

    defaults.setString(DefaultsKey::openAIAddress, "http://127.0.0.1:4100/");
    defaults.setString(DefaultsKey::anthropicAddress, "http://api.example.com");
    const APIBaseAddresses addresses = configuredBaseAddresses(defaults);
    EXPECT_EQ(addresses.openAI, "http://127.0.0.1:4100");
    EXPECT_EQ(addresses.anthropic, APIBaseAddresses{}.anthropic);
    EXPECT_EQ(addresses.gemini, APIBaseAddresses{}.gemini);
}

// A rejected setting is logged without anything that may be a credential: user information, query and
// fragment stay out of the log.
TEST(ServiceAddresses, ARejectedAddressIsLoggedWithoutItsCredentials) {
    struct Case {
        const char* text;
        const char* logged;
    };
    const Case cases[] = {
        {"http://team:sk-live-4f9a2c@gateway.example.org", "http://gateway.example.org"},
        {"https://sk-live-4f9a2c@gateway.example.org:8443/v1?key=sk-live-4f9a2c#sk-live-4f9a2c",
         "https://gateway.example.org:8443/v1"},
        {"http://gateway.example.org/v1", "http://gateway.example.org/v1"},
        {"sk-live-4f9a2c", "(not an address)"},
        {"team:sk-live-4f9a2c@gateway.example.org", "(not an address)"},
    };
    static std::vector<std::string> messages;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { messages.push_back(message.toStdString()); });
    const testsupport::TemporaryFolder folder;
    const UserDefaults defaults = UserDefaults::atFile((folder.path() / "settings.ini").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(addressForLog(c.text), c.logged);
        messages.clear();
        defaults.setString(DefaultsKey::kimiAddress, c.text);
        EXPECT_EQ(configuredBaseAddresses(defaults).kimi, APIBaseAddresses{}.kimi);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages.front().find(c.logged), std::string::npos) << messages.front();
        EXPECT_EQ(messages.front().find("sk-live"), std::string::npos) << messages.front();
        EXPECT_EQ(messages.front().find("team"), std::string::npos) << messages.front();
    }
    qInstallMessageHandler(previous);
}

} // namespace
} // namespace bw
