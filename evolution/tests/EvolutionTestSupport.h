#pragma once

// Shared material of the engine tests: a store in a temporary folder, a clock and id source the test
// controls, and providers whose answers are scripted and whose requests are recorded.

#include "agents/AgentRouter.h"
#include "base/Date.h"
#include "base/testing/TemporaryFolder.h"
#include "core/ProductDraft.h"
#include "core/Recommendation.h"
#include "core/RoutingSettings.h"
#include "evolution/JobPerformer.h"
#include "store/PortfolioStore.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace bw::testsupport {

using namespace std::chrono_literals;

inline Date at(std::string_view databaseText) { return *parseDatabaseText(databaseText); }

// A clock that stands still until the test moves it, and ids counted from 1.
struct TestEnvironment {
    std::shared_ptr<Date> now = std::make_shared<Date>(at("2026-03-02 09:00:00.000"));
    std::shared_ptr<std::uint64_t> lastID = std::make_shared<std::uint64_t>(0);
    // Moves the clock on this much every time it is read, so records made one after another differ in time.
    std::shared_ptr<std::chrono::milliseconds> step = std::make_shared<std::chrono::milliseconds>(0);

    EngineEnvironment engine() const {
        return EngineEnvironment{
            .clock =
                [now = now, step = step] {
                    const Date reading = *now;
                    *now += *step;
                    return reading;
                },
            .newID =
                [lastID = lastID] {
                    Uuid::Bytes bytes{};
                    const std::uint64_t n = ++*lastID;
                    for (int i = 0; i < 8; ++i)
                        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
                    bytes[6] = 0x40;
                    bytes[8] = 0x80;
                    return Uuid(bytes);
                },
            .calendar = Calendar::utc(),
        };
    }
};

// A database file in a temporary folder.
struct TemporaryStore {
    TemporaryFolder folder;
    std::shared_ptr<PortfolioStore> store = PortfolioStore::open(folder.path() / "portfolio.sqlite");
};

// What a scripted provider does when asked: answer with a reply, or fail.
using Answer = std::variant<AgentResponse, AgentError>;

inline AgentResponse reply(std::string_view json, std::string model = "model-1", std::int64_t input = 100,
                           std::int64_t output = 50, UsageAccuracy accuracy = UsageAccuracy::exact) {
    return AgentResponse{{json.begin(), json.end()}, std::move(model), input, output, accuracy};
}

// The shared script of one connection: its availability, its answers in order (the last repeats), and the
// requests it received.
struct ProviderScript {
    ProviderAvailability availability = ProviderAvailability::ready("Ready");
    std::deque<Answer> answers;
    std::vector<ModelOption> models;
    std::vector<AgentRequest> requests;
    int availabilityAsked = 0;
    std::mutex mutex;
};

class ScriptedProvider final : public AgentProvider {
public:
    ScriptedProvider(AIConnection connection, std::shared_ptr<ProviderScript> script)
        : connection_(std::move(connection)), script_(std::move(script)) {}

    const AIConnection& connection() const override { return connection_; }
    ProviderAvailability availability(std::stop_token) const override {
        std::lock_guard lock(script_->mutex);
        ++script_->availabilityAsked;
        return script_->availability;
    }
    std::vector<ModelOption> models(std::stop_token) const override {
        std::lock_guard lock(script_->mutex);
        return script_->models;
    }
    AgentResponse perform(const AgentRequest& request, std::stop_token) const override {
        std::lock_guard lock(script_->mutex);
        script_->requests.push_back(request);
        if (script_->answers.empty()) throw AgentError::failed("No answer was scripted.");
        Answer answer = script_->answers.front();
        if (script_->answers.size() > 1) script_->answers.pop_front();
        if (const auto* error = std::get_if<AgentError>(&answer)) throw *error;
        return std::get<AgentResponse>(answer);
    }

private:
    AIConnection connection_;
    std::shared_ptr<ProviderScript> script_;
};

// Scripts by connection id, and the provider maker that hands them out.
struct ProviderScripts {
    std::map<std::string, std::shared_ptr<ProviderScript>> byConnection;

    ProviderScript& operator[](const std::string& connectionID) {
        auto& script = byConnection[connectionID];
        if (!script) script = std::make_shared<ProviderScript>();
        return *script;
    }
    std::function<std::shared_ptr<const AgentProvider>(const AIConnection&)> maker() {
        return [this](const AIConnection& connection) -> std::shared_ptr<const AgentProvider> {
            (*this)[connection.id];
            return std::make_shared<ScriptedProvider>(connection, byConnection.at(connection.id));
        };
    }
    AgentProviderList list(const std::vector<AIConnection>& connections) {
        AgentProviderList providers;
        for (const auto& connection : connections)
            providers.push_back(maker()(connection));
        return providers;
    }
};

inline AIConnection connectionOf(AIProvider provider, ConnectionMode mode, bool enabled = true) {
    auto connection = AIConnection::defaultConnection({provider, mode});
    connection.isEnabled = enabled;
    return connection;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// A file of the expected texts written by hand, under tests/data; one trailing line break is not part of it.
inline std::string expectedText(const std::string& name) {
    std::string text = readText(std::filesystem::path(BW_EVOLUTION_TEST_DATA) / name);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

} // namespace bw::testsupport
