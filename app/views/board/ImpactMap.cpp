/*
 * Places recommendations on a grid by their userImpact and effort and keeps that grid current as
 * the list changes. The widgets of the grid are built once, in the ImpactMap constructor: a row
 * for each rating level and a cell for each effort column. After that, setItems stores a new list
 * and refresh works out which rows occur, filters the list for each cell and hands the result to
 * that cell's KeyedRows, which makes or updates the ImpactItem widgets. A click on an item passes
 * its current record to the model as the selection. The map itself listens to no model signal, so
 * a changed list has to come in through setItems; only items that name their product follow entry
 * changes on their own.
 */
#include "app/views/board/ImpactMap.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "core/PortfolioEntry.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

// Walks the levels rather than the items, so the order of the result never depends on the list.
// Items with impact low, high, low give {high, low}; an empty list gives no rows.
std::vector<RatingLevel> impactRows(const std::vector<Recommendation>& items) {
    std::vector<RatingLevel> rows;
    // Taken in reverse because the rows run from the highest level down.
    for (auto level = allCases<RatingLevel>.rbegin(); level != allCases<RatingLevel>.rend(); ++level) {
        const bool occurs = std::any_of(items.begin(), items.end(),
                                        [&](const Recommendation& item) { return item.userImpact == *level; });
        if (occurs) rows.push_back(*level);
    }
    return rows;
}

QString impactCellTitle(RatingLevel impact, RatingLevel effort) {
    if (impact != RatingLevel::high) return {};
    if (effort == RatingLevel::low) return QStringLiteral("Do first");
    if (effort == RatingLevel::high) return QStringLiteral("Bigger bets");
    return {};
}

// Returns copies in list order, so the priority order of the whole list carries over into each
// cell. An item whose effort matches none of the map's columns ends up in no cell.
std::vector<Recommendation> impactCellItems(const std::vector<Recommendation>& items, RatingLevel impact,
                                            RatingLevel effort) {
    std::vector<Recommendation> cell;
    for (const Recommendation& item : items) {
        if (item.userImpact == impact && item.effort == effort) cell.push_back(item);
    }
    return cell;
}

QString impactItemText(const AppModel& model, const Recommendation& recommendation, bool showProduct) {
    QString text = qs(recommendation.title);
    if (showProduct) {
        const PortfolioEntry* entry = model.findEntry(recommendation.productID);
        // The separator is added even when the entry isn't found: "Add search" then reads "Add
        // search · " with nothing after it.
        text += QStringLiteral(" \u00B7 ") + (entry ? qs(entry->product.name) : QString());
    }
    return text;
}

namespace impact_map_detail {

// "High", a line break, "impact".
QString rowTitle(RatingLevel level) {
    QString name = QString::fromLatin1(storedValue(level));
    // The check comes first because an empty string has no first character to change.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name + QStringLiteral("\nimpact");
}

bool isGoalLed(const Recommendation& recommendation) {
    return recommendation.origin == RecommendationOrigin::goalLedResearch;
}

} // namespace impact_map_detail

// ---------------------------------------------------------------------------------------------------------

ImpactMarker::ImpactMarker(bool goalLed, const QColor& colour, QWidget* parent)
    : QWidget(parent), goalLed_(goalLed), colour_(colour) {
    // The diamond sets the size: a square of side 9 turned by 45 degrees spans at most 9 × 1.414,
    // about 12.7, which fits in 13.
    setFixedSize(13, 13);
    // Clicks on the marker fall through to the widget beneath, so inside an item they count as
    // clicks on the item.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImpactMarker::setMarker(bool goalLed, const QColor& colour) {
    if (goalLed == goalLed_ && colour == colour_) return;
    goalLed_ = goalLed;
    colour_ = colour;
    update();
}

void ImpactMarker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    // Moves the origin to the centre, so that both shapes can be drawn around 0,0 and the rotation
    // turns the square in place.
    painter.translate(width() / 2.0, height() / 2.0);
    if (goalLed_) {
        // A 9 by 9 rounded square turned 45 degrees.
        painter.rotate(45);
        painter.drawRoundedRect(QRectF(-4.5, -4.5, 9, 9), 2, 2);
    } else {
        painter.drawEllipse(QRectF(-5, -5, 10, 10));
    }
}

// ---------------------------------------------------------------------------------------------------------

ImpactItem::ImpactItem(AppModel& model, const Recommendation& recommendation, bool showProduct,
                       const QColor& goalLedColor, const QColor& evidenceColor, QWidget* parent)
    : QAbstractButton(parent), model_(model), recommendation_(recommendation), showProduct_(showProduct),
      goalLedColor_(goalLedColor), evidenceColor_(evidenceColor) {
    setObjectName(QStringLiteral("impactItem-") + qs(recommendation.id.text()));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The shape and colour given here are only a start: refresh at the end of the constructor sets
    // those that fit the record.
    marker_ = new ImpactMarker(false, evidenceColor_, this);
    text_ = plainLabel(QString(), kitFont(12.5), Palette::textPrimary(), this);
    // The marker sits on the middle of the text's first line.
    auto* markerColumn = new QVBoxLayout;
    markerColumn->setContentsMargins(0, std::max(0, (text_->fontMetrics().height() - marker_->height()) / 2), 0, 0);
    markerColumn->addWidget(marker_);
    markerColumn->addStretch(1);
    row->addLayout(markerColumn);
    text_->setObjectName(QStringLiteral("impactItemText"));
    text_->setWordWrap(true);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label's own preferred width is ignored, so a long title wraps within the width the cell
    // has instead of widening the column.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1);
    // The record is read at the time of the click, so an item updated by setRecommendation selects
    // the new record, not the one it was made with.
    connect(this, &QAbstractButton::clicked, this, [this] { model_.setSelectedRecommendation(recommendation_); });
    // Of the entries the item shows only its product's name, and only where it names its product.
    if (showProduct_) {
        connect(&model_, &AppModel::entriesChangedIn, this, [this](const EntriesChange& change) {
            if (change.concerns(recommendation_.productID)) refresh();
        });
    }
    // Comes last because it needs both the marker and the label.
    refresh();
}

// Updates the item in place. The object name keeps the id from construction, so the record passed
// here should have the same id, as it does when the map matches items by id.
void ImpactItem::setRecommendation(const Recommendation& recommendation) {
    if (recommendation == recommendation_) return;
    recommendation_ = recommendation;
    refresh();
}

// Reads the label, since the button's own text is never set. That is also why refresh sets the
// accessible name by hand.
QString ImpactItem::text() const { return text_->text(); }

void ImpactItem::refresh() {
    const QString text = impactItemText(model_, recommendation_, showProduct_);
    if (text_->text() != text) {
        text_->setText(text);
        setAccessibleName(text);
        // A new text can wrap to another number of lines, so the layout around the item has to ask
        // for its height again.
        updateGeometry();
    }
    const bool goalLed = impact_map_detail::isGoalLed(recommendation_);
    marker_->setMarker(goalLed, goalLed ? goalLedColor_ : evidenceColor_);
}

// Asks the item's layout, which counts the wrapped label at this width.
int ImpactItem::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize ImpactItem::sizeHint() const { return {160, heightForWidth(160)}; }

// One line of text high and 40 wide, so that a long title doesn't set a lower limit on the size of
// its cell.
QSize ImpactItem::minimumSizeHint() const { return {40, text_->fontMetrics().height()}; }

// Draws only the focus ring; the marker and the label paint themselves. The inset of half a pixel
// puts the 1 wide line inside the widget's edge.
void ImpactItem::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::accentLight(), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// ---------------------------------------------------------------------------------------------------------

ImpactCell::ImpactCell(RatingLevel impact, RatingLevel effort, QWidget* parent)
    : QWidget(parent), impact_(impact), effort_(effort) {
    setObjectName(QStringLiteral("impactCell-%1-%2")
                      .arg(QString::fromLatin1(storedValue(impact)), QString::fromLatin1(storedValue(effort))));
    setMinimumHeight(104);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(9, 9, 9, 9);
    stack_->setSpacing(6);
    // The caption takes index 0 of the layout, and firstItemIndex returns 1 by the same test on
    // title(). The two must stay in step, or items would be inserted above the caption.
    if (!title().isEmpty()) {
        auto* caption = new MonoLabel(title(), this);
        caption->setObjectName(QStringLiteral("impactCellTitle"));
        stack_->addWidget(caption);
    }
    // Items go above this: the content keeps to the top.
    stack_->addStretch(1);
}

std::vector<ImpactItem*> ImpactCell::items() const {
    std::vector<ImpactItem*> shown;
    for (int index = 0; index < stack_->count(); ++index) {
        // The layout also holds the stretch, whose widget() is null, and perhaps the caption. The
        // cast gives null for both, so only items are collected.
        if (auto* item = dynamic_cast<ImpactItem*>(stack_->itemAt(index)->widget())) shown.push_back(item);
    }
    return shown;
}

void ImpactCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDoFirst()) {
        QLinearGradient fill(rect().topLeft(), rect().bottomRight());
        fill.setColorAt(0, Palette::withOpacity(Palette::accent(), 0.2));
        fill.setColorAt(1, Palette::surface());
        painter.setBrush(fill);
    } else {
        painter.setBrush(Palette::withOpacity(Palette::surface(), 0.65));
    }
    painter.setPen(QPen(isDoFirst() ? Palette::borderStrong() : Palette::hairline(), 1));
    painter.drawRoundedRect(area, 10, 10);
}

// ---------------------------------------------------------------------------------------------------------

struct ImpactMap::Row {
    // cells and items run in parallel: items[i] fills cells[i], and i is also the index into the
    // map's efforts_. Whether the title is hidden serves as the record of whether the row is
    // shown.
    RatingLevel level;
    QLabel* title = nullptr;
    std::vector<ImpactCell*> cells;
    std::vector<std::unique_ptr<KeyedRows<ImpactItem, Recommendation>>> items;
};

// The order here is the order of the columns. The level selects the items of a column and the text
// is its header.
ImpactMap::Efforts ImpactMap::defaultEfforts() {
    return {{RatingLevel::low, QStringLiteral("Small effort")},
            {RatingLevel::medium, QStringLiteral("Medium effort")},
            {RatingLevel::high, QStringLiteral("Large effort")}};
}

ImpactMap::ImpactMap(AppModel& model, const std::vector<Recommendation>& items, bool showProduct, QWidget* parent)
    : ImpactMap(model, items, showProduct, defaultGoalLedColor(), defaultEvidenceColor(), defaultEfforts(), parent) {}

// Makes every cell up front, 3 levels by 3 efforts = 9 with the default columns, and leaves it to
// refresh to hide the rows that have no items. `efforts` is moved from, so the body reads
// efforts_.
ImpactMap::ImpactMap(AppModel& model, const std::vector<Recommendation>& items, bool showProduct, QColor goalLedColor,
                     QColor evidenceColor, Efforts efforts, QWidget* parent)
    : QWidget(parent), model_(model), showProduct_(showProduct), goalLedColor_(goalLedColor),
      evidenceColor_(evidenceColor), efforts_(std::move(efforts)) {
    setObjectName(QStringLiteral("impactMap"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto* gridHolder = new QWidget(this);
    gridHolder->setObjectName(QStringLiteral("impactGrid"));
    grid_ = new QGridLayout(gridHolder);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(6);
    grid_->setVerticalSpacing(6);
    const QFont captionFont = kitFont(11, QFont::Medium, FontStyle::mono);
    // The corner: the row titles' column is at least 62 wide.
    grid_->setColumnMinimumWidth(0, 62);
    for (std::size_t column = 0; column < efforts_.size(); ++column) {
        auto* header = plainLabel(efforts_[column].second, captionFont, Palette::textTertiary(), gridHolder);
        header->setObjectName(QStringLiteral("impactHeader"));
        header->setAlignment(Qt::AlignCenter);
        // Grid row 0 holds the headers and grid column 0 the row titles, so effort column 0 sits
        // in grid column 1.
        grid_->addWidget(header, 0, static_cast<int>(column) + 1);
        // Equal stretch shares the width left by the row titles evenly among the effort columns.
        grid_->setColumnStretch(static_cast<int>(column) + 1, 1);
        headers_.push_back(header);
    }
    int gridRow = 1;
    for (auto level = allCases<RatingLevel>.rbegin(); level != allCases<RatingLevel>.rend(); ++level, ++gridRow) {
        auto row = std::make_unique<Row>();
        row->level = *level;
        row->title = plainLabel(impact_map_detail::rowTitle(*level), captionFont, Palette::textTertiary(), gridHolder);
        row->title->setObjectName(QStringLiteral("impactRowTitle"));
        row->title->setAlignment(Qt::AlignCenter);
        grid_->addWidget(row->title, gridRow, 0);
        for (std::size_t column = 0; column < efforts_.size(); ++column) {
            auto* cell = new ImpactCell(*level, efforts_[column].first, gridHolder);
            grid_->addWidget(cell, gridRow, static_cast<int>(column) + 1);
            row->cells.push_back(cell);
            // Items are matched by recommendation id: one function gives the key, one makes a
            // widget inside this cell, one updates a widget that is kept. `cell` is captured by
            // value because the loop variable is gone by the time the function runs.
            row->items.push_back(std::make_unique<KeyedRows<ImpactItem, Recommendation>>(
                [](const Recommendation& item) { return item.id; },
                [this, cell](const Recommendation& item) {
                    return new ImpactItem(model_, item, showProduct_, goalLedColor_, evidenceColor_, cell);
                },
                [](ImpactItem& item, const Recommendation& recommendation) { item.setRecommendation(recommendation); }));
        }
        rows_.push_back(std::move(row));
    }
    stack->addWidget(gridHolder);

    // The legend.
    auto* legend = new QWidget(this);
    legend->setObjectName(QStringLiteral("impactLegend"));
    auto* pairs = new QHBoxLayout(legend);
    pairs->setContentsMargins(0, 0, 0, 0);
    pairs->setSpacing(16);
    const auto pair = [&](bool goalLed, const QColor& colour, const QString& text) {
        auto* holder = new QWidget(legend);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new ImpactMarker(goalLed, colour, holder), 0, Qt::AlignVCenter);
        line->addWidget(plainLabel(text, kitFont(12), Palette::textSecondary(), holder), 0, Qt::AlignVCenter);
        pairs->addWidget(holder);
    };
    // The legend takes the same two colours as the items, so custom colours passed to the
    // constructor show in both.
    pair(true, goalLedColor_, QStringLiteral("Goal-led idea"));
    pair(false, evidenceColor_, QStringLiteral("From you, users, experience or market changes"));
    pairs->addStretch(1);
    stack->addWidget(legend);

    // Has to follow the loop above: refresh works on rows_, which is complete only now.
    setItems(items);
}

// Defined here, where Row is a complete type, as destroying the unique_ptrs to it requires. The
// members go before the QWidget base deletes its children, so the KeyedRows are destroyed while
// their cells still exist.
ImpactMap::~ImpactMap() = default;

void ImpactMap::setItems(const std::vector<Recommendation>& items) {
    items_ = items;
    refresh();
}

std::vector<RatingLevel> ImpactMap::shownRows() const {
    std::vector<RatingLevel> shown;
    for (const auto& row : rows_) {
        // isHidden tells whether the title itself was hidden, so the answer also holds while the
        // whole map is off screen, when isVisible would be false for every row.
        if (!row->title->isHidden()) shown.push_back(row->level);
    }
    return shown;
}

// Also returns null when no column has this effort. If two columns shared one effort, the first
// would be returned.
ImpactCell* ImpactMap::cell(RatingLevel impact, RatingLevel effort) const {
    for (const auto& row : rows_) {
        if (row->level != impact || row->title->isHidden()) continue;
        for (ImpactCell* cell : row->cells) {
            if (cell->effort() == effort) return cell;
        }
    }
    return nullptr;
}

void ImpactMap::refresh() {
    const std::vector<RatingLevel> kept = impactRows(items_);
    for (const auto& row : rows_) {
        const bool shown = std::find(kept.begin(), kept.end(), row->level) != kept.end();
        row->title->setVisible(shown);
        for (std::size_t column = 0; column < row->cells.size(); ++column) {
            ImpactCell* cell = row->cells[column];
            cell->setVisible(shown);
            // A hidden row has no items by definition, so the search is skipped and an empty list
            // passed on. Each shown cell goes through the whole list once: two shown rows of three
            // columns make six passes.
            const std::vector<Recommendation> inCell =
                shown ? impactCellItems(items_, row->level, cell->effort()) : std::vector<Recommendation>{};
            // Called for hidden rows too, so that a row whose level no longer occurs doesn't keep
            // its earlier list.
            row->items[column]->show(inCell, cell->itemLayout(), cell->firstItemIndex());
        }
    }
}

} // namespace bw
