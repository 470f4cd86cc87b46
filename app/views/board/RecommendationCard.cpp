#include "app/views/board/RecommendationCard.h"

#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/views/board/RecommendationTags.h"
#include "core/DesignBrief.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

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
    connect(&model_, &AppModel::recommendationsChanged, this, &SelectionCheckbox::refresh);
    refresh();
}

SelectionCheckbox::~SelectionCheckbox() = default;

void SelectionCheckbox::setRecommendation(const Recommendation& recommendation) {
    *recommendation_ = recommendation;
    refresh();
}

void SelectionCheckbox::refresh() {
    ticked_ = model_.selection().contains(recommendation_->id);
    const bool usable = ticked_ || model_.canSelectRecommendation(*recommendation_);
    setEnabled(usable);
    setToolTip(usable ? QStringLiteral("Select to accept, or to combine into one design brief")
                      : QStringLiteral("A selection covers one product. Clear it to choose from this product."));
    setAccessibleName(ticked_ ? QStringLiteral("Remove from selection") : QStringLiteral("Add to selection"));
    update();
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
        if (const auto entry = model.entry(recommendation.productID)) {
            return qs(entry->product.name) + QStringLiteral(" \u00B7 ") + kind;
        }
    }
    return kind;
}

namespace {

// The card's body: the whole padded area answers a click (or Return and Space) by opening the inspector.
class CardBody final : public QWidget {
public:
    CardBody(RecommendationCard* card, QWidget* parent) : QWidget(parent), card_(card) {
        setObjectName(QStringLiteral("cardBody"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) card_->open();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            card_->open();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        parentWidget()->update();
    }

private:
    RecommendationCard* card_;
};

} // namespace

RecommendationCard::RecommendationCard(AppModel& model, const Recommendation& recommendation, bool showProduct,
                                       QWidget* parent)
    : QWidget(parent), model_(model), recommendation_(std::make_unique<Recommendation>(recommendation)),
      showProduct_(showProduct) {
    setObjectName(QStringLiteral("card-") + qs(recommendation.id.text()));
    setAttribute(Qt::WA_Hover);
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);

    body_ = new CardBody(this, this);
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(9);
    tags_ = new RecommendationTags(body_);
    tags_->setContentsMargins(0, 0, 24, 0);
    stack->addWidget(tags_);
    title_ = plainLabel(QString(), kitFont(14, QFont::DemiBold), Palette::textPrimary(), body_);
    title_->setObjectName(QStringLiteral("cardTitle"));
    title_->setWordWrap(true);
    stack->addWidget(title_);
    goalLink_ = plainLabel(QString(), kitFont(12.5), Palette::textTertiary(), body_);
    goalLink_->setObjectName(QStringLiteral("cardGoalLink"));
    goalLink_->setWordWrap(true);
    stack->addWidget(goalLink_);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    const QFont footerFont = kitFont(11, QFont::Normal, FontStyle::mono);
    kindLine_ = new ElidedLabel(QString(), footerFont, Palette::textTertiary(), body_);
    kindLine_->setObjectName(QStringLiteral("cardKind"));
    kindLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(kindLine_, 1);
    impact_ = plainLabel(QString(), footerFont, Palette::textTertiary(), body_);
    impact_->setObjectName(QStringLiteral("cardImpact"));
    footer->addWidget(impact_);
    stack->addLayout(footer);
    card->addWidget(body_);

    shipRow_ = new QWidget(this);
    auto* ship = new QHBoxLayout(shipRow_);
    ship->setContentsMargins(14, 0, 14, 12);
    ship->addStretch(1);
    markShipped_ = new TextButton(QStringLiteral("Mark Shipped\u2026"), QString(), kitFont(12, QFont::Medium),
                                  Palette::accentLight(), shipRow_);
    markShipped_->setObjectName(QStringLiteral("markShipped"));
    connect(markShipped_, &QAbstractButton::clicked, this, [this] {
        // The brief the row was built with.
        if (const auto brief = model_.briefForRecommendation(*recommendation_)) {
            model_.setEditor(Editor::markShipped(*brief));
        }
    });
    ship->addWidget(markShipped_);
    card->addWidget(shipRow_);

    checkbox_ = new SelectionCheckbox(model_, recommendation, this);
    checkbox_->raise();

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&model_, &AppModel::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&model_, &AppModel::roadmapItemsChanged, this, &RecommendationCard::refresh);
    connect(&model_, &AppModel::outcomesChanged, this, &RecommendationCard::refresh);
    connect(&model_, &AppModel::briefsChanged, this, &RecommendationCard::refresh);
    connect(&model_, &AppModel::entriesChanged, this, &RecommendationCard::refresh);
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
    tags_->display(r, progress);
    const QString titleText = qs(r.title);
    if (title_->text() != titleText) title_->setText(titleText);
    const QString goal = qs(r.goalLink);
    if (goalLink_->text() != goal) goalLink_->setText(goal);
    const QString kind = cardKindLine(model_, r, showProduct_);
    if (kindLine_->text() != kind) kindLine_->setText(kind);
    impact_->setText(QStringLiteral("Impact ") + qs(title(r.userImpact)));
    const bool ships = progress && progress->stage != WorkStage::shipped && model_.briefForRecommendation(r);
    shipRow_->setVisible(ships);
    checkbox_->setVisible(!r.hasBrief() && r.status != RecommendationStatus::declined);
    setAccessibleName(titleText);
    updateGeometry();
    update();
}

void RecommendationCard::open() { model_.setSelectedRecommendation(*recommendation_); }

SelectionCheckbox* RecommendationCard::checkbox() const { return checkbox_->isVisibleTo(this) ? checkbox_ : nullptr; }

TextButton* RecommendationCard::markShipped() const {
    return shipRow_->isVisibleTo(this) ? markShipped_ : nullptr;
}

QColor RecommendationCard::fillColour() const { return hovered_ ? Palette::surfaceRaised() : Palette::surface(); }

QColor RecommendationCard::borderColour() const {
    if (model_.selection().contains(recommendation_->id)) return Palette::accentLight();
    return hovered_ ? Palette::borderStrong() : Palette::hairline();
}

int RecommendationCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize RecommendationCard::sizeHint() const { return {300, heightForWidth(300)}; }

void RecommendationCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColour());
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(borderColour(), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
    if (body_->hasFocus()) {
        painter.setPen(QPen(Palette::accentLight(), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25), 9, 9);
    }
}

void RecommendationCard::resizeEvent(QResizeEvent*) { placeCheckbox(); }

void RecommendationCard::placeCheckbox() {
    const QSize size = checkbox_->sizeHint();
    // 10 in from the top and trailing edges, around the 15 px symbol.
    const int inset = 10 - (size.width() - 15) / 2;
    checkbox_->setGeometry(width() - inset - size.width(), inset, size.width(), size.height());
    checkbox_->raise();
}

void RecommendationCard::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void RecommendationCard::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

} // namespace bw
