#pragma once

// Tries an AI connection with a few tiny jobs: a structured reply, a web search and reading an image, as far
// as the connection offers them, and reports check by check.

#include "agents/AgentProvider.h"
#include "base/Enum.h"

#include <array>
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

struct ConnectionCheck {
    std::string name; // the check's label
    bool passed = false;
    std::string detail;

    bool operator==(const ConnectionCheck&) const = default;
};

namespace ConnectionTester {

enum class Kind { reply, web, images };

// "Structured reply", "Web search", "Reading screenshots".
std::string label(Kind kind);

// A check that got no answer within its time limit.
class TimedOut : public Error {
public:
    explicit TimedOut(int seconds);
    int seconds() const { return seconds_; }

private:
    int seconds_;
};

// A plan connection gets the reply check only; an API-key connection also the web check when its provider
// searches the web and the image check when it reads images with the connection's model.
std::vector<Kind> kinds(const AIConnection& connection);
AgentRequest request(Kind kind);
// A 32 by 32 PNG of solid red, decoded once.
const std::vector<std::uint8_t>& testImage();

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// Runs the checks one after another and returns them in order; never fails. onStart gets each check's label
// before it runs, onResult each finished check. Each check's request is stopped when it has not answered
// within timeLimitSeconds (finite, positive) or when `stop` is requested; the check is reported only after
// the request has ended. A reply check that ends in an error, or a stop request, ends the run.
std::vector<ConnectionCheck> check(const AgentProvider& provider, const std::function<void(const std::string&)>& onStart,
                                   const std::function<void(const ConnectionCheck&)>& onResult, double timeLimitSeconds,
                                   std::stop_token stop = {}, const MonotonicNow& now = std::chrono::steady_clock::now);

} // namespace ConnectionTester

template <>
inline constexpr std::array allCases<ConnectionTester::Kind> = {
    ConnectionTester::Kind::reply, ConnectionTester::Kind::web, ConnectionTester::Kind::images};

} // namespace bw
