/*
 * Paints a recommendation as a card by hand: tag rows, title, goal, and a footer with kind and
 * impact, with a tick box and, when needed, a ship button as real child widgets. Model signals
 * lead to refresh(), which gathers what the card should show, compares it with what it holds and,
 * on a difference, stores it, drops the known geometries, places the children and repaints. Size
 * queries, child placement and painting read one geometry kept per width, so they agree. Card text
 * is measured by word, then broken into lines and shaped once per width. Fonts, tag sizes and
 * shaped short texts live in static caches shared by the cards; these have no lock, so they belong
 * to the GUI thread.
 */
#include "app/views/board/RecommendationCard.h"

#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/views/board/RecommendationTags.h"
#include "core/DesignBrief.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"

#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace bw {

using namespace kit;

SelectionCheckbox::SelectionCheckbox(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : QAbstractButton(parent), model_(model), recommendation_(std::make_unique<Recommendation>(recommendation)) {
    setObjectName(QStringLiteral("selectionCheckbox"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click only asks the model to toggle. The button is not checkable and the handler leaves
    // ticked_ alone; refresh() reads the tick back from the model's selection, so the box cannot
    // drift from it.
    connect(this, &QAbstractButton::clicked, this, [this] { model_.toggleSelection(*recommendation_); });
    connect(&model_, &AppModel::selectionChanged, this, &SelectionCheckbox::refresh);
    // With nothing selected the box depends on its own recommendation alone.
    connect(&model_, &AppModel::recommendationsChanged, this, [this] {
        // A change to this box's own recommendation arrives through setRecommendation(), so
        // skipping the refresh here loses nothing while the selection is empty.
        if (!model_.selection().empty()) refresh();
    });
    refresh();
}

// Defined where Recommendation is complete, since the unique_ptr must be able to delete it.
SelectionCheckbox::~SelectionCheckbox() = default;

void SelectionCheckbox::setRecommendation(const Recommendation& recommendation) {
    *recommendation_ = recommendation;
    // The tick, the tip and the name all derive from the stored copy, so it has to be replaced
    // before this runs.
    refresh();
}

// Every card's box follows every change of the recommendations and the selection: only what differs is set,
// so a change that leaves a box as it was costs it nothing.
void SelectionCheckbox::refresh() {
    const bool ticked = model_.selection().contains(recommendation_->id);
    // A ticked box stays usable even if the model would refuse to add its recommendation,
    // otherwise it could not be unticked.
    const bool usable = ticked || model_.canSelectRecommendation(*recommendation_);
    // Compared before ticked_ and the enabled state are overwritten below; afterwards no
    // difference would be left to see.
    const bool changed = ticked != ticked_ || usable != isEnabled();
    ticked_ = ticked;
    setEnabled(usable);
    const QString tip = usable ? QStringLiteral("Select to accept, or to combine into one design brief")
                               : QStringLiteral("A selection covers one product. Clear it to choose from this product.");
    if (toolTip() != tip) setToolTip(tip);
    // Whole: two titles of one product may differ only at their ends; and the same title may stand in two
    // products (on the Decisions board side by side), so the product follows it.
    QString name = (ticked_ ? QStringLiteral("Remove from selection: ") : QStringLiteral("Add to selection: ")) +
                   qs(recommendation_->title).simplified();
    // If the product has no entry, the name ends after the title.
    if (const PortfolioEntry* entry = model_.findEntry(recommendation_->productID))
        name += QStringLiteral(", ") + kit::rowControlName(QStringLiteral("in"), qs(entry->product.name));
    if (accessibleName() != name) setAccessibleName(name);
    // The tip and the accessible name are not painted, so a change in those alone needs no
    // repaint.
    if (changed) update();
}

void SelectionCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.3);
    // The pixmap is requested at the device pixel ratio, so 15 logical pixels stay sharp on a
    // high-density screen; the halves below centre it in the widget.
    const QPixmap symbol =
        symbolPixmap(ticked_ ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 15,
                     ticked_ ? Palette::accentLight() : Palette::textTertiary(), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 15) / 2.0, (height() - 15) / 2.0), symbol);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::accentLight(), 1));
        // Moved in by half the pen's width, so that the 1 px outline lies on whole pixels inside
        // the widget instead of being cut at its edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

// ---------------------------------------------------------------------------------------------------------

QString cardKindLine(const AppModel& model, const Recommendation& recommendation, bool showProduct) {
    // The result is the product's name, a middle dot and the kind, or the kind alone when no
    // product is asked for or its entry is not found. The card also compares this text with the
    // one it shows to decide whether an entry change matters to it.
    const QString kind = qs(title(recommendation.kind));
    if (showProduct) {
        // Looked up in place: every card naming its product reads it on each change of that product's entry.
        if (const PortfolioEntry* entry = model.findEntry(recommendation.productID))
            return qs(entry->product.name) + QStringLiteral(" \u00B7 ") + kind;
    }
    return kind;
}

// ---------------------------------------------------------------------------------------------------------

ShapedLine::ShapedLine(const QString& text, const QFont& font) : text_(text), font_(font) {
    auto layout = std::make_shared<QTextLayout>(text_, font_);
    // The glyphs stay with the layout after it is laid out, so that drawing it shapes nothing again.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    // No width is given to the line, so the whole text goes on this one line, however long. Its
    // position has to be set before endLayout().
    QTextLine line = layout->createLine();
    if (line.isValid()) line.setPosition(QPointF(0, 0));
    layout->endLayout();
    // The layout is held by a shared pointer, so copies of a ShapedLine in vectors and hashes
    // share the shaped glyphs.
    layout_ = std::move(layout);
}

// A default-constructed line has no layout; it measures 0 and the draw methods paint nothing for
// it.
double ShapedLine::width() const {
    if (!layout_ || layout_->lineCount() == 0) return 0;
    return layout_->lineAt(0).horizontalAdvance();
}

void ShapedLine::drawAt(QPainter& painter, const QPointF& baselineStart) const {
    if (!layout_ || layout_->lineCount() == 0) return;
    const QTextLine line = layout_->lineAt(0);
    // QTextLine draws from the top of the line, not from its baseline, so the ascent is taken off:
    // a baseline at y 40 with an ascent of 11 draws from 29.
    line.draw(&painter, QPointF(baselineStart.x(), baselineStart.y() - line.ascent()));
}

// Draws in the painter's current pen. The line is centred vertically whatever the alignment;
// across, AlignHCenter is the one flag looked at, and anything else starts at the left edge.
void ShapedLine::drawIn(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const {
    if (!layout_ || layout_->lineCount() == 0) return;
    const QTextLine line = layout_->lineAt(0);
    // Where drawText puts a single line: centred on the line's ascent and descent, and across on its advance.
    const double height = line.ascent() + line.descent();
    // In a rectangle 20 high, a line with ascent and descent of 14 together starts 3 below the
    // top. The value goes negative when the line is taller than the rectangle, and the clip then
    // cuts both edges.
    const double top = (rect.height() - height) / 2;
    const double left = alignment & Qt::AlignHCenter ? (rect.width() - line.horizontalAdvance()) / 2 : 0;
    // A line that overflows the rectangle is cut at its edges.
    const double boundsLeft = alignment & Qt::AlignHCenter ? (rect.width() - line.naturalTextWidth()) / 2 : 0;
    // Clipping costs a save and a restore, so it is done just for text that sticks out. A centred
    // text 60 wide in a rectangle 50 wide starts at -5 and loses 5 on each side.
    const bool clipped = !rect.contains(QRectF(rect.x() + boundsLeft, rect.y() + top, line.naturalTextWidth(), height));
    if (clipped) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(&painter, QPointF(rect.x() + left, rect.y() + top));
    if (clipped) painter.restore();
}

// ---------------------------------------------------------------------------------------------------------

CardText::CardText() = default;
CardText::~CardText() = default;

void CardText::set(const QString& text, const QFont& font) {
    // measured_ tells the first call from a repeated one: without it, an empty text in the default
    // font would look already set and the metrics would stay unfilled.
    if (measured_ && text == text_ && font == font_) return;
    text_ = text;
    font_ = font;
    measured_ = true;
    const QFontMetricsF metrics(font_);
    lineSpacing_ = metrics.lineSpacing();
    leading_ = metrics.leading();
    ascent_ = metrics.ascent();
    space_ = metrics.horizontalAdvance(QLatin1Char(' '));
    // Each word is measured once; breaking into lines at any width is then arithmetic.
    words_.clear();
    const QStringList paragraphs = text_.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QStringList words = paragraphs[p].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype w = 0; w < words.size(); ++w) {
            // Only the first word of a later paragraph forces a new line. Empty paragraphs yield
            // no words, so "a\n\nb" gives two lines with no blank one between, and runs of spaces
            // collapse.
            words_.push_back(Word{words[w], metrics.horizontalAdvance(words[w]), p > 0 && w == 0});
        }
    }
    // No caller's width matches -1 (the card passes 0 or more), so the next layOut() must break
    // the new words afresh.
    laidOutWidth_ = -1;
    shaped_.clear();
}

// Breaks the words greedily into lines and keeps the result for one width at a time; asking for
// another width discards the lines and their shaped glyphs.
void CardText::layOut(int width) {
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    lines_.clear();
    shaped_.clear();
    const double room = std::max(1, width);
    Line line;
    bool open = false;
    for (std::size_t index = 0; index < words_.size(); ++index) {
        const Word& word = words_[index];
        // A space counts only between two words. With room 100, spaces of 4 and words of 40, 50
        // and 30, the second word makes 94 and stays; the third would make 128 and starts a new
        // line.
        const double candidate = open ? line.width + space_ + word.width : word.width;
        // A paragraph start closes a line only if one is open, so a leading line break adds no
        // empty row.
        if (open && (word.startsParagraph || candidate > room)) {
            lines_.push_back(line);
            open = false;
        }
        if (!open) {
            line = Line{index, index, 0, 1};
            open = true;
            line.width = word.width;
        } else {
            line.width += space_ + word.width;
        }
        line.last = index;
        // A word wider than the line breaks inside itself over as many lines as it needs.
        line.rows = std::max(1, static_cast<int>(std::ceil(line.width / room)));
        // Only a lone word can be wider than the room, because a joined line is closed before it
        // overflows. A word of 250 in a room of 100 takes 3 rows; its line is closed at once, so
        // the next word starts below it.
        if (line.rows > 1) {
            lines_.push_back(line);
            open = false;
        }
    }
    if (open) lines_.push_back(line);
    int rows = 0;
    for (const Line& each : lines_)
        rows += each.rows;
    // Rounded up once over the total, not per line, so the fractions do not add up: 3 rows of 17.5
    // make 53.
    height_ = static_cast<int>(std::ceil(rows * lineSpacing_));
}

int CardText::heightForWidth(int width) {
    if (words_.empty()) return 0;
    layOut(width);
    return height_;
}

// Joins the words with single spaces, the same spacing layOut() counted, so the text fits the
// width it was given.
QString CardText::lineText(const Line& line) const {
    QString text = words_[line.first].text;
    for (std::size_t index = line.first + 1; index <= line.last; ++index)
        text += QLatin1Char(' ') + words_[index].text;
    return text;
}

void CardText::draw(QPainter& painter, const QPoint& topLeft, int width) {
    if (words_.empty()) return;
    // The lines may stand at another width, because a size query for that width came in between;
    // this brings them back to the one being drawn.
    layOut(width);
    // Shaped once per width: a repaint only places the glyphs. A line that a single word overflows is wrapped
    // inside itself by the painter, as rare as it is.
    if (shaped_.empty()) {
        shaped_.reserve(lines_.size());
        // An overflowing line gets an empty ShapedLine, so that shaped_ and lines_ keep the same
        // indexes.
        for (const Line& line : lines_)
            shaped_.push_back(line.rows == 1 ? ShapedLine(lineText(line), font_) : ShapedLine());
    }
    double top = topLeft.y();
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        const Line& line = lines_[index];
        if (line.rows == 1) {
            // The leading goes above the ascent here, so the baseline sits at the row's top plus
            // both.
            shaped_[index].drawAt(painter, QPointF(topLeft.x(), top + leading_ + ascent_));
        } else {
            // The shaped lines carry their own font, but drawText uses the painter's, which stays
            // changed after this call.
            painter.setFont(font_);
            painter.drawText(QRectF(topLeft.x(), top, width, line.rows * lineSpacing_),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, lineText(line));
        }
        top += line.rows * lineSpacing_;
    }
}

// ---------------------------------------------------------------------------------------------------------

namespace recommendation_card_detail {

// The card's insets, gaps and type.
constexpr int padding = 14;
constexpr int gap = 9;
constexpr int tagGap = 4;
// Room the tag rows leave for the tick box at their trailing end.
constexpr int tickRoom = 24;
constexpr int footerGap = 8;
// Space under the ship button; the button itself starts one padding below the footer.
constexpr int shipBottom = 12;

// Made at the first call: a font at namespace scope would be constructed before the application
// object that Qt's fonts need.
const QFont& titleFont() {
    static const QFont font = kitFont(14, QFont::DemiBold);
    return font;
}
const QFont& goalFont() {
    static const QFont font = kitFont(12.5);
    return font;
}
const QFont& footerFont() {
    static const QFont font = kitFont(11, QFont::Normal, FontStyle::mono);
    return font;
}

// A tag as the kit's `Tag` draws it.
const QFont& tagFont() {
    static const QFont font = kitFont(10.5, QFont::Normal, FontStyle::mono);
    return font;
}
// The text alone is the key, which holds because every tag is measured in tagFont().
QSize tagSize(const TagSpec& spec) {
    // Tags come from a short list of texts, measured once each.
    static QHash<QString, QSize> sizes;
    const auto found = sizes.constFind(spec.text);
    if (found != sizes.constEnd()) return *found;
    const QFontMetrics metrics(tagFont());
    // The 14 and the 4 are the insets drawTag() takes off, 7 on each side and 2 above and below;
    // the extra 1 is slack for the rounded text width.
    const QSize size(metrics.horizontalAdvance(spec.text) + 14 + 1, metrics.height() + 4);
    // Past 1000 texts, new ones are measured at each call, which bounds the memory and still gives
    // the right size.
    if (sizes.size() < 1000) sizes.insert(spec.text, size);
    return size;
}
// The width of a footer text of few values (an impact's), measured once each.
int footerAdvance(const QString& text) {
    static QHash<QString, int> widths;
    const auto found = widths.constFind(text);
    if (found != widths.constEnd()) return *found;
    const int width = QFontMetrics(footerFont()).horizontalAdvance(text);
    if (widths.size() < 1000) widths.insert(text, width);
    return width;
}
// A short text of few values (a tag's, an impact's), shaped once for every card that shows it.
const ShapedLine& sharedLine(QHash<QString, ShapedLine>& shaped, const QString& text, const QFont& font) {
    // The returned reference points into the hash, and a later insert or clear may end it, so use
    // it before asking for another line from the same hash. The font is not part of the key: each
    // hash must serve one font, which is why tags and footer texts have their own.
    const auto found = shaped.constFind(text);
    if (found != shaped.constEnd()) return *found;
    if (shaped.size() >= 1000) shaped.clear();
    return *shaped.insert(text, ShapedLine(text, font));
}
const ShapedLine& tagLine(const QString& text) {
    static QHash<QString, ShapedLine> shaped;
    return sharedLine(shaped, text, tagFont());
}
const ShapedLine& footerLine(const QString& text) {
    static QHash<QString, ShapedLine> shaped;
    return sharedLine(shaped, text, footerFont());
}
// Leaves the painter's pen in the tag's text colour; a caller must set its own before drawing
// anything else.
void drawTag(QPainter& painter, const QRect& rect, const TagSpec& spec) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(spec.background);
    painter.drawRoundedRect(QRectF(rect), 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(spec.foreground);
    tagLine(spec.text).drawIn(painter, QRectF(rect).adjusted(7, 2, -7, -2), Qt::AlignHCenter);
}

} // namespace recommendation_card_detail

namespace card = recommendation_card_detail;

RecommendationCard::RecommendationCard(AppModel& model, const Recommendation& recommendation, bool showProduct,
                                       QWidget* parent)
    : QWidget(parent), model_(model), recommendation_(std::make_unique<Recommendation>(recommendation)),
      showProduct_(showProduct) {
    setObjectName(QStringLiteral("card-") + qs(recommendation.id.text()));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // Made before the first refresh(), which shows or hides it and places it.
    checkbox_ = new SelectionCheckbox(model_, recommendation, this);

    // The selection changes just the border's colour, which paintEvent() reads from the model, so
    // a repaint is enough.
    connect(&model_, &AppModel::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&model_, &AppModel::roadmapItemsChanged, this, &RecommendationCard::refresh);
    connect(&model_, &AppModel::outcomesChanged, this, &RecommendationCard::refresh);
    connect(&model_, &AppModel::briefsChanged, this, &RecommendationCard::refresh);
    // Of the entries the card shows only its product's name, and only where it names its product: every reload
    // sends entriesChanged, and a board holds hundreds of cards.
    if (showProduct_) {
        connect(&model_, &AppModel::entriesChangedIn, this, [this](const EntriesChange& change) {
            if (change.concerns(recommendation_->productID) && cardKindLine(model_, *recommendation_, true) != kind_)
                refresh();
        });
    }
    refresh();
}

RecommendationCard::~RecommendationCard() = default;

void RecommendationCard::setRecommendation(const Recommendation& recommendation) {
    if (recommendation == *recommendation_) return;
    *recommendation_ = recommendation;
    // The tick box keeps its own copy, so it has to be told as well; otherwise it would go on
    // selecting by the old data.
    checkbox_->setRecommendation(recommendation);
    refresh();
}

// Reads the whole state from the model, then stops early if the card already shows it. That lets
// it be connected to broad signals: a card the change does not touch does no layout.
void RecommendationCard::refresh() {
    const Recommendation& r = *recommendation_;
    const std::optional<WorkProgress> progress = model_.workProgress(r);
    std::vector<TagSpec> tags = recommendationTags(r, progress);
    const QString titleText = qs(r.title);
    const QString goal = qs(r.goalLink);
    const QString kind = cardKindLine(model_, r, showProduct_);
    const QString impact = QStringLiteral("Impact ") + qs(title(r.userImpact));
    // The ship button needs work that is under way but not shipped and a brief to open.
    const bool ships = progress && progress->stage != WorkStage::shipped && model_.briefForRecommendation(r);
    const bool ticks = !r.hasBrief() && r.status != RecommendationStatus::declined;

    // filled_ makes the first run go through even if what it gathers equals the empty initial
    // values.
    const bool changed = !filled_ || tags != tags_ || titleText != title_.text() || goal != goal_.text() || kind != kind_ ||
                         impact != impact_ || ships != (markShipped() != nullptr);
    // Applied ahead of the early return, because `changed` does not cover it. It needs no new
    // layout: the tag rows leave room for the tick box whether it shows or not.
    if (ticks != checkbox_->isVisibleTo(this)) checkbox_->setVisible(ticks);
    if (!changed) return;
    filled_ = true;
    tags_ = std::move(tags);
    title_.set(titleText, card::titleFont());
    goal_.set(goal, card::goalFont());
    kind_ = kind;
    // No real room is negative, so the next paint must cut the new kind text again.
    kindRoom_ = -1;
    impact_ = impact;
    // Has to come before placeChildren(), whose geometry includes the button only while it is
    // shown.
    showShipRow(ships);
    setAccessibleName(titleText);
    QStringList description = tagTexts();
    for (const QString& text : {goal, kind, impact}) {
        if (!text.isEmpty()) description << text;
    }
    setAccessibleDescription(description.join(QStringLiteral(", ")));
    // Known heights and rectangles belong to the old content. They must go before the layout asks
    // for a size again and before the children are placed.
    geometries_ = {};
    updateGeometry();
    placeChildren();
    update();
}

// The button is created the first time it is needed and from then on only shown or hidden, so
// cards that never ship carry no extra widget.
void RecommendationCard::showShipRow(bool shown) {
    if (shown && !markShipped_) {
        markShipped_ = new TextButton(QStringLiteral("Mark Shipped\u2026"), QString(), kitFont(12, QFont::Medium),
                                      Palette::accentLight(), this);
        markShipped_->setObjectName(QStringLiteral("markShipped"));
        markShipped_->setAccessibleName(rowControlName(markShipped_->text(), qs(recommendation_->title)));
        // The brief is looked up at the click, for the recommendation the card holds then; if
        // there is none any more, nothing opens.
        connect(markShipped_, &QAbstractButton::clicked, this, [this] {
            // The brief the row was built with.
            if (const auto brief = model_.briefForRecommendation(*recommendation_)) {
                model_.setEditor(Editor::markShipped(*brief));
            }
        });
    }
    if (markShipped_) markShipped_->setVisible(shown);
}

QStringList RecommendationCard::tagTexts() const {
    QStringList texts;
    for (const TagSpec& spec : tags_)
        texts << spec.text;
    return texts;
}

// Lays the card out from top to bottom for a width and remembers the result in a few slots, since
// layouts ask for several widths in turn. The reference points into a slot: it holds until that
// slot is reused or refresh() clears them, so don't keep it.
const RecommendationCard::Geometry& RecommendationCard::geometryFor(int width) const {
    KnownGeometry* slot = &geometries_.front();
    for (KnownGeometry& known : geometries_) {
        if (known.geometry.width == width) {
            known.used = ++uses_;
            return known.geometry;
        }
        // Tracks the least recently used slot, the one to overwrite if no width matches. Used
        // slots count from 1, so each hit or fill moves a slot to the back of the queue.
        if (known.used < slot->used) slot = &known;
    }
    Geometry g;
    g.width = width;
    const int inner = std::max(0, width - 2 * card::padding);
    int y = card::padding;

    // The tags wrap into rows that leave room for the tick box.
    std::vector<QSizeF> sizes;
    sizes.reserve(tags_.size());
    for (const TagSpec& spec : tags_)
        sizes.emplace_back(card::tagSize(spec));
    // A card 300 wide has 272 inside its paddings, and the tags wrap within 248 of that.
    const std::vector<FlowLine> lines = flowLines(sizes, std::max(0, inner - card::tickRoom), card::tagGap);
    g.tags.resize(tags_.size());
    double top = y;
    for (const FlowLine& line : lines) {
        double x = card::padding;
        for (int index : line.items) {
            const QSizeF size = sizes[static_cast<std::size_t>(index)];
            // Tags of unequal height are centred on their row.
            const QPointF corner(x, top + (line.height - size.height()) / 2);
            g.tags[static_cast<std::size_t>(index)] = QRect(corner.toPoint(), size.toSize());
            x += size.width() + card::tagGap;
        }
        top += line.height + card::tagGap;
    }
    // With tag rows 18 high, a title of 34, a goal of 16 and a footer of 15, y runs 14, 41, 84,
    // 109 and ends at 138.
    y += static_cast<int>(std::ceil(flowSize(lines, inner, card::tagGap).height())) + card::gap;

    const int titleHeight = title_.heightForWidth(inner);
    g.title = QRect(card::padding, y, inner, titleHeight);
    y += titleHeight + card::gap;
    // Without a goal neither its height nor its gap is added, which makes that same card 113 high.
    // Its rectangle stays empty, and drawing a text without words does nothing.
    if (!goal_.text().isEmpty()) {
        const int goalHeight = goal_.heightForWidth(inner);
        g.goal = QRect(card::padding, y, inner, goalHeight);
        y += goalHeight + card::gap;
    }
    const int footerHeight = QFontMetrics(card::footerFont()).height();
    g.footer = QRect(card::padding, y, inner, footerHeight);
    y += footerHeight + card::padding;

    // isVisibleTo() asks whether the button would show if the card did. isVisible() would be false
    // while the card itself is hidden, and the height would come out too small.
    if (markShipped_ && markShipped_->isVisibleTo(this)) {
        const QSize button = markShipped_->sizeHint();
        g.ship = QRect(width - card::padding - button.width(), y, button.width(), button.height());
        y += button.height() + card::shipBottom;
    }
    g.height = y;
    *slot = KnownGeometry{std::move(g), ++uses_};
    return slot->geometry;
}

QRect RecommendationCard::titleRect() const { return geometryFor(width()).title; }

// Sets the model's selected recommendation, which is separate from the selection the tick box
// toggles.
void RecommendationCard::open() { model_.setSelectedRecommendation(*recommendation_); }

SelectionCheckbox* RecommendationCard::checkbox() const { return checkbox_->isVisibleTo(this) ? checkbox_ : nullptr; }

// Null while the button is hidden, not just before it is made; refresh() relies on this to tell
// whether the row is showing.
TextButton* RecommendationCard::markShipped() const {
    return markShipped_ && markShipped_->isVisibleTo(this) ? markShipped_ : nullptr;
}

QColor RecommendationCard::fillColour() const { return hovered_ ? Palette::surfaceRaised() : Palette::surface(); }

QColor RecommendationCard::borderColour() const {
    // Being ticked wins over hovering.
    if (model_.selection().contains(recommendation_->id)) return Palette::accentLight();
    return hovered_ ? Palette::borderStrong() : Palette::hairline();
}

int RecommendationCard::heightForWidth(int width) const { return geometryFor(width).height; }

QSize RecommendationCard::sizeHint() const { return {300, heightForWidth(300)}; }

void RecommendationCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plate from the kit's cached corners: drawing the rounded curves of every card shown costs a frame much.
    paintRoundedPlate(painter, QRectF(rect()), 10, fillColour(), borderColour());
    painter.setBrush(Qt::NoBrush);
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accentLight(), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 9, 9);
    }

    const Geometry& g = geometryFor(width());
    // g.tags runs parallel to tags_. The indexes match because refresh() drops the geometries
    // whenever it replaces the tags.
    for (std::size_t index = 0; index < tags_.size(); ++index)
        card::drawTag(painter, g.tags[index], tags_[index]);
    painter.setPen(Palette::textPrimary());
    title_.draw(painter, g.title.topLeft(), g.title.width());
    // This pen also colours the impact and kind lines of the footer.
    painter.setPen(Palette::textTertiary());
    goal_.draw(painter, g.goal.topLeft(), g.goal.width());

    // The kind line takes what the impact leaves and is cut at its end. A card made taller than its content
    // (to match the others of its row) keeps its footer at the bottom.
    const QRect footer = g.footer.translated(0, std::max(0, height() - g.height));
    const ShapedLine& impact = card::footerLine(impact_);
    const int impactWidth = std::min(footer.width(), card::footerAdvance(impact_));
    // QRect::right() is the last pixel inside, hence the + 1. A footer at 14 and 272 wide ends at
    // 285; an impact 80 wide then starts at 206, and the kind line keeps 272 - 80 - 8 = 184.
    const QRect impactRect(footer.right() - impactWidth + 1, footer.top(), impactWidth, footer.height());
    impact.drawIn(painter, QRectF(impactRect), Qt::AlignLeft);
    const QRect kindRect(footer.left(), footer.top(), std::max(0, footer.width() - impactWidth - card::footerGap),
                         footer.height());
    // Cut once per room: the kind line only changes with the card's width or its text.
    if (kindRoom_ != kindRect.width()) {
        kindRoom_ = kindRect.width();
        kindLine_ = ShapedLine(QFontMetrics(card::footerFont()).elidedText(kind_, Qt::ElideRight, kindRoom_),
                               card::footerFont());
    }
    kindLine_.drawIn(painter, QRectF(kindRect), Qt::AlignLeft);
}

void RecommendationCard::resizeEvent(QResizeEvent*) { placeChildren(); }

void RecommendationCard::placeChildren() {
    // The box is larger than its symbol, so the inset shrinks by the margin around it: a square
    // box of 25 has 5 on each side, and placing it 5 in puts the symbol 10 in.
    const QSize size = checkbox_->sizeHint();
    // 10 in from the top and trailing edges, around the 15 px symbol.
    const int inset = 10 - (size.width() - 15) / 2;
    checkbox_->setGeometry(width() - inset - size.width(), inset, size.width(), size.height());
    if (markShipped_) {
        const Geometry& g = geometryFor(width());
        // Moved down by the same surplus as the footer in paintEvent(), so the button stays below
        // it in a stretched card: 160 high with 138 of content shifts both by 22.
        markShipped_->setGeometry(g.ship.translated(0, std::max(0, height() - g.height)));
    }
}

void RecommendationCard::enterEvent(QEnterEvent*) {
    // The fill and border colours read this flag when painting, so it is set before the repaint is
    // asked for.
    hovered_ = true;
    update();
}

void RecommendationCard::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void RecommendationCard::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on the release, and only inside the card, so moving off before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void RecommendationCard::keyPressEvent(QKeyEvent* event) {
    // The keys that open the card are consumed here; others go to the base class, so a parent can
    // still handle them.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecommendationCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus ring is painted by hand, so gaining or losing focus needs a repaint.
    update();
}

void RecommendationCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace bw
