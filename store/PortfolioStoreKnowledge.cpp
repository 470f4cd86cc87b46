// What the application knows exists in each product: capabilities, the knowledge sync's state and the
// possibly-built notes on recommendations.

#include "core/ProductCapability.h"
#include "core/Recommendation.h"
#include "core/RecommendationDecision.h"
#include "core/UntrustedEvidence.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

std::vector<ProductCapability> PortfolioStore::fetchCapabilities() {
    return read([](Connection& c) { return records::fetchAll<ProductCapability>(c, "ORDER BY \"createdAt\" ASC"); });
}

// Reads the product's stored rows inside the same write that changes them, so
// replaceProjectCapabilities compares the incoming list with the rows as they stand. A stored row
// that it doesn't name in deleteIDs is left alone.
void PortfolioStore::replaceCapabilities(const Uuid& productID, const std::vector<ProductCapability>& capabilities) {
    write([&](Connection& c) {
        const auto stored = records::fetchAll<ProductCapability>(c, "WHERE \"productID\" = ?", {toSql(productID)});
        const CapabilityReplacement replacement = replaceProjectCapabilities(stored, capabilities);
        // Deletes go first, so a new row that reuses a deleted row's key finds that key free.
        for (const Uuid& id : replacement.deleteIDs) records::deleteByKey<ProductCapability>(c, id);
        for (const ProductCapability& capability : replacement.insert) records::insert(c, capability);
    });
}

void PortfolioStore::saveCapability(const ProductCapability& capability) {
    write([&](Connection& c) { records::save(c, capability); });
}

// An owner's own entry is deleted outright. One from another source stays stored with the flag
// set, so a later replaceCapabilities still hands it to its rule as a known row.
void PortfolioStore::dismissCapability(const ProductCapability& capability) {
    write([&](Connection& c) {
        if (capability.source == CapabilitySource::owner) {
            records::deleteByKey<ProductCapability>(c, capability.id);
            return;
        }
        ProductCapability dismissed = capability;
        dismissed.isDismissed = true;
        records::update(c, dismissed);
    });
}

std::vector<InventoryState> PortfolioStore::fetchInventoryStates() {
    return read([](Connection& c) { return records::fetchAll<InventoryState>(c); });
}

void PortfolioStore::saveInventoryState(const InventoryState& state) {
    write([&](Connection& c) { records::save(c, state); });
}

// Visits each recommendation of the product, not just those named in notes: one without an entry
// is audited with no note. Ids in notes that belong to another product match nothing and are
// ignored.
void PortfolioStore::markPossiblyBuilt(const Uuid& productID, const std::map<Uuid, std::string>& notes) {
    write([&](Connection& c) {
        for (const Recommendation& stored :
             records::fetchAll<Recommendation>(c, "WHERE \"productID\" = ?", {toSql(productID)})) {
            std::optional<std::string> note;
            if (auto found = notes.find(stored.id); found != notes.end()) note = found->second;
            const DecisionResult result = RecommendationDecision::applyAudit(stored, note);
            // applyAudit decides whether the row changes; when it doesn't apply, nothing is
            // written for that recommendation.
            if (result.applies) records::update(c, result.recommendation);
        }
    });
}

} // namespace bw
