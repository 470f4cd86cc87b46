#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/UserVoice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

enum class ThemeKind { pain, praise, request };
template <>
inline constexpr std::array allCases<ThemeKind> = {ThemeKind::pain, ThemeKind::praise, ThemeKind::request};
std::string_view storedValue(ThemeKind kind);
std::string title(ThemeKind kind);
std::optional<ThemeKind> parseThemeKind(std::string_view text);

// `new_` is stored as "new" (the word itself is reserved in C++).
enum class ThemeTrend { growing, steady, shrinking, new_ };
template <>
inline constexpr std::array allCases<ThemeTrend> = {ThemeTrend::growing, ThemeTrend::steady, ThemeTrend::shrinking,
                                                    ThemeTrend::new_};
std::string_view storedValue(ThemeTrend trend);
std::string title(ThemeTrend trend);
std::optional<ThemeTrend> parseThemeTrend(std::string_view text);

// The trend from a theme's reviews of the last 28 days (`recent`) and the 28 days before (`previous`).
// Never gives `new_`.
ThemeTrend themeTrendFromCounts(std::int64_t recent, std::int64_t previous);

struct UserTheme {
    Uuid id;
    Uuid productID;
    ThemeKind kind = ThemeKind::pain;
    std::string title;
    std::string summary;
    std::int64_t itemCount = 0;
    ThemeTrend trend = ThemeTrend::new_;
    Date updatedAt;

    bool operator==(const UserTheme&) const = default;
};

Json encodeJson(const UserTheme& theme);
UserTheme decodeJson(const Json& json, JsonTag<UserTheme>);

// One group of a review grouping's answer, before it is applied.
struct ThemeAssignment {
    std::optional<Uuid> themeID;
    ThemeKind kind = ThemeKind::pain;
    std::string title;
    std::string summary;
    std::vector<Uuid> itemIDs;

    bool operator==(const ThemeAssignment&) const = default;
};

// What applying a grouping writes: every theme of the product in its new state (the existing ones in the
// order given, then the new ones in the order made), which of them are new, and every item that changed.
struct ThemeGroupingPlan {
    std::vector<UserTheme> themes;
    std::vector<Uuid> newThemeIDs;
    std::vector<UserVoiceItem> changedItems;

    bool operator==(const ThemeGroupingPlan&) const = default;
};

namespace ThemeGrouping {

inline constexpr std::int64_t windowSeconds = 2419200; // 28 days

// Applies a grouping's assignments to one product's themes and items. Themes and items of other products
// in the inputs are never touched: an assignment or covered id that names another product's item is
// ignored, and a theme id of another product makes a new theme. `newID` makes the ids of new themes.
ThemeGroupingPlan plan(const Uuid& productID, const std::vector<UserTheme>& themes,
                       const std::vector<UserVoiceItem>& items, const std::vector<ThemeAssignment>& assignments,
                       const std::vector<Uuid>& coveredItemIDs, Date at, const std::function<Uuid()>& newID);

} // namespace ThemeGrouping

} // namespace bw
