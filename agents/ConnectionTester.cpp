#include "agents/ConnectionTester.h"

#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Saturating.h"
#include "base/Text.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace bw::ConnectionTester {

namespace {

constexpr const char* testImageBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAKklEQVR4nGO4oKBAU8QwasGoBaMWjFowasGoBaMWjFowasGoBaMWDBULAE7YQD0s"
    "uIYSAAAAAElFTkSuQmCC";

std::string replyProperty(Kind kind) {
    switch (kind) {
    case Kind::reply: return "word";
    case Kind::web: return "answer";
    case Kind::images: return "color";
    }
    return "word";
}

// One fractional digit in the owner's locale.
std::string formatSeconds(double seconds) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !format) return text::formatFixed(seconds, 1);
    format->setMinimumFractionDigits(1);
    format->setMaximumFractionDigits(1);
    icu::UnicodeString formatted;
    format->format(seconds, formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

bool hasUsableAnswer(const AgentResponse& response, const std::string& property) {
    try {
        const Json reply = json::parse(response.jsonText());
        if (!reply.is_object()) return false;
        auto it = reply.find(property);
        if (it == reply.end() || !it->is_string()) return false;
        return !text::trimWhitespace(it->get<std::string>()).empty();
    } catch (const std::exception&) {
        return false;
    }
}

struct Outcome {
    std::optional<AgentResponse> response;
    std::string errorText; // when there is no response
};

// Races the request against the time limit and the caller's stop. Returns only after the request has ended.
Outcome race(const AgentProvider& provider, const AgentRequest& request, double timeLimitSeconds,
             const std::stop_token& stop) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
        bool stopped = false;
        std::optional<AgentResponse> response;
        std::string errorText;
    };
    auto shared = std::make_shared<Shared>();
    std::stop_source cancel;

    std::thread worker([&provider, &request, shared, token = cancel.get_token()] {
        std::optional<AgentResponse> response;
        std::string errorText;
        try {
            response = provider.perform(request, token);
        } catch (const std::exception& error) {
            errorText = error.what();
        } catch (...) {
            errorText = "The check failed.";
        }
        std::lock_guard lock(shared->mutex);
        shared->response = std::move(response);
        shared->errorText = std::move(errorText);
        shared->finished = true;
        shared->changed.notify_all();
    });

    const double limit = std::isfinite(timeLimitSeconds) ? std::clamp(timeLimitSeconds, 0.0, 1.0e7) : 1.0e7;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(limit));
    bool timedOut = false;
    {
        std::stop_callback onStop(stop, [&shared] {
            std::lock_guard lock(shared->mutex);
            shared->stopped = true;
            shared->changed.notify_all();
        });
        std::unique_lock lock(shared->mutex);
        const bool ended =
            shared->changed.wait_until(lock, deadline, [&] { return shared->finished || shared->stopped; });
        timedOut = !ended;
    }
    // The loser is cancelled; the request is awaited so that nothing outlives the check.
    cancel.request_stop();
    worker.join();

    if (timedOut) {
        const int seconds = saturatingCast<int>(limit);
        return {std::nullopt, TimedOut(seconds).sentence()};
    }
    std::lock_guard lock(shared->mutex);
    return {shared->response, shared->errorText};
}

} // namespace

std::string label(Kind kind) {
    switch (kind) {
    case Kind::reply: return "Structured reply";
    case Kind::web: return "Web search";
    case Kind::images: return "Reading screenshots";
    }
    return "Structured reply";
}

TimedOut::TimedOut(int seconds)
    : Error("No reply after " + std::to_string(seconds) +
            " seconds, so this check was stopped. The provider may be busy: try again, or choose another model."),
      seconds_(seconds) {}

std::vector<Kind> kinds(const AIConnection& connection) {
    if (connection.mode == ConnectionMode::plan) return {Kind::reply};
    std::vector<Kind> result{Kind::reply};
    if (canSearchWeb(connection.provider)) result.push_back(Kind::web);
    if (canReadImages(connection.provider, connection.model)) result.push_back(Kind::images);
    return result;
}

AgentRequest request(Kind kind) {
    AgentRequest request;
    request.type = AgentJobType::refineIdea;
    request.system = "This is a connection test from Brackenwright. Answer briefly.";
    switch (kind) {
    case Kind::reply: request.prompt = "Reply with the single word ok."; break;
    case Kind::web:
        request.prompt =
            "Search the web for the name of the newest version of macOS, and give it as the answer in a few words.";
        break;
    case Kind::images: request.prompt = "What is the main color of this image? Answer with one word."; break;
    }
    request.schemaName = "connection_test";
    const auto property = replyProperty(kind);
    request.schema = R"({"type":"object","properties":{")" + property + R"(":{"type":"string"}},"required":[")" +
                     property + R"("],"additionalProperties":false})";
    request.webAccess = kind == Kind::web;
    if (kind == Kind::images) request.images.push_back({testImage(), "image/png"});
    return request;
}

const std::vector<std::uint8_t>& testImage() {
    static const std::vector<std::uint8_t> image = base64Decode(testImageBase64).value_or(std::vector<std::uint8_t>{});
    return image;
}

std::vector<ConnectionCheck> check(const AgentProvider& provider, const std::function<void(const std::string&)>& onStart,
                                   const std::function<void(const ConnectionCheck&)>& onResult, double timeLimitSeconds,
                                   std::stop_token stop, const MonotonicNow& now) {
    std::vector<ConnectionCheck> results;
    for (Kind kind : kinds(provider.connection())) {
        if (onStart) onStart(label(kind));
        const auto started = now();
        const auto outcome = race(provider, request(kind), timeLimitSeconds, stop);

        ConnectionCheck result{label(kind), false, ""};
        if (outcome.response) {
            if (hasUsableAnswer(*outcome.response, replyProperty(kind))) {
                const double seconds = std::chrono::duration<double>(now() - started).count();
                result.passed = true;
                result.detail = "Worked in " + formatSeconds(seconds) + "s";
                if (!outcome.response->model.empty()) result.detail += ", " + outcome.response->model;
            } else {
                result.detail = "It replied, but not in the form Brackenwright needs.";
            }
        } else {
            result.detail = outcome.errorText;
        }
        results.push_back(result);
        if (onResult) onResult(result);

        if (stop.stop_requested()) break;
        if (!outcome.response && kind == Kind::reply) break;
    }
    return results;
}

} // namespace bw::ConnectionTester
