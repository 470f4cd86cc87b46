#include "app/views/board/RecommendationsTab.h"

#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "app/model/Route.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/product/ProductPage.h"
#include "app/views/research/RunControls.h"
#include "core/ProductRun.h"
#include "core/Recommendation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

RecommendationsTab::RecommendationsTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry) {
    setObjectName(QStringLiteral("recommendationsTab"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    controls->addWidget(new RunControls(model_, entry_, this));
    controls->addStretch(1);
    stack->addLayout(controls);

    latestRun_ = new QWidget(this);
    auto* latest = new QVBoxLayout(latestRun_);
    latest->setContentsMargins(0, 0, 0, 0);
    latest->setSpacing(5);
    latest->addWidget(new MonoLabel(QStringLiteral("Latest run"), latestRun_));
    summary_ = plainLabel(QString(), kitFont(14), Palette::textPrimary(), latestRun_);
    summary_->setObjectName(QStringLiteral("latestRunSummary"));
    summary_->setWordWrap(true);
    latest->addWidget(summary_);
    stack->addWidget(latestRun_);

    empty_ = new EmptyStateView(QStringLiteral("lightbulb"), QStringLiteral("No recommendations yet"),
                                QStringLiteral("Run research to get improvements and new ideas for this product."),
                                this);
    stack->addWidget(empty_);

    grid_ = new QWidget(this);
    grid_->setObjectName(QStringLiteral("recommendationCards"));
    new AdaptiveGridLayout(300, 12, false, grid_);
    stack->addWidget(grid_);

    auto* declined = new QPushButton(this);
    declined->setObjectName(QStringLiteral("declinedLink"));
    declined->setFlat(true);
    declined->setCursor(Qt::PointingHandCursor);
    declined->setFont(kitFont(12, QFont::Medium));
    declined->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 0; }")
                                .arg(Palette::textTertiary().name()));
    declined->setToolTip(QStringLiteral("Open the Parked Log to see or restore these"));
    connect(declined, &QPushButton::clicked, this, [this] { model_.setRoute(Route::parked()); });
    declined_ = declined;
    stack->addWidget(declined_, 0, Qt::AlignLeft);
    stack->addStretch(1);

    connect(&model_, &AppModel::recommendationsChanged, this, &RecommendationsTab::refresh);
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        if (auto fresh = model_.entry(entry_.id())) entry_ = *fresh;
        refresh();
    });
    refresh();
}

std::vector<RecommendationCard*> RecommendationsTab::cards() const {
    std::vector<RecommendationCard*> shown;
    auto* layout = static_cast<AdaptiveGridLayout*>(grid_->layout());
    for (int index = 0; index < layout->count(); ++index) {
        if (auto* card = dynamic_cast<RecommendationCard*>(layout->itemAt(index)->widget())) shown.push_back(card);
    }
    return shown;
}

void RecommendationsTab::refresh() {
    const bool hasSummary = entry_.lastRun && !entry_.lastRun->summary.empty();
    latestRun_->setVisible(hasSummary);
    if (hasSummary) summary_->setText(QString::fromStdString(entry_.lastRun->summary));

    const std::vector<Recommendation> all = model_.recommendationsForProduct(entry_.id());
    empty_->setVisible(all.empty());
    grid_->setVisible(!all.empty());

    // The cards of the recommendations still on the board, reused by id so a card's state survives a reload.
    auto* layout = static_cast<AdaptiveGridLayout*>(grid_->layout());
    std::vector<RecommendationCard*> existing = cards();
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
    std::int64_t declinedCount = 0;
    for (const Recommendation& recommendation : all) {
        if (recommendation.status == RecommendationStatus::declined) {
            ++declinedCount;
            continue;
        }
        auto found = std::find_if(existing.begin(), existing.end(), [&](RecommendationCard* card) {
            return card->recommendation().id == recommendation.id;
        });
        RecommendationCard* card = nullptr;
        if (found != existing.end()) {
            card = *found;
            existing.erase(found);
            card->setRecommendation(recommendation);
        } else {
            card = new RecommendationCard(model_, recommendation, false, grid_);
        }
        layout->addWidget(card);
        card->show();
    }
    for (RecommendationCard* gone : existing) gone->deleteLater();
    declined_->setVisible(declinedCount > 0);
    static_cast<QPushButton*>(declined_)->setText(QString::number(declinedCount) + QStringLiteral(" declined"));
}

void registerRecommendationTabs() {
    registerProductTab(ProductTab::recommendations, [](AppModel& model, const PortfolioEntry& entry, QWidget* parent) {
        return new RecommendationsTab(model, entry, parent);
    });
}

} // namespace bw
