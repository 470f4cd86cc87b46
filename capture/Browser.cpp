#include "capture/Browser.h"

#include "base/JsonCoding.h"
#include "capture/CaptureError.h"

#include <fcntl.h>
#include <unistd.h>

namespace bw {

namespace {

using namespace std::chrono_literals;

// How long the browser may take to start and answer, and to close on its own before it is ended.
constexpr auto startLimit = 30s;
constexpr auto closeLimit = 3s;

std::vector<std::string> arguments(const std::filesystem::path& profile) {
    std::vector<std::string> list{
        "--headless",
        "--remote-debugging-pipe",
        "--user-data-dir=" + profile.string(),
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-crash-reporter",
        "--disable-breakpad",
        "--disable-extensions",
        "--disable-default-apps",
        "--disable-notifications",
        // Media waits for a user action; nothing is throttled while it is not visible.
        "--autoplay-policy=user-gesture-required",
        "--mute-audio",
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
        "--disable-backgrounding-occluded-windows",
        // Overlay scrollbars take no width: the layout is exactly the viewport's.
        "--hide-scrollbars",
    };
    // The sandbox refuses to start as root; anyone else keeps it.
    if (::geteuid() == 0) list.push_back("--no-sandbox");
    list.push_back("about:blank");
    return list;
}

} // namespace

std::shared_ptr<Browser> Browser::launch(const std::string& executable) {
    std::shared_ptr<Browser> browser(new Browser());
    try {
        browser->profile_ = std::make_unique<PrivateFolder>(profilePrefix);
    } catch (const std::exception& error) {
        throw BrowserError(std::string("The browser's profile folder couldn't be made: ") + error.what());
    }
    Pipe commands = makePipe();  // we write, the browser reads on its descriptor 3
    Pipe events = makePipe();    // the browser writes on its descriptor 4, we read
    FileDescriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));

    SpawnRequest request;
    request.executable = executable;
    request.searchPath = true;
    request.arguments = arguments(browser->profile_->path());
    request.descriptors = {{3, commands.read.get()}, {4, events.write.get()}};
    if (devNull) {
        request.descriptors.push_back({0, devNull.get()});
        request.descriptors.push_back({1, devNull.get()});
        request.descriptors.push_back({2, devNull.get()});
    }
    try {
        browser->process_ = std::make_unique<ChildProcess>(ChildProcess::start(request));
    } catch (const std::exception& error) {
        throw BrowserError(std::string("The browser couldn't be started: ") + error.what());
    }
    commands.read.reset();
    events.write.reset();
    browser->connection_ = std::make_unique<DevToolsConnection>(std::move(commands.write), std::move(events.read));
    // The first answer shows the browser is ready.
    browser->connection_->call("Browser.getVersion", Json::object(), {}, DevToolsConnection::Clock::now() + startLimit);
    return browser;
}

Browser::~Browser() {
    if (process_) {
        if (connection_ && !connection_->closed()) {
            try {
                connection_->send("Browser.close", Json::object());
            } catch (const std::exception&) {
            }
        }
        process_->waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(closeLimit));
        // Whatever is left of the browser's processes ends here, and only then goes the profile folder.
        process_->end();
        process_.reset();
    }
    connection_.reset();
    profile_.reset();
}

} // namespace bw
