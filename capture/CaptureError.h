#pragma once

#include "base/Error.h"

#include <string>
#include <string_view>

namespace bw {

// How a page capture or a store screenshot lookup fails. Every case carries the sentence the application shows.
class CaptureError : public Error {
public:
    enum class Kind {
        couldNotLoad,   // the navigation failed, or the page's process ended while it loaded
        notAWebAddress, // not an http or https address with a host
        timedOut,       // no navigation committed within the load limit
        noImage,        // the page loaded, but no screen image came of it
    };

    // "The page couldn't be loaded. " followed directly by the message.
    static CaptureError couldNotLoad(const std::string& message);
    static CaptureError notAWebAddress();
    static CaptureError timedOut();
    static CaptureError noImage();

    Kind kind() const { return kind_; }
    bool operator==(const CaptureError& other) const { return kind_ == other.kind_ && sentence() == other.sentence(); }

    // The message of couldNotLoad when the page's process ended.
    static constexpr const char* pageStoppedResponding = "The page stopped responding.";

private:
    CaptureError(Kind kind, const std::string& sentence) : Error(sentence), kind_(kind) {}
    Kind kind_;
};

// What the owner reads when the browser reports a failed navigation: its network codes ("net::ERR_...")
// said in words; any other text as it stands.
std::string navigationFailureDescription(std::string_view errorText);

// The browser itself failed: it could not be started, ended, broke the protocol or stopped answering.
class BrowserError : public Error {
public:
    explicit BrowserError(const std::string& sentence) : Error(sentence) {}
};

// A capture ended because its caller asked it to stop.
class CaptureCancelled : public Error {
public:
    CaptureCancelled() : Error("The capture was cancelled.") {}
};

} // namespace bw
