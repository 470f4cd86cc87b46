/*
 * Turns the ways a page capture can fail into the sentences the application shows. The
 * CaptureError constructor is private, so the factories here are what pairs a Kind with its
 * sentence. For a failed navigation, navigationFailureDescription first puts the browser's error
 * text into words, and the result is fit to be the message of couldNotLoad. Nothing here keeps
 * state.
 */
#include "capture/CaptureError.h"

namespace bw {

// The message is appended unchanged, so it has to be a sentence of its own: "The server refused
// the connection." gives "The page couldn't be loaded. The server refused the connection."
CaptureError CaptureError::couldNotLoad(const std::string& message) {
    return {Kind::couldNotLoad, "The page couldn't be loaded. " + message};
}

CaptureError CaptureError::notAWebAddress() {
    return {Kind::notAWebAddress, "This isn't a web address the app can open."};
}

CaptureError CaptureError::timedOut() {
    return {Kind::timedOut, "The page took too long to load."};
}

CaptureError CaptureError::noImage() {
    return {Kind::noImage, "The page loaded, but a screenshot couldn't be taken."};
}

namespace {

// Both views point at string literals, so the table is a compile-time constant and its entries
// stay valid for the whole run.
struct NetworkFailure {
    std::string_view code;  // without the "net::" prefix
    std::string_view sentence;
};

// The browser's codes for the failures a person can act on, each with the sentence shown for it.
constexpr NetworkFailure networkFailures[] = {
    {"ERR_NAME_NOT_RESOLVED", "A server with this name couldn't be found. Check the address and your internet connection."},
    {"ERR_NAME_RESOLUTION_FAILED", "A server with this name couldn't be found. Check the address and your internet connection."},
    {"ERR_INTERNET_DISCONNECTED", "This computer isn't connected to the internet."},
    {"ERR_NETWORK_CHANGED", "The network connection changed while the page was loading."},
    {"ERR_ADDRESS_UNREACHABLE", "The server can't be reached from this network."},
    {"ERR_CONNECTION_REFUSED", "The server refused the connection."},
    {"ERR_CONNECTION_RESET", "The connection to the server was lost."},
    {"ERR_CONNECTION_CLOSED", "The connection to the server was lost."},
    {"ERR_CONNECTION_ABORTED", "The connection to the server was lost."},
    {"ERR_CONNECTION_FAILED", "The connection to the server failed."},
    {"ERR_EMPTY_RESPONSE", "The server closed the connection without sending the page."},
    {"ERR_CONNECTION_TIMED_OUT", "The server took too long to answer."},
    {"ERR_TIMED_OUT", "The server took too long to answer."},
    {"ERR_TOO_MANY_REDIRECTS", "The page redirected too many times."},
    {"ERR_INVALID_URL", "The address isn't valid."},
    {"ERR_UNSAFE_REDIRECT", "The page redirected to an address the app won't open."},
    {"ERR_BLOCKED_BY_CLIENT", "The page was blocked."},
    {"ERR_BLOCKED_BY_RESPONSE", "The page was blocked."},
    {"ERR_PROXY_CONNECTION_FAILED", "The proxy server couldn't be reached."},
    {"ERR_SSL_PROTOCOL_ERROR", "A secure connection to the server couldn't be made."},
    {"ERR_SSL_VERSION_OR_CIPHER_MISMATCH", "A secure connection to the server couldn't be made."},
};

constexpr std::string_view networkPrefix = "net::";
constexpr std::string_view certificatePrefix = "ERR_CERT_";

} // namespace

// Three outcomes for a "net::" code, tried in order: its sentence in the table, the shared
// certificate sentence, or a general one that quotes the code, as in "A network error occurred
// (ERR_FAILED)."
std::string navigationFailureDescription(std::string_view errorText) {
    if (!errorText.starts_with(networkPrefix)) return std::string(errorText);
    const std::string_view code = errorText.substr(networkPrefix.size());
    for (const NetworkFailure& failure : networkFailures) {
        // The whole code must match, so a longer code that merely begins like an entry isn't given
        // that entry's sentence.
        if (failure.code == code) return std::string(failure.sentence);
    }
    // One sentence covers the whole certificate family, ERR_CERT_DATE_INVALID for example, so new
    // codes of that family need no entry.
    if (code.starts_with(certificatePrefix)) return "The server's certificate isn't valid, so the connection isn't secure.";
    // A code without a sentence of its own keeps it, for whoever looks into the failure.
    return "A network error occurred (" + std::string(code) + ").";
}

} // namespace bw
