/*
 * Drives DevToolsConnection over two pipes whose far ends the test holds, so that no real browser
 * is needed. FakeBrowser reads the commands the connection writes and writes answers and events
 * back, each message ended by a zero byte. The tests cover the repair of broken surrogate escapes,
 * the matching of answers to commands by id, the errors for refusals, silence, cancelling and a
 * closed pipe, and several threads waiting on one connection. Closing events.write plays a browser
 * that has ended, so it comes last in a test.
 */
#include "capture/CaptureError.h"
#include "capture/DevTools.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include <thread>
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
        // The repaired text must also parse as JSON, not just look as expected.
        EXPECT_TRUE(json::tryParse(replaceLoneSurrogateEscapes(c.in)));
    }
}

// A connection whose browser end the test plays: it reads the commands and writes the answers and events.
struct FakeBrowser {
    Pipe commands = makePipe();
    Pipe events = makePipe();
    // Must stay the last member: members are initialised in the order they are declared, and this
    // one takes its two pipe ends out of the pipes above. The test keeps commands.read and
    // events.write.
    DevToolsConnection connection{std::move(commands.write), std::move(events.read)};

    void say(const std::string& text) {
        // The zero byte ends a message. It is appended as a string of length 1 because a "\0"
        // literal would be read as a C string and add nothing.
        const std::string message = text + std::string(1, '\0');
        // A failed ASSERT returns from say only; the test that called it runs on.
        ASSERT_EQ(::write(events.write.get(), message.data(), message.size()), static_cast<ssize_t>(message.size()));
    }
    // Reads one byte at a time and stops at the zero byte, so a following command stays in the
    // pipe for the next call. It blocks until a command arrives, and parses what it has if the
    // pipe ends first.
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
    // Held in a variable so that it lives to the end of the test; being declared after browser, it
    // is destroyed before the connection it refers to.
    const DevToolsConnection::Listening listening(
        browser.connection, [&](const std::string& method, const Json& params, const std::string& session) {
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
    // The predicate catches the error itself, checks its sentence and returns true, so the refusal
    // ends the wait as a success instead of leaving through pumpUntil.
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
    // The stop is asked for before the wait begins, so with a predicate that stays false the wait
    // must end as cancelled and not by its deadline.
    stop.request_stop();
    EXPECT_THROW(browser.connection.pumpUntil([] { return false; }, Clock::now() + 5s, stop.get_token()),
                 CaptureCancelled);

    // Closes the only write end, so the connection reads end of file. Nothing more can arrive
    // after this, which is why it is the last case.
    browser.events.write.reset();
    EXPECT_THROW(browser.connection.pumpUntil([] { return false; }, Clock::now() + 5s), BrowserError);
    EXPECT_TRUE(browser.connection.closed());
}

TEST(DevTools, WritingToABrowserThatIsGoneFailsWithoutEndingThisProcess) {
    FakeBrowser browser;
    // With no reader left, a write to the pipe raises SIGPIPE, whose default action ends the
    // process. The test gets past send only if the failed write comes back as an error instead.
    browser.commands.read.reset();
    EXPECT_THROW(browser.connection.send("Browser.close", Json::object()), BrowserError);
}

TEST(DevTools, UnreadableMessagesAreBrowserErrors) {
    FakeBrowser browser;
    browser.say("{not json");
    EXPECT_THROW(browser.connection.pumpUntil([] { return false; }, Clock::now() + 2s), BrowserError);
}


TEST(DevTools, ThreadsWaitForTheirOwnAnswersAndEachHearsEveryEventInOrder) {
    FakeBrowser browser;
    constexpr int threads = 3;
    // Both vectors get their full size before a thread starts, so no slot moves while threads use
    // it. Slots are kept apart by thread number and read only after the joins.
    std::vector<std::vector<std::string>> heard(threads);
    std::vector<std::string> results(threads);
    // Declared after everything the threads refer to: a jthread joins when destroyed, so the
    // threads end before those objects do.
    std::vector<std::jthread> callers;
    std::atomic<int> listening{0};
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            const DevToolsConnection::Listening listen(
                browser.connection,
                [&, t](const std::string& method, const Json&, const std::string&) { heard[t].push_back(method); });
            // Counted once the listener exists. When the count reaches 3, no thread can miss the
            // first event.
            ++listening;
            const Json result = browser.connection.call("Runtime.evaluate", {{"expression", std::to_string(t)}}, "S",
                                                        Clock::now() + 10s);
            results[t] = result.at("value").get<std::string>();
        });
    }
    // Every command arrives; the answers go back last to first, after two events.
    std::map<std::string, int> idOf;
    for (int t = 0; t < threads; ++t) {
        // The commands can arrive in any order, so the expression, which carries the thread's
        // number, tells whose id this is.
        const Json command = browser.heard();
        idOf[command["params"]["expression"].get<std::string>()] = command["id"].get<int>();
    }
    while (listening < threads) std::this_thread::yield();
    browser.say(R"({"method":"Target.targetCreated","params":{}})");
    browser.say(R"({"method":"Page.loadEventFired","sessionId":"S","params":{}})");
    // Answers go out for thread 2, then 1, then 0. A connection that gave answers to waiting
    // threads by turn instead of by id would mix up the results.
    for (int t = threads - 1; t >= 0; --t) {
        browser.say(R"({"id":)" + std::to_string(idOf.at(std::to_string(t))) + R"(,"result":{"value":"answer )" +
                    std::to_string(t) + R"("}})");
    }
    for (std::jthread& caller : callers) caller.join();
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(results[t], "answer " + std::to_string(t));
        // The events went into the pipe ahead of the answers, so both must have been heard by the
        // time a thread's call returns, in the order sent.
        EXPECT_EQ(heard[t], (std::vector<std::string>{"Target.targetCreated", "Page.loadEventFired"}));
    }
}

TEST(DevTools, AnEndedBrowserFailsEveryThreadThatWaits) {
    FakeBrowser browser;
    std::atomic<int> failed{0};
    std::vector<std::jthread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            try {
                browser.connection.call("Page.enable", Json::object(), "S", Clock::now() + 10s);
            } catch (const BrowserError& error) {
                // Only this exact sentence counts, so a thread that failed for another reason
                // leaves the total below 3.
                if (std::string(error.what()) == "The browser ended unexpectedly.") ++failed;
            }
        });
    }
    // Reading three commands proves that each thread has sent its own before the pipe is closed.
    for (int t = 0; t < 3; ++t) browser.heard();
    browser.events.write.reset();
    for (std::jthread& caller : callers) caller.join();
    EXPECT_EQ(failed, 3);
    EXPECT_TRUE(browser.connection.closed());
}

} // namespace
} // namespace bw
