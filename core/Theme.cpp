#include "core/Theme.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace bw {

std::string_view storedValue(ThemeKind kind) {
    switch (kind) {
    case ThemeKind::pain: return "pain";
    case ThemeKind::praise: return "praise";
    case ThemeKind::request: return "request";
    }
    return "pain";
}

std::string title(ThemeKind kind) {
    switch (kind) {
    case ThemeKind::pain: return "Pain";
    case ThemeKind::praise: return "Praise";
    case ThemeKind::request: return "Request";
    }
    return {};
}

std::optional<ThemeKind> parseThemeKind(std::string_view text) { return parseStored<ThemeKind>(text); }

std::string_view storedValue(ThemeTrend trend) {
    switch (trend) {
    case ThemeTrend::growing: return "growing";
    case ThemeTrend::steady: return "steady";
    case ThemeTrend::shrinking: return "shrinking";
    case ThemeTrend::new_: return "new";
    }
    return "steady";
}

std::string title(ThemeTrend trend) {
    switch (trend) {
    case ThemeTrend::growing: return "Growing";
    case ThemeTrend::steady: return "Steady";
    case ThemeTrend::shrinking: return "Shrinking";
    case ThemeTrend::new_: return "New";
    }
    return {};
}

std::optional<ThemeTrend> parseThemeTrend(std::string_view text) { return parseStored<ThemeTrend>(text); }

ThemeTrend themeTrendFromCounts(std::int64_t recent, std::int64_t previous) {
    const double r = static_cast<double>(recent);
    const double p = static_cast<double>(previous);
    if (r - p >= 2.0 && r >= 1.25 * p) return ThemeTrend::growing;
    if (p - r >= 2.0 && p >= 1.25 * r) return ThemeTrend::shrinking;
    return ThemeTrend::steady;
}

constexpr std::tuple userThemeFields{
    json::field("id", &UserTheme::id),
    json::field("productID", &UserTheme::productID),
    json::field("kind", &UserTheme::kind),
    json::field("title", &UserTheme::title),
    json::field("summary", &UserTheme::summary),
    json::field("itemCount", &UserTheme::itemCount),
    json::field("trend", &UserTheme::trend),
    json::field("updatedAt", &UserTheme::updatedAt),
};

Json encodeJson(const UserTheme& theme) { return json::encodeFields(theme, userThemeFields); }

UserTheme decodeJson(const Json& obj, JsonTag<UserTheme>) { return json::decodeFields(obj, userThemeFields); }

namespace ThemeGrouping {

ThemeGroupingPlan plan(const Uuid& productID, const std::vector<UserTheme>& themes,
                       const std::vector<UserVoiceItem>& items, const std::vector<ThemeAssignment>& assignments,
                       const std::vector<Uuid>& coveredItemIDs, Date at, const std::function<Uuid()>& newID) {
    ThemeGroupingPlan result;
    for (const auto& theme : themes) {
        if (theme.productID == productID) result.themes.push_back(theme);
    }
    std::unordered_map<Uuid, std::size_t> themeIndex;
    for (std::size_t i = 0; i < result.themes.size(); ++i) themeIndex.emplace(result.themes[i].id, i);

    // Only the product's own items can be touched; ids of other products' items are ignored.
    std::vector<UserVoiceItem> ownItems;
    std::unordered_map<Uuid, std::size_t> itemIndex;
    for (const auto& item : items) {
        if (item.productID != productID || itemIndex.count(item.id)) continue;
        itemIndex.emplace(item.id, ownItems.size());
        ownItems.push_back(item);
    }
    std::vector<bool> changed(ownItems.size(), false);
    std::vector<std::size_t> changeOrder;
    auto markChanged = [&](std::size_t i) {
        if (!changed[i]) {
            changed[i] = true;
            changeOrder.push_back(i);
        }
    };

    for (const auto& assignment : assignments) {
        Uuid targetID;
        auto existing = assignment.themeID ? themeIndex.find(*assignment.themeID) : themeIndex.end();
        if (existing != themeIndex.end()) {
            auto& theme = result.themes[existing->second];
            if (!assignment.summary.empty()) theme.summary = assignment.summary;
            targetID = theme.id;
        } else {
            UserTheme theme;
            theme.id = newID();
            theme.productID = productID;
            theme.kind = assignment.kind;
            theme.title = assignment.title;
            theme.summary = assignment.summary;
            theme.updatedAt = at;
            targetID = theme.id;
            themeIndex.emplace(theme.id, result.themes.size());
            result.themes.push_back(theme);
            result.newThemeIDs.push_back(targetID);
        }
        for (const auto& itemID : assignment.itemIDs) {
            auto it = itemIndex.find(itemID);
            if (it == itemIndex.end()) continue;
            ownItems[it->second].themeID = targetID;
            markChanged(it->second);
        }
    }
    for (const auto& itemID : coveredItemIDs) {
        auto it = itemIndex.find(itemID);
        if (it == itemIndex.end()) continue;
        ownItems[it->second].triagedAt = at;
        markChanged(it->second);
    }

    using std::chrono::seconds;
    std::optional<Date> oldest;
    for (const auto& item : ownItems) {
        if (!oldest || item.reviewedAt < *oldest) oldest = item.reviewedAt;
    }
    // Instants are compared rather than subtracted: two far-apart review dates differ by more than a
    // date difference holds.
    const Date recentStart = at - seconds(windowSeconds);
    const Date previousStart = at - seconds(2 * windowSeconds);
    const bool hasHistory = oldest && *oldest <= recentStart;

    for (auto& theme : result.themes) {
        std::int64_t count = 0, recent = 0, previous = 0;
        for (const auto& item : ownItems) {
            if (item.themeID != theme.id) continue;
            ++count;
            if (item.reviewedAt > recentStart) ++recent;
            else if (item.reviewedAt > previousStart) ++previous;
        }
        theme.itemCount = count;
        theme.trend = hasHistory ? themeTrendFromCounts(recent, previous) : ThemeTrend::new_;
        theme.updatedAt = at;
    }
    for (std::size_t i : changeOrder) result.changedItems.push_back(ownItems[i]);
    return result;
}

} // namespace ThemeGrouping

} // namespace bw
