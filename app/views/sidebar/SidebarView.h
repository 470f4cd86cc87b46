#pragma once

// The main window's left column: the fixed destinations with their counters, every product with its
// attention dot and menu, and "Send Feedback" at the foot. Choosing a row sets the model's route.

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "app/model/Route.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class AppModel;
struct EntriesChange;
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
    // The name as it shows at the width it has: cut once for each text, font and width.
    const QString& shownName(int width);
    Route route_;
    QString symbol_;
    std::int64_t badge_ = 0;
    bool selected_ = false;
    kit::ElidedText cutName_;
    kit::LaidOutText drawnName_;
    kit::LaidOutText drawnBadge_;
};

// A portfolio can hold hundreds of products, so the sidebar makes product rows only for what the owner can see
// and about a screenful ahead: the head of the products, a batch at once, and the next batch each time the
// scroll position comes within a screenful of the end of the rows made. The selected product always has its
// row, in its place: when it lies beyond the rows made, a blank as tall as the rows still to come before it
// stands between. A reload keeps the rows by product and updates them in place.
class SidebarView final : public QWidget {
public:
    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);
    SidebarRow* row(const Route& route) const;
    // The rows made, in reading order.
    std::vector<SidebarRow*> rows() const;
    // True while the next batch of product rows is due from the event loop (the owner scrolled near the end of
    // those made); false once it is made, also while more remain further down that nobody scrolled to.
    bool isBuilding() const { return building_.isActive(); }
    // How many product rows are made at once when the products are shown, and then per approach to the end of
    // those made.
    static constexpr std::size_t rowsPerBatch = 30;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The badges and the selection; the selection alone follows the route (the counts do not change with it).
    void refresh();
    void refreshSelection();
    void refreshProducts();
    // After a change of the entries: every row placed again when the list changed, else the changed rows alone.
    void refreshEntries(const EntriesChange& change);
    // Makes and places the rows of the head of the products, as far as they reach, and the selected product's.
    void placeProducts();
    // Makes the next batch of the head's rows and places them after those made; the other rows stay as they are.
    void extendHead();
    // The blank between the head and the selected product's row beyond it, as tall as the rows still to come.
    void showNotYetMade();
    // Schedules the next batch when products remain without a row and the end of the head made is within a
    // screenful below what the scroll area shows.
    void considerNextBatch();
    bool nearEndOfRows() const;
    void buildBatch();
    SidebarRow* makeProductRow(const Uuid& id);
    void showProduct(SidebarRow& row, const PortfolioEntry& entry);
    void choose(const Route& route);

    AppModel& model_;
    std::vector<SidebarRow*> portfolioRows_;
    SidebarRow* setupRow_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* productsLayout_ = nullptr;
    QWidget* notYetMade_ = nullptr; // stands for the rows not made between the head and the selected product's
    kit::KeyedRows<SidebarRow, PortfolioEntry> productRows_;
    std::size_t reach_ = rowsPerBatch; // how many rows of the head of the products are made
    std::size_t headMade_ = 0;         // the rows of the head made now (fewer than reach_ when the list is shorter)
    bool moreToMake_ = false;          // some products listed have no row yet
    std::optional<std::size_t> beyond_; // where the selected product stands in the list, when beyond the head
    QTimer building_;                  // the next batch of rows
};

} // namespace bw
