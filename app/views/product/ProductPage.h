#pragma once

// The product page: breadcrumb, identity and platforms, the start-building panel, the goal card, a tab bar
// of nine tabs and the selected tab's content (the profile tab with the inventory panel below it). Only the
// selected tab is made. The page follows the model in place: a reload updates what changed and keeps the
// selected tab.

#include "app/kit/FrameBatches.h"
#include "app/kit/KeyedRows.h"
#include "app/views/Screens.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class CodeLocationsPanel;
class InventoryPanel;
class MarketsPanel;
class StandardsReviewPanel;
class ScreenshotSetsSection;
namespace kit {
class ShownRefresh;
class PlatformChip;
class ProductIcon;
class StatusDot;
class KitButton;
} // namespace kit

// One tab of the bar: its title on one line, never cut, with a 2 px bar under the selected one.
class ProductTabButton final : public QAbstractButton {
public:
    ProductTabButton(ProductTab tab, QWidget* parent = nullptr);
    ProductTab tab() const { return tab_; }
    void setSelected(bool selected);
    void setHorizontalPadding(int padding);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The title's width and height in the button's font, measured once per font.
    QSize titleSize() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ProductTab tab_;
    bool selected_ = false;
    int padding_ = 12;
    mutable std::optional<QSize> titleSize_;
};

// The tab bar: the tabs on one line with 12 px padding when they fit, else with 7 px; when even those do not
// fit, the tabs wrap onto further lines, so every tab stays in sight and whole at any width. A hairline runs
// under each line.
class ProductTabBar final : public QWidget {
public:
    explicit ProductTabBar(QWidget* parent = nullptr);
    void setSelected(ProductTab tab);
    ProductTabButton* button(ProductTab tab) const;
    int padding() const { return padding_; }
    // The tabs take more than one line.
    bool wraps() const { return lines(width()).size() > 1; }
    std::function<void(ProductTab)> onSelect;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int spacing = 2;
    int paddingFor(int width) const;
    int tabWidth(const ProductTabButton* button, int padding) const;
    int rowWidth(int padding) const;
    int lineHeight() const;
    // The tabs of each line, in order, at the given width.
    std::vector<std::vector<ProductTabButton*>> lines(int width) const;
    void place();
    std::vector<ProductTabButton*> buttons_;
    int padding_ = 12;
};

// The goal card: the goal and its columns, or the question when there is none, with the draft and editor
// actions. Each of the two is made the first time the card shows it.
class GoalCard final : public QWidget {
public:
    GoalCard(AppModel& model, QWidget* parent = nullptr);
    // Sets what the card shows (it shows nothing before); its widgets are made once and only their values
    // change.
    void setEntry(const PortfolioEntry& entry);

private:
    void showGoal();
    void showDrafting();
    void makeEmpty();
    void makeStated();
    AppModel& model_;
    PortfolioEntry entry_;
    bool shown_ = false; // an entry was set
    QWidget* card_;
    QVBoxLayout* body_;
    QLabel* unconfirmed_;
    QLabel* version_;
    // The two halves, each made the first time it shows and kept.
    QWidget* empty_ = nullptr;      // no goal yet: the question and its two ways to answer it
    QWidget* emptyDraft_ = nullptr; // "Draft with AI"
    QWidget* emptyBusy_ = nullptr;
    QWidget* stated_ = nullptr;     // the goal
    QLabel* purpose_ = nullptr;
    std::array<QWidget*, 3> columns_{};
    std::array<QLabel*, 3> columnTexts_{};
    kit::KitButton* edit_ = nullptr;
    QWidget* redraft_ = nullptr;    // "Redraft with AI"
    QWidget* redraftBusy_ = nullptr;
};

// The profile tab's content when the product has a profile.
class ProfileContent final : public QWidget {
public:
    ProfileContent(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    // Sets what the content shows; its widgets are kept and only their values change.
    void setEntry(const PortfolioEntry& entry);

private:
    class BulletList;
    AppModel& model_;
    PortfolioEntry entry_;
    QLabel* source_;
    QWidget* positioningBlock_;
    QLabel* positioning_;
    BulletList* features_;
    BulletList* journeys_;
};

// The card that takes a product made from an Explorer concept to its first design brief.
class StartBuildingPanel final : public QWidget {
public:
    StartBuildingPanel(AppModel& model, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry);

private:
    // Shows the panel while the product's concept has no brief yet and sets its values.
    void refresh();
    struct Check {
        QLabel* mark = nullptr;
        QLabel* text = nullptr;
    };
    AppModel& model_;
    PortfolioEntry entry_;
    std::optional<Opportunity> opportunity_;
    QLabel* hammer_;
    QLabel* title_;
    std::array<Check, 3> checks_{};
    std::array<int, 3> shownDone_{-1, -1, -1}; // what each mark shows: -1 nothing yet, 0 open, 1 done
    std::optional<qreal> ratio_;
    kit::KitButton* start_;
};

class ProductDetailView final : public QWidget {
public:
    ProductDetailView(AppModel& model, const PortfolioEntry& entry, ProductTab tab, QWidget* parent = nullptr);
    ProductTab tab() const { return tab_; }
    void selectTab(ProductTab tab);
    // Shows the product's page on `tab` as a page made for it starts (a page made ahead of the first visit of a
    // product serves whichever product that is): the tab's content goes, and is made anew at once, or while the
    // page is put away, just before it shows, as a new page's is made just before it first shows.
    void showProduct(const PortfolioEntry& entry, ProductTab tab);
    ProductTabBar* tabBar() const { return tabBar_; }
    const PortfolioEntry& entry() const { return entry_; }
    // Checks the connections again once the page's frame is painted: what they fill comes from workers and
    // shows when it arrives, so the page's frame does not wait for it to start.
    void checkConnections();
    // True while that check waits for the frame.
    bool checksConnections() const;
    // Starts the check now, if it waits.
    void finishBuilding();

private:
    void refresh();
    void showEntry();
    void showTab();
    void dropTab();
    kit::PlatformChip* newChip(SurfaceKind kind);

    AppModel& model_;
    PortfolioEntry entry_;
    ProductTab tab_;
    QLabel* crumbName_;
    kit::ProductIcon* icon_;
    QLabel* name_;
    kit::StatusDot* dot_;
    QLabel* status_;
    QWidget* chips_;
    // The platform chips, one per platform.
    kit::KeyedRows<kit::PlatformChip, SurfaceKind, SurfaceKind> chipRows_{
        [](SurfaceKind kind) { return kind; }, [this](SurfaceKind kind) { return newChip(kind); },
        [](kit::PlatformChip&, SurfaceKind) {}};
    StartBuildingPanel* startBuilding_;
    GoalCard* goal_;
    CodeLocationsPanel* codeLocations_;
    MarketsPanel* markets_;
    StandardsReviewPanel* standards_;
    ProductTabBar* tabBar_;
    QVBoxLayout* page_;
    QVBoxLayout* tabArea_;
    QWidget* tabContent_ = nullptr;
    // Made when the profile tab first shows, and kept.
    InventoryPanel* inventory_ = nullptr;
    ScreenshotSetsSection* screenshotSets_ = nullptr;
    kit::FrameBatches* connectionCheck_;
    // Makes the tab's content when there is none (see showProduct).
    kit::ShownRefresh* tabLater_;
};

// The product page for the product route, opening on Recommendations when some wait, else on Profile.
void registerProductScreens(ScreenRegistry& screens);

} // namespace bw
