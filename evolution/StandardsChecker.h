#pragma once

// Asks an AI connection whether a product meets the owner's Build Standards as far as its public material
// shows: one standards_check job over the product's facts, project description and current website pages,
// turned into the product's stored check with one result per standard.

#include "base/Date.h"
#include "base/Json.h"
#include "context/ProductContextBuilder.h"
#include "core/BuildStandard.h"
#include "core/PortfolioEntry.h"
#include "core/Prompt.h"
#include "core/ScreenCapture.h"
#include "core/StandardsCheck.h"
#include "evolution/JobPerformer.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class PortfolioStore;

// The reply of the standards check; every key is required.
struct StandardsCheckOutput {
    struct Item {
        std::string id; // the standard's short id ("S1")
        StandardVerdict verdict = StandardVerdict::unclear;
        std::string evidence;
        std::string fix;

        bool operator==(const Item&) const = default;
    };

    std::string summary;
    std::vector<Item> results;

    bool operator==(const StandardsCheckOutput&) const = default;
};

Json encodeJson(const StandardsCheckOutput::Item& item);
StandardsCheckOutput::Item decodeJson(const Json& json, JsonTag<StandardsCheckOutput::Item>);
Json encodeJson(const StandardsCheckOutput& output);
StandardsCheckOutput decodeJson(const Json& json, JsonTag<StandardsCheckOutput>);

class StandardsChecker {
public:
    // Throws std::invalid_argument without a store.
    StandardsChecker(std::shared_ptr<PortfolioStore> store, JobPerformer performer,
                     ProductContextBuilder contextBuilder);

    // Checks the product against the owner's standards that apply to it and stores the check in place of the
    // product's earlier one. `folders` are the product's project folders, readable. Throws
    // StandardsReviewError::noStandards before anything is sent when no standard counts,
    // RunError::unusableResponse for a reply that can't be used, EngineStopped when stopped before saving,
    // and the performer's and store's errors unchanged; nothing is stored then.
    StandardsCheck checkStandards(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                                  Date now, std::stop_token stop = {}) const;

    static constexpr std::string_view schemaName = "standards_check";
    static constexpr std::size_t pageLimit = 4;
    static constexpr std::size_t pageTextLimit = 3000;
    static constexpr std::string_view unassessedEvidence = "This standard wasn't assessed. Check again.";

    // Built on first use and kept for the life of the process.
    static const std::string& systemText();
    static const std::string& checkSchema();
    // `standards` are the numbered ones, in order: the first is "S1".
    static Prompt checkPrompt(const PortfolioEntry& entry, const std::vector<BuildStandard>& standards,
                              const OutsideText& material);
    // The product's current desktop website captures with text, newest first, at most pageLimit of them, as
    // the material's page sections. `captures` are newest first.
    static std::string pagesMaterial(const std::vector<ScreenCapture>& captures, const Uuid& productID);
    // One result per numbered standard, in their order: the reply's item for its short id (matched after
    // trimming blanks and upper-casing; the first of equals wins), else the unassessed result.
    static std::vector<StandardResult> results(const std::vector<BuildStandard>& standards,
                                               const StandardsCheckOutput& output);

private:
    std::shared_ptr<PortfolioStore> store_;
    JobPerformer performer_;
    ProductContextBuilder contextBuilder_;
};

} // namespace bw
