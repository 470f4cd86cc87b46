#pragma once

// The screen "Your portfolio": every product as a card, grouped by what it needs from the owner, as a grid
// of sections or a board of columns, narrowed by platform; for a new owner, the first-run panel.

#include "app/kit/KeyedRows.h"

#include "app/model/Route.h"
#include "core/PortfolioEntry.h"

#include <QTimer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

class QLabel;
class QLayout;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class AppModel;
class NextSevenDaysStrip;
struct PortfolioEntry;

namespace kit {
class PillButton;
class ShownRefresh;
class ScreenTitle;
} // namespace kit

// "3 products. 2 need your attention.", or the first-run sentence for an empty portfolio.
std::string portfolioSubtitle(const std::vector<PortfolioEntry>& entries);

// One product: identity, status, platforms. A click opens its page; the context menu is the product menu.
class ProductCard final : public QWidget {
public:
    ProductCard(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void open();

    AppModel& model_;
    Uuid productID_;
    bool hovered_ = false;
    class Face;
    Face* face_;
};

class PortfolioView final : public QWidget {
public:
    explicit PortfolioView(AppModel& model, QWidget* parent = nullptr);
    ProductCard* card(const Uuid& productID) const { return cards_.find(productID); }
    // True while cards are still being made, a batch per turn of the event loop: a large portfolio shows its
    // first cards at once and answers clicks while the rest come.
    bool isBuilding() const { return building_.isActive(); }
    static constexpr std::size_t cardsPerBatch = 20;

private:
    // One group of cards: a section of the grid or a column of the board.
    struct Group {
        QWidget* holder = nullptr;   // the section or the column
        QLabel* count = nullptr;     // the header's count
        QLayout* cards = nullptr;    // where the cards go
        int first = 0;               // the cards' first index in it
        QWidget* nothing = nullptr;  // a board column's "Nothing here"
    };

    void refresh();
    // Places the cards: a card keeps its widget, and a section or column stays as long as the layout does,
    // so a reload leaves scroll positions and focus where they were.
    void placeCards();
    void clearGroups();
    Group& gridSection(AttentionState state, int position);
    void buildBoard();
    QWidget* buildFilterBar();
    QWidget* attentionHeader(int state, std::size_t count, QWidget* parent);

    AppModel& model_;
    kit::ScreenTitle* title_;
    QWidget* emptyPanel_;
    NextSevenDaysStrip* strip_;
    QWidget* filterBar_;
    std::vector<kit::PillButton*> pills_;
    QWidget* removeSamples_;
    QWidget* area_;
    QVBoxLayout* areaLayout_;
    QWidget* parking_; // holds the cards while the layout changes
    QWidget* noneOnPlatform_ = nullptr;
    QScrollArea* board_ = nullptr;
    std::optional<PortfolioLayout> builtLayout_;
    std::map<AttentionState, Group> groups_;
    kit::KeyedRows<ProductCard, PortfolioEntry> cards_;
    QTimer building_;                 // the next batch of cards
    kit::ShownRefresh* shownRefresh_; // follows the model while the screen shows
};

} // namespace bw
