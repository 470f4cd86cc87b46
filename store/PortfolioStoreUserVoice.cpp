#include "core/ReviewSyncState.h"
#include "core/Theme.h"
#include "core/UserVoice.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

#include <algorithm>
#include <chrono>

namespace bw {

namespace {

constexpr std::chrono::seconds trendWindow{ThemeGrouping::windowSeconds};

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
        const std::vector<UserTheme> existing =
            records::fetchAll<UserTheme>(c, "WHERE productID = ?", {toSql(productID)});

        for (const ThemeAssignment& assignment : assignments) {
            Uuid themeID;
            auto named = std::find_if(existing.begin(), existing.end(), [&](const UserTheme& theme) {
                return assignment.themeID && theme.id == *assignment.themeID;
            });
            if (named != existing.end()) {
                // Only the summary can change; the stored row is re-read as earlier assignments may have
                // changed it.
                UserTheme theme = records::fetchByKey<UserTheme>(c, named->id).value_or(*named);
                if (!assignment.summary.empty()) theme.summary = assignment.summary;
                records::update(c, theme);
                themeID = theme.id;
            } else {
                // No theme of this product by that id: the assignment makes a new one.
                const UserTheme theme{.id = Uuid::random(),
                                      .productID = productID,
                                      .kind = assignment.kind,
                                      .title = assignment.title,
                                      .summary = assignment.summary,
                                      .itemCount = 0,
                                      .trend = ThemeTrend::steady,
                                      .updatedAt = now};
                records::insert(c, theme);
                themeID = theme.id;
            }
            for (const Uuid& itemID : assignment.itemIDs) {
                auto item = records::fetchByKey<UserVoiceItem>(c, itemID);
                if (!item) continue;
                item->themeID = themeID;
                records::update(c, *item);
            }
        }

        for (const Uuid& itemID : triagedIDs) {
            auto item = records::fetchByKey<UserVoiceItem>(c, itemID);
            if (!item) continue;
            item->triagedAt = now;
            records::update(c, *item);
        }

        auto oldest = c.queryOne("SELECT reviewedAt FROM userVoiceItem WHERE productID = ? ORDER BY reviewedAt ASC LIMIT 1",
                                 {toSql(productID)});
        const bool hasHistory = oldest && now - readColumn<Date>(*oldest, "reviewedAt") >= trendWindow;

        for (UserTheme theme : records::fetchAll<UserTheme>(c, "WHERE productID = ?", {toSql(productID)})) {
            std::int64_t recent = 0;
            std::int64_t previous = 0;
            std::int64_t total = 0;
            for (const Row& row : c.query("SELECT reviewedAt FROM userVoiceItem WHERE themeID = ?", {toSql(theme.id)})) {
                const auto age = now - readColumn<Date>(row, "reviewedAt");
                ++total;
                if (age < trendWindow) {
                    ++recent;
                } else if (age < 2 * trendWindow) {
                    ++previous;
                }
            }
            theme.itemCount = total;
            theme.trend = hasHistory ? themeTrendFromCounts(recent, previous) : ThemeTrend::new_;
            theme.updatedAt = now;
            records::update(c, theme);
        }
    });
}

} // namespace bw
