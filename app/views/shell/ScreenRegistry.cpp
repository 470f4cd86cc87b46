#include "app/views/shell/ScreenRegistry.h"

#include "app/views/board/RecommendationsTab.h"
#include "app/views/brief/BriefView.h"
#include "app/views/connections/AIUsageView.h"
#include "app/views/connections/ProviderEditorSheet.h"
#include "app/views/digest/DigestView.h"
#include "app/views/editors/EditorSheets.h"
#include "app/views/experience/ExperienceTab.h"
#include "app/views/ideas/IdeaSheets.h"
#include "app/views/portfolio/PortfolioView.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/product/ProductPage.h"
#include "app/views/research/ResearchTab.h"
#include "app/views/research/ScheduleTab.h"
#include "app/views/roadmap/RoadmapViews.h"
#include "app/views/competitors/CompetitorViews.h"
#include "app/views/setup/SetupViews.h"

namespace bw {

void registerApplicationScreens(ScreenRegistry& screens) {
    screens.addScreen(Route::Kind::overview, [](AppModel& m, const Route&, QWidget* p) { return new PortfolioView(m, p); });
    // The AI connections: the usage screen and the provider editor.
    screens.addScreen(Route::Kind::ai, [](AppModel& m, const Route&, QWidget* p) { return new AIUsageView(m, p); });
    screens.addSheet(Editor::Kind::provider, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* group = editor.payloadAs<ProviderConnections>();
        return group ? new ProviderEditorSheet(m, *group, window) : nullptr;
    });
    // The product page, its tabs and its sheets.
    registerProductScreens(screens);
    registerExperienceTab();
    registerRecommendationTabs();
    registerResearchTab();
    registerScheduleTab();
    registerEditorSheets(screens);
    registerInventorySheets(screens);
    registerSetupScreens(screens);
    // The roadmap, its mark-shipped sheet, and the competitors tab with its sheet.
    registerRoadmapScreens(screens);
    registerCompetitorScreens(screens);
    // The portfolio digest.
    registerDigestScreens(screens);
    // The brief page and the check of flagged outside text before a brief is written.
    registerBriefScreens(screens);
    // The add-idea, adjust and decline sheets.
    registerIdeaScreens(screens);
}

} // namespace bw
