#include "core/ReviewSyncState.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "store/OutsideData.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>

namespace bw {

namespace {

// Runs `body` inside a savepoint of the open write: when it fails, what it wrote is undone and the
// failure's sentence returned, while the rest of the transaction stands. A failure that ended the whole
// transaction (SQLite does so on a full disk, say) is thrown on.
template <class F>
std::optional<std::string> outsideDataSavepoint(Connection& c, F&& body) {
    c.execute("SAVEPOINT outsideData");
    try {
        body();
        c.execute("RELEASE outsideData");
        return std::nullopt;
    } catch (const std::exception& error) {
        if (!c.isInTransaction()) throw;
        c.execute("ROLLBACK TO outsideData");
        c.execute("RELEASE outsideData");
        return std::string(error.what());
    }
}

std::vector<UserVoiceItem> fetchItems(PortfolioStore& store, std::string_view clause, const SqlParams& params,
                                      std::int64_t limit) {
    // SQLite reads a negative limit as none; a count below one asks for nothing.
    if (limit <= 0) return {};
    SqlParams bound = params;
    bound.push_back(toSql(limit));
    return store.read([&](Connection& c) {
        return records::fetchAll<UserVoiceItem>(c, std::string(clause) + " ORDER BY reviewedAt DESC LIMIT ?", bound);
    });
}

} // namespace

void PortfolioStore::insertVoiceItems(const std::vector<UserVoiceItem>& items) {
    if (items.empty()) return;
    write([&](Connection& c) {
        for (const UserVoiceItem& item : items) records::insertIgnoringConflicts(c, item);
    });
}

void PortfolioStore::saveSurfaceSyncState(const SurfaceSyncState& state) {
    write([&](Connection& c) { records::save(c, state); });
}

void saveOutsideData(PortfolioStore& store, const std::vector<ProductOutsideData>& products) {
    if (products.empty()) return;
    store.write([&](Connection& c) {
        for (const ProductOutsideData& product : products) {
            for (const SurfaceReviews& surface : product.reviews) {
                const auto failure = outsideDataSavepoint(c, [&] {
                    for (const UserVoiceItem& item : surface.items) records::insertIgnoringConflicts(c, item);
                    records::save(c, surface.state);
                });
                if (!failure) continue;
                SurfaceSyncState failed = surface.state;
                failed.lastError = *failure;
                outsideDataSavepoint(c, [&] { records::save(c, failed); });
            }
            for (const SurfaceMetrics& surface : product.metrics) {
                const auto failure = outsideDataSavepoint(c, [&] {
                    for (const MetricDay& day : surface.days) records::save(c, day);
                    records::save(c, surface.state);
                });
                if (!failure) continue;
                MetricSyncState failed = surface.state;
                failed.lastError = *failure;
                outsideDataSavepoint(c, [&] { records::save(c, failed); });
            }
            outsideDataSavepoint(c, [&] {
                for (const Release& release : product.releases) records::insertIgnoringConflicts(c, release);
            });
        }
    });
}

std::vector<SurfaceSyncState> PortfolioStore::fetchSurfaceSyncStates() {
    return read([](Connection& c) { return records::fetchAll<SurfaceSyncState>(c); });
}

std::vector<UserVoiceItem> PortfolioStore::fetchUntriagedVoiceItems(const Uuid& productID, std::int64_t limit) {
    return fetchItems(*this, "WHERE productID = ? AND triagedAt IS NULL", {toSql(productID)}, limit);
}

std::vector<UserVoiceItem> PortfolioStore::fetchThemeVoiceItems(const Uuid& themeID, std::int64_t limit) {
    return fetchItems(*this, "WHERE themeID = ?", {toSql(themeID)}, limit);
}

std::vector<UserVoiceItem> PortfolioStore::fetchVoiceItems(std::int64_t limit) {
    return fetchItems(*this, "", {}, limit);
}

std::vector<UserTheme> PortfolioStore::fetchThemes() {
    return read([](Connection& c) { return records::fetchAll<UserTheme>(c, "ORDER BY itemCount DESC"); });
}

void PortfolioStore::applyThemeAssignments(const Uuid& productID, const std::vector<ThemeAssignment>& assignments,
                                           const std::vector<Uuid>& triagedIDs, Date now) {
    write([&](Connection& c) {
        // The grouping itself is worked out in memory from the product's own themes and the reviews it needs:
        // those in a theme (for the counts), those named (the plan ignores other products'), and the oldest
        // (whether the product has a history for trends). Only what changed is written back.
        const SqlParams product{toSql(productID)};
        const auto themes = records::fetchAll<UserTheme>(c, "WHERE productID = ?", product);
        auto items = records::fetchAll<UserVoiceItem>(c, "WHERE productID = ? AND themeID IS NOT NULL", product);
        std::unordered_set<Uuid> loaded;
        for (const UserVoiceItem& item : items) loaded.insert(item.id);
        const auto load = [&](const Uuid& id) {
            if (loaded.contains(id)) return;
            if (auto item = records::fetchByKey<UserVoiceItem>(c, id)) items.push_back(std::move(*item));
            loaded.insert(id);
        };
        for (const ThemeAssignment& assignment : assignments) {
            for (const Uuid& id : assignment.itemIDs) load(id);
        }
        for (const Uuid& id : triagedIDs) load(id);
        if (auto oldest = records::fetchOne<UserVoiceItem>(c, "WHERE productID = ? ORDER BY reviewedAt ASC LIMIT 1",
                                                           product)) {
            load(oldest->id);
        }
        const ThemeGroupingPlan plan =
            ThemeGrouping::plan(productID, themes, items, assignments, triagedIDs, now, [] { return Uuid::random(); });
        for (const UserTheme& theme : plan.themes) {
            const bool isNew = std::find(plan.newThemeIDs.begin(), plan.newThemeIDs.end(), theme.id) !=
                               plan.newThemeIDs.end();
            if (isNew) {
                records::insert(c, theme);
            } else {
                records::update(c, theme);
            }
        }
        for (const UserVoiceItem& item : plan.changedItems) records::update(c, item);
    });
}

} // namespace bw
