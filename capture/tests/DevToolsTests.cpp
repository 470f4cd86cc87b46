#include "capture/CaptureError.h"
#include "capture/DevTools.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace bw {
namespace {

using Clock = DevToolsConnection::Clock;
using namespace std::chrono_literals;

TEST(DevTools, LoneSurrogateEscapesBecomeReplacementCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {
             Case{R"("a\ud83d")", R"("a\ufffd")"},                        // cut after the first half
             Case{R"("\ude00b")", R"("\ufffdb")"},                        // a second half alone
             Case{R"("\ud83d\ude00")", R"("\ud83d\ude00")"},              // a whole pair stays
             Case{R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")"},  // two first halves
             Case{R"("\\ud83d")", R"("\\ud83d")"},                        // an escaped backslash, no escape
             Case{R"("\n\u00e9\"")", R"("\n\u00e9\"")"},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(replaceLoneSurrogateEscapes(c.in), c.out);
        EXPECT_TRUE(json::tryParse(replaceLoneSurrogateEscapes(c.in)));
    }
}

// A connection whose browser end the test plays: it reads the commands and writes the answers and events.
struct FakeBrowser {
    Pipe commands = makePipe();
    Pipe events = makePipe();
    DevToolsConnection connection{std::move(commands.write), std::move(events.read)};

    void say(const std::string& text) {
        const std::string message = text + std::string(1, '\0');
        ASSERT_EQ(::write(events.write.get(), message.data(), message.size()), static_cast<ssize_t>(message.size()));
    }
    Json heard() {
        std::string text;
        char c = 0;
        while (::read(commands.read.get(), &c, 1) == 1 && c != '\0') text.push_back(c);
        return json::parse(text);
    }
};

TEST(DevTools, CommandsAreAnsweredByIdAndEventsHandedOn) {
    FakeBrowser browser;
    std::vector<std::string> seen;
    browser.connection.setEventHandler([&](const std::string& method, const Json& params, const std::string& session) {
        seen.push_back(method + " " + session + " " + json::dump(params));
    });
    const int id = browser.connection.send("Page.navigate", {{"url", "https://example.com/"}}, "S1");
    const Json command = browser.heard();
    EXPECT_EQ(command["method"], "Page.navigate");
    EXPECT_EQ(command["sessionId"], "S1");
    EXPECT_EQ(command["id"], id);

    // An event and the answer arrive in one read, the event's text cut in an emoji.
    browser.say(R"({"method":"Page.frameNavigated","sessionId":"S1","params":{"t":"x\ud83d"}})" + std::string(1, '\0') +
                R"({"id":)" + std::to_string(id) + R"(,"result":{"frameId":"F"}})");
    EXPECT_TRUE(browser.connection.pumpUntil([&] { return !seen.empty(); }, Clock::now() + 5s));
    EXPECT_EQ(seen.front(), "Page.frameNavigated S1 {\"t\":\"x\xEF\xBF\xBD\"}");
    ASSERT_TRUE(browser.connection.pumpUntil([&] { return browser.connection.answer(id).has_value(); },
                                             Clock::now() + 5s));
}

TEST(DevTools, ErrorAnswersSilenceAndAnEndedBrowserAreBrowserErrors) {
    FakeBrowser browser;
    const int first = browser.connection.send("Page.enable", Json::object());
    browser.say(R"({"id":)" + std::to_string(first) + R"(,"error":{"code":-32000,"message":"No target"}})");
    ASSERT_TRUE(browser.connection.pumpUntil([&] {
        try {
            return browser.connection.reply(first).has_value();
        } catch (const BrowserError& error) {
            EXPECT_STREQ(error.what(), "The browser refused a command: No target");
            return true;
        }
    }, Clock::now() + 5s));

    // The watchdog: a command the browser never answers.
    EXPECT_THROW(browser.connection.call("Page.navigate", Json::object(), "S", Clock::now() + 100ms), BrowserError);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(browser.connection.pumpUntil([] { return false; }, Clock::now() + 5s, stop.get_token()),
                 CaptureCancelled);

    browser.events.write.reset();
    EXPECT_THROW(browser.connection.pumpUntil([] { return false; }, Clock::now() + 5s), BrowserError);
    EXPECT_TRUE(browser.connection.closed());
}

TEST(DevTools, WritingToABrowserThatIsGoneFailsWithoutEndingThisProcess) {
    FakeBrowser browser;
    browser.commands.read.reset();
    EXPECT_THROW(browser.connection.send("Browser.close", Json::object()), BrowserError);
}

TEST(DevTools, UnreadableMessagesAreBrowserErrors) {
    FakeBrowser browser;
    browser.say("{not json");
    EXPECT_THROW(browser.connection.pumpUntil([] { return false; }, Clock::now() + 2s), BrowserError);
}

} // namespace
} // namespace bw
