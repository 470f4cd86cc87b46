#pragma once

// Drafts a product's goal and profile from what can be read about it, for the owner to review.

#include "base/Error.h"
#include "base/Json.h"
#include "context/ProductContextBuilder.h"
#include "core/ProductProfile.h"
#include "core/Prompt.h"
#include "evolution/JobPerformer.h"
#include "evolution/ProductPrompt.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

// The drafter's own failure: the AI's reply had no usable draft.
class DraftError : public Error {
public:
    enum class Kind { unusableResponse };

    static DraftError unusableResponse() { return DraftError(Kind::unusableResponse); }

    Kind kind() const { return kind_; }

private:
    explicit DraftError(Kind kind)
        : Error("The AI's draft couldn't be used. Add a description or project folder, then try again."),
          kind_(kind) {}
    Kind kind_;
};

// The draft job's reply.
struct ProductDraftOutput {
    std::string purpose;
    std::string targetUsers;
    std::string successLooksLike;
    std::string longTermDirection;
    std::string constraints;
    std::string positioning;
    std::vector<std::string> features;
    std::vector<std::string> keyJourneys;

    bool operator==(const ProductDraftOutput&) const = default;
};

Json encodeJson(const ProductDraftOutput& output);
ProductDraftOutput decodeJson(const Json& json, JsonTag<ProductDraftOutput>);

// Synchronous, holds no mutable state. Its store is the job performer's.
class ProductDrafter {
public:
    ProductDrafter(JobPerformer performer, ProductContextBuilder contextBuilder);

    // Gathers the product material (from the entry and its project folders, in order), asks the AI for a goal
    // and a profile and saves them as new versions, keeping a confirmed goal and an owner's profile. Throws the
    // AI job's errors (DraftError unusableResponse for a reply that doesn't decode or has a blank purpose) and
    // the store's; then nothing is saved.
    DraftSaveOutcome draft(const PortfolioEntry& entry, const std::vector<std::filesystem::path>& folders,
                           std::stop_token stop = {}) const;

    static Prompt prompt(const OutsideText& material);
    static std::string systemText();
    static const std::string& schema();

    const JobPerformer& performer() const { return performer_; }

private:
    JobPerformer performer_;
    ProductContextBuilder contextBuilder_;
};

} // namespace bw
