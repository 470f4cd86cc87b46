/*
 * Carries JSON messages, each ended by a NUL byte, between the threads of this process and one
 * browser. send numbers a command and writes it; the caller then pumps, and whichever pumping
 * thread finds no reader at work reads for all of them. dispatch files answers under their number
 * and queues events for every listener, and each listening thread runs its own handler while it
 * pumps. mutex_ guards the shared state, while writing_ keeps commands whole. The first failure
 * closes the connection for good, and later sends throw it.
 */
#include "capture/DevTools.h"

#include "base/JsonCoding.h"
#include "capture/CaptureError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>
#include <stdexcept>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace bw {

namespace {

// How often a wait looks at its stop token.
constexpr auto stopPollInterval = std::chrono::milliseconds(50);

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The -1 of escapedUnit falls in neither range, so its result can be tested here directly.
bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes to a pipe whose reader has gone without letting SIGPIPE end the process: the signal is blocked in
// this thread for the write, and one it raised is taken before the mask is restored.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t n = ::write(fd, data, size);
    // The calls below may change errno, and send decides by it whether to try again, so it is kept
    // here and put back at the end.
    const int writeError = errno;
    if (n < 0 && writeError == EPIPE) {
        const timespec none{0, 0};
        // The zero timeout makes this return at once when no signal is pending; only an
        // interrupted call is repeated.
        while (sigtimedwait(&pipeSignal, nullptr, &none) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return n;
}

BrowserError browserGone() { return BrowserError("The browser ended unexpectedly."); }

} // namespace

std::string replaceLoneSurrogateEscapes(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    std::size_t i = 0;
    while (i < json.size()) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            out.push_back(json[i++]);
            continue;
        }
        const int unit = escapedUnit(json, i);
        if (unit < 0) {  // another escape, an escaped backslash among them: copy both characters
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        if (isHigh(unit) && isLow(escapedUnit(json, i + 6))) {
            out.append(json.substr(i, 12));
            i += 12;
        } else if (isHigh(unit) || isLow(unit)) {
            out.append("\\ufffd");
            i += 6;
        } else {
            out.append(json.substr(i, 6));
            i += 6;
        }
    }
    return out;
}

// What one thread listens with. dispatch appends to the queue under mutex_, and the owning thread
// empties it in deliverEvents.
struct DevToolsConnection::Listener {
    struct Event {
        std::string method;
        Json params;
        std::string session;
    };
    EventHandler handler;
    std::deque<Event> events;
};

// The outcome of one round of reading. Both fields may be filled, when whole messages came ahead
// of the failure.
struct DevToolsConnection::Reading {
    std::vector<Json> messages;
    std::optional<std::string> failure;
};

DevToolsConnection::DevToolsConnection(FileDescriptor toBrowser, FileDescriptor fromBrowser)
    : toBrowser_(std::move(toBrowser)), fromBrowser_(std::move(fromBrowser)) {
    // readAvailable reads until nothing is left; on a blocking descriptor its last read would
    // hang.
    setNonBlocking(fromBrowser_.get());
}

// Defined here because destroying the listeners needs the complete Listener type.
DevToolsConnection::~DevToolsConnection() = default;

DevToolsConnection::Listening::Listening(DevToolsConnection& connection, EventHandler handler)
    : connection_(connection) {
    const std::lock_guard lock(connection_.mutex_);
    // The thread's id is the key by which deliverEvents finds the listener. A second Listening on
    // the same thread throws and leaves the first one in place.
    const auto [it, added] = connection_.listeners_.try_emplace(std::this_thread::get_id());
    if (!added) throw std::logic_error("a thread listens to a browser connection once at a time");
    it->second = std::make_unique<Listener>(Listener{std::move(handler), {}});
}

// Removes the entry of the calling thread, so a Listening must be destroyed on the thread that
// made it. Events not yet delivered go with it.
DevToolsConnection::Listening::~Listening() {
    const std::lock_guard lock(connection_.mutex_);
    connection_.listeners_.erase(std::this_thread::get_id());
}

bool DevToolsConnection::closed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
}

// The caller holds mutex_. The first failure is kept, so later ones don't hide the cause.
void DevToolsConnection::close(std::string failure) {
    if (closed_) return;
    closed_ = true;
    failure_ = std::move(failure);
}

// Returns the command's number without waiting for the answer, which awaitReply or answer
// collects. Null params are sent as an empty object.
int DevToolsConnection::send(std::string_view method, const Json& params, std::string_view session) {
    int id = 0;
    {
        // The id waits for its answer before the command goes, so that an answer read at once by another
        // thread is kept.
        const std::lock_guard lock(mutex_);
        if (closed_) throw BrowserError(failure_);
        id = nextID_++;
        pending_.insert(id);
    }
    Json message = Json::object();
    message["id"] = id;
    message["method"] = std::string(method);
    message["params"] = params.is_null() ? Json::object() : params;
    if (!session.empty()) message["sessionId"] = std::string(session);
    std::string text = json::dump(message);
    text.push_back('\0');

    bool written = true;
    {
        // Held until the whole message is out, since a write may take only part of it and another
        // thread's command could land in between. It isn't mutex_, so answers can be filed while a
        // write blocks.
        const std::lock_guard lock(writing_);
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = writeWithoutSigpipe(toBrowser_.get(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                written = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    if (!written) {
        const std::lock_guard lock(mutex_);
        // Part of the command may already be in the pipe, so the connection can't be used again.
        // failure_ may hold an earlier cause than this one.
        pending_.erase(id);
        close(browserGone().what());
        throw BrowserError(failure_);
    }
    return id;
}

bool DevToolsConnection::answered(int id) const {
    const std::lock_guard lock(mutex_);
    return replies_.contains(id);
}

// Hands the answer over once: a second call for the same id finds nothing.
std::optional<Json> DevToolsConnection::answer(int id) {
    const std::lock_guard lock(mutex_);
    const auto it = replies_.find(id);
    if (it == replies_.end()) return std::nullopt;
    Json whole = std::move(it->second);
    replies_.erase(it);
    return whole;
}

// Nothing means the answer hasn't come yet. An answer with an error throws, and it is used up by
// then; one without a result gives an empty object.
std::optional<Json> DevToolsConnection::reply(int id) {
    auto whole = this->answer(id);
    if (!whole) return std::nullopt;
    Json& answer = *whole;
    if (const auto error = answer.find("error"); error != answer.end()) {
        std::string message = "The browser refused a command.";
        if (error->is_object()) {
            const auto text = error->find("message");
            if (text != error->end() && text->is_string()) message = "The browser refused a command: " + text->get<std::string>();
        }
        throw BrowserError(message);
    }
    const auto result = answer.find("result");
    return result == answer.end() ? Json::object() : std::move(*result);
}

// With the id no longer pending, dispatch drops an answer that comes late instead of keeping it
// for nobody.
void DevToolsConnection::abandon(int id) {
    const std::lock_guard lock(mutex_);
    pending_.erase(id);
    replies_.erase(id);
}

Json DevToolsConnection::call(std::string_view method, const Json& params, std::string_view session,
                              Clock::time_point deadline, std::stop_token stop) {
    return awaitReply(send(method, params, session), deadline, std::move(stop));
}

Json DevToolsConnection::awaitReply(int id, Clock::time_point deadline, std::stop_token stop) {
    const bool answered = pumpUntil([&] { return this->answered(id); }, deadline, std::move(stop));
    if (!answered) {
        abandon(id);
        throw BrowserError("The browser stopped responding.");
    }
    return *reply(id);
}

// Runs the calling thread's handlers and reads until `done` holds; false means the deadline
// passed. `done` is tested ahead of the stop token, the deadline and the closed state, so an
// answer that arrived just before the browser ended still counts.
bool DevToolsConnection::pumpUntil(const std::function<bool()>& done, Clock::time_point deadline,
                                   std::stop_token stop) {
    for (;;) {
        deliverEvents();
        if (done()) {
            // Events read with what made `done` hold, and ahead of it, are handed on before the wait ends.
            deliverEvents();
            return true;
        }
        if (stop.stop_requested()) throw CaptureCancelled();
        const auto now = Clock::now();
        if (now >= deadline) return false;
        {
            const std::lock_guard lock(mutex_);
            if (closed_) throw BrowserError(failure_);
        }
        // Waiting in short slices lets a stop request be noticed: with 120 ms left and nothing
        // arriving, the waits are about 50, 50 and 20 ms.
        awaitMessages(std::min(deadline, now + stopPollInterval));
    }
}

void DevToolsConnection::deliverEvents() {
    Listener* listener = nullptr;
    std::deque<Listener::Event> events;
    {
        const std::lock_guard lock(mutex_);
        const auto it = listeners_.find(std::this_thread::get_id());
        if (it == listeners_.end()) return;
        listener = it->second.get();
        // Taking the queue out lets the handlers run without mutex_, so a handler may itself send
        // a command. Events that arrive meanwhile wait for the next call.
        events.swap(listener->events);
    }
    // Only this thread removes its listener, so it outlives the calls.
    for (const Listener::Event& event : events) {
        if (listener->handler) listener->handler(event.method, event.params, event.session);
    }
}

void DevToolsConnection::awaitMessages(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (reading_) {
        const std::uint64_t seen = reads_;
        // The count is compared rather than reading_, because another thread may have begun the
        // next read before this one wakes.
        readDone_.wait_until(lock, until, [&] { return reads_ != seen; });
        return;
    }
    reading_ = true;
    lock.unlock();

    Reading read;
    try {
        // No exception may escape from here: reading_ would stay true, and every thread would wait
        // for a reader that is gone.
        read = readAvailable(until);
    } catch (const std::bad_alloc&) {
        read.failure = "The browser sent a message too large to read.";
    } catch (...) {
        read.failure = "The browser sent a message that couldn't be read.";
    }

    lock.lock();
    // What came before a failure is still handed on.
    for (Json& message : read.messages) dispatch(std::move(message));
    if (read.failure) close(*read.failure);
    reading_ = false;
    ++reads_;
    lock.unlock();
    readDone_.notify_all();
}

// Runs without mutex_; reading_ lets one thread in at a time, which is what protects buffer_. A
// timeout or an interrupted poll gives an empty result, and pumpUntil goes round again.
DevToolsConnection::Reading DevToolsConnection::readAvailable(Clock::time_point until) {
    Reading read;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd descriptor{fromBrowser_.get(), POLLIN, 0};
    // A negative timeout would make poll wait without end, so a time already past becomes 0.
    const int ready = ::poll(&descriptor, 1, static_cast<int>(std::max<long long>(wait, 0)));
    if (ready <= 0) return read;

    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fromBrowser_.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // nothing more for now
        if (n == 0) {
            read.failure = browserGone().what();
            break;
        }
        // What is left in the buffer holds no NUL, so the search starts at the new bytes. With
        // {"id left over, scanned is 4; if ":1}, a NUL and {"m arrive, the NUL is found at 8,
        // start becomes 9 and {"m stays for the next read.
        const std::size_t scanned = buffer_.size();
        buffer_.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end = buffer_.find('\0', scanned); end != std::string::npos;
             end = buffer_.find('\0', start)) {
            auto message =
                json::tryParse(replaceLoneSurrogateEscapes(std::string_view(buffer_).substr(start, end - start)));
            start = end + 1;
            if (!message || !message->is_object()) {
                // Nothing after a message that could not be read can be trusted either.
                read.failure = "The browser sent a message that couldn't be read.";
                return read;
            }
            read.messages.push_back(std::move(*message));
        }
        buffer_.erase(0, start);
        // Whole messages are already removed, so the limit is measured on the unfinished one
        // alone.
        if (buffer_.size() > maxMessageBytes) {
            read.failure = "The browser sent a message too large to read.";
            return read;
        }
    }
    return read;
}

// The caller holds mutex_. An integer id marks an answer; a message without one is an event if it
// names a method.
void DevToolsConnection::dispatch(Json message) {
    if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
        const int number = id->get<int>();
        // Only a number still waited for is kept, so answers to abandoned commands don't pile up.
        if (pending_.erase(number) > 0) replies_[number] = std::move(message);
        return;
    }
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string() || listeners_.empty()) return;
    const auto params = message.find("params");
    const auto session = message.find("sessionId");
    Listener::Event event{method->get<std::string>(), params == message.end() ? Json::object() : std::move(*params),
                session != message.end() && session->is_string() ? session->get<std::string>() : std::string()};
    // Each listener gets a copy whatever the session; the handler is given the session id, empty
    // if there was none, to pick out its own.
    for (auto& [thread, listener] : listeners_) listener->events.push_back(event);
}

} // namespace bw
