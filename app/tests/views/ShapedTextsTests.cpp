// Texts that keep their shaped glyphs: the ones drawn last keep them within a bound on their characters, and a
// text shaped on a worker, kept or let go, draws exactly as one shaped where it is drawn. Offscreen.

#include "app/kit/Controls.h"
#include "app/views/brief/BriefView.h"
#include "app/views/brief/EvidenceViews.h"
#include "app/views/brief/ShapedTexts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace bw::testsupport {
namespace {

std::unique_ptr<QTextDocument> document(qsizetype characters) {
    auto made = std::make_unique<QTextDocument>();
    made->setPlainText(QString(characters - 1, QLatin1Char('a')));
    return made;
}

TEST(ShapedTexts, KeepsTheTextsUsedLastWithinItsBound) {
    ShapedTexts texts(2500);
    std::vector<std::unique_ptr<QTextDocument>> documents;
    for (int i = 0; i < 4; ++i) documents.push_back(document(1000));
    QTextDocument& a = *documents[0];
    QTextDocument& b = *documents[1];
    QTextDocument& c = *documents[2];
    QTextDocument& d = *documents[3];

    texts.use(a);
    texts.use(b);
    EXPECT_TRUE(ShapedTexts::keepsGlyphs(a));
    texts.use(c); // over the bound: the one used longest ago lets its glyphs go
    EXPECT_FALSE(texts.keeps(a));
    EXPECT_FALSE(ShapedTexts::keepsGlyphs(a));
    EXPECT_TRUE(texts.keeps(b) && texts.keeps(c));
    EXPECT_EQ(texts.characters(), 2000);

    texts.use(b); // used again, so c is now the oldest
    texts.use(d);
    EXPECT_TRUE(texts.keeps(b) && texts.keeps(d));
    EXPECT_FALSE(texts.keeps(c));
    EXPECT_FALSE(ShapedTexts::keepsGlyphs(c));

    // Forgotten untouched (it is about to be deleted); a text longer than the bound is kept while it is the last.
    texts.forget(b);
    EXPECT_FALSE(texts.keeps(b));
    EXPECT_TRUE(ShapedTexts::keepsGlyphs(b));
    EXPECT_EQ(texts.characters(), 1000);
    auto longOne = document(4000);
    texts.use(*longOne);
    EXPECT_TRUE(texts.keeps(*longOne));
    EXPECT_FALSE(texts.keeps(d));
    EXPECT_EQ(texts.characters(), 4000);
}

QImage drawn(QTextDocument& text) {
    QImage image(520, int(text.size().height()) + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), image.size());
    text.documentLayout()->draw(&painter, context);
    return image;
}

// Letters that change format at every turn (the costliest to shape), links, code and a script of its own.
const QString markdown = QStringLiteral("*a* **b** `c` [d](https://example.org) e *f* Ωμέγα ") .repeated(60);

TEST(ShapedTexts, ATextShapedOnAWorkerDrawsAsOneShapedHereKeptOrLetGo) {
    const QFont font = kit::kitFont(14);
    std::unique_ptr<QTextDocument> shaped;
    std::thread worker([&] {
        shaped = MarkdownText::buildDocument(markdown, {}, font);
        ShapedTexts::keepGlyphs(*shaped);
        MarkdownText::layOut(*shaped, 500);
        shaped->moveToThread(nullptr);
    });
    worker.join();
    shaped->moveToThread(QCoreApplication::instance()->thread());
    ASSERT_TRUE(ShapedTexts::keepsGlyphs(*shaped));

    std::unique_ptr<QTextDocument> here = MarkdownText::buildDocument(markdown, {}, font);
    MarkdownText::layOut(*here, 500);
    const QImage expected = drawn(*here);
    const QSizeF size = shaped->size();
    EXPECT_EQ(drawn(*shaped), expected);
    EXPECT_EQ(drawn(*shaped), expected);

    ShapedTexts::releaseGlyphs(*shaped);
    EXPECT_FALSE(ShapedTexts::keepsGlyphs(*shaped));
    // Its lines stay: it is not laid out again, and draws the same.
    EXPECT_EQ(shaped->size(), size);
    EXPECT_EQ(drawn(*shaped), expected);
}

TEST(ShapedTexts, AShownTextKeepsItsGlyphsFromItsFirstPaintUntilItGoes) {
    // Texts of pages closed by tests before are deleted in steps; until then they count.
    ASSERT_TRUE(QTest::qWaitFor([] { return pendingBriefTextDisposals() == 0; }, 10000));
    ShapedTexts& shared = ShapedTexts::shared();
    const qsizetype before = shared.characters();
    auto text = std::make_unique<MarkdownText>();
    text->setMarkdown(markdown, {});
    text->resize(500, text->heightForWidth(500));
    EXPECT_FALSE(shared.keeps(*text->document()));
    (void)text->grab();
    EXPECT_TRUE(shared.keeps(*text->document()));
    EXPECT_TRUE(ShapedTexts::keepsGlyphs(*text->document()));

    // Another text shown in its place forgets the one before.
    text->setMarkdown(QStringLiteral("Other *words*."), {});
    (void)text->grab();
    EXPECT_EQ(shared.characters(), before + text->document()->characterCount());
    text.reset();
    EXPECT_EQ(shared.characters(), before);
}

} // namespace
} // namespace bw::testsupport
