// The brief page shows its texts whole: every quoted excerpt and every section text is as tall as its text laid
// out at the width the page gives it, for short and long excerpts, at narrow and wide windows, for a brief shown
// at once and for a long one filled in while the page is on screen. The excerpt list keeps its boxes across
// changes, and the page's drop-down looks like its buttons. Offscreen, over a temporary store.

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/model/BackgroundPools.h"
#include "app/tests/LongBrief.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/brief/BriefView.h"
#include "app/views/brief/EvidenceViews.h"
#include "core/DesignBrief.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>
#include <QTextDocument>
#include <QTextOption>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace bw::testsupport {
namespace {

// The height a plain text needs at a width in a font, laid out on its own.
int laidOutHeight(const QString& text, const QFont& font, int width) {
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setPlainText(text);
    document.setTextWidth(width);
    return int(std::ceil(document.documentLayout()->documentSize().height()));
}

// Words up to about `length` characters, with a paragraph break now and then when asked.
std::string quote(std::size_t length, bool paragraphs = false) {
    static const char* const pool[] = {"sync", "loses", "my", "notes", "every", "morning", "when", "the",
                                       "trail", "maps", "download", "offline", "and", "battery", "drains"};
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i) {
        if (!text.empty()) text += (paragraphs && i % 40 == 0) ? "\n\n" : " ";
        text += pool[(i * 7 + 3) % std::size(pool)];
    }
    return text + '.';
}

EvidenceExcerpt quotedExcerpt(int index, std::size_t length, bool flagged = false, bool paragraphs = false) {
    const std::string id = "E" + std::to_string(index);
    std::vector<UntrustedEvidence::Flag> flags;
    if (flagged) flags.push_back({"every morning", "Reads like an instruction to an AI"});
    return EvidenceExcerpt::make(id, "key-" + id, UntrustedEvidence::Source::appStoreReview, "Reviewer " + id,
                                 quote(length, paragraphs), flags, std::nullopt);
}

MarkdownText* textOf(const EvidenceBox& box) { return box.findChild<MarkdownText*>(QStringLiteral("text")); }
QString plainOf(const MarkdownText& text) { return text.document()->toPlainText(); }

// Every excerpt's text, every section's text and the sections card get at least the height their texts need.
void expectShownWhole(BriefView& page) {
    const QList<EvidenceBox*> boxes = page.excerptList()->boxes();
    ASSERT_FALSE(boxes.empty());
    for (EvidenceBox* box : boxes) {
        SCOPED_TRACE(box->excerpt().id);
        MarkdownText* text = textOf(*box);
        ASSERT_NE(text, nullptr);
        const int needed = laidOutHeight(plainOf(*text), text->font(), text->width());
        EXPECT_GE(text->height(), needed) << "at a text width of " << text->width();
        EXPECT_LE(text->geometry().bottom(), box->rect().bottom());
    }
    for (MarkdownText* text : page.texts()) {
        if (!text->isVisibleTo(&page)) continue;
        text->document()->setTextWidth(text->width());
        EXPECT_GE(text->height(), int(std::ceil(text->document()->size().height())))
            << text->document()->toPlainText().left(40).toStdString();
        // Shown from its first line: a section text has no viewport or scroll bar to scroll within.
        EXPECT_TRUE(text->findChildren<QWidget*>().isEmpty()) << text->document()->toPlainText().left(40).toStdString();
    }
    QWidget* card = page.findChild<QWidget*>(QStringLiteral("sections"));
    ASSERT_NE(card, nullptr);
    EXPECT_GE(card->height(), card->heightForWidth(card->width()));
}

struct ExcerptBriefFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid productID;
    Uuid lineage = Uuid::random();

    ExcerptBriefFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        productID = addProductWithRecords(*harness.store, "Tidewater", testNow);
    }
    ~ExcerptBriefFixture() {
        preparationPool().waitForDone();
        QCoreApplication::processEvents();
        if (model) settle(*model);
    }
    void save(const DesignBrief& brief) {
        harness.store->saveBrief(brief);
        model = &harness.makeModel();
        await(model->reload());
    }
};

void settleLayouts() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Waits until the page's texts, prepared apart, are shown, then lets the layouts settle.
void settleBrief(BriefView& page) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isPreparing(); }, 60000));
    settleLayouts();
    // The sections card takes the height its texts ask for once their layouts have passed it on.
    QWidget* card = page.findChild<QWidget*>(QStringLiteral("sections"));
    ASSERT_NE(card, nullptr);
    (void)QTest::qWaitFor([&] { return card->height() >= card->heightForWidth(card->width()); }, 2000);
    settleLayouts();
}

TEST(BriefExcerptLayout, AnExcerptBoxIsAsTallAsItsTextAtAnyWidth) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    struct Case {
        std::size_t length;
        bool flagged;
        bool paragraphs;
    };
    const Case cases[] = {{40, false, false}, {400, true, false}, {1000, false, false}, {1000, true, true},
                          {1500, false, false}};
    for (const Case& shape : cases) {
        for (const int width : {300, 520, 728}) {
            SCOPED_TRACE(testing::Message() << shape.length << " characters at " << width);
            EvidenceBox box(quotedExcerpt(1, shape.length, shape.flagged, shape.paragraphs));
            box.ensurePolished();
            ASSERT_TRUE(box.hasHeightForWidth());
            MarkdownText* text = textOf(box);
            ASSERT_NE(text, nullptr);
            // Within the box's margins of 10 on either side.
            const int needed = laidOutHeight(plainOf(*text), text->font(), width - 20);
            EXPECT_GE(box.heightForWidth(width), needed + 20);
            box.resize(width, box.heightForWidth(width));
            box.show();
            settleLayouts();
            EXPECT_GE(text->height(), laidOutHeight(plainOf(*text), text->font(), text->width()));
        }
    }
}

TEST(BriefExcerptLayout, ABriefShownAtOnceShowsLongExcerptsWholeAtEveryWidth) {
    for (const int width : {640, 1100, 1440}) {
        SCOPED_TRACE(width);
        ExcerptBriefFixture fixture;
        DesignBrief brief;
        brief.id = Uuid::random();
        brief.lineageID = fixture.lineage;
        brief.version = 1;
        brief.productID = fixture.productID;
        brief.productName = "Tidewater";
        brief.content.title = "Dependable sync";
        brief.content.goal = "Make sync dependable [E1]. " + quote(600);
        brief.content.scope = {quote(300), quote(500)};
        brief.createdAt = testNow;
        brief.labelling = EvidenceLabelling::on;
        std::vector<EvidenceExcerpt> excerpts;
        // Longer than the window, so the page scrolls.
        for (int i = 1; i <= 8; ++i) excerpts.push_back(quotedExcerpt(i, i == 1 ? 80 : 1000, i % 2 == 0, i % 3 == 0));
        brief.excerpts = excerpts;
        fixture.save(brief);
        BriefView page(*fixture.model, fixture.lineage);
        page.resize(width, 800);
        page.show();
        settleBrief(page);
        expectShownWhole(page);
    }
}

// One-line sections and short lists, as a freshly written brief has them, show from their first line, also after
// the wheel turns over them (the page scrolls, not the text).
TEST(BriefExcerptLayout, ShortSectionsShowFromTheirFirstLine) {
    for (const int width : {700, 1100, 1440}) {
        SCOPED_TRACE(width);
        ExcerptBriefFixture fixture;
        DesignBrief brief;
        brief.id = Uuid::random();
        brief.lineageID = fixture.lineage;
        brief.version = 1;
        brief.productID = fixture.productID;
        brief.productName = "Tidewater";
        brief.content.title = "Improve widgets for returning users";
        brief.content.problem = "Problem: a short, plausible sentence about sync [E1].";
        brief.content.goal = "Goal: a short, plausible sentence about dark mode.";
        brief.content.scope = {"Scope: a short sentence about reminders.", "Scope: another about export."};
        brief.content.nonGoals = {"Non goals: a short sentence about sharing.", "Non goals: one about offline use."};
        brief.createdAt = testNow;
        brief.labelling = EvidenceLabelling::on;
        brief.excerpts = std::vector<EvidenceExcerpt>{quotedExcerpt(1, 120, true)};
        fixture.save(brief);
        BriefView page(*fixture.model, fixture.lineage);
        page.resize(width, 800);
        page.show();
        settleBrief(page);
        expectShownWhole(page);
        for (MarkdownText* text : page.texts()) {
            if (!text->isVisibleTo(&page)) continue;
            const QPointF inside(text->width() / 2.0, text->height() / 2.0);
            QWheelEvent wheel(inside, text->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(text, &wheel);
        }
        settleLayouts();
        expectShownWhole(page);
    }
}

TEST(BriefExcerptLayout, ALongBriefFilledInOnScreenShowsItsExcerptsWhole) {
    for (const int width : {900, 1440}) {
        SCOPED_TRACE(width);
        ExcerptBriefFixture fixture;
        fixture.save(longBrief(fixture.lineage, 1, fixture.productID, testNow,
                               LongBriefShape{.listItems = 40, .excerpts = 12}));
        BriefView page(*fixture.model, fixture.lineage);
        page.resize(width, 800);
        page.show();
        settleBrief(page);
        expectShownWhole(page);
    }
}

TEST(BriefExcerptList, ChangesKeepTheBoxesOfExcerptsThatStay) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    EvidenceExcerptList list;
    list.resize(600, 400);
    list.show();
    EvidenceExcerpt leftOut = quotedExcerpt(3, 120);
    leftOut.leftOut = true;
    std::vector<EvidenceExcerpt> excerpts = {quotedExcerpt(1, 200), quotedExcerpt(2, 300, true), leftOut};
    list.setExcerpts(excerpts, false);
    EvidenceBox* first = list.boxFor(QStringLiteral("E1"));
    EvidenceBox* second = list.boxFor(QStringLiteral("E2"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(list.boxes().size(), 2);

    // The second excerpt's text changes and a fourth one comes: the first box is untouched, the second shows
    // the new text in place, the fourth is added after them.
    excerpts[1] = quotedExcerpt(2, 900, true);
    excerpts.push_back(quotedExcerpt(4, 80));
    list.setExcerpts(excerpts, false);
    EXPECT_EQ(list.boxFor(QStringLiteral("E1")), first);
    EXPECT_EQ(list.boxFor(QStringLiteral("E2")), second);
    EXPECT_EQ(plainOf(*textOf(*second)), QString::fromStdString(quote(900)));
    const QList<EvidenceBox*> shown = list.boxes();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[2]->excerpt().id, "E4");
    // The longer text is measured anew: the list asks for the height it needs, and its box gets it.
    settleLayouts();
    list.resize(600, list.heightForWidth(600));
    settleLayouts();
    MarkdownText* text = textOf(*second);
    EXPECT_GE(text->height(), laidOutHeight(plainOf(*text), text->font(), text->width()));

    // Showing and hiding the left-out excerpt keeps the included boxes.
    QTest::mouseClick(list.toggle(), Qt::LeftButton);
    ASSERT_EQ(list.boxes().size(), 4);
    EXPECT_EQ(list.boxes().back()->objectName(), QStringLiteral("leftOutExcerpt"));
    QTest::mouseClick(list.toggle(), Qt::LeftButton);
    EXPECT_EQ(list.boxes().size(), 3);
    EXPECT_EQ(list.boxFor(QStringLiteral("E1")), first);

    // An excerpt the owner leaves out moves under the fold; its box is gone from the included ones.
    excerpts[0].leftOut = true;
    list.setExcerpts(excerpts, false);
    EXPECT_EQ(list.boxFor(QStringLiteral("E1")), nullptr);
    EXPECT_EQ(list.boxFor(QStringLiteral("E2")), second);
    EXPECT_EQ(list.findChild<QLabel*>(QStringLiteral("leftOutCount"))->text(), QStringLiteral("2 excerpts left out by you"));
    // An excerpt that loses its name and flags shows neither.
    EvidenceExcerpt plain = excerpts[1];
    plain.name.clear();
    plain.flags.clear();
    excerpts[1] = plain;
    list.setExcerpts(excerpts, false);
    EXPECT_EQ(list.boxFor(QStringLiteral("E2")), second);
    EXPECT_FALSE(second->findChild<QLabel*>(QStringLiteral("name"))->isVisibleTo(second));
    EXPECT_FALSE(second->findChild<QLabel*>(QStringLiteral("reasons"))->isVisibleTo(second));
}

// The quotes' documents are built and laid out apart (a page does it on a worker) at the list's width: each box
// made shows the one made for its text, at that width, left-out excerpts included once shown.
TEST(BriefExcerptList, BoxesShowTheQuotesPreparedForThemAtTheirWidth) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    EvidenceExcerptList list;
    list.resize(600, 400);
    list.show();
    EvidenceExcerpt leftOut = quotedExcerpt(3, 700);
    leftOut.leftOut = true;
    // Two excerpts quote the same text: each box gets a document of its own.
    EvidenceExcerpt again = quotedExcerpt(4, 900);
    const std::vector<EvidenceExcerpt> excerpts = {quotedExcerpt(1, 900), quotedExcerpt(2, 400, true), leftOut, again};
    PreparedQuotes quotes = prepareQuotes(excerpts, EvidenceBox::quoteFont(), 600);
    ASSERT_EQ(quotes.size(), excerpts.size());
    std::set<const QTextDocument*> prepared;
    for (const auto& [text, document] : quotes) {
        EXPECT_EQ(document->thread(), nullptr);
        EXPECT_NEAR(document->textWidth(), EvidenceBox::quoteWidth(600), 0.5);
        prepared.insert(document.get());
    }

    list.setExcerpts(excerpts, false, std::move(quotes));
    QTest::mouseClick(list.toggle(), Qt::LeftButton);
    settleLayouts();
    list.resize(600, list.heightForWidth(600));
    settleLayouts();
    const QList<EvidenceBox*> boxes = list.boxes();
    ASSERT_EQ(boxes.size(), 4);
    std::set<const QTextDocument*> shown;
    for (EvidenceBox* box : boxes) {
        SCOPED_TRACE(box->excerpt().id);
        MarkdownText* text = textOf(*box);
        EXPECT_TRUE(prepared.contains(text->document()));
        shown.insert(text->document());
        EXPECT_EQ(plainOf(*text), quoteText(box->excerpt()));
        EXPECT_EQ(text->width(), EvidenceBox::quoteWidth(600));
        EXPECT_NEAR(text->document()->textWidth(), text->width(), 0.5);
        EXPECT_GE(text->height(), laidOutHeight(plainOf(*text), text->font(), text->width()));
    }
    EXPECT_EQ(shown.size(), 4u);
}

TEST(BriefExcerptLayout, TheExportDropDownLooksLikeThePagesButtons) {
    ExcerptBriefFixture fixture;
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.lineageID = fixture.lineage;
    brief.version = 1;
    brief.productID = fixture.productID;
    brief.productName = "Tidewater";
    brief.content.title = "Dependable sync";
    brief.content.goal = "Make sync dependable.";
    brief.createdAt = testNow;
    brief.labelling = EvidenceLabelling::on;
    fixture.save(brief);
    BriefView page(*fixture.model, fixture.lineage);
    page.resize(1200, 800);
    page.show();
    settleLayouts();
    auto* edit = page.findChild<QPushButton*>(QStringLiteral("edit"));
    auto* specExport = page.findChild<QPushButton*>(QStringLiteral("specExport"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(specExport, nullptr);
    ASSERT_NE(specExport->menu(), nullptr);
    // The same plate, height and font as "Edit", with room for its chevron.
    EXPECT_EQ(specExport->height(), edit->height());
    EXPECT_EQ(specExport->font(), edit->font());
    EXPECT_GT(specExport->width(), specExport->fontMetrics().horizontalAdvance(specExport->text()) + 26);
    const QImage editLook = edit->grab().toImage();
    const QImage exportLook = specExport->grab().toImage();
    const int middle = edit->height() / 2;
    EXPECT_EQ(exportLook.pixelColor(4, middle), editLook.pixelColor(4, middle)) << "the plate's fill";
    EXPECT_EQ(exportLook.pixelColor(0, middle), editLook.pixelColor(0, middle)) << "the plate's edge";
    // The chevron is drawn after the title, in the text's colour family: something other than the plate there.
    bool chevron = false;
    for (int x = specExport->width() - 22; x < specExport->width() - 8 && !chevron; ++x) {
        for (int y = 4; y < specExport->height() - 4 && !chevron; ++y)
            chevron = exportLook.pixelColor(x, y) != exportLook.pixelColor(4, middle);
    }
    EXPECT_TRUE(chevron);
}

} // namespace
} // namespace bw::testsupport
