/*
 * Presents a list of items as a one-line disclosure with a count, over a grid of cards that is
 * filled only while open. Both setItems and toggle end in refresh, which sets the visibility and
 * caption and, when open, sorts the items and hands them to the keyed rows that own the making and
 * updating of cards. Nothing here listens to the model, so a changed ship date moves a card only
 * at the next refresh. The small widgets drawn first make up the disclosure's row.
 */
#include "app/views/board/ShippedWork.h"

#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "app/model/PendingWork.h"
#include "app/views/board/RecommendationCard.h"
#include "core/Recommendation.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <map>

namespace bw {

using namespace kit;

std::vector<Recommendation> shippedOrder(const AppModel& model, std::vector<Recommendation> items) {
    // An item with no progress or no ship date gets the earliest date, which puts it last in a
    // newest-first order.
    const auto shipped = [&model](const Recommendation& item) {
        const auto progress = model.workProgress(item);
        return progress && progress->shippedAt ? *progress->shippedAt : Date::min();
    };
    // The sort is stable, so items with equal dates keep the order they came in and do not swap
    // places between refreshes. Given 3 May, undated A, 9 May, undated B, the result is 9 May, 3
    // May, A, B. Progress is looked up again in every comparison.
    std::stable_sort(items.begin(), items.end(), [&](const Recommendation& first, const Recommendation& second) {
        return shipped(first) > shipped(second);
    });
    return items;
}

namespace {

// The chevron, drawn at the angle the disclosure's animation gives.
class Chevron final : public QWidget {
public:
    explicit Chevron(QWidget* parent) : QWidget(parent) {
        setFixedSize(12, 12);
        // Clicks pass through to the disclosure underneath; without this, a press on the chevron
        // would not land on the button itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setAngle(double angle) {
        angle_ = angle;
        update();
    }
    double angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The origin moves to the centre before the rotation, so the chevron turns in place: in
        // the 12 by 12 widget it is at (6, 6), and the 10-wide pixmap drawn from (-5, -5) covers 1
        // to 11. At 0 degrees it points right, at 90 down.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(angle_);
        painter.drawPixmap(QPointF(-5, -5), symbolPixmap(QStringLiteral("chevron.right"), 10, Palette::textTertiary(),
                                                         devicePixelRatioF()));
    }

private:
    double angle_ = 0;
};

class GreenDot final : public QWidget {
public:
    explicit GreenDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(7, 7);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::positive());
        painter.drawEllipse(QRectF(rect()));
    }
};

// The whole row answers the click.
class Disclosure final : public QAbstractButton {
public:
    explicit Disclosure(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The height policy is fixed, so this hint is the row's height; the constant serves only until
    // a layout is set.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(100, 16); }

protected:
    // Draws just the focus ring, as the row's content is made of child widgets that paint
    // themselves.
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::accentLight(), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

} // namespace

// The three functions give the rows an item's key, a new card and an update of an existing card.
// The second reads grid_ when it is called, not here, so grid_ must be set before cards are first
// shown; the list starts closed, which keeps setItems at the end from making any.
ShippedWork::ShippedWork(AppModel& model, const std::vector<Recommendation>& items, QWidget* parent)
    : QWidget(parent), model_(model),
      cards_([](const Recommendation& item) { return item.id; },
             [this](const Recommendation& item) { return new RecommendationCard(model_, item, false, grid_); },
             [](RecommendationCard& card, const Recommendation& item) { card.setRecommendation(item); }) {
    setObjectName(QStringLiteral("shippedWork"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 4, 0, 0);
    stack->setSpacing(10);

    auto* disclosure = new Disclosure(this);
    disclosure->setObjectName(QStringLiteral("shippedDisclosure"));
    auto* row = new QHBoxLayout(disclosure);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* chevron = new Chevron(disclosure);
    row->addWidget(chevron);
    row->addWidget(new GreenDot(disclosure));
    caption_ = new MonoLabel(QString(), disclosure);
    caption_->setObjectName(QStringLiteral("shippedCaption"));
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(caption_);
    row->addStretch(1);
    disclosure_ = disclosure;
    connect(disclosure_, &QAbstractButton::clicked, this, &ShippedWork::toggle);
    stack->addWidget(disclosure_);

    turn_ = new QVariantAnimation(this);
    turn_->setDuration(150);
    turn_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(turn_, &QVariantAnimation::valueChanged, chevron,
            [chevron](const QVariant& value) { chevron->setAngle(value.toDouble()); });

    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("shippedGrid"));
    gridLayout_ = new AdaptiveGridLayout(280, 10, false, grid_);
    stack->addWidget(grid_);
    grid_->hide();
    setItems(items);
}

ShippedWork::~ShippedWork() = default;

// The items are kept in the order given and sorted only for display. An empty list hides the whole
// widget but leaves open_ as it was, so a list that was open is open again when items return.
void ShippedWork::setItems(const std::vector<Recommendation>& items) {
    items_ = items;
    refresh();
}

void ShippedWork::toggle() {
    open_ = !open_;
    disclosure_->setAccessibleName(open_ ? QStringLiteral("Hide shipped work") : QStringLiteral("Show shipped work"));
    // Starting a running animation does nothing, so a second click within the 150 ms must stop the
    // first turn before its own can begin.
    turn_->stop();
    turn_->setStartValue(open_ ? 0.0 : 90.0);
    turn_->setEndValue(open_ ? 90.0 : 0.0);
    turn_->start();
    refresh();
}

void ShippedWork::refresh() {
    setVisible(!items_.empty());
    disclosure_->setAccessibleName(open_ ? QStringLiteral("Hide shipped work") : QStringLiteral("Show shipped work"));
    caption_->setCaption(QStringLiteral("Shipped \u00B7 %1").arg(items_.size()));
    grid_->setVisible(open_);
    // While closed, existing cards are left as they were last shown; the next opening brings them
    // up to date.
    if (!open_) return; // the cards are made when the list first opens
    cards_.show(shippedOrder(model_, items_), gridLayout_);
}

} // namespace bw
