/*
 * Builds the page for one product: a breadcrumb and identity row, the start-building, goal, code
 * location, market and standards panels, then a wrapping tab bar with the chosen tab's content
 * under it. The page holds its own copy of the entry. A model signal makes it fetch the entry
 * again and pass it down, and each panel updates widgets it already has. Tab content works
 * differently: it is deleted and rebuilt when the tab changes. The registration at the end tells
 * the screen registry how to make a page, bring back a kept one and turn one over to another
 * product.
 */
#include "app/views/product/ProductPage.h"

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Screen.h"
#include "app/kit/ShownRefresh.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/handoff/CodeLocationViews.h"
#include "app/views/product/InventoryPanel.h"
#include "app/views/product/ProductText.h"
#include "app/views/standards/EUComplianceViews.h"
#include "app/views/standards/StandardsReviewViews.h"
#include "app/views/screenshots/ScreenshotSetsSection.h"
#include "app/views/Screens.h"
#include "core/DesignBrief.h"
#include "core/Opportunity.h"
#include "core/ProductProfile.h"
#include "core/Recommendation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <map>

#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

namespace {

using product_text::wrapping;

QLabel* monoText(const QString& text, const QColor& colour, QWidget* parent) {
    return plainLabel(text, kitFont(11, QFont::Normal, FontStyle::mono), colour, parent);
}

KitButton* accentButton(const QString& title, QWidget* parent) {
    return new KitButton(title, KitButton::Style::accent, parent);
}
KitButton* quietButton(const QString& title, QWidget* parent) {
    return new KitButton(title, KitButton::Style::quiet, parent);
}

QString draftingText() { return QStringLiteral("Drafting. This can take a few minutes."); }

// Shared by the draft and redraft buttons. When requireAcknowledgement() returns false the click
// ends here and no operation is started.
void startDraft(AppModel& model, const PortfolioEntry& entry, QObject* context) {
    if (!model.requireAcknowledgement()) return;
    kit::startOperation(context, model.refreshJobPreview(entry));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Tab bar

ProductTabButton::ProductTabButton(ProductTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    // The length is passed along with the data, so the conversion does not depend on a terminating
    // null. The same text forms the object name, so changing a tab's raw value also changes the
    // name that lookups use.
    setText(QString::fromUtf8(rawValue(tab).data(), static_cast<qsizetype>(rawValue(tab).size())));
    setObjectName(QStringLiteral("tab-") + text());
    setFont(kitFont(14, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Returns early when nothing changes, because the bar calls this on all its buttons for one
// selection; only the button losing the mark and the one gaining it repaint.
void ProductTabButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

// Padding is part of sizeHint(), so a new value has to announce changed geometry. The early return
// keeps repeated placing at the same padding from causing more layout work.
void ProductTabButton::setHorizontalPadding(int padding) {
    if (padding_ == padding) return;
    padding_ = padding;
    updateGeometry();
}

// Measured on first use and cached, since the bar asks for each title's width many times during
// one layout. Only a font change clears the cache; the text is set once, in the constructor, so a
// later setText() would leave the old width in use.
QSize ProductTabButton::titleSize() const {
    if (!titleSize_) {
        titleSize_ = QSize(textAdvance(*this, text()), fontMetrics().height());
    }
    return *titleSize_;
}

// The cache is cleared before the base class handles the event, so a size asked for during that
// handling is measured with the new font.
void ProductTabButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) titleSize_.reset();
    QAbstractButton::changeEvent(event);
}

// The width is the title, the padding on both sides and 1 pixel; the height adds 16 for air and 2
// for the selection bar. A 40 by 17 title with padding 12 gives 40 + 24 + 1 = 65 by 17 + 16 + 2 =
// 35. tabWidth() repeats the width formula for any padding, so the two must change together.
QSize ProductTabButton::sizeHint() const {
    const QSize title = titleSize();
    return {title.width() + 2 * padding_ + 1, title.height() + 16 + 2};
}

// The text is centred in the area above the bottom 2 pixels whether or not the tab is selected, so
// it does not shift when the selection bar appears there.
void ProductTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(selected_ ? Palette::textPrimary() : Palette::textTertiary());
    painter.drawText(rect().adjusted(0, 0, 0, -2), Qt::AlignCenter, text());
    if (selected_) painter.fillRect(QRect(0, height() - 2, width(), 2), Palette::accentLight());
}

ProductTabBar::ProductTabBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabBar"));
    for (ProductTab tab : allProductTabs) {
        auto* button = new ProductTabButton(tab, this);
        // A click only reports the tab. The bar does not mark it as selected itself; whoever owns
        // onSelect has to call setSelected() in return, as the page does in selectTab().
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            if (onSelect) onSelect(tab);
        });
        buttons_.push_back(button);
    }
    // The height depends on how many lines the tabs wrap to, so the policy must say so; otherwise
    // a parent layout would not ask heightForWidth() and would give the bar the height of a single
    // line.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Uses the enum value as an index, so allProductTabs must list the tabs in the order of their
// values, starting at 0. A value beyond the list makes at() throw.
ProductTabButton* ProductTabBar::button(ProductTab tab) const { return buttons_.at(static_cast<std::size_t>(tab)); }

void ProductTabBar::setSelected(ProductTab tab) {
    for (ProductTabButton* button : buttons_) button->setSelected(button->tab() == tab);
}

// Takes the padding as an argument instead of reading the button's own, so that a layout can be
// tried out before any button is changed.
int ProductTabBar::tabWidth(const ProductTabButton* button, int padding) const {
    return button->titleSize().width() + 2 * padding + 1;
}

// The width of all tabs on one line, with a gap between neighbours but none at the ends. Three 40
// wide titles with a spacing of 4 need 3 × 65 + 8 = 203 at padding 12, and 3 × 55 + 8 = 173 at
// padding 7.
int ProductTabBar::rowWidth(int padding) const {
    int width = spacing * static_cast<int>(buttons_.size() - 1);
    for (ProductTabButton* button : buttons_) width += tabWidth(button, padding);
    return width;
}

// The roomy padding is used only if all tabs then fit on one line; otherwise the tight one is
// tried before wrapping. With the 203 and 173 of the three-tab example, a width of 180 gives
// padding 7 and still a single line.
int ProductTabBar::paddingFor(int width) const { return rowWidth(12) <= width ? 12 : 7; }

// One more than a button's height, which leaves a pixel row under the buttons for the hairline.
// Padding affects only widths, so this is the same at 7 and at 12.
int ProductTabBar::lineHeight() const { return buttons_.front()->sizeHint().height() + 1; }

// Deals the tabs out to lines from left to right. It changes no widget, so heightForWidth(),
// place() and paintEvent() can all call it and agree on the breaks for a given width.
std::vector<std::vector<ProductTabButton*>> ProductTabBar::lines(int width) const {
    const int padding = paddingFor(width);
    std::vector<std::vector<ProductTabButton*>> result(1);
    int x = 0;
    for (ProductTabButton* button : buttons_) {
        const int wide = tabWidth(button, padding);
        // x is the right edge of what the line holds so far. With 55 wide tabs, a spacing of 4 and
        // a width of 120, the second ends at 114 and stays, while the third would end at 173 and
        // starts a new line. The check for an empty line lets a tab wider than the whole bar stand
        // alone instead of leaving a blank line before it.
        if (!result.back().empty() && x + spacing + wide > width) {
            result.emplace_back();
            x = 0;
        }
        x += (result.back().empty() ? 0 : spacing) + wide;
        result.back().push_back(button);
    }
    return result;
}

int ProductTabBar::heightForWidth(int width) const {
    return static_cast<int>(lines(width).size()) * lineHeight();
}

// The preferred size is the unwrapped one: all tabs on one line at the wide padding.
QSize ProductTabBar::sizeHint() const { return {rowWidth(12), lineHeight()}; }

// The bar can shrink until its widest tab, at the tight padding, just fills a line. The height is
// the one the tabs need when wrapped at that width.
QSize ProductTabBar::minimumSizeHint() const {
    int widest = 0;
    for (ProductTabButton* button : buttons_) widest = std::max(widest, tabWidth(button, 7));
    return {widest, heightForWidth(widest)};
}

// Positions the buttons by hand, as the bar has no layout of its own. Each button gets the same
// padding that lines() used for the breaks; with a different one the tabs would overrun or leave
// gaps. Buttons are one pixel shorter than the line, so they do not cover the hairline.
void ProductTabBar::place() {
    padding_ = paddingFor(width());
    int y = 0;
    for (const std::vector<ProductTabButton*>& line : lines(width())) {
        int x = 0;
        for (ProductTabButton* button : line) {
            button->setHorizontalPadding(padding_);
            button->setGeometry(x, y, tabWidth(button, padding_), lineHeight() - 1);
            x += tabWidth(button, padding_) + spacing;
        }
        y += lineHeight();
    }
    // A new width can change the number of lines. If the present height no longer matches, the
    // parent layout is asked to measure again; once it matches, no further request is made, so the
    // resizing settles.
    if (height() != heightForWidth(width())) updateGeometry();
}

void ProductTabBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Draws a hairline under each line of tabs, not just the last. With a line height of 36, two lines
// get theirs at y = 35 and y = 71, directly below buttons that cover 36 minus 1 rows.
void ProductTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int count = static_cast<int>(lines(width()).size());
    for (int line = 1; line <= count; ++line) {
        painter.fillRect(QRect(0, line * lineHeight() - 1, width(), 1), Palette::hairline());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Goal card

GoalCard::GoalCard(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("goalCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(Palette::surface(), Palette::border(), 14, this);
    card->setGradient(Palette::withOpacity(Palette::accent(), 0.17), Palette::surface(), QPointF(0.65, 0.8));
    outer->addWidget(card);
    card_ = card;
    auto* body = new QVBoxLayout(card);
    body->setContentsMargins(18, 16, 18, 16);
    body->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new MonoLabel(QStringLiteral("Product goal"), card));
    unconfirmed_ = monoText(QStringLiteral("AI draft, not confirmed"), Palette::attention(), card);
    unconfirmed_->setObjectName(QStringLiteral("unconfirmedTag"));
    header->addWidget(unconfirmed_);
    header->addStretch(1);
    version_ = monoText(QString(), Palette::textTertiary(), card);
    version_->setObjectName(QStringLiteral("goalVersion"));
    header->addWidget(version_);
    body->addLayout(header);

    // Kept so that the halves can be added under the header later on.
    body_ = body;
    connect(&model_, &AppModel::draftingProductsChanged, this, &GoalCard::showDrafting);
}

// Makes the half shown while there is no goal. Its draft button and busy line share one spot in
// the row, and showDrafting() decides which of them is visible.
void GoalCard::makeEmpty() {
    // No goal yet.
    empty_ = new QWidget(card_);
    auto* emptyStack = new QVBoxLayout(empty_);
    emptyStack->setContentsMargins(0, 0, 0, 0);
    emptyStack->setSpacing(12);
    emptyStack->addWidget(
        wrapping(QStringLiteral("What is this product trying to achieve?"), 17, Palette::textPrimary(), empty_));
    emptyStack->addWidget(wrapping(QStringLiteral("Every recommendation will be judged against this goal."), 13,
                                   Palette::textSecondary(), empty_));
    auto* emptyRow = new QHBoxLayout;
    emptyRow->setSpacing(8);
    KitButton* draftButton = accentButton(QStringLiteral("Draft with AI"), empty_);
    draftButton->setObjectName(QStringLiteral("draftGoal"));
    // Reads entry_ at the moment of the click, so the button acts on the entry last given to
    // setEntry() and never needs to be connected again.
    connect(draftButton, &QPushButton::clicked, this, [this] { startDraft(model_, entry_, this); });
    emptyDraft_ = draftButton;
    emptyBusy_ = new BusyLine(draftingText(), empty_);
    KitButton* write = quietButton(QStringLiteral("Write It Myself"), empty_);
    write->setObjectName(QStringLiteral("writeGoal"));
    connect(write, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::goal(entry_)); });
    emptyRow->addWidget(emptyDraft_);
    emptyRow->addWidget(emptyBusy_);
    emptyRow->addWidget(write);
    emptyRow->addStretch(1);
    emptyStack->addLayout(emptyRow);
    // Index 1 is right below the header, so this half lands in the same place even if the stated
    // half was made earlier.
    body_->insertWidget(1, empty_);
}

// Makes the half shown once a goal exists. The texts stay blank here and are filled in by
// showGoal(), which must run after this.
void GoalCard::makeStated() {
    // The goal.
    stated_ = new QWidget(card_);
    auto* statedStack = new QVBoxLayout(stated_);
    statedStack->setContentsMargins(0, 0, 0, 0);
    statedStack->setSpacing(12);
    purpose_ = wrapping(QString(), 17, Palette::textPrimary(), stated_);
    purpose_->setObjectName(QStringLiteral("goalPurpose"));
    statedStack->addWidget(purpose_);
    auto* details = new QHBoxLayout;
    details->setSpacing(28);
    // The order of these titles is tied to the order of the texts in showGoal(): both are matched
    // by index to columns_, so a change to one needs the same change in the other.
    const char* titles[] = {"For", "Success looks like", "Direction"};
    for (std::size_t index = 0; index < columns_.size(); ++index) {
        auto* column = new QWidget(stated_);
        column->setMaximumWidth(260);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        auto* caption = new MonoLabel(QString::fromUtf8(titles[index]), column);
        stack->addWidget(caption);
        // The column's text wraps; its caption is one short line that is never cut.
        column->setMinimumWidth(std::min(caption->sizeHint().width(), column->maximumWidth()));
        columnTexts_[index] = wrapping(QString(), 13, Palette::textSecondary(), column);
        stack->addWidget(columnTexts_[index]);
        details->addWidget(column, 0, Qt::AlignTop);
        columns_[index] = column;
    }
    details->addStretch(1);
    edit_ = quietButton(QStringLiteral("Edit Goal"), stated_);
    edit_->setObjectName(QStringLiteral("editGoal"));
    connect(edit_, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::goal(entry_)); });
    details->addWidget(edit_, 0, Qt::AlignTop);
    statedStack->addLayout(details);
    auto* redraftRow = new QHBoxLayout;
    KitButton* redraft = quietButton(QStringLiteral("Redraft with AI"), stated_);
    redraft->setObjectName(QStringLiteral("redraftGoal"));
    connect(redraft, &QPushButton::clicked, this, [this] { startDraft(model_, entry_, this); });
    redraft_ = redraft;
    redraftBusy_ = new BusyLine(draftingText(), stated_);
    redraftRow->addWidget(redraft_);
    redraftRow->addWidget(redraftBusy_);
    redraftRow->addStretch(1);
    statedStack->addLayout(redraftRow);
    body_->addWidget(stated_);
}

// Skips the goal widgets when neither goal nor product differs, but always stores the entry,
// because the buttons pass on the whole of it. The first call has nothing to compare with, so
// shown_ forces it through. Drafting is checked every time, since that state lives in the model
// and not in the entry.
void GoalCard::setEntry(const PortfolioEntry& entry) {
    const bool same = shown_ && entry.goal == entry_.goal && entry.product == entry_.product;
    shown_ = true;
    entry_ = entry;
    if (!same) showGoal();
    showDrafting();
}

void GoalCard::showGoal() {
    const std::optional<ProductGoal>& goal = entry_.goal;
    // The tag needs a goal that exists but has no confirmation time; with no goal at all it stays
    // hidden. The version label starts at 2, so a first goal carries no number.
    setShown(*unconfirmed_, goal && !goal->confirmedAt);
    setShown(*version_, goal && goal->version >= 2);
    if (goal) version_->setText(QStringLiteral("Version %1").arg(goal->version));
    // Each half is made the first time it shows, and kept.
    if (!goal && !empty_) makeEmpty();
    if (goal && !stated_) makeStated();
    if (empty_) setShown(*empty_, !goal);
    if (stated_) setShown(*stated_, goal.has_value());
    if (!goal) return;
    purpose_->setText(qs(goal->purpose));
    // A detail left empty hides its whole column, caption included. A goal with only target users
    // set, for example, shows the "For" column and neither of the others.
    const std::string* texts[] = {&goal->targetUsers, &goal->successLooksLike, &goal->longTermDirection};
    for (std::size_t index = 0; index < columns_.size(); ++index) {
        columnTexts_[index]->setText(qs(*texts[index]));
        setShown(*columns_[index], !texts[index]->empty());
    }
    // Confirming an AI draft is the card's main action; once confirmed, editing is a quiet one.
    edit_->setText(goal->confirmedAt ? QStringLiteral("Edit Goal") : QStringLiteral("Review and Confirm"));
    edit_->setStyle(goal->confirmedAt ? KitButton::Style::quiet : KitButton::Style::accent);
}

// Swaps the draft button for the busy line in whichever halves exist, so a draft cannot be started
// again from the card while one is running. setEntry() calls this after showGoal(), because a half
// made there would otherwise show its button and its busy line side by side.
void GoalCard::showDrafting() {
    const bool drafting = model_.draftingProducts().contains(entry_.id());
    if (empty_) {
        setShown(*emptyDraft_, !drafting);
        setShown(*emptyBusy_, drafting);
    }
    if (stated_) {
        setShown(*redraft_, !drafting);
        setShown(*redraftBusy_, drafting);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Profile content

namespace {

} // namespace

// A titled list of short texts, each after an accent dot; its rows are kept by position and only their
// texts change.
class ProfileContent::BulletList final : public QWidget {
public:
    BulletList(const QString& title, QWidget* parent) : QWidget(parent) {
        stack_ = new QVBoxLayout(this);
        stack_->setContentsMargins(0, 0, 0, 0);
        stack_->setSpacing(7);
        stack_->addWidget(new MonoLabel(title, this));
    }
    // Pairs each text with its position, which serves as the row's key, so equal texts still get
    // separate rows. Going from "A, B" to "A, C, D" keeps rows 0 and 1, changes the text of row 1
    // and adds a row 2.
    void setItems(const std::vector<std::string>& items) {
        std::vector<Item> numbered;
        numbered.reserve(items.size());
        for (std::size_t index = 0; index < items.size(); ++index) numbered.push_back({index, items[index]});
        rows_.show(numbered, stack_, 1);
    }

private:
    struct Item {
        std::size_t position;
        std::string text;
    };
    // Makes a row with its dot but without text; showText() fills that in, for new rows and kept
    // ones alike.
    QWidget* makeRow() {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* bullet = new QLabel(row);
        QPixmap dot(4, 4);
        dot.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the label. A pixmap
            // should not be copied or shown while a painter is still active on it.
            QPainter painter(&dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::accentLight());
            painter.drawEllipse(QRectF(0, 0, 4, 4));
        }
        bullet->setPixmap(dot);
        // The label is as tall as one line of the 13 point text and aligned to the top, so the dot
        // is centred on the first line even when the text wraps to several.
        bullet->setFixedSize(4, QFontMetrics(kitFont(13)).height());
        bullet->setAlignment(Qt::AlignCenter);
        line->addWidget(bullet, 0, Qt::AlignTop);
        QLabel* text = wrapping(QString(), 13, Palette::textSecondary(), row);
        text->setObjectName(QStringLiteral("bulletText"));
        line->addWidget(text, 1);
        return row;
    }
    // Finds the label by the object name given in makeRow(). If the two names differ, nothing is
    // found and the row stays blank without any error. Text that is already right is left alone.
    static void showText(QWidget& row, const Item& item) {
        auto* text = kit::childOfClass<QLabel>(row, QStringLiteral("bulletText"));
        if (text && text->text() != qs(item.text)) text->setText(qs(item.text));
    }

    QVBoxLayout* stack_;
    kit::KeyedRows<QWidget, Item, std::size_t> rows_{[](const Item& item) { return item.position; },
                                                     [this](const Item&) { return makeRow(); }, &showText};
};

ProfileContent::ProfileContent(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("profileContent"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    auto* header = new QHBoxLayout;
    source_ = monoText(QString(), Palette::textTertiary(), this);
    source_->setObjectName(QStringLiteral("profileSource"));
    header->addWidget(source_);
    header->addStretch(1);
    KitButton* edit = quietButton(QStringLiteral("Edit Profile"), this);
    edit->setObjectName(QStringLiteral("editProfile"));
    connect(edit, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::profile(entry_)); });
    header->addWidget(edit);
    stack->addLayout(header);
    positioningBlock_ = new QWidget(this);
    auto* block = new QVBoxLayout(positioningBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(5);
    block->addWidget(new MonoLabel(QStringLiteral("Positioning"), positioningBlock_));
    positioning_ = wrapping(QString(), 14, Palette::textPrimary(), positioningBlock_);
    positioning_->setObjectName(QStringLiteral("profilePositioning"));
    block->addWidget(positioning_);
    stack->addWidget(positioningBlock_);
    auto* lists = new QHBoxLayout;
    lists->setSpacing(28);
    features_ = new BulletList(QStringLiteral("Features"), this);
    journeys_ = new BulletList(QStringLiteral("Key journeys"), this);
    lists->addWidget(features_, 1, Qt::AlignTop);
    lists->addWidget(journeys_, 1, Qt::AlignTop);
    stack->addLayout(lists);
    // Comes last because setEntry() writes to the labels and lists made above without checking
    // them for null.
    setEntry(entry);
}

// Stores the entry before looking at the profile, so "Edit Profile" opens with the latest one in
// any case. Without a profile the old texts stay as they are; the page swaps this widget for the
// empty state in that case.
void ProfileContent::setEntry(const PortfolioEntry& entry) {
    entry_ = entry;
    if (!entry_.profile) return;
    const ProductProfile& profile = *entry_.profile;
    const QString source =
        profile.source == ProfileSource::ai ? QStringLiteral("Written by AI") : QStringLiteral("Written by you");
    if (source_->text() != source) source_->setText(source);
    if (positioning_->text() != qs(profile.positioning)) positioning_->setText(qs(profile.positioning));
    // Hides the caption together with the text, so an empty positioning leaves no lone heading.
    positioningBlock_->setVisible(!profile.positioning.empty());
    features_->setItems(profile.features);
    journeys_->setItems(profile.keyJourneys);
}

// ---------------------------------------------------------------------------------------------------------
// Start building panel

StartBuildingPanel::StartBuildingPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("startBuilding"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(Palette::withOpacity(Palette::accent(), 0.1), Palette::withOpacity(Palette::accent(), 0.45),
                          10, this);
    outer->addWidget(card);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    hammer_ = new QLabel(card);
    header->addWidget(hammer_);
    title_ = new WrittenLabel(QString(), kitFont(15, QFont::DemiBold), Palette::textPrimary(), WrittenLabel::Fit::wrap,
                              card);
    title_->setObjectName(QStringLiteral("startBuildingTitle"));
    header->addWidget(title_, 1);
    stack->addLayout(header);
    stack->addWidget(wrapping(
        QStringLiteral("Brackenwright turns the first version in the concept brief into this product's first piece of "
                       "work and writes a design brief for it, using the brief you corrected in Explorer."),
        13, Palette::textSecondary(), card));
    auto* checklist = new QVBoxLayout;
    checklist->setSpacing(4);
    const char* items[] = {"Confirm the goal below, which carries the concept brief.",
                           "Add the project folder under Code locations. An empty folder is fine.",
                           "Start Building, then send the brief to that folder and start it in Claude Code or Codex."};
    // The mark and text of each step are kept so that refresh() can change them one by one. Their
    // order has to match the done array there.
    for (std::size_t index = 0; index < checks_.size(); ++index) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        checks_[index].mark = new QLabel(card);
        checks_[index].mark->setObjectName(QStringLiteral("startBuildingCheck%1").arg(index));
        row->addWidget(checks_[index].mark, 0, Qt::AlignTop);
        checks_[index].text = wrapping(QString::fromUtf8(items[index]), 12.5, Palette::textSecondary(), card);
        row->addWidget(checks_[index].text, 1);
        checklist->addLayout(row);
    }
    stack->addLayout(checklist);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    start_ = accentButton(QStringLiteral("Start Building…"), card);
    start_->setObjectName(QStringLiteral("startBuildingButton"));
    // The opportunity is looked up again on each refresh and may be absent, so it is checked at
    // the click as well.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (opportunity_) kit::startOperation(this, model_.sendOpportunityToProduct(*opportunity_));
    });
    KitButton* open = quietButton(QStringLiteral("Open Concept Brief"), card);
    open->setObjectName(QStringLiteral("openConceptBrief"));
    connect(open, &QPushButton::clicked, this, [this] {
        if (opportunity_) model_.setEditor(Editor::opportunityBrief(opportunity_->id));
    });
    buttons->addWidget(start_);
    buttons->addWidget(open);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    // Hidden until refresh() has found an opportunity to start from, as no entry is known yet.
    hide();

    // Looping over the signals works because all three have the same pointer type; one with other
    // parameters would have to be connected separately.
    for (auto signal : {&AppModel::opportunitiesChanged, &AppModel::recommendationsChanged,
                        &AppModel::isWritingBriefChanged}) {
        connect(&model_, signal, this, &StartBuildingPanel::refresh);
    }
}

void StartBuildingPanel::setEntry(const PortfolioEntry& entry) {
    entry_ = entry;
    refresh();
}

// Decides whether the panel shows and brings its contents up to date. It looks everything up
// again, so it can be called at any time and from any of the connected signals.
void StartBuildingPanel::refresh() {
    opportunity_ = model_.opportunityForProduct(entry_.id());
    const std::optional<Recommendation> recommendation =
        opportunity_ ? model_.recommendationForOpportunity(*opportunity_) : std::nullopt;
    // Shown while the product has an opportunity whose recommendation has no briefLineageID. No
    // recommendation at all also counts as not started, so the panel shows then too; once the id
    // is set it goes away.
    const bool shows = opportunity_ && !(recommendation && recommendation->briefLineageID);
    setVisible(shows);
    // A hidden panel is left as it was. That does no harm, because the refresh that shows it again
    // goes through all the steps below.
    if (!shows) return;
    const QString title = QStringLiteral("Start building ") + qs(entry_.product.name);
    if (title_->text() != title) title_->setText(title);
    // The symbols are drawn for one pixel ratio. On the first run, or when the ratio has changed,
    // the hammer is redrawn and the remembered states are set to -1. That equals neither 0 nor 1,
    // so the loop below redraws each mark as well.
    const qreal ratio = devicePixelRatioF();
    if (!ratio_ || *ratio_ != ratio) {
        hammer_->setPixmap(symbolPixmap(QStringLiteral("hammer"), 15, Palette::accentLight(), ratio));
        ratio_ = ratio;
        shownDone_.fill(-1);
    }
    // The third step has no state to test and stays open for as long as the panel shows.
    const bool done[] = {entry_.isGoalConfirmed(), !entry_.locations.empty(), false};
    for (std::size_t index = 0; index < checks_.size(); ++index) {
        // Marks already showing the right state are skipped, which saves drawing a symbol on each
        // model signal.
        if (shownDone_[index] == static_cast<int>(done[index])) continue;
        shownDone_[index] = done[index];
        checks_[index].mark->setPixmap(
            symbolPixmap(done[index] ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 12,
                         done[index] ? Palette::positive() : Palette::textTertiary(), ratio));
        setLabelColour(checks_[index].text, done[index] ? Palette::textTertiary() : Palette::textSecondary());
    }
    // Prevents a second start while the model is already writing a brief.
    start_->setEnabled(!model_.isWritingBrief());
}

// ---------------------------------------------------------------------------------------------------------
// The page

ProductDetailView::ProductDetailView(AppModel& model, const PortfolioEntry& entry, ProductTab tab, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry), tab_(tab) {
    setObjectName(QStringLiteral("productPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new ScreenScaffold(this);
    outer->addWidget(scaffold);
    QVBoxLayout* page = scaffold->contentLayout();
    page->setSpacing(22);

    // Breadcrumb
    auto* crumbs = new QHBoxLayout;
    crumbs->setSpacing(7);
    const QFont crumbFont = kitFont(12, QFont::Normal, FontStyle::mono);
    auto* portfolio = new QPushButton(QStringLiteral("Portfolio"), scaffold);
    portfolio->setObjectName(QStringLiteral("crumbPortfolio"));
    portfolio->setFlat(true);
    portfolio->setFont(crumbFont);
    portfolio->setCursor(Qt::PointingHandCursor);
    portfolio->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; color: %1; }")
                                 .arg(Palette::textSecondary().name()));
    connect(portfolio, &QPushButton::clicked, this, [this] { model_.setRoute(Route::overview()); });
    crumbs->addWidget(portfolio);
    crumbs->addWidget(plainLabel(QStringLiteral("/"), crumbFont, Palette::textTertiary(), scaffold));
    crumbName_ = plainLabel(QString(), crumbFont, Palette::textTertiary(), scaffold);
    crumbs->addWidget(crumbName_);
    crumbs->addStretch(1);
    page->addLayout(crumbs);

    // Identity
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(14);
    icon_ = new ProductIcon(48, scaffold);
    titleRow->addWidget(icon_, 0, Qt::AlignTop);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(4);
    QFont nameFont = kitFont(28, QFont::DemiBold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    name_ = plainLabel(QString(), nameFont, Palette::textPrimary(), scaffold);
    name_->setObjectName(QStringLiteral("productName"));
    name_->setWordWrap(true);
    identity->addWidget(name_);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    dot_ = new StatusDot(entry_.entryStatus(), scaffold);
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = wrapping(QString(), 13, Palette::textSecondary(), scaffold);
    status_->setObjectName(QStringLiteral("productStatus"));
    // Limits the status to two lines of text, with 2 pixels to spare, so a long next step cannot
    // push the rest of the page down.
    status_->setMaximumHeight(2 * QFontMetrics(status_->font()).lineSpacing() + 2);
    statusRow->addWidget(status_, 1);
    identity->addLayout(statusRow);
    chips_ = new QWidget(scaffold);
    chips_->setContentsMargins(0, 2, 0, 0);
    // The layout installs itself on chips_ through its parent argument, and showEntry() gets it
    // back with chips_->layout(); that is why the pointer is not kept.
    new FlowLayout(4, 4, chips_);
    identity->addWidget(chips_);
    titleRow->addLayout(identity, 1);
    titleRow->addSpacing(8);
    KitButton* explore = quietButton(QStringLiteral("Explore Market"), scaffold);
    explore->setObjectName(QStringLiteral("exploreMarket"));
    connect(explore, &QPushButton::clicked, this,
            [this] { model_.setEditor(Editor::newExploration(std::optional<Uuid>(entry_.id()))); });
    KitButton* edit = quietButton(QStringLiteral("Edit"), scaffold);
    edit->setObjectName(QStringLiteral("editProduct"));
    connect(edit, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::product(entry_)); });
    titleRow->addWidget(explore, 0, Qt::AlignTop);
    titleRow->addWidget(edit, 0, Qt::AlignTop);
    page->addLayout(titleRow);

    startBuilding_ = new StartBuildingPanel(model_, scaffold);
    page->addWidget(startBuilding_);
    goal_ = new GoalCard(model_, scaffold);
    page->addWidget(goal_);
    codeLocations_ = new CodeLocationsPanel(model_, scaffold);
    page->addWidget(codeLocations_);
    markets_ = new MarketsPanel(model_, scaffold);
    page->addWidget(markets_);
    standards_ = new StandardsReviewPanel(model_, scaffold);
    page->addWidget(standards_);

    tabBar_ = new ProductTabBar(scaffold);
    // The bar reports clicks here, and selectTab() then marks the button, so a tab chosen in code
    // and one chosen by mouse take the same path.
    tabBar_->onSelect = [this](ProductTab selected) { selectTab(selected); };
    page->addWidget(tabBar_);
    tabArea_ = new QVBoxLayout;
    tabArea_->setSpacing(22);
    page->addLayout(tabArea_);
    page_ = page; // the inventory panel goes last, made when the profile tab first shows

    // The signal covers changes to any products, so those that do not concern this one are dropped
    // before the entry is fetched again.
    connect(&model_, &AppModel::entriesChangedIn, this, [this](const EntriesChange& change) {
        if (change.concerns(entry_.id())) refresh();
    });
    connect(&model_, &AppModel::iconsChanged, this, &ProductDetailView::refresh);
    showEntry();
    tabBar_->setSelected(tab_);
    showTab();
    // The connections are checked again whenever the page comes up.
    connectionCheck_ = new FrameBatches(*this, [this] { kit::startOperation(this, model_.reloadConnections()); });
    // Builds the tab's content later on, for showProduct(). The check makes a late request
    // harmless: if refresh() or selectTab() has already built the content, it is not built twice.
    tabLater_ = new ShownRefresh(*this, [this] {
        if (!tabContent_) showTab();
    });
    checkConnections();
}

void ProductDetailView::checkConnections() { connectionCheck_->start(); }

bool ProductDetailView::checksConnections() const { return connectionCheck_->isActive(); }

// Does a check that is still pending right away. The scheduled one is stopped first so that the
// connections are not reloaded twice; if none is pending, nothing happens.
void ProductDetailView::finishBuilding() {
    if (!checksConnections()) return;
    connectionCheck_->stop();
    kit::startOperation(this, model_.reloadConnections());
}

// Takes over the model's current entry for this product. All panels are updated, but of the tab
// contents only the profile is handled here.
void ProductDetailView::refresh() {
    const std::optional<PortfolioEntry> fresh = model_.entry(entry_.id());
    if (!fresh) return; // the window shows the portfolio instead
    // Has to be read before entry_ is overwritten, as the comparison further down needs the state
    // from before the change.
    const bool hadProfile = entry_.profile.has_value();
    entry_ = *fresh;
    showEntry();
    if (tab_ != ProductTab::profile) return;
    // The profile's values change in place; only its coming or going swaps the empty state for the content.
    auto* content = dynamic_cast<ProfileContent*>(tabContent_);
    // Three cases lead here or past it. A profile that came or went rebuilds the tab. A profile
    // whose content widget is missing, as after showProduct() has dropped it, also builds it.
    // Otherwise existing content is updated in place, and an empty state that remains empty is
    // left alone.
    if (hadProfile != entry_.profile.has_value() || (entry_.profile && !content)) {
        showTab();
    } else if (content) {
        content->setEntry(entry_);
    }
}

// Hands entry_ to all parts of the page that exist. It is used for the first fill, for refreshes
// and for a change of product, so a new panel that depends on the entry needs its call here.
void ProductDetailView::showEntry() {
    crumbName_->setText(qs(entry_.product.name));
    // A product without an icon in the model's map gets a null image.
    const auto icon = model_.icons().find(entry_.id());
    icon_->setProduct(entry_.product, icon != model_.icons().end() ? icon->second : QImage());
    name_->setText(qs(entry_.product.name));
    dot_->setState(entry_.entryStatus());
    status_->setText(qs(entry_.nextStepText()));
    std::vector<SurfaceKind> kinds;
    for (const Surface& surface : entry_.surfaces) kinds.push_back(surface.kind);
    chipRows_.show(kinds, chips_->layout());
    // Without surfaces the chip row is hidden, so it takes up no space under the status.
    setShown(*chips_, !kinds.empty());
    startBuilding_->setEntry(entry_);
    goal_->setEntry(entry_);
    codeLocations_->setEntry(entry_);
    markets_->setEntry(entry_);
    standards_->setEntry(entry_);
    // These two exist only at times: the inventory after the profile tab has first been shown, the
    // screenshot sets while the storefront tab is open.
    if (inventory_) inventory_->setEntry(entry_);
    if (screenshotSets_) screenshotSets_->setEntry(entry_);
}

PlatformChip* ProductDetailView::newChip(SurfaceKind kind) { return new PlatformChip(kind, chips_); }

// Choosing the current tab again does nothing, which keeps its content and whatever state it
// holds. The tab is stored before showTab() runs, because that reads tab_.
void ProductDetailView::selectTab(ProductTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    tabBar_->setSelected(tab_);
    showTab();
}

// Turns the page over to another product. It sets tab_ directly, because selectTab() would return
// early if the new product opens on the same tab, and the old product's content would remain.
void ProductDetailView::showProduct(const PortfolioEntry& entry, ProductTab tab) {
    entry_ = entry;
    tab_ = tab;
    tabBar_->setSelected(tab_);
    showEntry();
    // A tab's content made while its page is put away would make what it makes after its first frame (a board's
    // cards) at once.
    dropTab();
    tabLater_->request();
}

// Removes what belongs to the current tab. The widgets are deleted at once, not later, so no code
// running inside them may call this. Both pointers are set to null because other methods test them
// to see what exists. The inventory panel is not touched; it outlives tab changes.
void ProductDetailView::dropTab() {
    if (tabContent_) {
        tabArea_->removeWidget(tabContent_);
        delete tabContent_;
        tabContent_ = nullptr;
    }
    delete screenshotSets_;
    screenshotSets_ = nullptr;
}

void ProductDetailView::showTab() {
    dropTab();
    // The tab layout is nested in the page's layout, and this yields the widget they both belong
    // to. Giving it as parent keeps new content from briefly being a window of its own.
    QWidget* parent = tabArea_->parentWidget();
    if (tab_ == ProductTab::profile) {
        if (entry_.profile) {
            tabContent_ = new ProfileContent(model_, entry_, parent);
        } else {
            auto* empty = new QWidget(parent);
            empty->setObjectName(QStringLiteral("profileEmpty"));
            auto* stack = new QVBoxLayout(empty);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            stack->addWidget(new EmptyStateView(QStringLiteral("person.text.rectangle"),
                                                QStringLiteral("Nothing here yet"),
                                                QStringLiteral("Draft with AI to create this product's profile, or "
                                                               "write your own."),
                                                empty));
            KitButton* write = quietButton(QStringLiteral("Write Profile"), empty);
            write->setObjectName(QStringLiteral("writeProfile"));
            connect(write, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::profile(entry_)); });
            stack->addWidget(write, 0, Qt::AlignHCenter);
            tabContent_ = empty;
        }
    } else {
        tabContent_ = productTabContent(tab_, model_, entry_, parent);
        if (!tabContent_) tabContent_ = new QWidget(parent); // only while a screen family is not registered
    }
    tabArea_->addWidget(tabContent_);
    // Made once and then only shown or hidden, unlike the tab content. It gets its entry here
    // because showEntry() skipped it while it did not exist; later changes reach it through there.
    if (tab_ == ProductTab::profile && !inventory_) {
        inventory_ = new InventoryPanel(model_, parent);
        inventory_->setEntry(entry_);
        page_->addWidget(inventory_);
    }
    if (inventory_) inventory_->setVisible(tab_ == ProductTab::profile);
    // The storefront tab ends with the screenshot sets; their workspaces go (saving) when the tab does.
    if (tab_ == ProductTab::storefront) {
        screenshotSets_ = new ScreenshotSetsSection(model_, entry_, parent);
        tabArea_->addWidget(screenshotSets_);
    }
}

void registerProductScreens(ScreenRegistry& screens) {
    // Decides the opening tab for all three callbacks below. With 3 recommendations waiting the
    // page opens on them; with 0 it opens on the profile.
    const auto initialTab = [](const PortfolioEntry& entry) {
        return entry.waitingRecommendations > 0 ? ProductTab::recommendations : ProductTab::profile;
    };
    screens.addScreen(
        Route::Kind::product,
        [initialTab](AppModel& model, const Route& route, QWidget* parent) -> QWidget* {
            // The id is read without a check, so a product route must carry one. If the model has
            // no such product, null is returned in place of a page.
            const std::optional<PortfolioEntry> entry = model.entry(*route.id());
            if (!entry) return nullptr;
            return new ProductDetailView(model, *entry, initialTab(*entry), parent);
        },
        // A kept page opens on the tab a new one would, and checks the connections again as it comes up.
        [initialTab](QWidget& screen, AppModel& model, const Route& route) {
            auto* page = dynamic_cast<ProductDetailView*>(&screen);
            const std::optional<PortfolioEntry> entry = model.entry(*route.id());
            if (!page || !entry) return;
            // Does nothing when the page already stands on that tab, so its content survives being
            // put away and brought back.
            page->selectTab(initialTab(*entry));
            // And at its top, as a new page: the old offset may lie at the foot of another tab.
            if (auto* scaffold = page->findChild<ScreenScaffold*>(QString(), Qt::FindDirectChildrenOnly)) {
                // Both scroll bars are reset, whether or not the tab has changed.
                scaffold->scrollArea()->verticalScrollBar()->setValue(0);
                scaffold->scrollArea()->horizontalScrollBar()->setValue(0);
            }
            page->checkConnections();
        },
        // A page made ahead for one product shows another as the page made for it would start.
        [initialTab](QWidget& screen, AppModel& model, const Route& route) {
            auto* page = dynamic_cast<ProductDetailView*>(&screen);
            const std::optional<PortfolioEntry> entry = model.entry(*route.id());
            // Unlike the callback for a kept page, this replaces the entry as well as the tab.
            if (page && entry) page->showProduct(*entry, initialTab(*entry));
        });
}

} // namespace bw
