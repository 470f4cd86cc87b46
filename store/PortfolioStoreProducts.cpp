// Products with their surfaces, and the versioned goals and profiles. Goal and profile rows are never
// updated: every save inserts the next version, and which version to write is the model's rule.

#include "base/Text.h"
#include "core/Product.h"
#include "core/ProductDraft.h"
#include "core/ProductProfile.h"
#include "core/SurfaceKind.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"
#include "store/SampleData.h"

#include <algorithm>

namespace bw {

namespace {

// Picks the highest version number, not the latest date, and gives nothing for a product without
// versions. Callers use it inside the write that inserts the next version, so no other version can
// slip in between the read and the insert.
template <class T>
std::optional<T> latestVersion(Connection& c, const Uuid& productID) {
    return records::fetchOne<T>(c, "WHERE \"productID\" = ? ORDER BY \"version\" DESC LIMIT 1", {toSql(productID)});
}

Surface newSurface(const Uuid& productID, SurfaceKind kind, std::string identifier, Date now) {
    return Surface{.id = Uuid::random(), .productID = productID, .kind = kind, .identifier = std::move(identifier),
                   .createdAt = now};
}

} // namespace

// Creates the product when no id is given and otherwise edits the stored one, then brings its
// surfaces in line with the draft. It all happens in one write, so the product and its surfaces
// change together. Returns the id, which for a new product is made here.
Uuid PortfolioStore::saveProduct(const ProductDraft& draft, const std::optional<Uuid>& productID, Date now) {
    return write([&](Connection& c) {
        Product product;
        if (productID) {
            auto stored = records::fetchByKey<Product>(c, *productID);
            if (!stored) throw StoreError::productNotFound();
            // Starting from the stored row keeps what the draft doesn't carry: creation date,
            // sample flag and euMarket.
            product = std::move(*stored);
            product.name = draft.trimmedName();
            product.summary = draft.trimmedSummary();
            product.nameByAI = draft.nameByAI;
            product.summaryByAI = draft.summaryByAI;
            records::update(c, product);
        } else {
            product = Product{.id = Uuid::random(),
                              .name = draft.trimmedName(),
                              .summary = draft.trimmedSummary(),
                              .isSample = false,
                              .createdAt = now,
                              .euMarket = std::nullopt,
                              .nameByAI = draft.nameByAI,
                              .summaryByAI = draft.summaryByAI};
            records::insert(c, product);
        }

        // Read once, before any surface changes, and used for both the removals and the matching
        // below. For a product with stored kinds A and B and a draft with B and C, A is deleted, B
        // gets the new identifier and C is inserted.
        const auto current = records::fetchAll<Surface>(c, "WHERE \"productID\" = ?", {toSql(product.id)});
        for (const Surface& surface : current) {
            if (!draft.identifiers.contains(surface.kind)) records::deleteByKey<Surface>(c, surface.id);
        }
        for (SurfaceKind kind : allCases<SurfaceKind>) {
            auto identifier = draft.identifier(kind);
            if (!identifier) continue;
            auto existing = std::find_if(current.begin(), current.end(),
                                         [&](const Surface& surface) { return surface.kind == kind; });
            if (existing != current.end()) {
                // The copy keeps the surface's id and creation date, so records that refer to the
                // surface by id still find it after its identifier changes.
                Surface changed = *existing;
                changed.identifier = std::move(*identifier);
                records::update(c, changed);
            } else {
                records::insert(c, newSurface(product.id, kind, std::move(*identifier), now));
            }
        }
        return product.id;
    });
}

bool PortfolioStore::deleteProduct(const Uuid& productID) {
    return write([&](Connection& c) { return records::deleteByKey<Product>(c, productID); });
}

// confirmedGoalToSave sees the latest version and the trimmed draft and may return nothing; then
// no version is added.
void PortfolioStore::saveGoal(const GoalDraft& goal, const Uuid& productID, Date now) {
    const GoalDraft trimmed = goal.trimmed();
    write([&](Connection& c) {
        auto toSave = confirmedGoalToSave(productID, latestVersion<ProductGoal>(c, productID), trimmed, Uuid::random(), now);
        if (toSave) records::insert(c, *toSave);
    });
}

// Unlike saveGoal, each call adds a version, even when the draft equals the latest one.
void PortfolioStore::saveProfile(const ProfileDraft& profile, const Uuid& productID, Date now) {
    const ProfileDraft trimmed = profile.trimmed();
    write([&](Connection& c) {
        records::insert(c, ownerProfileToSave(productID, latestVersion<ProductProfile>(c, productID), trimmed,
                                              Uuid::random(), now));
    });
}

// The goal and the profile are planned together from their latest versions, and either may be left
// out. Both inserts share one write, so the returned outcome describes what was stored as a whole.
// The two ids are drawn up front, whether or not the plan uses them.
DraftSaveOutcome PortfolioStore::saveProfileDraft(const GoalDraft& goal, const ProfileDraft& profile,
                                                  const Uuid& productID, Date now) {
    const GoalDraft trimmedGoal = goal.trimmed();
    const ProfileDraft trimmedProfile = profile.trimmed();
    return write([&](Connection& c) {
        const AIDraftSave save = planAIDraftSave(productID, latestVersion<ProductGoal>(c, productID),
                                                 latestVersion<ProductProfile>(c, productID), trimmedGoal,
                                                 trimmedProfile, Uuid::random(), Uuid::random(), now);
        if (save.goal) records::insert(c, *save.goal);
        if (save.profile) records::insert(c, *save.profile);
        return save.outcome;
    });
}

// Each call makes fresh ids, so calling it twice gives two sets of samples. The product goes in
// before the surfaces and the goal that carry its id.
void PortfolioStore::addSampleProducts(Date now) {
    write([&](Connection& c) {
        for (const SampleData::SampleProduct& sample : SampleData::samples()) {
            const Product product{.id = Uuid::random(), .name = sample.name, .summary = sample.summary,
                                  .isSample = true, .createdAt = now, .euMarket = std::nullopt};
            records::insert(c, product);
            for (const auto& [kind, identifier] : sample.surfaces) {
                records::insert(c, newSurface(product.id, kind, identifier, now));
            }
            // The product was created just above, so its goal history is empty and starts at
            // version 1.
            if (sample.goal) records::insert(c, ProductGoal::make(Uuid::random(), product.id, 1, *sample.goal, now, now));
        }
    });
}

// Goes by the flag alone. A sample that was edited through saveProduct keeps its flag and is
// removed too.
std::int64_t PortfolioStore::removeSampleProducts() {
    return write([](Connection& c) -> std::int64_t {
        return c.execute("DELETE FROM \"product\" WHERE \"isSample\" = ?", {toSql(true)});
    });
}

} // namespace bw
