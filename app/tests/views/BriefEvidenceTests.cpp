// The brief page's evidence block: each entry shows its title and the links of its own sources, in the main
// window on the offscreen platform over a temporary store.

#include "app/kit/Children.h"
#include "app/kit/Palette.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/brief/BriefView.h"
#include "app/views/research/ResearchTab.h"
#include "app/views/shell/MainWindow.h"
#include "core/DesignBrief.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

// Puts three evidence entries into one stored brief, opens its page in the main window and
// compares what each entry widget shows with a table in the same order. The entries have two
// sources, one source, and one source whose address isn't a web address. The brief is saved before
// the model starts and the route is set after that, so the page has a brief to show. This helper
// builds the sources, and the test looks only inside one entry at a time, so a link shown under
// the wrong entry fails.
FindingSource briefEvidenceSource(std::string title, std::string url) {
    FindingSource source;
    source.title = std::move(title);
    source.url = std::move(url);
    source.isOfficial = false;
    return source;
}

TEST(BriefEvidence, EachEntryShowsItsTitleAndTheLinksOfItsOwnSources) {
    ModelHarness harness;
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    // The product is stored first because the brief refers to it by id.
    const Uuid productID = addProductWithRecords(*harness.store, "Tidewater", testNow);
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = Uuid::random();
    brief.version = 1;
    brief.productID = productID;
    brief.productName = "Tidewater";
    brief.recommendationTitles = {"Faster sync"};
    brief.content.title = "Sync";
    brief.content.goal = "Make sync dependable.";
    brief.createdAt = testNow;
    brief.evidence = {
        BriefEvidence{"Users ask for sync",
                      {briefEvidenceSource("Forum thread", "https://example.com/a"),
                       briefEvidenceSource("Blog", "https://example.org/b")}},
        BriefEvidence{"A competitor shipped it", {briefEvidenceSource("News", "https://example.net/c")}},
        BriefEvidence{"No address given", {briefEvidenceSource("Somewhere", "not a web address")}},
    };
    harness.store->saveBrief(brief);

    AppModel& model = harness.makeModel();
    MainWindow window(model);
    window.resize(1200, 800);
    window.show();
    await(model.start());
    // A brief's route takes the lineage id, not the id of the single version.
    model.setRoute(Route::brief(brief.lineageID));
    QCoreApplication::processEvents();
    auto* page = dynamic_cast<BriefView*>(window.currentScreen());
    ASSERT_NE(page, nullptr);

    struct Expected {
        QString title;
        QStringList addresses;
    };
    // The third entry expects an empty list: its source has a title, but "not a web address" gives
    // no link.
    const std::vector<Expected> expected = {
        {QStringLiteral("Users ask for sync"), {QStringLiteral("https://example.com/a"), QStringLiteral("https://example.org/b")}},
        {QStringLiteral("A competitor shipped it"), {QStringLiteral("https://example.net/c")}},
        {QStringLiteral("No address given"), {}},
    };
    const QList<QWidget*> entries = page->findChildren<QWidget*>(QStringLiteral("evidenceEntry"));
    // Stops the test on a wrong count, since the loop indexes entries by the position in the
    // expected table.
    ASSERT_EQ(entries.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title.toStdString());
        QWidget* entry = entries[qsizetype(i)];
        auto* title = entry->findChild<QLabel*>(QStringLiteral("evidenceTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), expected[i].title);
        // Exactly one source list per entry, and the title label is not taken for it.
        const QList<SourceLinks*> lists = kit::childrenOfClass<SourceLinks>(*entry);
        // The list must exist even for the entry without links, where links() is then empty. The
        // assertion also guards the front() calls below.
        ASSERT_EQ(lists.size(), 1);
        EXPECT_NE(static_cast<QWidget*>(lists.front()), static_cast<QWidget*>(title));
        QStringList shown;
        for (SourceLinkButton* link : lists.front()->links()) shown.append(link->address());
        EXPECT_EQ(shown, expected[i].addresses);
    }
    settle(model);
}

} // namespace
} // namespace bw::testsupport
