/*
 * Fills the product editor's draft from an existing entry or a concept, tracks whether its words
 * are still an AI's, and turns typed identifiers into the form to save. Validation reports the
 * first problem found, in the order name, platforms, web addresses. It adds the same default https
 * scheme as the identifier getter, so the address checked is the one returned for saving.
 */
#include "core/ProductDraft.h"

#include "base/Text.h"
#include "base/Url.h"
#include "core/Opportunity.h"
#include "core/StoreLink.h"

namespace bw {

namespace {

bool isValidWebAddress(std::string address) {
    if (address.find("://") == std::string::npos) address = "https://" + address;
    auto url = Url::parse(address);
    if (!url) return false;
    std::string scheme = text::lowercased(url->scheme);
    if (scheme != "http" && scheme != "https") return false;
    if (!url->hasHost()) return false;
    return url->host.find('.') != std::string::npos || url->host == "localhost";
}

} // namespace

ProductDraft ProductDraft::fromEntry(const PortfolioEntry& entry) {
    ProductDraft draft{
        entry.product.name, entry.product.summary, {}, entry.product.nameByAI, entry.product.summaryByAI};
    // try_emplace leaves an existing key alone, which is what makes the first surface of a kind
    // win.
    for (const auto& surface : entry.surfaces) draft.identifiers.try_emplace(surface.kind, surface.identifier);
    return draft;
}

ProductDraft ProductDraft::fromConcept(const Opportunity& opportunity) {
    return ProductDraft{opportunity.displayTitle(), opportunity.proposal, {}, true, true};
}

void ProductDraft::typeName(std::string text) {
    name = std::move(text);
    nameByAI = false;
}

void ProductDraft::typeSummary(std::string text) {
    summary = std::move(text);
    summaryByAI = false;
}

std::string ProductDraft::trimmedName() const { return text::trimWhitespaceAndNewlines(name); }

std::string ProductDraft::trimmedSummary() const { return text::trimWhitespaceAndNewlines(summary); }

// A chosen platform with blank text gives an empty string, not nullopt, so callers can tell it
// from one that is not chosen. Android text from which no Google Play ID can be taken is returned
// trimmed.
std::optional<std::string> ProductDraft::identifier(SurfaceKind kind) const {
    auto it = identifiers.find(kind);
    if (it == identifiers.end()) return std::nullopt;
    std::string value = text::trimWhitespaceAndNewlines(it->second);
    if (kind == SurfaceKind::android) {
        if (auto package = StoreLink::googlePlayID(value)) return package;
    }
    if (isWeb(kind) && !value.empty() && value.find("://") == std::string::npos) return "https://" + value;
    return value;
}

std::optional<std::string> ProductDraft::validationMessage() const {
    if (trimmedName().empty()) return "Enter a product name.";
    if (identifiers.empty()) return "Choose at least one platform.";
    for (SurfaceKind kind : {SurfaceKind::webApp, SurfaceKind::website}) {
        auto it = identifiers.find(kind);
        if (it == identifiers.end()) continue;
        std::string value = text::trimWhitespaceAndNewlines(it->second);
        // A blank address is accepted: the platform counts as chosen before its address is known.
        if (value.empty() || isValidWebAddress(value)) continue;
        return "Enter a valid " + text::lowercased(title(kind)) + " address, like " + identifierPlaceholder(kind) +
               ".";
    }
    return std::nullopt;
}

} // namespace bw
