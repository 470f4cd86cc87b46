// The brief page with long briefs: texts prepared on a worker and shown once the event loop delivers them,
// results for a version no longer shown dropped, nothing done for a page that is gone; and the Evidence block's
// entries with their source links. Offscreen, over a temporary store.

#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/tests/LongBrief.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/brief/BriefView.h"
#include "app/views/brief/EvidenceViews.h"
#include "app/views/research/ResearchTab.h"
#include "core/DesignBrief.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace bw::testsupport {
namespace {

struct LongBriefFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid productID;
    Uuid lineage = Uuid::random();
    std::vector<DesignBrief> versions; // version 1 first
    std::vector<QString> opened;

    // Three versions long enough to be prepared apart, small enough for a sanitized build.
    explicit LongBriefFixture(int versionCount = 3) {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        kit::setWebOpener([this](const QString& address) { opened.push_back(address); });
        productID = addProductWithRecords(*harness.store, "Tidewater", testNow);
        for (int version = 1; version <= versionCount; ++version) {
            versions.push_back(longBrief(lineage, version, productID, testNow - std::chrono::minutes(10 - version),
                                         LongBriefShape{.listItems = 40, .excerpts = 12}));
            harness.store->saveBrief(versions.back());
        }
        model = &harness.makeModel();
        await(model->reload());
    }
    ~LongBriefFixture() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        settle(*model);
        kit::setWebOpener({});
    }
};

MarkdownText* goalText(BriefView& page) {
    auto* box = page.findChild<QWidget*>(QStringLiteral("Goal"));
    EXPECT_NE(box, nullptr) << "no Goal section";
    return box ? box->findChild<MarkdownText*>() : nullptr;
}

bool waitUntilShown(BriefView& page) { return QTest::qWaitFor([&] { return !page.isPreparing(); }, 60000); }

// Every item of a list section, in order, across the texts it is shown in.
QStringList shownItems(BriefView& page, const QString& section) {
    QStringList items;
    auto* box = page.findChild<QWidget*>(section);
    if (!box) return {QStringLiteral("<no section>")};
    for (MarkdownText* text : box->findChildren<MarkdownText*>()) {
        if (text->isVisibleTo(box)) items << text->items();
    }
    return items;
}

QStringList qsList(const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& item : items) list << QString::fromStdString(item);
    return list;
}

TEST(LongBriefView, ALongBriefIsPreparedApartAndShownWhenTheEventLoopDeliversIt) {
    LongBriefFixture fixture;
    const DesignBrief& latest = fixture.versions.back();
    ASSERT_GT(latest.markdown().size(), 40000u);
    BriefView page(*fixture.model, fixture.lineage);
    page.resize(1100, 800);
    page.show();
    // Nothing of the sections yet: the card says the brief is being prepared.
    EXPECT_TRUE(page.isPreparing());
    auto* preparing = page.findChild<QLabel*>(QStringLiteral("preparingBrief"));
    ASSERT_NE(preparing, nullptr);
    EXPECT_TRUE(preparing->isVisibleTo(&page));
    EXPECT_EQ(preparing->text(), QStringLiteral("Preparing the brief…"));
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("Goal"))->isVisibleTo(&page));
    // The header is there at once.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("title"))->text(), QString::fromStdString(latest.content.title));

    ASSERT_TRUE(waitUntilShown(page));
    EXPECT_FALSE(preparing->isVisibleTo(&page));
    MarkdownText* goal = goalText(page);
    ASSERT_NE(goal, nullptr);
    EXPECT_TRUE(goal->isVisibleTo(&page));
    EXPECT_EQ(goal->markdown(), QString::fromStdString(latest.content.goal));
    // A long list is shown whole and in order, across several texts.
    EXPECT_GT(page.findChild<QWidget*>(QStringLiteral("Functional requirements"))->findChildren<MarkdownText*>().size(), 1);
    EXPECT_EQ(shownItems(page, QStringLiteral("Functional requirements")), qsList(latest.content.requirements));
    EXPECT_EQ(shownItems(page, QStringLiteral("Scope")), qsList(latest.content.scope));
    // Markers of included excerpts link; the excerpt boxes are there to scroll to, left-out ones folded away.
    bool linked = false;
    for (QTextBlock block = goal->document()->begin(); block.isValid() && !linked; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref().startsWith(QStringLiteral("bw-evidence:E"))) linked = true;
        }
    }
    EXPECT_TRUE(linked);
    EXPECT_NE(page.excerptList()->boxFor(QStringLiteral("E1")), nullptr);
    EXPECT_EQ(page.excerptList()->boxFor(QStringLiteral("E7")), nullptr); // left out
    snapshot(QStringLiteral("long-brief-top"));
    page.scrollToExcerpt(QStringLiteral("E3"));
    if (page.scrollAnimation()) page.scrollAnimation()->setCurrentTime(page.scrollAnimation()->duration());
    snapshot(QStringLiteral("long-brief-excerpts"));

    // A reload that changes nothing keeps every text as it is and prepares nothing.
    const QTextDocument* document = goal->document();
    emit fixture.model->briefsChanged();
    EXPECT_FALSE(page.isPreparing());
    EXPECT_EQ(goal->document(), document);
}

TEST(LongBriefView, TextsPreparedForAVersionNoLongerShownAreDropped) {
    LongBriefFixture fixture;
    BriefView page(*fixture.model, fixture.lineage);
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(waitUntilShown(page));
    const DesignBrief& third = fixture.versions[2];
    // Texts of version 3 as its request asked for them, held back.
    const std::shared_ptr<PreparedBriefTexts> stale =
        prepareBriefTexts(third.id, page.currentRequest(), page.wantedPieces(), kit::kitFont(14));

    // The owner picks version 1; the late texts of version 3 arrive first and are dropped.
    page.versionPicker()->setCurrentIndex(2);
    emit page.versionPicker()->activated(2);
    EXPECT_TRUE(page.isPreparing());
    page.deliver(stale);
    EXPECT_TRUE(page.isPreparing());
    ASSERT_TRUE(waitUntilShown(page));
    MarkdownText* goal = goalText(page);
    ASSERT_NE(goal, nullptr);
    EXPECT_EQ(goal->markdown(), QString::fromStdString(fixture.versions[0].content.goal));
    EXPECT_EQ(page.shownBrief()->version, 1);

    // And once version 1 is shown, too.
    page.deliver(stale);
    EXPECT_EQ(goal->markdown(), QString::fromStdString(fixture.versions[0].content.goal));
    // Texts with the current request's number but made for another brief are dropped as well.
    page.deliver(prepareBriefTexts(third.id, page.currentRequest(), page.wantedPieces(), kit::kitFont(14)));
    EXPECT_EQ(goal->markdown(), QString::fromStdString(fixture.versions[0].content.goal));
    EXPECT_EQ(shownItems(page, QStringLiteral("Scope")), qsList(fixture.versions[0].content.scope));
}

TEST(LongBriefView, APageThatIsGoneDoesNoMoreWork) {
    LongBriefFixture fixture;
    // Gone while its texts are prepared.
    {
        BriefView page(*fixture.model, fixture.lineage);
        page.show();
        EXPECT_TRUE(page.isPreparing());
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    // Gone while its texts are being filled in.
    QPointer<BriefView> page = new BriefView(*fixture.model, fixture.lineage);
    page->resize(1100, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* box = page->findChild<QWidget*>(QStringLiteral("Problem or opportunity"));
            return !page->isPreparing() || (box && box->isVisibleTo(page));
        },
        60000));
    delete page.data();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}

TEST(LongBriefView, TheEvidenceBlockListsEachEntryWithItsSourceLinks) {
    LongBriefFixture fixture(1);
    DesignBrief brief = fixture.versions.front();
    brief.id = Uuid::random();
    brief.version = 2;
    brief.content = BriefContent{};
    brief.content.title = "Short";
    brief.content.goal = "Sync [E1]";
    brief.evidence = {BriefEvidence{"Reviews ask for offline maps",
                                    {FindingSource{"Store reviews", "https://example.com/reviews", std::nullopt}}},
                      BriefEvidence{"A rival shipped offline packs", {}}};
    fixture.harness.store->saveBrief(brief);
    await(fixture.model->reload());
    BriefView page(*fixture.model, fixture.lineage);
    page.show();
    EXPECT_FALSE(page.isPreparing()); // a short brief is shown at once
    const QList<QWidget*> entries = page.findChildren<QWidget*>(QStringLiteral("evidenceEntry"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->findChild<QLabel*>(QStringLiteral("evidenceTitle"))->text(),
              QStringLiteral("Reviews ask for offline maps"));
    auto* links = static_cast<SourceLinks*>(entries[0]->findChild<QWidget*>(QStringLiteral("sourceLinks")));
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->links().size(), 1);
    links->links().front()->click();
    EXPECT_EQ(fixture.opened, std::vector<QString>{QStringLiteral("https://example.com/reviews")});
    EXPECT_EQ(entries[1]->findChild<QLabel*>(QStringLiteral("evidenceTitle"))->text(),
              QStringLiteral("A rival shipped offline packs"));
}

} // namespace
} // namespace bw::testsupport
