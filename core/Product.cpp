#include "core/Product.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

namespace bw {

std::string_view storedValue(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return "iPhone";
    case SurfaceKind::android: return "android";
    case SurfaceKind::mac: return "mac";
    case SurfaceKind::webApp: return "webApp";
    case SurfaceKind::website: return "website";
    }
    return "website";
}

std::optional<SurfaceKind> parseSurfaceKind(std::string_view text) { return parseStored<SurfaceKind>(text); }

std::string title(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return "iPhone";
    case SurfaceKind::android: return "Android";
    case SurfaceKind::mac: return "Mac";
    case SurfaceKind::webApp: return "Web app";
    case SurfaceKind::website: return "Website";
    }
    return "Website";
}

std::string identifierPrompt(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return "Bundle ID or App Store link";
    case SurfaceKind::android: return "Package name or Google Play link";
    case SurfaceKind::mac: return "Bundle ID or Mac App Store link, if listed";
    case SurfaceKind::webApp:
    case SurfaceKind::website: return "URL";
    }
    return "URL";
}

std::string identifierPlaceholder(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone:
    case SurfaceKind::android:
    case SurfaceKind::mac: return "com.example.app";
    case SurfaceKind::webApp: return "app.example.com";
    case SurfaceKind::website: return "www.example.com";
    }
    return "www.example.com";
}

bool isAppStore(SurfaceKind kind) { return kind == SurfaceKind::iPhone || kind == SurfaceKind::mac; }

bool isWeb(SurfaceKind kind) { return kind == SurfaceKind::webApp || kind == SurfaceKind::website; }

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

Json encodeJson(const Product& product) {
    Json json = Json::object();
    json::put(json, "id", product.id);
    json::put(json, "name", product.name);
    json::put(json, "summary", product.summary);
    json::put(json, "isSample", product.isSample);
    json::put(json, "createdAt", product.createdAt);
    json::put(json, "euMarket", product.euMarket);
    return json;
}

Product decodeJson(const Json& json, JsonTag<Product>) {
    return Product{
        json::required<Uuid>(json, "id"),
        json::required<std::string>(json, "name"),
        json::required<std::string>(json, "summary"),
        json::required<bool>(json, "isSample"),
        json::required<Date>(json, "createdAt"),
        json::optional<EUMarket>(json, "euMarket"),
    };
}

Json encodeJson(const Surface& surface) {
    Json json = Json::object();
    json::put(json, "id", surface.id);
    json::put(json, "productID", surface.productID);
    json::put(json, "kind", surface.kind);
    json::put(json, "identifier", surface.identifier);
    json::put(json, "createdAt", surface.createdAt);
    return json;
}

Surface decodeJson(const Json& json, JsonTag<Surface>) {
    return Surface{
        json::required<Uuid>(json, "id"),
        json::required<Uuid>(json, "productID"),
        json::required<SurfaceKind>(json, "kind"),
        json::required<std::string>(json, "identifier"),
        json::required<Date>(json, "createdAt"),
    };
}

Json encodeJson(const ProductGoal& goal) {
    Json json = Json::object();
    json::put(json, "id", goal.id);
    json::put(json, "productID", goal.productID);
    json::put(json, "version", goal.version);
    json::put(json, "purpose", goal.purpose);
    json::put(json, "targetUsers", goal.targetUsers);
    json::put(json, "successLooksLike", goal.successLooksLike);
    json::put(json, "longTermDirection", goal.longTermDirection);
    json::put(json, "constraints", goal.constraints);
    json::put(json, "confirmedAt", goal.confirmedAt);
    json::put(json, "createdAt", goal.createdAt);
    return json;
}

ProductGoal decodeJson(const Json& json, JsonTag<ProductGoal>) {
    return ProductGoal{
        json::required<Uuid>(json, "id"),
        json::required<Uuid>(json, "productID"),
        json::required<std::int64_t>(json, "version"),
        json::required<std::string>(json, "purpose"),
        json::required<std::string>(json, "targetUsers"),
        json::required<std::string>(json, "successLooksLike"),
        json::required<std::string>(json, "longTermDirection"),
        json::required<std::string>(json, "constraints"),
        json::optional<Date>(json, "confirmedAt"),
        json::required<Date>(json, "createdAt"),
    };
}

} // namespace bw
