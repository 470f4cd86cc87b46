// The composition of the window's screens: every screen family's registration, called once by the main window.
// Only this file includes every area; the areas include app/views/Screens.h and never the shell.

#include "app/views/Screens.h"

#include "app/views/board/ParkedLog.h"
#include "app/views/board/RecommendationInspector.h"
#include "app/views/board/DecisionsView.h"
#include "app/views/board/RecommendationsTab.h"
#include "app/views/brief/BriefView.h"
#include "app/views/connections/AIUsageView.h"
#include "app/views/connections/ConnectionsView.h"
#include "app/views/connections/ProviderEditorSheet.h"
#include "app/views/digest/DigestView.h"
#include "app/views/editors/EditorSheets.h"
#include "app/views/experience/ExperienceTab.h"
#include "app/views/explorer/ExplorerViews.h"
#include "app/views/handoff/HandoffKit.h"
#include "app/views/ideas/IdeaSheets.h"
#include "app/views/portfolio/PortfolioView.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/product/ProductPage.h"
#include "app/views/research/ResearchTab.h"
#include "app/views/research/ScheduleTab.h"
#include "app/views/roadmap/RoadmapViews.h"
#include "app/views/competitors/CompetitorViews.h"
#include "app/views/setup/SetupViews.h"
#include "app/views/standards/BuildStandardsView.h"
#include "app/views/storefront/StorefrontTab.h"

namespace bw {

void registerApplicationScreens(ScreenRegistry& screens) {
    // The overview is kept: everything it shows but the cards' scroll position is the model's.
    screens.addScreen(
        Route::Kind::overview, [](AppModel& m, const Route&, QWidget* p) { return new PortfolioView(m, p); },
        [](QWidget&, AppModel&, const Route&) {});
    // The AI connections: the usage screen and the provider editor.
    screens.addScreen(Route::Kind::ai, [](AppModel& m, const Route&, QWidget* p) { return new AIUsageView(m, p); });
    screens.addSheet(Editor::Kind::provider, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* group = editor.payloadAs<ProviderConnections>();
        return group ? new ProviderEditorSheet(m, *group, window) : nullptr;
    });
    // The data connections, the users tab, the store credential sheets, feedback and the support report.
    registerConnectionScreens(screens);
    // The storefront tab and the Search Console sheet.
    registerStorefrontScreens(screens);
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
    // The recommendation inspector and the Parked Log.
    registerRecommendationInspector(screens);
    registerParkedLogScreens(screens);
    // The Explorer, its exploration pages and its sheets.
    registerExplorerScreens(screens);
    // The Build Standards screen and the standards review sheet.
    registerStandardsScreens(screens);
    // Project folders, handing briefs to coding agents and editing briefs.
    registerHandoffScreens(screens);
    // The portfolio-wide decisions screen.
    registerDecisionScreens(screens);
    // The add-idea, adjust and decline sheets.
    registerIdeaScreens(screens);
}

} // namespace bw
