#include "core/Product.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"

namespace bw {

bool Surface::canCaptureScreens() const {
    if (isWeb(kind)) return true;
    if (kind == SurfaceKind::android) return false;
    // Store apps need an identifier to find their listing; it is deliberately not trimmed.
    return !identifier.empty();
}

GoalDraft GoalDraft::trimmed() const {
    return GoalDraft{
        text::trimWhitespaceAndNewlines(purpose),
        text::trimWhitespaceAndNewlines(targetUsers),
        text::trimWhitespaceAndNewlines(successLooksLike),
        text::trimWhitespaceAndNewlines(longTermDirection),
        text::trimWhitespaceAndNewlines(constraints),
    };
}

std::optional<std::string> GoalDraft::validationMessage() const {
    if (text::trimWhitespaceAndNewlines(purpose).empty()) return "Describe what this product is trying to achieve.";
    return std::nullopt;
}

ProductGoal ProductGoal::make(const Uuid& id, const Uuid& productID, std::int64_t version, const GoalDraft& draft,
                              std::optional<Date> confirmedAt, Date createdAt) {
    return ProductGoal{id,
                       productID,
                       version,
                       draft.purpose,
                       draft.targetUsers,
                       draft.successLooksLike,
                       draft.longTermDirection,
                       draft.constraints,
                       confirmedAt,
                       createdAt};
}

GoalDraft ProductGoal::draft() const {
    return GoalDraft{purpose, targetUsers, successLooksLike, longTermDirection, constraints};
}

std::optional<ProductGoal> confirmedGoalToSave(const Uuid& productID, const std::optional<ProductGoal>& latest,
                                               const GoalDraft& draft, const Uuid& newID, Date now) {
    GoalDraft clean = draft.trimmed();
    if (latest && latest->confirmedAt && latest->draft() == clean) return std::nullopt;
    std::int64_t version = latest ? latest->version + 1 : 1;
    return ProductGoal::make(newID, productID, version, clean, now, now);
}

ProductGoal draftedGoalToSave(const Uuid& productID, const std::optional<ProductGoal>& latest, const GoalDraft& draft,
                              const Uuid& newID, Date now) {
    std::int64_t version = latest ? latest->version + 1 : 1;
    return ProductGoal::make(newID, productID, version, draft.trimmed(), std::nullopt, now);
}

constexpr std::tuple productFields{
    json::field("id", &Product::id),
    json::field("name", &Product::name),
    json::field("summary", &Product::summary),
    json::field("isSample", &Product::isSample),
    json::field("createdAt", &Product::createdAt),
    json::field("euMarket", &Product::euMarket),
    json::field("nameByAI", &Product::nameByAI),
    json::field("summaryByAI", &Product::summaryByAI),
};

Json encodeJson(const Product& product) { return json::encodeFields(product, productFields); }

Product decodeJson(const Json& json, JsonTag<Product>) { return json::decodeFields(json, productFields); }

constexpr std::tuple surfaceFields{
    json::field("id", &Surface::id),
    json::field("productID", &Surface::productID),
    json::field("kind", &Surface::kind),
    json::field("identifier", &Surface::identifier),
    json::field("createdAt", &Surface::createdAt),
};

Json encodeJson(const Surface& surface) { return json::encodeFields(surface, surfaceFields); }

Surface decodeJson(const Json& json, JsonTag<Surface>) { return json::decodeFields(json, surfaceFields); }

constexpr std::tuple productGoalFields{
    json::field("id", &ProductGoal::id),
    json::field("productID", &ProductGoal::productID),
    json::field("version", &ProductGoal::version),
    json::field("purpose", &ProductGoal::purpose),
    json::field("targetUsers", &ProductGoal::targetUsers),
    json::field("successLooksLike", &ProductGoal::successLooksLike),
    json::field("longTermDirection", &ProductGoal::longTermDirection),
    json::field("constraints", &ProductGoal::constraints),
    json::field("confirmedAt", &ProductGoal::confirmedAt),
    json::field("createdAt", &ProductGoal::createdAt),
};

Json encodeJson(const ProductGoal& goal) { return json::encodeFields(goal, productGoalFields); }

ProductGoal decodeJson(const Json& json, JsonTag<ProductGoal>) { return json::decodeFields(json, productGoalFields); }

} // namespace bw
