#pragma once

// What a call under test ended with when it threw: the component error's case and sentence, or another
// exception's text (no case). Compared whole, and printed as "case 3 \"sentence\"" in failure messages.

#include <exception>
#include <optional>
#include <ostream>
#include <string>

namespace bw::testsupport {

template <class Kind>
struct CallFailure {
    std::optional<Kind> kind; // absent for exceptions that are not the component's error
    std::string message;
    bool operator==(const CallFailure&) const = default;
};

template <class Kind>
void PrintTo(const CallFailure<Kind>& failure, std::ostream* out) {
    *out << "case " << (failure.kind ? static_cast<int>(*failure.kind) : -1) << " \"" << failure.message << "\"";
}

// Runs `call`: nothing when it returns, else what it threw. `Error` is the component's error type (with
// kind() and message()).
template <class Error, class Call>
std::optional<CallFailure<typename Error::Kind>> failureFrom(Call&& call) {
    try {
        call();
        return std::nullopt;
    } catch (const Error& error) {
        return CallFailure<typename Error::Kind>{error.kind(), error.message()};
    } catch (const std::exception& error) {
        return CallFailure<typename Error::Kind>{std::nullopt, error.what()};
    }
}

} // namespace bw::testsupport
