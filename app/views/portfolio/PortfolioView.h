#pragma once

// The screen "Your portfolio": every product as a card, grouped by what it needs from the owner, as a grid
// of sections or a board of columns, narrowed by platform; for a new owner, the first-run panel.

#include "app/kit/FrameBatches.h"
#include "app/kit/KeyedRows.h"

#include "app/model/Route.h"
#include "core/PortfolioEntry.h"

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLayout;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class AppModel;
class NextSevenDaysStrip;
class RunProgressBar;
struct EntriesChange;
struct PortfolioEntry;

namespace kit {
class PillButton;
class ProductIcon;
class ShownRefresh;
class StatusDot;
class ScreenScaffold;
class ScreenTitle;
} // namespace kit

// "3 products. 2 need your attention.", or the first-run sentence for an empty portfolio.
std::string portfolioSubtitle(const std::vector<PortfolioEntry>& entries);

// One product: identity, status, platforms. A click opens its page; the context menu is the product menu.
// The card draws all it shows itself and has one child, the run's step bar (shown only while a run is active):
// the overview holds a screenful of cards and more, and a widget per label and layout per row would make
// bringing the screen up and laying it out cost a frame on their own. Its texts are measured once for each
// text, the next step's lines broken for a width by arithmetic, and the lines drawn shaped once per width.
class ProductCard final : public QWidget {
public:
    ProductCard(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    ~ProductCard() override;
    void setEntry(const PortfolioEntry& entry);
    const Uuid& productID() const { return productID_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // What the card shows: the product's name, its summary ("No description yet" for none), whether it is a
    // sample, the next step and the platforms' chips in order.
    const QString& nameText() const;
    const QString& summaryText() const;
    bool showsSample() const { return sample_; }
    const QString& nextStepText() const;
    const std::vector<SurfaceKind>& platforms() const { return kinds_; }
    // The platforms' titles, as a screen reader reads them: "iPhone, Android".
    QString platformsText() const;
    // Where the chips are drawn at the card's present width (no height without platforms), while it rests.
    QRect platformsRect() const;
    // The name and the summary as drawn at the present width: cut with "…" where they do not fit.
    QString shownName() const;
    QString shownSummary() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Where everything goes at one width, while the card rests (hovered, it all rises by a pixel).
    struct Geometry {
        int width = -1;
        QRect icon, name, sample, summary, dot, step, bar, chips;
        int height = 0;
    };
    struct Texts;
    const Geometry& geometryFor(int width) const;
    void invalidateGeometry();
    // The name and summary cut for the present width, with the tool tip that shows them whole while cut.
    void cutTexts() const;
    void placeBar();
    void open();

    AppModel& model_;
    Uuid productID_;
    bool hovered_ = false;
    bool sample_ = false;
    AttentionState state_ = AttentionState::quiet;
    std::vector<SurfaceKind> kinds_;
    std::vector<QSizeF> chipSizes_;
    QString initials_;
    QImage image_;
    mutable QPixmap placeholder_;
    std::unique_ptr<Texts> texts_;
    // Two widths: the grid asks for heights at the cell's width and at the width it then gives.
    mutable std::array<Geometry, 2> geometries_;
    mutable std::size_t nextGeometry_ = 0;
    RunProgressBar* runBar_;
};

// A portfolio can hold hundreds of products, so the screen makes cards only for what the owner can see and
// about a screenful ahead: the head of the list in the order the screen shows it (the grid's sections one after
// another; on the board, the head of every column), a batch at once, and the next batch each time the scroll
// position comes within a screenful of the end of the cards made. The headers count every product. A reload
// keeps the cards by product, updates them in place and shows the new list's head, as many cards as were made.
// Tab moves through the cards in the order they show. Put away behind another screen, the screen follows no
// change and makes no cards; it catches up once when it shows again.
class PortfolioView final : public QWidget {
public:
    explicit PortfolioView(AppModel& model, QWidget* parent = nullptr);
    ProductCard* card(const Uuid& productID) const { return cards_.find(productID); }
    // The cards made, in the order they show.
    const std::vector<ProductCard*>& cards() const { return cards_.widgets(); }
    // True while the next batch of cards is due from the event loop (the owner scrolled near the end of those
    // made); false once it is made, also while more remain further down that nobody scrolled to.
    bool isBuilding() const { return building_->isActive(); }
    // How many cards are made at once when the products are shown, and then per approach to the end of those
    // made: in the grid, in all; on the board, in each column. Six rows of the grid's three columns in a window
    // of 1440 by 900, a row more than it shows of them, and a turn of the event loop well within a frame.
    static constexpr std::size_t cardsPerBatch = 18;
    kit::ScreenScaffold* scaffold() const { return scaffold_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // A change that leaves each changed product in its group, and in or out of the platform filter, changes
    // only those products' cards; any other change refreshes the screen.
    void followEntries(const EntriesChange& change);
    // Places the cards: a card keeps its widget, and a section or column stays as long as the layout does,
    // so a reload leaves scroll positions and focus where they were.
    void placeCards();
    // Puts the cards made (`cards`, those of `shown`, the head of the list) into their sections or columns and
    // gives the headers the products listed in each group, `counts`.
    void placeGroups(const std::map<AttentionState, std::size_t>& counts, const std::vector<PortfolioEntry>& shown,
                     const std::vector<ProductCard*>& cards);
    void clearGroups();
    Group& gridSection(AttentionState state, int position);
    void buildBoard();
    void buildEmptyPanel();
    QWidget* buildFilterBar();
    QWidget* attentionHeader(int state, std::size_t count, QWidget* parent);
    // Schedules the next batch when products remain without a card and the end of the cards made is within a
    // screenful below what the scroll area shows.
    void considerNextBatch();
    // True when products remain without a card and the bottom of the product area is no more than a screenful
    // below the visible part of the screen, on a screen that shows.
    bool nearEndOfCards() const;
    void buildBatch();

    AppModel& model_;
    kit::ScreenScaffold* scaffold_;
    kit::ScreenTitle* title_;
    QWidget* emptyPanel_ = nullptr;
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
    // How far the cards reach: in the grid, how many are made; on the board, how many in each column.
    std::size_t reach_ = cardsPerBatch;
    bool moreToMake_ = false;         // some products listed have no card yet
    kit::FrameBatches* building_ = nullptr; // the next batch of cards
    kit::ShownRefresh* shownRefresh_; // follows the model while the screen shows
    // Each product's group and whether the filter lists it, in the model's order, as the cards were placed.
    std::vector<std::pair<AttentionState, bool>> placedAs_;
};

} // namespace bw
