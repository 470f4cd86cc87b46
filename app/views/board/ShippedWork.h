#pragma once

// Accepted work that has shipped, collected under the board in a list the owner can open: the most
// recently shipped first.

#include "app/kit/KeyedRows.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QVariantAnimation;

namespace bw {

class AppModel;
class RecommendationCard;
struct Recommendation;

namespace kit {
class AdaptiveGridLayout;
class MonoLabel;
} // namespace kit

// The items by ship date, newest first; an item without progress or a date counts as shipped long ago.
std::vector<Recommendation> shippedOrder(const AppModel& model, std::vector<Recommendation> items);

class ShippedWork final : public QWidget {
public:
    ShippedWork(AppModel& model, const std::vector<Recommendation>& items, QWidget* parent = nullptr);
    ~ShippedWork() override;
    void setItems(const std::vector<Recommendation>& items);
    bool isOpen() const { return open_; }
    void toggle();
    QAbstractButton* disclosure() const { return disclosure_; }
    std::vector<RecommendationCard*> cards() const { return cards_.widgets(); }

private:
    void refresh();

    AppModel& model_;
    std::vector<Recommendation> items_;
    bool open_ = false;
    QAbstractButton* disclosure_;
    kit::MonoLabel* caption_;
    QVariantAnimation* turn_;
    QWidget* grid_;
    kit::AdaptiveGridLayout* gridLayout_;
    kit::KeyedRows<RecommendationCard, Recommendation> cards_;
};

} // namespace bw
