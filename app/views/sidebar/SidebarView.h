#pragma once

// The main window's left column: the fixed destinations with their counters, every product with its
// attention dot and menu, and "Send Feedback" at the foot. Choosing a row sets the model's route.

#include "app/kit/KeyedRows.h"
#include "app/model/Route.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QMenu;
class QVBoxLayout;

namespace bw {

class AppModel;
struct PortfolioEntry;

namespace kit {
class ProductIcon;
class StatusDot;
} // namespace kit

// The row the sidebar highlights for a route: an exploration's page lights "Explorer", a brief's "Roadmap".
Route sidebarSelection(const Route& route);

// The context menu of a product: edit product, goal and profile, and delete.
QMenu* makeProductMenu(AppModel& model, const PortfolioEntry& entry, QWidget* parent);

// One row of the sidebar: a symbol or product icon, a title, and a badge or status dot.
class SidebarRow final : public QAbstractButton {
public:
    SidebarRow(Route route, QWidget* parent = nullptr);
    const Route& route() const { return route_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setBadge(std::int64_t count);
    std::int64_t badge() const { return badge_; }
    void setSymbol(const QString& symbol) { symbol_ = symbol; }
    QSize sizeHint() const override { return {180, 30}; }
    QSize minimumSizeHint() const override { return {60, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Route route_;
    QString symbol_;
    std::int64_t badge_ = 0;
    bool selected_ = false;
};

class SidebarView final : public QWidget {
public:
    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);
    SidebarRow* row(const Route& route) const;
    // The rows in reading order (what is listed now).
    std::vector<SidebarRow*> rows() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The badges and the selection; the selection alone follows the route (the counts do not change with it).
    void refresh();
    void refreshSelection();
    void refreshProducts();
    SidebarRow* makeProductRow(const Uuid& id);
    void showProduct(SidebarRow& row, const PortfolioEntry& entry);
    void choose(const Route& route);

    AppModel& model_;
    std::vector<SidebarRow*> portfolioRows_;
    SidebarRow* setupRow_ = nullptr;
    QVBoxLayout* productsLayout_ = nullptr;
    kit::KeyedRows<SidebarRow, PortfolioEntry> productRows_;
};

} // namespace bw
