// The texts a recommendation card draws are shaped once and kept: they draw at the very pixels the painter's
// own drawText puts them, and a card whose title, goal, kind or width changed draws exactly what a card made
// with them draws. Offscreen.

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/views/board/RecommendationCard.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

namespace bw::testsupport {
namespace {

namespace Palette = kit::Palette;

QImage painted(const QSize& size, const std::function<void(QPainter&)>& paint) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Palette::surface());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Palette::textPrimary());
    paint(painter);
    return image;
}

struct LineCase {
    const char* what;
    QString text;
    QFont font;
    QRectF rect;
    Qt::Alignment alignment;
};

TEST(CardTexts, AShapedLineDrawsWhereDrawTextDoes) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    const QFont mono = kit::kitFont(10.5, QFont::Normal, kit::FontStyle::mono);
    const QFont footer = kit::kitFont(11, QFont::Normal, kit::FontStyle::mono);
    const QFont title = kit::kitFont(14, QFont::DemiBold);
    const int height = QFontMetrics(footer).height();
    const LineCase cases[] = {
        {"a tag, centred", QStringLiteral("Goal-led"), mono,
         QRectF(11, 6, QFontMetrics(mono).horizontalAdvance(QStringLiteral("Goal-led")) + 1,
                QFontMetrics(mono).height()),
         Qt::AlignHCenter},
        {"centred in more room", QStringLiteral("Next release"), mono, QRectF(3, 4, 140, 21), Qt::AlignHCenter},
        {"a footer at its leading edge", QStringLiteral("Impact Medium"), footer, QRectF(20, 9, 130, height),
         Qt::AlignLeft},
        {"cut where the room ends", QStringLiteral("Trailmark \u00B7 Listing and positioning"), footer,
         QRectF(5, 5, 60, height), Qt::AlignLeft},
        {"lower than its room", QStringLiteral("Quick win"), footer, QRectF(5, 5, 120, height - 5), Qt::AlignLeft},
        {"letters beyond Latin", QStringLiteral("Caf\u00E9 \u00FCber \u65E5\u672C \u0394\u03B5\u03BB\u03C4\u03B1"),
         title, QRectF(2, 3, 220, 30), Qt::AlignHCenter},
    };
    for (const LineCase& each : cases) {
        const ShapedLine line(each.text, each.font);
        const QSize size(240, 40);
        const QImage expected = painted(size, [&](QPainter& painter) {
            painter.setFont(each.font);
            painter.drawText(each.rect, each.alignment | Qt::AlignVCenter | Qt::TextSingleLine, each.text);
        });
        const QImage shaped =
            painted(size, [&](QPainter& painter) { line.drawIn(painter, each.rect, each.alignment); });
        EXPECT_TRUE(shaped == expected) << each.what;
        // Drawn again from what it keeps: the same.
        EXPECT_TRUE(painted(size, [&](QPainter& painter) { line.drawIn(painter, each.rect, each.alignment); }) ==
                    expected)
            << each.what;
    }
    // From a baseline, at whole and at fractional positions.
    for (const QPointF at : {QPointF(4, 20), QPointF(4.25, 19.640625)}) {
        const QString text = QStringLiteral("Offline maps for every trail");
        const QImage expected = painted({260, 30}, [&](QPainter& painter) {
            painter.setFont(title);
            painter.drawText(at, text);
        });
        EXPECT_TRUE(painted({260, 30}, [&](QPainter& painter) { ShapedLine(text, title).drawAt(painter, at); }) ==
                    expected);
    }
}

TEST(CardTexts, AWrappedTextIsShapedOncePerWidthAndFollowsItsText) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    const QFont font = kit::kitFont(14, QFont::DemiBold);
    CardText text;
    text.set(QStringLiteral("Offline maps for every trail, kept on the phone"), font);
    EXPECT_TRUE(text.shapedLines().empty()) << "nothing is shaped before it is drawn";
    const auto draw = [&](int width) {
        return painted({320, 120}, [&](QPainter& painter) { text.draw(painter, QPoint(14, 10), width); });
    };
    const auto joined = [&] {
        QStringList lines;
        for (const ShapedLine& line : text.shapedLines()) lines << line.text();
        return lines.join(QLatin1Char(' '));
    };
    const QImage wide = draw(280);
    const std::size_t wideLines = text.shapedLines().size();
    ASSERT_GE(wideLines, 2U);
    EXPECT_EQ(joined(), text.text());
    EXPECT_TRUE(draw(280) == wide) << "drawn again from the lines kept";

    // Another width breaks and shapes the lines again; back at the first, it draws as before.
    const QImage narrow = draw(120);
    EXPECT_GT(text.shapedLines().size(), wideLines);
    EXPECT_EQ(joined(), text.text());
    EXPECT_FALSE(narrow == wide);
    EXPECT_TRUE(draw(280) == wide);

    // A new text is drawn, not the lines kept of the old one.
    text.set(QStringLiteral("Trail sharing"), font);
    EXPECT_TRUE(text.shapedLines().empty());
    const QImage changed = draw(280);
    ASSERT_EQ(text.shapedLines().size(), 1U);
    EXPECT_EQ(text.shapedLines()[0].text(), QStringLiteral("Trail sharing"));
    CardText fresh;
    fresh.set(QStringLiteral("Trail sharing"), font);
    EXPECT_TRUE(changed == painted({320, 120}, [&](QPainter& painter) { fresh.draw(painter, QPoint(14, 10), 280); }));
}

struct CardPaint : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;
    PortfolioEntry entry;

    void SetUp() override {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        entry.product.id = Uuid::random();
        entry.product.name = "Trailmark";
        model->setEntries({entry});
    }
    Recommendation recommendation(std::string title) const {
        Recommendation r = sampleRecommendation(entry.product.id, std::move(title), testNow);
        r.goalLink = "Helps hikers plan offline";
        return r;
    }
    static QImage drawn(RecommendationCard& card, int width) {
        card.resize(width, card.heightForWidth(width));
        QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        card.render(&image);
        return image;
    }
};

// A card keeps its texts shaped between paints; a changed title, goal, product name or width is drawn as a card
// made with them draws it, never the texts kept from before.
TEST_F(CardPaint, ACardDrawsItsChangedTextsAndWidthAsANewCardDoes) {
    Recommendation r = recommendation("Offline maps");
    model->setRecommendations({r});
    RecommendationCard card(*model, r, true);
    const QImage before = drawn(card, 300);
    EXPECT_TRUE(drawn(card, 300) == before) << "painted again from the texts kept";

    r.title = "Offline maps for every trail, kept on the phone so that hikers never lose their way";
    r.goalLink = "Keeps the app useful where the signal drops";
    model->setRecommendations({r});
    card.setRecommendation(r);
    RecommendationCard fresh(*model, r, true);
    const QImage changed = drawn(card, 300);
    EXPECT_FALSE(changed == before);
    EXPECT_TRUE(changed == drawn(fresh, 300)) << "the new title and goal";

    // A narrower card breaks its title again and cuts its kind line to the room it has.
    const QImage narrow = drawn(card, 190);
    EXPECT_TRUE(narrow == drawn(fresh, 190));
    EXPECT_TRUE(drawn(card, 300) == drawn(fresh, 300));

    // The product's new name reaches the kind line drawn.
    PortfolioEntry renamed = entry;
    renamed.product.name = "Trailmark Pro Edition";
    model->setEntries({renamed});
    RecommendationCard renamedFresh(*model, r, true);
    EXPECT_TRUE(drawn(card, 300) == drawn(renamedFresh, 300));
    EXPECT_TRUE(drawn(card, 190) == drawn(renamedFresh, 190));
}

} // namespace
} // namespace bw::testsupport
