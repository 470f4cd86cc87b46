#pragma once

// The cross-portfolio digest: one AI job over what research produced for every researched product, answering
// where the owner's attention should go now and what one product can teach another.

#include "base/Date.h"
#include "base/Error.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/PortfolioDigest.h"
#include "core/Prompt.h"
#include "evolution/JobPerformer.h"

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct DesignBrief;
struct ExperienceReview;
struct PortfolioEntry;
struct ProductRun;
struct Recommendation;
struct UserTheme;
struct WorkOutcome;

class DigestError : public Error {
public:
    enum class Kind { notEnoughProducts };

    static DigestError notEnoughProducts() { return DigestError(Kind::notEnoughProducts); }
    Kind kind() const { return kind_; }

private:
    explicit DigestError(Kind kind)
        : Error("The digest compares products, so at least two need a finished research run."), kind_(kind) {}
    Kind kind_;
};

// The digest job's reply; every key is required, product ids are the prompt's labels ("P1" ...).
struct DigestOutput {
    struct Focus {
        std::string productID;
        std::string why;
        std::string nextStep;

        bool operator==(const Focus&) const = default;
    };
    struct Idea {
        std::string title;
        std::string detail;
        std::vector<std::string> productIDs;

        bool operator==(const Idea&) const = default;
    };
    std::string headline;
    std::vector<Focus> focus;
    std::vector<Idea> sharedIdeas;

    bool operator==(const DigestOutput&) const = default;
};

Json encodeJson(const DigestOutput::Focus& item);
DigestOutput::Focus decodeJson(const Json& json, JsonTag<DigestOutput::Focus>);
Json encodeJson(const DigestOutput::Idea& item);
DigestOutput::Idea decodeJson(const Json& json, JsonTag<DigestOutput::Idea>);
Json encodeJson(const DigestOutput& output);
DigestOutput decodeJson(const Json& json, JsonTag<DigestOutput>);

class DigestWriter {
public:
    // Throws std::invalid_argument without a store.
    DigestWriter(std::shared_ptr<PortfolioStore> store, JobPerformer performer);

    // Writes and stores a digest of the products whose latest research (among the 500 newest runs)
    // succeeded. Throws DigestError with fewer than two such products (no job is sent), RunError
    // unusableResponse for a reply that doesn't decode, EngineStopped when stopped before saving, and the
    // performer's and store's errors unchanged; nothing is saved then.
    PortfolioDigest writeDigest(std::stop_token stop = {}) const;
    // Whether a run among the 500 newest succeeded strictly after `since`; true without a date (the store is
    // not read then). Throws the store's errors.
    bool hasNewResearch(std::optional<Date> since) const;

    static constexpr std::int64_t runsScanned = 500;
    static constexpr std::size_t listLimit = 3;
    static constexpr std::string_view schemaName = "portfolio_digest";

    static const std::string& systemText();
    static const std::string& digestSchema();

    // One product's block of the prompt. The lists are in the store's orders (recommendations, reviews and
    // briefs newest first, themes by item count, outcomes newest measured first). The date of the latest
    // research is written in the abbreviated date style of `locale` (the user's when empty), in the
    // calendar's time zone.
    static Prompt productBlock(const std::string& label, const PortfolioEntry& entry,
                               const std::map<Uuid, ProductRun>& latestResearch,
                               const std::vector<Recommendation>& recommendations, const std::vector<UserTheme>& themes,
                               const std::vector<ExperienceReview>& experienceReviews,
                               const std::vector<WorkOutcome>& outcomes, const std::vector<DesignBrief>& briefs,
                               const Calendar& calendar, const std::string& locale = {});
    static Prompt portfolioPrompt(const std::vector<Prompt>& blocks);

    // The reply mapped through the labels (label to product id and name): at most three focus entries, one
    // per product, and at most three shared ideas naming two or more distinct known products.
    struct LabelledProduct {
        Uuid id;
        std::string name;
    };
    static std::vector<DigestFocus> mapFocus(const std::vector<DigestOutput::Focus>& focus,
                                             const std::map<std::string, LabelledProduct>& labels);
    static std::optional<DigestSharedIdea> sharedIdea(const DigestOutput::Idea& idea,
                                                      const std::map<std::string, LabelledProduct>& labels);

private:
    std::shared_ptr<PortfolioStore> store_;
    JobPerformer performer_;
};

} // namespace bw
