/*
 * Builds the Qt widgets that show and change how EU rules bear on products and design briefs: the
 * market picker, the bundled pack with its switches, the EU part of a brief and the questions to
 * answer before handoff. Panels are built once; later calls such as refresh or setDesign compare
 * the data with what is shown and rewrite the difference. User changes go to AppModel through
 * kit::startOperation, and its signals or a setter bring the stored result back. Widgets belong to
 * their Qt parents, so the maps and pointers kept here only refer to them.
 */
#include "app/views/standards/EUComplianceViews.h"

#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/KeyedRows.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/ShownRefresh.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/handoff/TypedAnswers.h"
#include "base/Text.h"
#include "base/Url.h"
#include "core/EUMarket.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace bw {

using kit::qs;
namespace Palette = kit::Palette;

namespace eu_views_detail {

// The pixmap is drawn for the label's device pixel ratio at the time of building and is not
// redrawn later. The label is a fixed square and takes no keyboard focus.
QLabel* complianceSymbol(const QString& name, int size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(kit::symbolPixmap(name, size, colour, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    label->setAccessibleName(QString());
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QLabel* oneLine(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent,
                kit::FontStyle style = kit::FontStyle::sans) {
    return kit::plainLabel(text, kit::kitFont(size, weight, style), colour, parent);
}

// The button face of a disclosure group's label row: the row's widgets, all clicks going to the button.
class DisclosureHeader final : public QAbstractButton {
public:
    // The row layout is made here and left public, so DisclosureGroup can put its chevron, title
    // and trailing widget straight into it.
    explicit DisclosureHeader(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        row = new QHBoxLayout(this);
        row->setContentsMargins(0, 3, 0, 3);
        row->setSpacing(6);
    }
    // The button has no text or icon of its own to measure, so both size hints come from the
    // layout of the widgets it holds.
    QSize sizeHint() const override { return row->sizeHint(); }
    QSize minimumSizeHint() const override { return row->minimumSize(); }
    QHBoxLayout* row;

protected:
    // QAbstractButton leaves painting pure virtual, so a body is required. It stays empty because
    // the child labels draw everything there is to see.
    void paintEvent(QPaintEvent*) override {}
};

} // namespace eu_views_detail

using namespace eu_views_detail;

// Shared by all the panels below for text that can run over several lines. The width is set by the
// layout and the height follows from the wrapping.
QLabel* wrappingText(const QString& text, double pixelSize, QFont::Weight weight, const QColor& colour,
                     QWidget* parent) {
    QLabel* label = kit::plainLabel(text, kit::kitFont(pixelSize, weight), colour, parent);
    label->setWordWrap(true);
    // A vertical policy of Minimum makes the hinted height the least the label may get: a layout
    // can give it more room but can't squeeze it and cut off lines.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // A row taller than its text keeps the text under the line above it, not in the middle of the room.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// ---------------------------------------------------------------------------------------------------------
// Disclaimer, card and disclosure group

EUDisclaimer::EUDisclaimer(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("euDisclaimer"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The symbol sits by the first line of the text, which is as tall as its lines at the width it is given.
    QLabel* symbol = complianceSymbol(QStringLiteral("scale.3d"), 11, Palette::textTertiary(), this);
    symbol->setObjectName(QStringLiteral("euDisclaimerSymbol"));
    text_ = wrappingText(text, 11.5, QFont::Normal, Palette::textTertiary(), this);
    text_->setObjectName(QStringLiteral("euDisclaimerText"));
    text_->setSizePolicy(kit::wrappedTextPolicy());
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Measured from the label's own font after it is set, so the symbol follows if the text size
    // above is changed.
    const int firstLine = QFontMetrics(text_->font()).height();
    symbol->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    // The symbol starts as an 11 by 11 square. If a text line is 15 high, the label becomes 11
    // wide and 15 high, and the centred drawing then lies level with the middle of the first line.
    // With a line lower than 11 the square keeps its height.
    symbol->setFixedHeight(std::max(symbol->height(), firstLine));
    symbol->setAlignment(Qt::AlignCenter);
}

void EUDisclaimer::setText(const QString& text) {
    if (text_->text() != text) text_->setText(text);
}

QString EUDisclaimer::text() const { return text_->text(); }

// Without an outline colour the card gets the hairline. Callers that want no width limit pass
// QWIDGETSIZE_MAX, Qt's own upper bound for a widget. The content goes into the layout that
// stack() hands out.
EUCard::EUCard(std::optional<QColor> outline, int maxWidth, QWidget* parent)
    : kit::Card(Palette::surface(), outline.value_or(Palette::hairline()), 10, parent) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(14, 14, 14, 14);
    setMaximumWidth(maxWidth);
}

// Takes over the title and the optional trailing widget by making them children of the header,
// whatever parent they were made with. Callers may keep a pointer to the trailing label to change
// its text, as EUPackSection does for its counts.
DisclosureGroup::DisclosureGroup(QWidget* title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new DisclosureHeader(this);
    header_ = header;
    chevron_ = new QLabel(header);
    chevron_->setFixedSize(10, 10);
    header->row->addWidget(chevron_, 0, Qt::AlignVCenter);
    title->setParent(header);
    // A child label would otherwise be the widget under the mouse. Transparent to mouse events, it
    // lets a click anywhere on the row reach the header button; the trailing widget needs the
    // same.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->row->addWidget(title);
    header->row->addStretch(1);
    if (trailing) {
        trailing->setParent(header);
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        header->row->addWidget(trailing);
    }
    // The header has no button text, so its accessible name is read from the title when that is a
    // QLabel. It is read once, so a title changed later doesn't reach it.
    header->setAccessibleName(qobject_cast<QLabel*>(title) ? qobject_cast<QLabel*>(title)->text() : QString());
    stack->addWidget(header_);
    contentBox_ = new QWidget(this);
    content_ = new QVBoxLayout(contentBox_);
    content_->setContentsMargins(16, 0, 0, 0);
    stack->addWidget(contentBox_);
    // The state is switched before the callback runs, so toggled receives the new value. Calls to
    // setExpanded from code don't run the callback; a click does.
    connect(header_, &QAbstractButton::clicked, this, [this] {
        setExpanded(!expanded_);
        if (toggled) toggled(expanded_);
    });
    expanded_ = true; // so that the first setExpanded draws
    setExpanded(false);
}

// The early return makes repeated calls cost nothing, but it also means the chevron is drawn on a
// real change of state alone, which is why the constructor starts from the opposite value.
void DisclosureGroup::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    chevron_->setPixmap(kit::symbolPixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                          10, Palette::textTertiary(), devicePixelRatioF()));
    // The content is hidden, not destroyed, so its widgets stay valid and can be updated while the
    // group is closed.
    contentBox_->setVisible(expanded);
}

// ---------------------------------------------------------------------------------------------------------
// Markets panel

QString marketStateLine(std::optional<EUMarket> market, bool appliesToAll) {
    // No answer is a state of its own, distinct from an undecided market: the first means the
    // question is still to be asked, the second is an answer that counts as EU.
    if (!market) return QStringLiteral("Not answered yet. You'll be asked before the next idea or brief for this product.");
    switch (*market) {
    case EUMarket::yes:
        return QStringLiteral("Briefs get an EU design section from the EU compliance pack, and the Standards check "
                              "includes the pack.");
    case EUMarket::undecided:
        return QStringLiteral("Treated as EU for design purposes, so briefs get an EU design section and the "
                              "Standards check includes the pack.");
    case EUMarket::no:
        // The setting for all products changes the sentence in this case alone, since for the
        // other two answers the pack applies anyway.
        return appliesToAll
                   ? QStringLiteral("Not offered in the EU, but your Build Standards apply the EU pack to every product.")
                   : QStringLiteral("The EU compliance pack doesn't apply to this product.");
    }
    // Every enumerator returns above, so this is reached only by a value outside the enum. With no
    // default case, a compiler can warn when an enumerator is added and not handled.
    return {};
}

namespace eu_views_detail {

QString marketItemText(EUMarket market) {
    switch (market) {
    case EUMarket::yes: return QStringLiteral("Yes, in the EU");
    case EUMarket::undecided: return QStringLiteral("Not decided yet");
    case EUMarket::no: return QStringLiteral("No, not in the EU");
    }
    return {};
}

// Position 0 of the picker stands for no answer, so each market sits one place after its index in
// allCases: the second market there is item 2. MarketsPanel::choose does the reverse, and both
// must change together. A value not in allCases also gives 0.
int marketIndex(std::optional<EUMarket> market) {
    if (!market) return 0;
    for (std::size_t i = 0; i < allCases<EUMarket>.size(); ++i) {
        if (allCases<EUMarket>[i] == *market) return static_cast<int>(i) + 1;
    }
    return 0;
}

} // namespace eu_views_detail

// Builds the controls but leaves the state line empty and doesn't refresh; the panel has content
// to show once setEntry has given it a product.
MarketsPanel::MarketsPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("marketsPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new EUCard(std::nullopt, QWIDGETSIZE_MAX, this);
    outer->addWidget(card);
    // Kept because the disclaimer is made later, in refresh, and needs the card as its parent and
    // its stack to be placed in.
    card_ = card;
    QVBoxLayout* stack = card->stack();
    stack->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(new kit::MonoLabel(QStringLiteral("Markets"), card));
    top->addStretch(1);
    QLabel* pickerLabel = oneLine(QStringLiteral("Offered in the EU"), 13, QFont::Normal, Palette::textPrimary(), card);
    top->addWidget(pickerLabel);
    picker_ = new QComboBox(card);
    kit::namePicker(picker_, pickerLabel->text(), pickerLabel);
    picker_->setObjectName(QStringLiteral("marketPicker"));
    picker_->setToolTip(qs(std::string(euMarketQuestion)));
    // Its items never change: the picker is as wide as its longest item, measured once when it first shows
    // (the default) instead of again for every item added.
    kit::applyFieldLook(picker_);
    // This item must come first and the markets must follow in the order of allCases, because
    // marketIndex and choose translate between item positions and markets by that order.
    picker_->addItem(QStringLiteral("Not answered"));
    for (EUMarket market : allCases<EUMarket>) picker_->addItem(marketItemText(market));
    // QComboBox emits activated when the user picks an item, not when code sets the index, so
    // refresh can move the picker without starting a save.
    connect(picker_, &QComboBox::activated, this, &MarketsPanel::choose);
    top->addWidget(picker_);
    stack->addLayout(top);
    state_ = wrappingText(QString(), 12.5, QFont::Normal, Palette::textSecondary(), card);
    state_->setObjectName(QStringLiteral("marketState"));
    stack->addWidget(state_);
    // The state line of a product not offered in the EU depends on the pack's setting for all
    // products, so it must be worked out again when that setting changes.
    connect(&model_, &AppModel::euPackSettingChanged, this, &MarketsPanel::refresh);
}

void MarketsPanel::setEntry(const PortfolioEntry& entry) {
    entry_ = entry;
    refresh();
}

void MarketsPanel::refresh() {
    // Without an entry, or with a sample product, the whole panel is hidden and its controls keep
    // their last contents until a real product is set.
    if (!entry_ || entry_->product.isSample) {
        kit::setShown(*this, false);
        return;
    }
    const std::optional<EUMarket> market = entry_->product.euMarket;
    if (picker_->currentIndex() != marketIndex(market)) {
        // Keeps the picker's signals quiet while code, not the user, moves it to the stored
        // answer.
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(marketIndex(market));
    }
    const QString line = marketStateLine(market, model_.euPackSetting().appliesToAll);
    if (state_->text() != line) state_->setText(line);
    // The same two answers that bring in the pack bring in the disclaimer: yes and undecided. A
    // missing answer or a no hides it again if it was made.
    const bool disclaims = market && (*market == EUMarket::yes || *market == EUMarket::undecided);
    // Made the first time it shows, and kept.
    if (disclaims && !disclaimer_) {
        disclaimer_ = new EUDisclaimer(QStringLiteral("Not legal advice."), card_);
        card_->stack()->addWidget(disclaimer_);
    }
    // The pointer stays null until a product first needs the disclaimer, so a product outside the
    // EU never causes one to be built.
    if (disclaimer_) kit::setShown(*disclaimer_, disclaims);
    kit::setShown(*this, true);
}

// Turns the picked position back into a market. Item 0 leaves the optional empty, which is stored
// as no answer, and item 2 becomes allCases[1]. Positions outside the list are treated like item
// 0.
void MarketsPanel::choose(int index) {
    if (!entry_) return;
    std::optional<EUMarket> market;
    if (index >= 1 && index <= static_cast<int>(allCases<EUMarket>.size()))
        market = allCases<EUMarket>[static_cast<std::size_t>(index - 1)];
    // Until the reload the picker shows the stored market.
    {
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(marketIndex(entry_->product.euMarket));
    }
    // The pick isn't written into entry_ here. The picker moves to the new market when setEntry
    // brings an entry that holds it, so a save that doesn't succeed leaves the stored answer on
    // show.
    kit::startOperation(this, model_.setEUMarket(market, entry_->id()));
}

// ---------------------------------------------------------------------------------------------------------
// EU pack section

QString packAppliesSentence(bool appliesToAll, const std::vector<std::string>& euProductNames) {
    // The order of the tests matters: the switch for all products wins, and the names are then
    // left out even if there are some. Otherwise the names "Atlas" and "Birch" give "Applies now
    // to Atlas, Birch."
    if (appliesToAll) return QStringLiteral("Applies to every product, because it's switched on for all.");
    if (euProductNames.empty())
        return QStringLiteral("No product is marked for the EU yet, so it applies to none. Set Markets on a product's "
                              "page, or answer when Brackenwright asks.");
    QStringList names;
    for (const std::string& name : euProductNames) names << qs(name);
    return QStringLiteral("Applies now to ") + names.join(QStringLiteral(", ")) + QStringLiteral(".");
}

// What refresh needs to restyle one pack item after it is built. The widgets belong to their Qt
// parent; the pointers here don't own them. The item's copy supplies the section under which it is
// counted.
struct EUPackSection::ItemRow {
    EUPackItem item;
    kit::Toggle* toggle = nullptr;
    QLabel* id = nullptr;
    QLabel* text = nullptr;
};

// Builds every section and item row once, with empty counts and switches not yet set, then lets
// refresh fill them in. The pack's content is fixed, so later changes touch texts, colours and
// switches but add no rows.
EUPackSection::EUPackSection(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("euPackSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    outer->addWidget(new kit::MonoLabel(QStringLiteral("Bundled pack"), this));
    auto* card = new EUCard(std::nullopt, QWIDGETSIZE_MAX, this);
    outer->addWidget(card);
    QVBoxLayout* stack = card->stack();
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(complianceSymbol(QStringLiteral("checkmark.shield"), 15, Palette::accentLight(), card));
    header->addWidget(oneLine(qs(std::string(EUCompliancePack::name)), 15, QFont::DemiBold, Palette::textPrimary(), card));
    header->addWidget(new kit::Tag({QStringLiteral("v") + QString::number(EUCompliancePack::version),
                                    Palette::textSecondary(), Palette::surfaceRaised()},
                                   card));
    header->addStretch(1);
    count_ = oneLine(QString(), 11, QFont::Normal, Palette::textTertiary(), card, kit::FontStyle::mono);
    count_->setObjectName(QStringLiteral("packCount"));
    header->addWidget(count_);
    stack->addLayout(header);

    description_ = wrappingText(QString(), 13, QFont::Normal, Palette::textSecondary(), card);
    description_->setObjectName(QStringLiteral("packDescription"));
    stack->addWidget(description_);

    applyToAll_ = new kit::Toggle(QStringLiteral("Apply to every product, not only EU ones"), card);
    applyToAll_->setObjectName(QStringLiteral("applyToAll"));
    // The clicked signal comes from the user's action and not from setChecked, so refresh can set
    // the switch to the stored value without saving it again.
    connect(applyToAll_, &QAbstractButton::clicked, this, [this](bool on) {
        StandardsPackSetting setting = model_.euPackSetting();
        // The setting is saved whole, so the items that are switched off are passed along
        // unchanged; leaving them out would lose the owner's choices.
        kit::startOperation(this, model_.saveEUPackSetting(setting.id, on, setting.offItemIDs));
    });
    stack->addWidget(applyToAll_);

    stack->addWidget(new EUDisclaimer(qs(std::string(EUCompliancePack::disclaimer)) + QStringLiteral(" Last reviewed ") +
                                          qs(std::string(EUCompliancePack::lastReviewed)) +
                                          QStringLiteral(". Fixed content from our EU compliance standard, never "
                                                         "written by AI; it changes only with app updates."),
                                      card));

    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    for (EUSection section : allCases<EUSection>) {
        auto* caption = oneLine(QString::number(number(section)) + QStringLiteral(". ") + qs(title(section)), 13,
                                QFont::Medium, Palette::textSecondary(), card);
        auto* sectionCount = oneLine(QString(), 11, QFont::Normal, Palette::textTertiary(), card, kit::FontStyle::mono);
        // The caption and the count are handed over as the header's title and trailing widget. The
        // count's pointer is kept in sectionCounts_ so refresh can rewrite it while the group is
        // closed.
        auto* group = new DisclosureGroup(caption, sectionCount, card);
        group->setObjectName(QStringLiteral("section-") + qs(std::string(storedValue(section))));
        group->toggled = [this, section](bool open) {
            if (open) expanded_.insert(section);
            else expanded_.erase(section);
        };
        QVBoxLayout* content = group->contentLayout();
        content->setContentsMargins(16, 6, 0, 6);
        content->setSpacing(8);
        // A section may have a condition of its own, shown once above its items. Single items can
        // carry a further condition, added in itemRow.
        if (const std::optional<std::string> condition = appliesWhen(section)) {
            content->addWidget(wrappingText(QStringLiteral("Applies if ") + qs(*condition) + QStringLiteral("."), 12,
                                            QFont::Normal, Palette::textTertiary(), group->content()));
        }
        // Besides making the widget, itemRow enters each item in items_. That has to be done for
        // every section before the refresh at the end of the constructor, which counts and styles
        // what it finds there.
        for (const EUPackItem& item : EUCompliancePack::items(section)) content->addWidget(itemRow(item, group->content()));
        groups_[section] = group;
        sectionCounts_[section] = sectionCount;
        list->addWidget(group);
    }
    const auto& sources = EUCompliancePack::sources();
    sources_ = new DisclosureGroup(oneLine(QStringLiteral("Sources (") + QString::number(sources.size()) +
                                               QStringLiteral(")"),
                                           13, QFont::Medium, Palette::textSecondary(), card),
                                   nullptr, card);
    sources_->setObjectName(QStringLiteral("sources"));
    sources_->contentLayout()->setContentsMargins(16, 4, 0, 0);
    sources_->contentLayout()->setSpacing(4);
    for (const EUSourceLink& source : sources) {
        const std::optional<Url> address = Url::parseWeb(source.url);
        // A source whose address can't be parsed as a web address gets no link, so every link
        // shown has a target to open.
        if (!address) continue;
        auto* link = new kit::TextButton(qs(source.title), QString(), kit::kitFont(12), Palette::accentLight(),
                                         sources_->content());
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(kit::plainToolTip(qs(source.url)));
        // Copied out of the optional, which ends with this pass of the loop, while the click
        // handler needs the address for as long as the link exists.
        const Url target = *address;
        connect(link, &QAbstractButton::clicked, this, [target] { kit::openWebAddress(target); });
        sources_->contentLayout()->addWidget(link, 0, Qt::AlignLeft);
    }
    list->addWidget(sources_);
    stack->addLayout(list);

    // The two signals feed different parts of the same refresh: the setting changes the switches
    // and counts, while the entries change the list of products the pack applies to.
    for (auto signal : {&AppModel::euPackSettingChanged, &AppModel::entriesChanged}) {
        connect(&model_, signal, this, &EUPackSection::refresh);
    }
    refresh();
}

// Returns the row's widget and, as a second effect, records its parts in items_ under the item's
// id, through which refresh and the lookups below find them.
QWidget* EUPackSection::itemRow(const EUPackItem& item, QWidget* parent) {
    auto row = std::make_shared<ItemRow>();
    row->item = item;
    auto* widget = new QWidget(parent);
    widget->setObjectName(qs(item.id));
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    row->toggle = new kit::Toggle(QString(), widget);
    row->toggle->setObjectName(QStringLiteral("itemSwitch"));
    // The handler runs long after this call, when the item passed in may be gone, so it captures
    // its own copy of the id.
    const std::string id = item.id;
    connect(row->toggle, &QAbstractButton::clicked, this, [this, id](bool on) {
        // The item builds on the setting current when its change runs, so quick changes add up.
        QMetaObject::invokeMethod(
            this,
            [this, id, on] {
                // Reading the setting here, not at the moment of the click, keeps other items'
                // changes made in between. A copy taken at the click would write their old state
                // back, since the save replaces the whole list of switched-off items.
                const StandardsPackSetting setting = model_.euPackSetting().withItem(id, on);
                kit::startOperation(this, model_.saveEUPackSetting(setting.id, setting.appliesToAll, setting.offItemIDs));
            },
            Qt::QueuedConnection);
    });
    line->addWidget(row->toggle, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    row->id = oneLine(qs(item.id), 11, QFont::Medium, Palette::accentLight(), widget, kit::FontStyle::mono);
    top->addWidget(row->id);
    top->addWidget(new kit::Tag({qs(title(item.phase)), Palette::textSecondary(), Palette::surfaceRaised()}, widget));
    if (item.needsReview) {
        top->addWidget(new kit::Tag({QStringLiteral("\u2696 Needs professional review"), Palette::attention(),
                                     Palette::withOpacity(Palette::attention(), 0.14)},
                                    widget));
    }
    top->addStretch(1);
    column->addLayout(top);
    row->text = wrappingText(qs(item.text), 12.5, QFont::Normal, Palette::textPrimary(), widget);
    row->text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(row->text);
    // The condition is shown as text and isn't evaluated here; whether it holds for a product is
    // left to the reader.
    if (item.appliesWhen) {
        column->addWidget(wrappingText(QStringLiteral("Only if ") + qs(*item.appliesWhen) + QStringLiteral("."), 11.5,
                                       QFont::Normal, Palette::textTertiary(), widget));
    }
    line->addLayout(column, 1);
    // The id is the key, so ids must be unique across all sections. A second item with the same id
    // would take the first one's place here, and the first row would no longer be refreshed or
    // counted.
    items_[item.id] = row;
    return widget;
}

// Gives null for an id that isn't in the pack, so callers must check the result.
kit::Toggle* EUPackSection::itemSwitch(const std::string& itemID) const {
    const auto found = items_.find(itemID);
    return found == items_.end() ? nullptr : found->second->toggle;
}

QLabel* EUPackSection::itemIDLabel(const std::string& itemID) const {
    const auto found = items_.find(itemID);
    return found == items_.end() ? nullptr : found->second->id;
}

// Brings the built widgets in line with the model's setting and products. It runs at the end of
// the constructor and on both model signals, and may run any number of times, since it works from
// the current state and not from the change.
void EUPackSection::refresh() {
    const StandardsPackSetting& setting = model_.euPackSetting();
    const auto& all = EUCompliancePack::packItems();
    // The first number counts the items the setting leaves active, the second the whole pack, so
    // 38 active items out of 40 read "38 of 40 items on".
    const QString count = QString::number(setting.activeItems().size()) + QStringLiteral(" of ") +
                          QString::number(all.size()) + QStringLiteral(" items on");
    if (count_->text() != count) count_->setText(count);
    std::vector<std::string> names;
    for (const PortfolioEntry& entry : model_.nonSampleEntries()) {
        const auto market = entry.product.euMarket;
        // An undecided market counts as EU here too, in step with MarketsPanel. Products with no
        // answer or with a no are left out of the sentence, as are samples, which nonSampleEntries
        // leaves aside.
        if (market && (*market == EUMarket::yes || *market == EUMarket::undecided)) names.push_back(entry.product.name);
    }
    const QString description =
        QStringLiteral("Goes into design briefs and the Standards check automatically for products offered in the EU, "
                       "or not decided yet. Briefs for those products get an EU design section, and EU questions they "
                       "can't settle must be answered before handoff. ") +
        packAppliesSentence(setting.appliesToAll, names);
    if (description_->text() != description) description_->setText(description);
    // Setting the switch from code doesn't emit clicked, so this can't start another save and a
    // new round of refreshing.
    if (applyToAll_->isChecked() != setting.appliesToAll) applyToAll_->setChecked(setting.appliesToAll);
    // Holds, for each section, how many items are on and how many there are. A section's pair
    // starts at zero for both the first time it is looked up.
    std::map<EUSection, std::pair<int, int>> perSection;
    for (const auto& [id, row] : items_) {
        const bool on = setting.isItemOn(id);
        // Bound by reference, so the two lines below add to the stored pair. With five items of
        // which two are off, the section ends at 3 and 5 and its header reads "3/5".
        auto& [onCount, total] = perSection[row->item.section];
        onCount += on ? 1 : 0;
        ++total;
        if (row->toggle->isChecked() != on) row->toggle->setChecked(on);
        const QString tip = on ? QStringLiteral("Included for EU products") : QStringLiteral("Left out");
        row->toggle->setToolTip(tip);
        // The switch was made without a label, so its accessible name is built from the item's id
        // and its state, and has to be renewed whenever the state may have changed.
        row->toggle->setAccessibleName(qs(id) + (on ? QStringLiteral(" included") : QStringLiteral(" left out")));
        // An item that is left out stays in the list with its id and text dimmed, so it can still
        // be read and switched on again.
        kit::setLabelColour(row->id, on ? Palette::accentLight() : Palette::textTertiary());
        kit::setLabelColour(row->text, on ? Palette::textPrimary() : Palette::textTertiary());
    }
    for (const auto& [section, label] : sectionCounts_) {
        // Runs over the labels, not over the pairs, so a section that has no items still gets a
        // count: the lookup creates its pair and the label reads "0/0".
        const auto [onCount, total] = perSection[section];
        const QString text = QString::number(onCount) + QStringLiteral("/") + QString::number(total);
        if (label->text() != text) label->setText(text);
    }
}

// ---------------------------------------------------------------------------------------------------------
// EU design section

std::vector<std::string> settledLines(const std::vector<std::string>& lines) {
    // Drops blank lines and keeps the others in order and exactly as written, without trimming
    // them. An empty result is what makes a list part count as not settled.
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (!text::isBlank(line)) kept.push_back(line);
    }
    return kept;
}

std::string processorLine(const EUProcessor& processor) { return processor.name + ": " + processor.sentences(); }

namespace eu_views_detail {

// The RoundedPanel of the EU design: the background at 0.6 with an accent outline.
class DesignPlate final : public QWidget {
public:
    explicit DesignPlate(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the path is moved in by half a pixel. In a
        // widget 200 wide the edges lie at 0.5 and 199.5 and the strokes fill the first and last
        // pixel; without the inset half of each stroke would be clipped.
        const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Palette::withOpacity(Palette::accent(), 0.35), 1));
        painter.setBrush(Palette::withOpacity(Palette::background(), 0.6));
        painter.drawRoundedRect(plate, 10, 10);
    }
};

// The mark is created once for each part and stays in its layout; the parts show it while they
// have no content and hide it otherwise.
QLabel* missingPart(QWidget* parent) {
    QLabel* label = wrappingText(QStringLiteral("Not settled yet. See the required questions above."), 13,
                                 QFont::Normal, Palette::attention(), parent);
    label->setObjectName(QStringLiteral("missingPart"));
    return label;
}

// One line of a list part: the accent dot before the wrapping, selectable text.
class DesignLine final : public QWidget {
public:
    explicit DesignLine(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(9);
        auto* dot = new QLabel(this);
        // Eight by eight device pixels at a ratio of 2 make a dot of four by four logical pixels,
        // which stays sharp on screens with double density. The painter below therefore works in
        // coordinates from 0 to 4.
        QPixmap pixmap(4 * 2, 4 * 2);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the label, because a
            // pixmap must not be copied or used while it is still being painted on.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::accentLight());
            painter.drawEllipse(QRectF(0, 0, 4, 4));
        }
        dot->setPixmap(pixmap);
        // The dot is aligned to the top of the row, and this margin lowers it towards the middle
        // of the first text line, however many lines the text wraps to.
        dot->setContentsMargins(0, 7, 0, 0);
        row->addWidget(dot, 0, Qt::AlignTop);
        text_ = wrappingText(QString(), 13.5, QFont::Normal, Palette::textSecondary(), this);
        text_->setObjectName(QStringLiteral("designLine"));
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text_, 1);
    }
    void setText(const std::string& line) {
        const QString text = qs(line);
        if (text_->text() != text) text_->setText(text);
    }

private:
    QLabel* text_;
};

// A line of a list part with its place in the list, by which its widget is kept.
using PlacedLine = std::pair<std::size_t, std::string>;

// One titled list of the EU design: its settled lines, or the mark that it is not settled.
class DesignListPart final : public QWidget {
public:
    // The three functions given to lines_ name a line's key, make its row and fill the row. The
    // key is the place in the list and not the text, so an edited line rewrites the row it already
    // has, and two equal lines keep separate rows.
    DesignListPart(const QString& title, QWidget* parent)
        : QWidget(parent),
          lines_([](const PlacedLine& line) { return line.first; },
                 [this](const PlacedLine&) { return new DesignLine(this); },
                 [](DesignLine& row, const PlacedLine& line) { row.setText(line.second); }) {
        setObjectName(QStringLiteral("designPart"));
        stack_ = new QVBoxLayout(this);
        stack_->setContentsMargins(0, 0, 0, 0);
        stack_->setSpacing(6);
        stack_->addWidget(new kit::MonoLabel(title, this));
        missing_ = missingPart(this);
        stack_->addWidget(missing_);
    }
    void setLines(const std::vector<std::string>& lines) {
        const std::vector<std::string> kept = settledLines(lines);
        std::vector<PlacedLine> placed;
        // Places are counted after the blank lines are dropped, so they have no gaps: the lines
        // "a", " " and "b" become 0 with "a" and 1 with "b".
        for (std::size_t index = 0; index < kept.size(); ++index) placed.emplace_back(index, kept[index]);
        missing_->setVisible(kept.empty());
        // The heading and the mark are already in the stack, and the 2 stands for them. The mark
        // keeps its place in the layout even while hidden, so the number holds in both states;
        // another widget put before the rows would change it.
        lines_.show(placed, stack_, 2);
    }

private:
    QVBoxLayout* stack_;
    QLabel* missing_;
    kit::KeyedRows<DesignLine, PlacedLine, std::size_t> lines_;
};

// One row of the data map: the data over its six facts, each "Not settled" while blank.
class DataItemCard final : public kit::Card {
public:
    // Lays out the name and one row for each caption with an empty value label. Nothing is
    // readable in it until setItem is called.
    explicit DataItemCard(QWidget* parent) : kit::Card(Palette::surfaceRaised(), Qt::transparent, 6, parent) {
        setObjectName(QStringLiteral("dataItem"));
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(10, 10, 10, 10);
        stack->setSpacing(3);
        name_ = wrappingText(QString(), 13.5, QFont::Medium, Palette::textPrimary(), this);
        name_->setObjectName(QStringLiteral("dataItemName"));
        stack->addWidget(name_);
        for (const char* label : captions) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            QLabel* caption = oneLine(QString::fromUtf8(label), 11, QFont::Normal, Palette::textTertiary(), this,
                                      kit::FontStyle::mono);
            // One width for all captions makes the values beside them start at the same edge.
            caption->setFixedWidth(84);
            row->addWidget(caption, 0, Qt::AlignTop);
            QLabel* shown = wrappingText(QString(), 13, QFont::Normal, Palette::textSecondary(), this);
            shown->setObjectName(QStringLiteral("field-") + QString::fromUtf8(label));
            // Keeps at least one full text line of height for the value, with a pixel to spare,
            // even while its label is empty.
            shown->setMinimumHeight(QFontMetrics(shown->font()).lineSpacing() + 1);
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(shown, 1);
            stack->addLayout(row);
            // Filled in the order of the captions; setItem relies on that order to match values
            // with facts.
            values_.push_back(shown);
        }
    }
    void setItem(const EUDataItem& item) {
        const QString name = qs(item.item);
        if (name_->text() != name) name_->setText(name);
        // Must list the facts in the order of the captions and have as many of them, since the
        // loop below runs over the value labels and uses the same index here. A caption added
        // without its fact would read past the end of this array.
        const std::string* facts[] = {&item.purpose, &item.legalBasis, &item.storage,
                                      &item.processor, &item.retention, &item.deletion};
        for (std::size_t index = 0; index < values_.size(); ++index) {
            // A value of nothing but spaces or line breaks counts as missing and shows "Not
            // settled", while " 30 days " shows as "30 days". The item itself is left unchanged.
            const std::string trimmed = text::trimWhitespaceAndNewlines(*facts[index]);
            const QString text = trimmed.empty() ? QStringLiteral("Not settled") : qs(trimmed);
            if (values_[index]->text() != text) values_[index]->setText(text);
            // Set on every call, because a card is reused by its place in the list: a value that
            // was missing may now be settled, or the other way round.
            kit::setLabelColour(values_[index], trimmed.empty() ? Palette::attention() : Palette::textSecondary());
        }
    }

private:
    static constexpr const char* captions[] = {"Purpose", "Legal basis", "Stored", "Processor", "Retention", "Deletion"};
    QLabel* name_;
    std::vector<QLabel*> values_;
};

using PlacedDataItem = std::pair<std::size_t, EUDataItem>;

} // namespace eu_views_detail

// The widgets showDesign has to reach again after building. The entries of lists follow the order
// of the titles in the constructor, and showDesign hands out its contents by that order.
struct EUDesignSection::Parts {
    QWidget* dataMap = nullptr;
    QVBoxLayout* dataMapStack = nullptr;
    QLabel* dataMapMissing = nullptr;
    std::unique_ptr<kit::KeyedRows<DataItemCard, PlacedDataItem, std::size_t>> dataItems;
    std::vector<DesignListPart*> lists;
};

// Builds the frame, the data map and the titled lists once; the design's content is then filled in
// by showDesign, which also serves later changes.
EUDesignSection::EUDesignSection(const EUDesign& design, QWidget* parent)
    : QWidget(parent), design_(design), parts_(std::make_unique<Parts>()) {
    setObjectName(QStringLiteral("euDesignSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* plate = new DesignPlate(this);
    outer->addWidget(plate);
    auto* column = new QVBoxLayout(plate);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(complianceSymbol(QStringLiteral("checkmark.shield"), 15, Palette::accentLight(), plate));
    header->addWidget(oneLine(QStringLiteral("EU design"), 17, QFont::DemiBold, Palette::textPrimary(), plate));
    header->addWidget(new kit::Tag({QStringLiteral("EU pack v") + QString::number(EUCompliancePack::version),
                                    Palette::textSecondary(), Palette::surfaceRaised()},
                                   plate));
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(new EUDisclaimer(qs(std::string(EUCompliancePack::disclaimer)), plate));

    QWidget* dataMap = new QWidget(plate);
    dataMap->setObjectName(QStringLiteral("designPart"));
    parts_->dataMap = dataMap;
    parts_->dataMapStack = new QVBoxLayout(dataMap);
    parts_->dataMapStack->setContentsMargins(0, 0, 0, 0);
    parts_->dataMapStack->setSpacing(6);
    parts_->dataMapStack->addWidget(new kit::MonoLabel(QStringLiteral("Data map"), dataMap));
    parts_->dataMapMissing = missingPart(dataMap);
    parts_->dataMapStack->addWidget(parts_->dataMapMissing);
    // As with the list parts, the key is the place in the data map, so a card is filled anew when
    // the item at its place changes. The cards are made as children of the data map's widget,
    // which therefore owns them.
    parts_->dataItems = std::make_unique<kit::KeyedRows<DataItemCard, PlacedDataItem, std::size_t>>(
        [](const PlacedDataItem& item) { return item.first; },
        [dataMap](const PlacedDataItem&) { return new DataItemCard(dataMap); },
        [](DataItemCard& card, const PlacedDataItem& item) { card.setItem(item.second); });
    column->addWidget(dataMap);

    // The order here decides which list of the design each part gets. A title added, removed or
    // moved needs the same change in the array in showDesign.
    for (const char* title : {"Consent defaults", "User export and deletion", "Processors, DPAs and transfers", "Security",
                              "Sales model", "AI disclosure", "Minors and monetisation", "Language and storefronts"}) {
        auto* part = new DesignListPart(QString::fromUtf8(title), plate);
        column->addWidget(part);
        parts_->lists.push_back(part);
    }
    // Called directly because setDesign would return at once: design_ was already set to this
    // design in the initialiser list.
    showDesign(design_);
}

// Defined here and not in the class, because destroying the unique_ptr needs the full definition
// of Parts, which only this source file has.
EUDesignSection::~EUDesignSection() = default;

void EUDesignSection::setDesign(const EUDesign& design) {
    // An equal design leaves every widget untouched; a different one is compared again piece by
    // piece as it is shown.
    if (design == design_) return;
    design_ = design;
    showDesign(design_);
}

void EUDesignSection::showDesign(const EUDesign& design) {
    std::vector<PlacedDataItem> items;
    for (std::size_t index = 0; index < design.dataMap.size(); ++index) items.emplace_back(index, design.dataMap[index]);
    parts_->dataMapMissing->setVisible(items.empty());
    // Like the list parts, the data map has its heading and its mark in front of the cards, hence
    // the 2.
    parts_->dataItems->show(items, parts_->dataMapStack, 2);

    // The processors are structures, so they are first turned into lines for a list part. The
    // vector must live until the loop at the end, because the array below keeps a pointer to it.
    std::vector<std::string> processors;
    for (const EUProcessor& processor : design.processors) processors.push_back(processorLine(processor));
    // Eight lists in the order of the eight titles in the constructor. The loop takes its length
    // from the parts, so a part without an entry here would read past the end of the array.
    const std::vector<std::string>* lists[] = {&design.consent,      &design.userRights, &processors,
                                               &design.security,     &design.salesModel, &design.aiDisclosure,
                                               &design.minors,       &design.language};
    for (std::size_t index = 0; index < parts_->lists.size(); ++index) parts_->lists[index]->setLines(*lists[index]);
}

// ---------------------------------------------------------------------------------------------------------
// Required questions

RequiredQuestionsPanel::RequiredQuestionsPanel(AppModel& model, QWidget* parent)
    : RequiredQuestionsPanel(model, *new TypedAnswers, parent) {
    answers_->setParent(this);
}

// Works on answers kept by the caller, so typed text can be shared with, or outlast, this panel.
// The panel doesn't take ownership here, and the object must exist for as long as the panel uses
// it.
RequiredQuestionsPanel::RequiredQuestionsPanel(AppModel& model, TypedAnswers& answers, QWidget* parent)
    : QWidget(parent), model_(model), answers_(&answers) {
    setObjectName(QStringLiteral("requiredQuestions"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new EUCard(Palette::withOpacity(Palette::attention(), 0.6), 780, this);
    // At most 780 wide at the leading edge; without an alignment the card keeps the height its text needs.
    outer->addWidget(card_);
    QVBoxLayout* stack = card_->stack();
    stack->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new kit::MonoLabel(QStringLiteral("Required before handoff"), card_));
    header->addWidget(new kit::Tag({QStringLiteral("EU"), Palette::attention(),
                                    Palette::withOpacity(Palette::attention(), 0.14)},
                                   card_));
    header->addStretch(1);
    stack->addLayout(header);
    explanation_ = wrappingText(QString(), 12.5, QFont::Normal, Palette::textSecondary(), card_);
    explanation_->setObjectName(QStringLiteral("requiredExplanation"));
    stack->addWidget(explanation_);
    questions_ = new QVBoxLayout;
    questions_->setSpacing(10);
    stack->addLayout(questions_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    update_ = new kit::KitButton(QStringLiteral("Update Brief with Answers"), kit::KitButton::Style::accent, card_);
    update_->setObjectName(QStringLiteral("updateBrief"));
    connect(update_, &QPushButton::clicked, this, &RequiredQuestionsPanel::sendAnswers);
    handOff_ = new kit::KitButton(QStringLiteral("Hand Off Anyway\u2026"), kit::KitButton::Style::quiet, card_);
    handOff_->setObjectName(QStringLiteral("handOffAnyway"));
    // Doesn't hand anything off by itself: it opens the editor for sending this brief to a
    // project. Without a brief the click does nothing.
    connect(handOff_, &QPushButton::clicked, this, [this] {
        if (brief_) model_.setEditor(Editor::sendToProject(*brief_));
    });
    buttons->addWidget(update_);
    buttons->addWidget(handOff_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    stack->addWidget(new EUDisclaimer(
        QStringLiteral("Not legal advice. Items marked \u2696 in the pack still need a qualified professional's decision."),
        card_));
    // Both the buttons' texts and whether they can be pressed depend on a running rewrite and on
    // the answers typed so far, so each of these signals leads to refresh.
    connect(&model_, &AppModel::isWritingBriefChanged, this, &RequiredQuestionsPanel::refresh);
    connect(answers_, &TypedAnswers::changed, this, &RequiredQuestionsPanel::refresh);
    // Stays hidden until setBrief brings a brief that has required questions.
    setVisible(false);
}

const std::map<std::string, std::string>& RequiredQuestionsPanel::answers() const { return answers_->texts(); }

// Copies the brief into shared ownership, for callers that hold only a reference; a caller that
// already has a shared pointer avoids the copy with the overload below.
void RequiredQuestionsPanel::setBrief(const DesignBrief& brief) { setBrief(std::make_shared<const DesignBrief>(brief)); }

// A null pointer is allowed and hides the panel, since refresh then finds no questions.
void RequiredQuestionsPanel::setBrief(std::shared_ptr<const DesignBrief> brief) {
    brief_ = std::move(brief);
    refresh();
}

// Fields are found by the exact text of the question. The result is null for a question that has
// no block, and the pointer becomes invalid once refresh removes that question's block.
kit::GrowingTextEdit* RequiredQuestionsPanel::answerField(const std::string& question) const {
    const auto found = fields_.find(question);
    return found == fields_.end() ? nullptr : found->second;
}

std::vector<BriefAnswer> RequiredQuestionsPanel::answersToSend() const {
    return brief_ ? answers_->toSend(*brief_) : std::vector<BriefAnswer>{};
}

// Sends the answers together with the brief they belong to. The typed text isn't cleared here, so
// it is still there if the rewrite doesn't succeed.
void RequiredQuestionsPanel::sendAnswers() {
    if (!brief_) return;
    kit::startOperation(this, model_.rewriteBrief(*brief_, answersToSend()));
}

// Makes the panel match the brief, the answers and the writing state. It also runs while the owner
// is typing, so it must leave the blocks of questions that are still asked in place.
void RequiredQuestionsPanel::refresh() {
    const std::vector<std::string> questions = brief_ ? brief_->content.requiredQuestionList() : std::vector<std::string>{};
    // Returns before the clean-up below, so existing blocks stay hidden in the panel and are
    // reused or removed when a brief with questions comes next.
    if (questions.empty()) {
        setVisible(false);
        return;
    }
    const auto& override = brief_->content.handoffOverride;
    const QString explanation =
        override ? QStringLiteral("You chose to hand this version off before answering these. Your reason: ") +
                       qs(override->reason)
                 : QStringLiteral("This product is offered in the EU (or not decided yet), and the brief couldn't "
                                  "settle these. Answer them and update the brief, or hand it off anyway with a "
                                  "reason, which is recorded in the brief.");
    if (explanation_->text() != explanation) explanation_->setText(explanation);

    // One block per question, kept by its text so typed answers and focus survive.
    std::vector<QWidget*> ordered;
    std::set<std::string> listed;
    for (const std::string& question : questions) {
        // A question listed twice gets one block, because blocks, fields and answers are all keyed
        // by its text.
        if (!listed.insert(question).second) continue;
        // A reference to the map's own slot, which is null for a question seen for the first time.
        // Assigning to block below therefore stores the new widget in the map as well.
        QWidget*& block = blocks_[question];
        if (!block) {
            block = new QWidget(card_);
            auto* stack = new QVBoxLayout(block);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(5);
            stack->addWidget(wrappingText(qs(question), 13.5, QFont::Normal, Palette::textPrimary(), block));
            auto* field = new kit::GrowingTextEdit(1, 3, block);
            field->setObjectName(QStringLiteral("answer"));
            field->setPlaceholderText(QStringLiteral("Your answer"));
            field->setAccessibleName(QStringLiteral("Your answer"));
            kit::applyFieldLook(field);
            // An answer typed earlier is put back before the signal is connected, so filling the
            // field doesn't count as typing and doesn't lead back into refresh while the block is
            // half built.
            if (const std::string* typed = answers_->find(question)) field->setPlainText(qs(*typed));
            // Every edit is written to answers_ at once, and the change it reports runs refresh
            // again, which switches the update button on or off. The block exists by then, so the
            // field being typed in is kept.
            connect(field, &QPlainTextEdit::textChanged, this,
                    [this, question, field] { answers_->set(question, field->toPlainText().toStdString()); });
            stack->addWidget(field);
            fields_[question] = field;
        }
        ordered.push_back(block);
    }
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        // Removes the blocks of questions the brief no longer asks. The text in answers_ isn't
        // touched here, so if the question returns its field can be filled from there.
        if (!listed.contains(it->first)) {
            // Deleting the block deletes the field inside it, so the entry in fields_ must go too
            // or answerField would return a dangling pointer. The key is read from the iterator,
            // which is why the block's own entry is erased last.
            delete it->second;
            fields_.erase(it->first);
            it = blocks_.erase(it);
        } else {
            ++it;
        }
    }
    // The map sorts blocks by text; the ordered list restores the brief's order in the layout,
    // also for blocks kept from before.
    kit::placeInOrder(questions_, ordered);

    const bool writing = model_.isWritingBrief();
    update_->setText(writing ? QStringLiteral("Updating\u2026") : QStringLiteral("Update Brief with Answers"));
    // Needs at least one answer, not all of them, and waits while a brief is being written so that
    // a second rewrite can't be started from here.
    update_->setEnabled(!writing && answers_->hasAnswer());
    // A brief that already carries a reason for handing off early needs no second one, so the
    // button goes; the explanation above shows that reason instead.
    handOff_->setVisible(!override);
    handOff_->setEnabled(!writing);
    setVisible(true);
}

// Chooses noun ending and verb together: 1 gives "1 EU question is required before handoff" and 3
// gives "3 EU questions are required before handoff". Zero takes the plural form.
QString requiredCountLine(std::size_t count) {
    return QString::number(count) + QStringLiteral(" EU question") +
           (count == 1 ? QStringLiteral(" is") : QStringLiteral("s are")) + QStringLiteral(" required before handoff");
}

// Shows the open questions as plain lines, to be read and not answered here, above a field for the
// reason. The questions are fixed once the box is built, and the count is the length of the list
// as passed.
RequiredOverrideBox::RequiredOverrideBox(const std::vector<std::string>& questions, const QString& reason,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("requiredOverrideBox"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    QLabel* count = wrappingText(requiredCountLine(questions.size()), 13, QFont::DemiBold, Palette::attention(), this);
    count->setObjectName(QStringLiteral("requiredCount"));
    stack->addWidget(count);
    for (const std::string& question : questions) {
        QLabel* line = wrappingText(QStringLiteral("\u2022 ") + qs(question), 12, QFont::Normal, Palette::textSecondary(), this);
        line->setObjectName(QStringLiteral("requiredQuestion"));
        stack->addWidget(line);
    }
    stack->addWidget(wrappingText(QStringLiteral("Answer them on the brief page, or hand off anyway and say why. Your "
                                                 "reason is recorded in the brief and in the project's EU compliance "
                                                 "record."),
                                  12, QFont::Normal, Palette::textSecondary(), this));
    reason_ = new kit::GrowingTextEdit(1, 3, this);
    reason_->setObjectName(QStringLiteral("overrideReason"));
    reason_->setAccessibleName(QStringLiteral("Reason for handing off now"));
    reason_->setPlaceholderText(QStringLiteral("For example: prototype for internal testing, not for EU release yet"));
    // Set before textChanged is connected, so the reason passed in isn't reported back through
    // reasonChanged; the callback hears of later edits.
    reason_->setPlainText(reason);
    connect(reason_, &QPlainTextEdit::textChanged, this, [this] {
        // The callback is optional and is looked up at each edit, so the owner of the box may set
        // it after construction.
        if (reasonChanged) reasonChanged(reason_->toPlainText());
    });
    stack->addWidget(reason_);
}

// Gives the text as it stands in the field, untrimmed, so a caller that requires a reason has to
// test for blank text itself.
QString RequiredOverrideBox::reason() const { return reason_->toPlainText(); }

} // namespace bw
