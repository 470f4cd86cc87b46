#pragma once

// The browser's DevTools protocol over a pair of pipes: each message is one JSON text ended by a NUL byte.
// Commands carry an id and are answered by a message with that id; everything else is an event. Used by one
// thread at a time.

#include "base/Json.h"
#include "platform/ChildProcess.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace bw {

// Every lone UTF-16 surrogate escape ("\ud83d" without its partner) in JSON text becomes "\ufffd", so that
// text cut in the middle of a character still parses. Escaped backslashes are respected.
std::string replaceLoneSurrogateEscapes(std::string_view json);

class DevToolsConnection {
public:
    using Clock = std::chrono::steady_clock;
    // An event: its method, its parameters and the session it belongs to (empty for the browser's own).
    using EventHandler = std::function<void(const std::string& method, const Json& params, const std::string& session)>;

    // The largest message accepted from the browser (a screenshot of a tall tile is a few megabytes).
    static constexpr std::size_t maxMessageBytes = 128u * 1024u * 1024u;

    // toBrowser: the end the browser reads (its descriptor 3); fromBrowser: the end it writes (its 4).
    DevToolsConnection(FileDescriptor toBrowser, FileDescriptor fromBrowser);

    // Receives every event read from now on; replaces the previous handler.
    void setEventHandler(EventHandler handler) { handler_ = std::move(handler); }

    // Sends a command and returns its id at once; the answer is kept until taken with reply().
    int send(std::string_view method, const Json& params, std::string_view session = {});
    // The answer to a sent command once it has been read: its "result", or a BrowserError with the browser's
    // message for an error answer. Nothing while it has not come.
    std::optional<Json> reply(int id);
    // The whole answer (with its "result" or its "error") once it has been read.
    std::optional<Json> answer(int id);
    // Whether the answer to a sent command has been read and not yet taken.
    bool answered(int id) const;
    // Forgets a command whose answer no longer matters.
    void abandon(int id);

    // Sends a command and waits for its answer until `deadline`, handing events to the handler meanwhile.
    // Throws BrowserError when the browser answers with an error, ends, or does not answer in time, and
    // CaptureCancelled when `stop` is asked.
    Json call(std::string_view method, const Json& params, std::string_view session, Clock::time_point deadline,
              std::stop_token stop = {});
    // Waits for the answer to a command sent earlier, as call() does.
    Json awaitReply(int id, Clock::time_point deadline, std::stop_token stop = {});

    // Reads messages and hands events to the handler until `done` holds or `deadline` passes; returns whether
    // `done` held. Throws BrowserError when the browser ends and CaptureCancelled when `stop` is asked.
    bool pumpUntil(const std::function<bool()>& done, Clock::time_point deadline, std::stop_token stop = {});

    // Whether the browser has closed its end.
    bool closed() const { return closed_; }

private:
    // Waits for bytes until the deadline and dispatches every complete message; false when none came.
    bool readSome(Clock::time_point deadline);
    void dispatch(std::string_view text);

    FileDescriptor toBrowser_;
    FileDescriptor fromBrowser_;
    EventHandler handler_;
    std::string buffer_;
    std::map<int, Json> replies_;  // whole answers by id
    std::map<int, bool> pending_;  // ids sent and not yet answered
    int nextID_ = 1;
    bool closed_ = false;
};

} // namespace bw
