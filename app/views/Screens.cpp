/*
 * Holds one process-wide table from product tab to the function that builds its content, and turns
 * tabs into text and back. Registration has to come before lookup: until a tab is in the table,
 * hasProductTab answers false and productTabContent gives nullptr.
 */
#include "app/views/Screens.h"

namespace bw {

namespace {

// Made on the first call, so it exists whenever a registration runs.
std::map<ProductTab, ProductTabMaker>& tabMakers() {
    static std::map<ProductTab, ProductTabMaker> makers;
    return makers;
}

} // namespace

std::string_view rawValue(ProductTab tab) {
    switch (tab) {
    case ProductTab::profile: return "Profile";
    case ProductTab::recommendations: return "Recommendations";
    case ProductTab::research: return "Research";
    case ProductTab::competitors: return "Competitors";
    case ProductTab::users: return "Users";
    case ProductTab::experience: return "Experience";
    case ProductTab::storefront: return "Storefront";
    case ProductTab::growth: return "Growth";
    case ProductTab::schedule: return "Schedule";
    }
    return "Profile";
}

// The match is exact: "Users" gives a tab, "users" gives none.
std::optional<ProductTab> parseProductTab(std::string_view text) {
    for (ProductTab tab : allProductTabs) {
        if (rawValue(tab) == text) return tab;
    }
    return std::nullopt;
}

void registerProductTab(ProductTab tab, ProductTabMaker maker) { tabMakers()[tab] = std::move(maker); }

bool hasProductTab(ProductTab tab) { return tabMakers().contains(tab); }

QWidget* productTabContent(ProductTab tab, AppModel& model, const PortfolioEntry& entry, QWidget* parent) {
    const auto maker = tabMakers().find(tab);
    return maker != tabMakers().end() ? maker->second(model, entry, parent) : nullptr;
}

} // namespace bw
