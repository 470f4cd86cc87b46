#pragma once

// The browser's DevTools protocol over a pair of pipes: each message is one JSON text ended by a NUL byte.
// Commands carry an id and are answered by a message with that id; everything else is an event. Any number of
// threads may use one connection at once: each sends its own commands and waits for its own answers, and one
// waiting thread at a time reads from the browser for all of them.

#include "base/Json.h"
#include "platform/ChildProcess.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    // While it lives, every event read from the browser goes to its handler, on the thread that made it,
    // whenever that thread waits on the connection (call, awaitReply, pumpUntil): events are handed on in the
    // order they came, each before any answer read after it is seen. One thread has at most one at a time.
    class Listening {
    public:
        Listening(DevToolsConnection& connection, EventHandler handler);
        ~Listening();
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        DevToolsConnection& connection_;
    };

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

    // Whether the browser has closed its end (or sent what could not be read, after which nothing more is).
    bool closed() const;

private:
    // A listener's handler and the events read for it, not yet handed on.
    struct Listener;
    // Hands the events read for this thread's listener to its handler.
    void deliverEvents();
    // Reads what the browser sends until `until`, or waits as long for the thread that reads now.
    void awaitMessages(Clock::time_point until);
    // The messages completed by one read, parsed, and why nothing more can be read, if so.
    struct Reading;
    // Waits for bytes until `until` and reads every byte there is. Only the reading thread calls it.
    Reading readAvailable(Clock::time_point until);
    // Files an answer or queues an event for every listener; mutex_ held.
    void dispatch(Json message);
    // Marks the connection closed with why; mutex_ held.
    void close(std::string failure);

    FileDescriptor toBrowser_;
    FileDescriptor fromBrowser_;
    // One message is written at a time.
    std::mutex writing_;
    // Only the thread that reads now (reading_) touches the bytes read and not yet whole.
    std::string buffer_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable readDone_;
    bool reading_ = false;
    std::uint64_t reads_ = 0;
    std::map<int, Json> replies_;  // whole answers by id
    std::set<int> pending_;        // ids sent and not yet answered
    std::map<std::thread::id, std::unique_ptr<Listener>> listeners_;
    int nextID_ = 1;
    bool closed_ = false;
    std::string failure_;
};

} // namespace bw
