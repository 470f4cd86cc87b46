/*
 * Answers HTTP requests on a loopback port from scripted routes, on top of httplib. The
 * constructor registers one handler for every path, binds a port and starts the listening thread.
 * The handler copies each request into a record, stores it, finds the best route and sends that
 * route's next reply, a computed one or a 404. One mutex guards the routes, the records and the
 * stop flag, because the test's thread and httplib's threads use them at the same time. The
 * destructor wakes delayed replies before it joins the listening thread.
 */
#include "platform/testing/LoopbackServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace bw {

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a holds. Only
// A to Z are folded, so the locale plays no part.
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Ports are stored in network byte order, hence ntohs. Another family, such as a Unix socket,
// gives -1, which no real port equals, so dropConnection passes over it.
int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
}

// httplib does not hand its handlers the connection, so find it among the process's sockets by its two
// ports and shut it down; the client then sees the connection close without a single byte.
void dropConnection(int localPort, int remotePort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor opendir itself holds for
        // this listing.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        // These calls fail for descriptors that are not sockets, and getpeername also fails for
        // the listening socket, so only connected sockets are compared.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0
            || getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        // A client in this same process holds the other end, with the two ports the other way
        // round; comparing local with local picks the server's end.
        if (portOf(local) == localPort && portOf(peer) == remotePort) {
            // shutdown leaves the descriptor open for httplib to close. A close here would free
            // its number for another thread to reuse.
            shutdown(static_cast<int>(fd), SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

// httplib writes without MSG_NOSIGNAL; a client that hung up must not kill the test with SIGPIPE. The
// signal is blocked only on the server's own threads.
void blockSigpipeOnThisThread()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// One scripted route. When responder is set, replies and next are not used; otherwise next counts
// the requests answered so far.
struct Route {
    LoopbackServer::Match match;
    std::vector<LoopbackServer::Reply> replies;
    std::size_t next = 0;
    std::function<LoopbackServer::Reply(const LoopbackServer::Request&)> responder{};
};

} // namespace

std::optional<std::string> LoopbackServer::Request::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (asciiEqualIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

struct LoopbackServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::vector<Route> routes;
    std::vector<Request> requests;

    void handle(const httplib::Request& request, httplib::Response& response)
    {
        // The signal mask belongs to a thread, so it is set here, on the httplib thread that goes
        // on to write the reply.
        blockSigpipeOnThisThread();
        Request recorded;
        recorded.method = request.method;
        // Split by hand to keep both parts percent-encoded: "/items?page=2" gives "/items" and
        // "page=2". Without a question mark, substr(0, npos) takes the whole target.
        const auto questionMark = request.target.find('?');
        recorded.path = request.target.substr(0, questionMark);
        if (questionMark != std::string::npos) {
            recorded.query = request.target.substr(questionMark + 1);
        }
        for (const auto& [name, value] : request.headers) {
            // httplib adds the connection's addresses as if they were headers.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
                continue;
            }
            recorded.headers.emplace_back(name, value);
        }
        recorded.body = request.body;

        std::optional<Reply> reply;
        std::function<Reply(const Request&)> responder;
        {
            std::lock_guard lock(mutex);
            // Stored before the delay and the reply, so a test can see that a request has arrived
            // while its answer is still held back.
            requests.push_back(recorded);
            reply = replyFor(recorded, responder);
        }
        // std::mutex is not recursive: inside the block above, a responder that calls requests()
        // or adds a route would deadlock.
        if (responder) {
            reply = responder(recorded);
        }
        if (!reply) {
            response.status = 404;
            response.set_content("Not found", "text/plain");
            return;
        }
        if (reply->delay.count() > 0) {
            std::unique_lock lock(mutex);
            // The wait releases the mutex, so other requests go on meanwhile. The predicate
            // ignores spurious wake-ups and ends the wait at once if the server has already
            // stopped.
            stopping.wait_for(lock, reply->delay, [this] { return stopped; });
        }
        if (reply->closeWithoutReply) {
            dropConnection(request.local_port, request.remote_port);
            return;
        }
        response.status = reply->status;
        // set_content sets the content type itself, so a scripted Content-Type is passed to it
        // instead of being added as a second header.
        std::string contentType = "application/octet-stream";
        for (const auto& [name, value] : reply->headers) {
            if (asciiEqualIgnoringCase(name, "Content-Type")) {
                contentType = value;
            } else {
                response.set_header(name, value);
            }
        }
        response.set_content(reply->body, contentType);
    }

    // Called with the mutex held. A route that computes its reply hands out its responder instead.
    std::optional<Reply> replyFor(const Request& request, std::function<Reply(const Request&)>& responder)
    {
        Route* best = nullptr;
        for (auto& route : routes) {
            const bool methodMatches = route.match.method == request.method
                                       || (route.match.method == "GET" && request.method == "HEAD");
            if (!methodMatches || route.match.path != request.path) {
                continue;
            }
            if (route.match.query && *route.match.query != request.query) {
                continue;
            }
            // Later routes win, except that one without a query never beats one with a query.
            if (best == nullptr || route.match.query.has_value() || !best->match.query.has_value()) {
                // With "/items" and query "page=2" added first and plain "/items" second, a
                // request for page 2 keeps the first, because the later route has no query.
                best = &route;
            }
        }
        if (best != nullptr && best->responder) {
            // Copied out because best points into routes, which may move its elements once the
            // lock is released.
            responder = best->responder;
            return std::nullopt;
        }
        if (best == nullptr || best->replies.empty()) {
            return std::nullopt;
        }
        // next runs on past the end and the index is capped: with three replies, five requests get
        // indexes 0, 1, 2, 2, 2.
        const std::size_t index = std::min(best->next, best->replies.size() - 1);
        ++best->next;
        return best->replies[index];
    }
};

LoopbackServer::LoopbackServer() : state_(std::make_unique<State>())
{
    State& state = *state_;
    const auto handler = [&state](const httplib::Request& request, httplib::Response& response) {
        state.handle(request, response);
    };
    // Unlike a dot, this also matches line breaks, so the choice of route is left to replyFor.
    // httplib passes HEAD requests to its Get handlers.
    const std::string any = R"([\s\S]*)";
    state.server.Get(any, handler);
    state.server.Post(any, handler);
    state.server.Put(any, handler);
    state.server.Patch(any, handler);
    state.server.Delete(any, handler);
    state.server.Options(any, handler);
    state.server.set_keep_alive_timeout(1);
    // Binding listens at once, so requests made before the thread below runs simply wait.
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0) {
        throw std::runtime_error("The loopback test server could not listen on 127.0.0.1.");
    }
    state.thread = std::thread([&state] { state.server.listen_after_bind(); });
    // Stopping works only once the accept loop runs; wait for it so that a server destroyed at once
    // does not leave that loop waiting for ever.
    while (!state.server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer()
{
    {
        // Set under the mutex, so that a handler between testing the flag and falling asleep
        // cannot miss the notification.
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    state_->stopping.notify_all();
    // The listening thread ends only after the running handlers have finished, so without the
    // notification above the join would last as long as the longest delay.
    state_->server.stop();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

std::string LoopbackServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

std::string LoopbackServer::url(std::string_view pathAndQuery) const
{
    return baseUrl() + std::string(pathAndQuery);
}

int LoopbackServer::port() const
{
    return state_->port;
}

void LoopbackServer::on(const Match& match, Reply reply)
{
    onSequence(match, std::vector<Reply>{std::move(reply)});
}

void LoopbackServer::onSequence(const Match& match, std::vector<Reply> replies)
{
    std::lock_guard lock(state_->mutex);
    state_->routes.push_back(Route{match, std::move(replies), 0});
}

void LoopbackServer::respond(const Match& match, std::function<Reply(const Request&)> responder)
{
    std::lock_guard lock(state_->mutex);
    state_->routes.push_back(Route{match, {}, 0, std::move(responder)});
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    // The caller gets a copy made under the lock and can read it while more requests arrive.
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

} // namespace bw
