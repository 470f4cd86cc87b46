#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/EUMarket.h"
#include "core/PromptSource.h"
#include "core/SurfaceKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// One product of the portfolio.
struct Product {
    Uuid id;
    std::string name;
    std::string summary;
    bool isSample = false;
    Date createdAt;
    std::optional<EUMarket> euMarket; // unset while the owner has not answered
    // The name and the summary as a concept gave them (its title and proposal, which an AI wrote) until the
    // owner typed the field over in the product editor.
    bool nameByAI = false;
    bool summaryByAI = false;

    // The name and summary as prompts take them: the owner's, typed in the product editor (a pasted store link
    // gives the surface its bundle ID, never the product its name or summary), or the AI's while they are a
    // concept's words the owner left as they were.
    OwnerOrAIText nameText() const { return written(name, nameByAI); }
    OwnerOrAIText summaryText() const { return written(summary, summaryByAI); }

    bool operator==(const Product&) const = default;

private:
    static OwnerOrAIText written(const std::string& text, bool byAI) {
        if (byAI) return AIText::of(text);
        return OwnerText::of(text);
    }
};

// One place where a product ships.
struct Surface {
    Uuid id;
    Uuid productID;
    SurfaceKind kind = SurfaceKind::iPhone;
    std::string identifier; // bundle id, package name, store link or web address; may be empty
    Date createdAt;

    // Whether screen images of this surface may be captured.
    bool canCaptureScreens() const;

    bool operator==(const Surface&) const = default;
};

// The editable five texts of a goal.
struct GoalDraft {
    std::string purpose;
    std::string targetUsers;
    std::string successLooksLike;
    std::string longTermDirection;
    std::string constraints;

    // Each text trimmed of whitespace and newlines at both ends.
    GoalDraft trimmed() const;
    // "Describe what this product is trying to achieve." when the trimmed purpose is empty.
    std::optional<std::string> validationMessage() const;

    bool operator==(const GoalDraft&) const = default;
};

// One version of a product's goal.
struct ProductGoal {
    Uuid id;
    Uuid productID;
    std::int64_t version = 1;
    std::string purpose;
    std::string targetUsers;
    std::string successLooksLike;
    std::string longTermDirection;
    std::string constraints;
    std::optional<Date> confirmedAt; // unset while unconfirmed
    Date createdAt;

    // A goal whose five texts are copied from the draft as given.
    static ProductGoal make(const Uuid& id, const Uuid& productID, std::int64_t version, const GoalDraft& draft,
                            std::optional<Date> confirmedAt, Date createdAt);

    GoalDraft draft() const;

    bool operator==(const ProductGoal&) const = default;

    // One of the goal's texts as prompts take it: the owner's once confirmed, an AI's draft until then.
    OwnerOrAIText text(const std::string& goalText) const {
        if (confirmedAt) return OwnerText::of(goalText);
        return AIText::of(goalText);
    }
};

// Saving a goal from the goal editor: a new version confirmed at `now`, made from the trimmed draft, one
// above `latest` (the product's highest version, if any). Nothing is to be saved when the latest version is
// already confirmed and its five texts equal the trimmed draft's.
std::optional<ProductGoal> confirmedGoalToSave(const Uuid& productID, const std::optional<ProductGoal>& latest,
                                               const GoalDraft& draft, const Uuid& newID, Date now);
// A goal drafted by the system (from a project folder, by an AI job): a new unconfirmed version from the
// trimmed draft, one above `latest`.
ProductGoal draftedGoalToSave(const Uuid& productID, const std::optional<ProductGoal>& latest, const GoalDraft& draft,
                              const Uuid& newID, Date now);

Json encodeJson(const Product& product);
Product decodeJson(const Json& json, JsonTag<Product>);
Json encodeJson(const Surface& surface);
Surface decodeJson(const Json& json, JsonTag<Surface>);
Json encodeJson(const ProductGoal& goal);
ProductGoal decodeJson(const Json& json, JsonTag<ProductGoal>);

} // namespace bw
