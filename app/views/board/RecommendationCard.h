#pragma once

// One recommendation as a card: tags, title, how it serves the goal, kind and expected impact. A click on
// the card (or Return or Space while it has the focus) opens it in the inspector; the checkbox in the corner
// adds it to the multi-selection; accepted work whose brief is written offers "Mark Shipped…".

#include "base/Uuid.h"

#include "app/kit/Controls.h"

#include <QAbstractButton>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

namespace bw {

class AppModel;
class RecommendationTags;
struct Recommendation;
struct WorkProgress;

// The tick box of a recommendation: toggles it in the model's selection, which always lies within one
// product. A ticked box stays usable so that it can always be unticked.
class SelectionCheckbox final : public QAbstractButton {
public:
    SelectionCheckbox(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    ~SelectionCheckbox() override;
    void setRecommendation(const Recommendation& recommendation);
    bool isTicked() const { return ticked_; }
    QSize sizeHint() const override { return {17, 17}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    bool ticked_ = false;
};

// The kind line of a card: the kind's title, after the product's name and " · " when asked and known.
QString cardKindLine(const AppModel& model, const Recommendation& recommendation, bool showProduct);

// One line of text shaped once and drawn as often as the card paints, at the very pixels QPainter::drawText
// puts it: shaping a text is the most a card's paint costs, and a card paints on every frame that shows it.
class ShapedLine {
public:
    ShapedLine() = default;
    ShapedLine(const QString& text, const QFont& font);
    const QString& text() const { return text_; }
    // Its width, as the line is drawn.
    double width() const;
    // From `baselineStart` on, as drawText(baselineStart, text).
    void drawAt(QPainter& painter, const QPointF& baselineStart) const;
    // Vertically centred in `rect`, at its leading edge or centred (`alignment` AlignLeft or AlignHCenter), as
    // drawText(rect, alignment | Qt::AlignVCenter | Qt::TextSingleLine, text).
    void drawIn(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const;

private:
    QString text_;
    QFont font_;
    // Shared by the copies: a line's glyphs never change once shaped.
    std::shared_ptr<const QTextLayout> layout_;
};

// A wrapped text drawn by the card. Its words are measured once; breaking them into lines for another width
// is arithmetic, so a grid that asks every card's height at several widths stays quick. The lines of the width
// last drawn are kept shaped until the text, its font or the width changes.
class CardText {
public:
    CardText();
    ~CardText();
    void set(const QString& text, const QFont& font);
    const QString& text() const { return text_; }
    // Its height broken into lines `width` wide; nothing while empty.
    int heightForWidth(int width);
    void draw(QPainter& painter, const QPoint& topLeft, int width);
    // The lines shaped for drawing at the width last drawn (none before the first draw, or after a change of
    // the text or the width).
    const std::vector<ShapedLine>& shapedLines() const { return shaped_; }

private:
    struct Word {
        QString text;
        double width = 0;
        // Follows a line break of the text.
        bool startsParagraph = false;
    };
    struct Line {
        std::size_t first = 0;
        std::size_t last = 0;
        double width = 0;
        // More than one when a single word is wider than the line.
        int rows = 1;
    };
    void layOut(int width);
    QString lineText(const Line& line) const;

    QString text_;
    QFont font_;
    bool measured_ = false;
    double lineSpacing_ = 0;
    double leading_ = 0;
    double ascent_ = 0;
    double space_ = 0;
    std::vector<Word> words_;
    std::vector<Line> lines_;
    // One per line of lines_, made at the first draw at their width.
    std::vector<ShapedLine> shaped_;
    int laidOutWidth_ = -1;
    int height_ = 0;
};

// The card draws its texts and tags itself and has only two children, the tick box and (while it shows)
// "Mark Shipped…": a board holds hundreds of cards, and a widget per label would make building it slow.
class RecommendationCard final : public QWidget {
public:
    RecommendationCard(AppModel& model, const Recommendation& recommendation, bool showProduct,
                       QWidget* parent = nullptr);
    ~RecommendationCard() override;
    void setRecommendation(const Recommendation& recommendation);
    const Recommendation& recommendation() const { return *recommendation_; }

    bool isHovered() const { return hovered_; }
    QColor fillColour() const;
    QColor borderColour() const;
    // None while the checkbox is hidden (a brief exists, or the recommendation is declined).
    SelectionCheckbox* checkbox() const;
    // None while the ship row is hidden.
    kit::TextButton* markShipped() const;
    // What the card shows: its tags in order, title, goal link, kind line and impact.
    const std::vector<kit::TagSpec>& tags() const { return tags_; }
    QStringList tagTexts() const;
    QString titleText() const { return title_.text(); }
    QString goalText() const { return goal_.text(); }
    QString kindText() const { return kind_; }
    QString impactText() const { return impact_; }
    // Where the title is drawn at the card's current width.
    QRect titleRect() const;
    // Opens the recommendation in the inspector.
    void open();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Where everything goes at one width.
    struct Geometry {
        int width = -1;
        std::vector<QRect> tags;
        QRect title;
        QRect goal;
        QRect footer;
        QRect ship;
        int height = 0;
    };
    // Where everything goes at `width`, from the widths last asked for: the layouts around a card ask its
    // height at several widths in one pass (the width it has, the widths of their size hints, with and without
    // the page's scroll bar), and with one width kept each of them measured it anew.
    const Geometry& geometryFor(int width) const;
    void refresh();
    void placeChildren();
    void showShipRow(bool shown);

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    bool showProduct_;
    bool hovered_ = false;
    bool filled_ = false;
    std::vector<kit::TagSpec> tags_;
    mutable CardText title_;
    mutable CardText goal_;
    QString kind_;
    QString impact_;
    // The geometries of the widths asked for last, each with when it was last used; the least recently used
    // makes room.
    struct KnownGeometry {
        Geometry geometry;
        std::uint64_t used = 0;
    };
    mutable std::array<KnownGeometry, 6> geometries_{};
    mutable std::uint64_t uses_ = 0;
    // The kind line as last drawn: cut to the room it had then.
    mutable ShapedLine kindLine_;
    mutable int kindRoom_ = -1;
    kit::TextButton* markShipped_ = nullptr;
    SelectionCheckbox* checkbox_;
};

} // namespace bw
