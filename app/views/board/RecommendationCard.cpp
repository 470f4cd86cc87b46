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
    connect(this, &QAbstractButton::clicked, this, [this] { model_.toggleSelection(*recommendation_); });
    connect(&model_, &AppModel::selectionChanged, this, &SelectionCheckbox::refresh);
    // With nothing selected the box depends on its own recommendation alone.
    connect(&model_, &AppModel::recommendationsChanged, this, [this] {
        if (!model_.selection().empty()) refresh();
    });
    refresh();
}

SelectionCheckbox::~SelectionCheckbox() = default;

void SelectionCheckbox::setRecommendation(const Recommendation& recommendation) {
    *recommendation_ = recommendation;
    refresh();
}

// Every card's box follows every change of the recommendations and the selection: only what differs is set,
// so a change that leaves a box as it was costs it nothing.
void SelectionCheckbox::refresh() {
    const bool ticked = model_.selection().contains(recommendation_->id);
    const bool usable = ticked || model_.canSelectRecommendation(*recommendation_);
    const bool changed = ticked != ticked_ || usable != isEnabled();
    ticked_ = ticked;
    setEnabled(usable);
    const QString tip = usable ? QStringLiteral("Select to accept, or to combine into one design brief")
                               : QStringLiteral("A selection covers one product. Clear it to choose from this product.");
    if (toolTip() != tip) setToolTip(tip);
    const QString name = ticked_ ? QStringLiteral("Remove from selection") : QStringLiteral("Add to selection");
    if (accessibleName() != name) setAccessibleName(name);
    if (changed) update();
}

void SelectionCheckbox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.3);
    const QPixmap symbol =
        symbolPixmap(ticked_ ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 15,
                     ticked_ ? Palette::accentLight() : Palette::textTertiary(), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 15) / 2.0, (height() - 15) / 2.0), symbol);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::accentLight(), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

// ---------------------------------------------------------------------------------------------------------

QString cardKindLine(const AppModel& model, const Recommendation& recommendation, bool showProduct) {
    const QString kind = qs(title(recommendation.kind));
    if (showProduct) {
        // Looked up in place: every card naming its product reads it on each change of that product's entry.
        if (const PortfolioEntry* entry = model.findEntry(recommendation.productID))
            return qs(entry->product.name) + QStringLiteral(" \u00B7 ") + kind;
    }
    return kind;
}

// ---------------------------------------------------------------------------------------------------------

CardText::CardText() = default;
CardText::~CardText() = default;

void CardText::set(const QString& text, const QFont& font) {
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
            words_.push_back(Word{words[w], metrics.horizontalAdvance(words[w]), p > 0 && w == 0});
        }
    }
    laidOutWidth_ = -1;
}

void CardText::layOut(int width) {
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    lines_.clear();
    const double room = std::max(1, width);
    Line line;
    bool open = false;
    for (std::size_t index = 0; index < words_.size(); ++index) {
        const Word& word = words_[index];
        const double candidate = open ? line.width + space_ + word.width : word.width;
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
        if (line.rows > 1) {
            lines_.push_back(line);
            open = false;
        }
    }
    if (open) lines_.push_back(line);
    int rows = 0;
    for (const Line& each : lines_)
        rows += each.rows;
    height_ = static_cast<int>(std::ceil(rows * lineSpacing_));
}

int CardText::heightForWidth(int width) {
    if (words_.empty()) return 0;
    layOut(width);
    return height_;
}

void CardText::draw(QPainter& painter, const QPoint& topLeft, int width) {
    if (words_.empty()) return;
    layOut(width);
    painter.setFont(font_);
    double top = topLeft.y();
    for (const Line& line : lines_) {
        QStringList words;
        for (std::size_t index = line.first; index <= line.last; ++index)
            words << words_[index].text;
        const QString text = words.join(QLatin1Char(' '));
        if (line.rows == 1) {
            painter.drawText(QPointF(topLeft.x(), top + leading_ + ascent_), text);
        } else {
            painter.drawText(QRectF(topLeft.x(), top, width, line.rows * lineSpacing_),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, text);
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
constexpr int shipBottom = 12;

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
QSize tagSize(const TagSpec& spec) {
    // Tags come from a short list of texts, measured once each.
    static QHash<QString, QSize> sizes;
    const auto found = sizes.constFind(spec.text);
    if (found != sizes.constEnd()) return *found;
    const QFontMetrics metrics(tagFont());
    const QSize size(metrics.horizontalAdvance(spec.text) + 14 + 1, metrics.height() + 4);
    if (sizes.size() < 1000) sizes.insert(spec.text, size);
    return size;
}
void drawTag(QPainter& painter, const QRect& rect, const TagSpec& spec) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(spec.background);
    painter.drawRoundedRect(QRectF(rect), 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(spec.foreground);
    painter.setFont(tagFont());
    painter.drawText(QRectF(rect).adjusted(7, 2, -7, -2), Qt::AlignCenter | Qt::TextSingleLine, spec.text);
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

    checkbox_ = new SelectionCheckbox(model_, recommendation, this);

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
    checkbox_->setRecommendation(recommendation);
    refresh();
}

void RecommendationCard::refresh() {
    const Recommendation& r = *recommendation_;
    const std::optional<WorkProgress> progress = model_.workProgress(r);
    std::vector<TagSpec> tags = recommendationTags(r, progress);
    const QString titleText = qs(r.title);
    const QString goal = qs(r.goalLink);
    const QString kind = cardKindLine(model_, r, showProduct_);
    const QString impact = QStringLiteral("Impact ") + qs(title(r.userImpact));
    const bool ships = progress && progress->stage != WorkStage::shipped && model_.briefForRecommendation(r);
    const bool ticks = !r.hasBrief() && r.status != RecommendationStatus::declined;

    const bool changed = !filled_ || tags != tags_ || titleText != title_.text() || goal != goal_.text() || kind != kind_ ||
                         impact != impact_ || ships != (markShipped() != nullptr);
    if (ticks != checkbox_->isVisibleTo(this)) checkbox_->setVisible(ticks);
    if (!changed) return;
    filled_ = true;
    tags_ = std::move(tags);
    title_.set(titleText, card::titleFont());
    goal_.set(goal, card::goalFont());
    kind_ = kind;
    impact_ = impact;
    showShipRow(ships);
    setAccessibleName(titleText);
    QStringList description = tagTexts();
    for (const QString& text : {goal, kind, impact}) {
        if (!text.isEmpty()) description << text;
    }
    setAccessibleDescription(description.join(QStringLiteral(", ")));
    geometry_ = Geometry{};
    updateGeometry();
    placeChildren();
    update();
}

void RecommendationCard::showShipRow(bool shown) {
    if (shown && !markShipped_) {
        markShipped_ = new TextButton(QStringLiteral("Mark Shipped\u2026"), QString(), kitFont(12, QFont::Medium),
                                      Palette::accentLight(), this);
        markShipped_->setObjectName(QStringLiteral("markShipped"));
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

const RecommendationCard::Geometry& RecommendationCard::geometryFor(int width) const {
    if (geometry_.width == width) return geometry_;
    Geometry g;
    g.width = width;
    const int inner = std::max(0, width - 2 * card::padding);
    int y = card::padding;

    // The tags wrap into rows that leave room for the tick box.
    std::vector<QSizeF> sizes;
    sizes.reserve(tags_.size());
    for (const TagSpec& spec : tags_)
        sizes.emplace_back(card::tagSize(spec));
    const std::vector<FlowLine> lines = flowLines(sizes, std::max(0, inner - card::tickRoom), card::tagGap);
    g.tags.resize(tags_.size());
    double top = y;
    for (const FlowLine& line : lines) {
        double x = card::padding;
        for (int index : line.items) {
            const QSizeF size = sizes[static_cast<std::size_t>(index)];
            const QPointF corner(x, top + (line.height - size.height()) / 2);
            g.tags[static_cast<std::size_t>(index)] = QRect(corner.toPoint(), size.toSize());
            x += size.width() + card::tagGap;
        }
        top += line.height + card::tagGap;
    }
    y += static_cast<int>(std::ceil(flowSize(lines, inner, card::tagGap).height())) + card::gap;

    const int titleHeight = title_.heightForWidth(inner);
    g.title = QRect(card::padding, y, inner, titleHeight);
    y += titleHeight + card::gap;
    if (!goal_.text().isEmpty()) {
        const int goalHeight = goal_.heightForWidth(inner);
        g.goal = QRect(card::padding, y, inner, goalHeight);
        y += goalHeight + card::gap;
    }
    const int footerHeight = QFontMetrics(card::footerFont()).height();
    g.footer = QRect(card::padding, y, inner, footerHeight);
    y += footerHeight + card::padding;

    if (markShipped_ && markShipped_->isVisibleTo(this)) {
        const QSize button = markShipped_->sizeHint();
        g.ship = QRect(width - card::padding - button.width(), y, button.width(), button.height());
        y += button.height() + card::shipBottom;
    }
    g.height = y;
    geometry_ = std::move(g);
    return geometry_;
}

QRect RecommendationCard::titleRect() const { return geometryFor(width()).title; }

void RecommendationCard::open() { model_.setSelectedRecommendation(*recommendation_); }

SelectionCheckbox* RecommendationCard::checkbox() const { return checkbox_->isVisibleTo(this) ? checkbox_ : nullptr; }

TextButton* RecommendationCard::markShipped() const {
    return markShipped_ && markShipped_->isVisibleTo(this) ? markShipped_ : nullptr;
}

QColor RecommendationCard::fillColour() const { return hovered_ ? Palette::surfaceRaised() : Palette::surface(); }

QColor RecommendationCard::borderColour() const {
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
    for (std::size_t index = 0; index < tags_.size(); ++index)
        card::drawTag(painter, g.tags[index], tags_[index]);
    painter.setPen(Palette::textPrimary());
    title_.draw(painter, g.title.topLeft(), g.title.width());
    painter.setPen(Palette::textTertiary());
    goal_.draw(painter, g.goal.topLeft(), g.goal.width());

    // The kind line takes what the impact leaves and is cut at its end. A card made taller than its content
    // (to match the others of its row) keeps its footer at the bottom.
    const QRect footer = g.footer.translated(0, std::max(0, height() - g.height));
    painter.setFont(card::footerFont());
    const QFontMetrics metrics(card::footerFont());
    const int impactWidth = std::min(footer.width(), metrics.horizontalAdvance(impact_));
    const QRect impactRect(footer.right() - impactWidth + 1, footer.top(), impactWidth, footer.height());
    painter.drawText(impactRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, impact_);
    const QRect kindRect(footer.left(), footer.top(), std::max(0, footer.width() - impactWidth - card::footerGap),
                         footer.height());
    painter.drawText(kindRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(kind_, Qt::ElideRight, kindRect.width()));
}

void RecommendationCard::resizeEvent(QResizeEvent*) { placeChildren(); }

void RecommendationCard::placeChildren() {
    const QSize size = checkbox_->sizeHint();
    // 10 in from the top and trailing edges, around the 15 px symbol.
    const int inset = 10 - (size.width() - 15) / 2;
    checkbox_->setGeometry(width() - inset - size.width(), inset, size.width(), size.height());
    if (markShipped_) {
        const Geometry& g = geometryFor(width());
        markShipped_->setGeometry(g.ship.translated(0, std::max(0, height() - g.height)));
    }
}

void RecommendationCard::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void RecommendationCard::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void RecommendationCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void RecommendationCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecommendationCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void RecommendationCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace bw
