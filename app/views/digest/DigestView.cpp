/*
 * Draws the portfolio digest screen from the model's list of digests and its weekly schedule, and
 * sends clicks back to the model. The constructor builds the widgets once and connects the model's
 * signals; from then on the refresh methods bring the header, the schedule bar and the digest area
 * in line with the model. Which digest is on screen is not stored: it is worked out from pickedID_
 * and the current list whenever it is needed. The large digest widget is replaced only when that
 * id changes, while the earlier rows are updated in place. Schedule clicks go through pure
 * functions that return a changed copy, which is then saved.
 */
#include "app/views/digest/DigestView.h"

#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/PickRow.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/views/Screens.h"
#include "core/PortfolioDigest.h"
#include "core/PortfolioEntry.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace bw {

using namespace kit;

namespace {
// The full weekday names of the locale, Sunday first, read once for the life of the process.
const QStringList& digestWeekdayNames() {
    // A function-local static is initialised on the first call, so a later change of the default
    // locale does not reach these names.
    static const QStringList names = [] {
        QStringList list;
        const QLocale locale;
        // Qt numbers Monday 1 ... Sunday 7.
        list << locale.dayName(7, QLocale::LongFormat);
        // The list index is therefore the Qt day number modulo 7: Sunday (7) sits at 0, Monday (1)
        // at 1 and Saturday (6) at 6.
        for (int day = 1; day <= 6; ++day) list << locale.dayName(day, QLocale::LongFormat);
        return list;
    }();
    return names;
}

// The day is taken in the local calendar, so a moment close to midnight shows the date the user's
// own clock had, not the UTC one.
QString digestDateText(Date date) {
    return QLocale().toString(kit::localDateTime(date, Calendar::local()).date(), QLocale::ShortFormat);
}

// A card that runs its action when clicked anywhere inside it.
class ClickableCard final : public Card {
public:
    // The action is owned by the card and may be empty; the click handler tests for that, since
    // calling an empty std::function throws.
    ClickableCard(std::function<void()> action, QWidget* parent)
        : Card(Palette::surface(), Palette::hairline(), 10, parent), action_(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The click counts on release, and only if the pointer is still inside the card, so pressing
    // and then dragging off cancels it. Nothing in the handler touches the card after the action
    // has run, which matters because an action may change the route.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action_) action_();
    }

private:
    std::function<void()> action_;
};

} // namespace

QString digestEmptyMessage(std::int64_t researchedProducts) {
    // Two is the smallest number that can be compared, and refreshHeader enables the button from
    // the same number. With 1 the text ends "1 has one so far.", with 0 it ends "0 have one so
    // far."
    if (researchedProducts >= 2) return QStringLiteral("Click Write Digest for your first look across the portfolio.");
    return QStringLiteral("The digest compares products, so at least two need a finished research run. %1 %2 one so far.")
        .arg(researchedProducts)
        .arg(researchedProducts == 1 ? QStringLiteral("has") : QStringLiteral("have"));
}

DigestSchedule scheduleTurned(DigestSchedule schedule, bool on, Date now) {
    // The schedule came in by value, so the model's stored copy stays as it is until saveSchedule
    // hands this one over.
    schedule.isEnabled = on;
    schedule.confirmedAt = on ? std::optional<Date>(now) : std::nullopt;
    return schedule;
}

DigestSchedule scheduleOnWeekday(DigestSchedule schedule, int weekday, Date now) {
    schedule.weekday = weekday;
    // Picking a new day while the schedule is off changes the weekday alone; the confirmation is
    // then set by scheduleTurned when the toggle goes on.
    if (schedule.isEnabled) schedule.confirmedAt = now;
    return schedule;
}

QString digestNextText(const DigestSchedule& schedule, Date now, const Calendar& calendar) {
    if (!schedule.isEnabled) return {};
    // The same calendar picks the slot and turns it into local time below, so the date and hour
    // shown are those the schedule was computed for. An empty result makes refreshSchedule hide
    // the label.
    const std::optional<Date> next = schedule.nextRun(now, calendar);
    if (!next) return {};
    const QDateTime local = kit::localDateTime(*next, calendar);
    return QStringLiteral("Next ") + QLocale().toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           shortTime(local) + QStringLiteral(", if anything has changed");
}

// One row under "Earlier digests": date and headline; the shown digest's headline in semibold.
class EarlierDigestRow final : public PickRow {
public:
    // The digest's id goes to PickRow as the record id, which is what digestID() reads back. Date
    // and headline are set here once; later updates of a row only change whether it is marked as
    // shown.
    EarlierDigestRow(const PortfolioDigest& digest, std::function<void(const Uuid&)> pick, QWidget* parent)
        : PickRow(digest.id, std::move(pick), parent) {
        setObjectName(QStringLiteral("earlierDigestRow"));
        rowLayout()->addWidget(plainLabel(digestDateText(digest.createdAt), kitFont(11, QFont::Normal, FontStyle::mono),
                                          Palette::textTertiary(), this));
        auto* headline = new ElidedLabel(qs(digest.headline), kitFont(13), Palette::textSecondary(), this);
        headline->setObjectName(QStringLiteral("earlierDigestHeadline"));
        rowLayout()->addWidget(headline, 1);
        setEmphasis(headline);
    }
    const Uuid& digestID() const { return recordID(); }
};

// One digest: its card, where to focus and the ideas that carry across. A digest never changes once written,
// so the content is built once for its id; only the products' icons follow the portfolio.
class DigestContent final : public QWidget {
public:
    // The digest is read during construction only. What outlives it is the copied id, the product
    // ids captured by the click handlers and the icon list, so the content does not depend on the
    // model's list staying where it is.
    DigestContent(AppModel& model, const PortfolioDigest& digest, QWidget* parent) : QWidget(parent), model_(model), id_(digest.id) {
        setObjectName(QStringLiteral("digestContent"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(18);

        auto* card = new Card(Palette::surface(), Palette::border(), 14, this);
        card->setGradient(Palette::withOpacity(Palette::accent(), 0.17), Palette::surface(), QPointF(0.65, 0.8));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(18, 18, 18, 18);
        cardColumn->setSpacing(8);
        cardColumn->addWidget(new MonoLabel(QStringLiteral("This week · ") + digestDateText(digest.createdAt), card));
        auto* headline = wrappedLabel(qs(digest.headline), kitFont(19, QFont::Medium), Palette::textPrimary(), card);
        headline->setObjectName(QStringLiteral("digestHeadline"));
        cardColumn->addWidget(headline);
        column->addWidget(card);

        // An empty list leaves out the whole section with its heading, so the column shows no
        // title without rows beneath it.
        if (!digest.focus.empty()) {
            auto* section = new QWidget(this);
            section->setObjectName(QStringLiteral("focusSection"));
            auto* sectionColumn = new QVBoxLayout(section);
            sectionColumn->setContentsMargins(0, 0, 0, 0);
            sectionColumn->setSpacing(8);
            sectionColumn->addWidget(new MonoLabel(QStringLiteral("Where to focus"), section));
            // The rank shown is the position in the digest's own list, counted from 1; nothing is
            // sorted here.
            int number = 0;
            for (const DigestFocus& focus : digest.focus) {
                ++number;
                // Copied by value because the click handler runs long after the loop variable, and
                // possibly the digest itself, is gone.
                const Uuid productID = focus.productID;
                auto* row = new ClickableCard([this, productID] { openProduct(productID); }, section);
                row->setObjectName(QStringLiteral("focusRow"));
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(14, 14, 14, 14);
                line->setSpacing(12);
                line->addWidget(plainLabel(QString::number(number), kitFont(13, QFont::Bold, FontStyle::mono),
                                           Palette::accentLight(), row),
                                0, Qt::AlignTop);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(5);
                auto* nameLine = new QHBoxLayout;
                nameLine->setSpacing(7);
                auto* icon = new ProductIcon(18, row);
                icon->setObjectName(QStringLiteral("focusIcon"));
                // Remembered with its product id so that refreshIcons can find it later. The row
                // is the icon's parent and owns it; the list only points to it.
                icons_.push_back({productID, icon});
                nameLine->addWidget(icon);
                // The name comes from the digest, not from the portfolio entry, so it still reads
                // correctly for a product that has since left.
                nameLine->addWidget(plainLabel(qs(focus.productName), kitFont(14, QFont::DemiBold), Palette::textPrimary(), row));
                nameLine->addStretch(1);
                texts->addLayout(nameLine);
                texts->addWidget(wrappedLabel(qs(focus.why), kitFont(13), Palette::textSecondary(), row));
                texts->addWidget(wrappedLabel(QStringLiteral("Next: ") + qs(focus.nextStep), kitFont(13),
                                               Palette::textPrimary(), row));
                line->addLayout(texts, 1);
                auto* chevron = new QLabel(row);
                chevron->setPixmap(symbolPixmap(QStringLiteral("chevron.right"), 11, Palette::textTertiary(), devicePixelRatioF()));
                line->addWidget(chevron, 0, Qt::AlignVCenter);
                sectionColumn->addWidget(row);
            }
            column->addWidget(section);
        }

        if (!digest.sharedIdeas.empty()) {
            auto* section = new QWidget(this);
            section->setObjectName(QStringLiteral("ideasSection"));
            auto* sectionColumn = new QVBoxLayout(section);
            sectionColumn->setContentsMargins(0, 0, 0, 0);
            sectionColumn->setSpacing(8);
            sectionColumn->addWidget(new MonoLabel(QStringLiteral("Ideas that carry across"), section));
            for (const DigestSharedIdea& idea : digest.sharedIdeas) {
                auto* ideaCard = new Card(section);
                ideaCard->setObjectName(QStringLiteral("ideaCard"));
                auto* ideaColumn = new QVBoxLayout(ideaCard);
                ideaColumn->setContentsMargins(14, 14, 14, 14);
                ideaColumn->setSpacing(6);
                ideaColumn->addWidget(wrappedLabel(qs(idea.title), kitFont(14, QFont::DemiBold), Palette::textPrimary(), ideaCard));
                ideaColumn->addWidget(wrappedLabel(qs(idea.detail), kitFont(13), Palette::textSecondary(), ideaCard));
                auto* tags = new QWidget(ideaCard);
                auto* flow = new FlowLayout(4, 4, tags);
                // The names are stored in the digest as text, so these tags need no lookup in the
                // portfolio and have no click action.
                for (const std::string& name : idea.productNames) {
                    flow->addWidget(new Tag(TagSpec{qs(name), Palette::textSecondary(), Palette::surfaceRaised()}, tags));
                }
                ideaColumn->addWidget(tags);
                sectionColumn->addWidget(ideaCard);
            }
            column->addWidget(section);
        }
        // Needed once here because the icons were created without a product; after this the view
        // calls it when the portfolio's entries change.
        refreshIcons();
    }

    const Uuid& digestID() const { return id_; }

    // Products still in the portfolio show their icon; those that left show none.
    void refreshIcons() {
        // The icon is set again on a product that came back or changed, so calling this repeatedly
        // is harmless. A product without an entry in the icon map gets a null image, and it is
        // left to ProductIcon to draw something for it.
        for (auto& [productID, icon] : icons_) {
            const auto entry = model_.entry(productID);
            icon->setVisible(entry.has_value());
            if (!entry) continue;
            const auto found = model_.icons().find(productID);
            icon->setProduct(entry->product, found == model_.icons().end() ? QImage() : found->second);
        }
    }

private:
    void openProduct(const Uuid& productID) {
        // A digest can name a product that is no longer in the portfolio. Its row stays, but a
        // click on it does nothing instead of opening a route without an entry.
        if (!model_.entry(productID)) return;
        model_.setRoute(Route::product(productID));
    }

    AppModel& model_;
    Uuid id_;
    // Plain pointers are enough: the icons are descendants of this widget and are destroyed
    // together with it.
    std::vector<std::pair<Uuid, ProductIcon*>> icons_;
};

DigestView::DigestView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      earlierRows_([](const PortfolioDigest& digest) { return digest.id; },
                   [this](const PortfolioDigest& digest) {
                       // earlier_ is read when a row is made, not when this lambda is created. It
                       // is still unset at this point of the constructor, so no rows may be shown
                       // before the body below has been built; the refresh() at the end is the
                       // first to do so.
                       return new EarlierDigestRow(digest, [this](const Uuid& id) { pick(id); }, earlier_);
                   },
                   [this](EarlierDigestRow& row, const PortfolioDigest& digest) {
                       // Runs for rows that already exist too, which is how the emphasis moves
                       // from one row to another after a pick without rebuilding them.
                       row.setShown(shownDigestID() == digest.id);
                   }) {
    setObjectName(QStringLiteral("digestView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new ScreenScaffold(this);
    outer->addWidget(scaffold);
    QVBoxLayout* content = scaffold->contentLayout();
    content->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->addWidget(new ScreenTitle(QStringLiteral("Portfolio Digest"),
                                      QStringLiteral("Where to focus across your portfolio, and what one product can "
                                                     "teach another."),
                                      this),
                      1, Qt::AlignTop);
    spinner_ = new Spinner(14, this);
    spinner_->setObjectName(QStringLiteral("digestSpinner"));
    header->addWidget(spinner_, 0, Qt::AlignTop);
    writeButton_ = new KitButton(QStringLiteral("Write Digest"), KitButton::Style::accent, this);
    writeButton_->setObjectName(QStringLiteral("writeDigestButton"));
    writeButton_->setToolTip(plainToolTip(QStringLiteral("Sends each product's latest results to your AI connection")));
    header->addWidget(writeButton_, 0, Qt::AlignTop);
    content->addLayout(header);
    connect(writeButton_, &QPushButton::clicked, this, [this] {
        // The button is hidden while a digest is being written, but that depends on the signal
        // having been handled. Asking the model directly keeps a second click from starting a
        // second write.
        if (model_.isWritingDigest()) return;
        startOperation(this, model_.writeDigest());
    });

    auto* bar = new Card(Palette::surface(), Palette::hairline(), 10, this);
    bar->setObjectName(QStringLiteral("scheduleBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 10, 14, 10);
    barRow->setSpacing(10);
    autoToggle_ = new Toggle(QStringLiteral("Write automatically every"), bar);
    autoToggle_->setObjectName(QStringLiteral("digestAutoToggle"));
    barRow->addWidget(autoToggle_);
    weekday_ = new QComboBox(bar);
    weekday_->setObjectName(QStringLiteral("digestWeekday"));
    namePicker(weekday_, QStringLiteral("Day"));
    weekday_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    applyFieldLook(weekday_);
    // The item data carries the schedule's weekday number, 1 for Sunday to 7 for Saturday, while
    // the name list counts from 0. Wednesday is day 4 and takes its name from index 3.
    // refreshSchedule finds the item by this data, not by its position.
    for (int day = 1; day <= 7; ++day) weekday_->addItem(digestWeekdayNames().at(day - 1), day);
    barRow->addWidget(weekday_);
    barRow->addStretch(1);
    next_ = plainLabel({}, kitFont(12), Palette::textTertiary(), bar);
    next_->setObjectName(QStringLiteral("digestNext"));
    barRow->addWidget(next_);
    content->addWidget(bar);
    // clicked is emitted for the user's clicks and not by setChecked, so refreshSchedule can set
    // the toggle without causing another save. Connecting to toggled instead would feed the
    // model's own changes back into it.
    connect(autoToggle_, &QAbstractButton::clicked, this, [this](bool on) {
        saveSchedule(scheduleTurned(model_.digestSchedule(), on, model_.now()));
    });
    // activated follows the same rule: it reports a choice made by the user, not a setCurrentIndex
    // call from refreshSchedule.
    connect(weekday_, &QComboBox::activated, this, [this](int index) {
        saveSchedule(scheduleOnWeekday(model_.digestSchedule(), weekday_->itemData(index).toInt(), model_.now()));
    });

    // The empty state has a holder of its own, and refreshDigests shows either this holder or
    // body_. A hidden widget takes no room or spacing in the layout, so the unused one leaves no
    // gap.
    auto* stateHolder = new QWidget(this);
    stateHolder_ = new QVBoxLayout(stateHolder);
    stateHolder_->setContentsMargins(0, 0, 0, 0);
    content->addWidget(stateHolder);

    body_ = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(22);
    auto* contentHost = new QWidget(body_);
    contentHolder_ = new QVBoxLayout(contentHost);
    contentHolder_->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(contentHost);
    earlier_ = new QWidget(body_);
    earlier_->setObjectName(QStringLiteral("earlierDigests"));
    earlierLayout_ = new QVBoxLayout(earlier_);
    earlierLayout_->setContentsMargins(0, 0, 0, 0);
    earlierLayout_->setSpacing(6);
    earlierLayout_->addWidget(new MonoLabel(QStringLiteral("Earlier digests"), earlier_));
    bodyColumn->addWidget(earlier_);
    content->addWidget(body_);
    content->addStretch(1);

    // Starting or finishing a write changes only the spinner and the button. Finished runs change
    // the number of researched products, which both the button and the empty message depend on, so
    // runsChanged needs the full refresh.
    connect(&model_, &AppModel::isWritingDigestChanged, this, &DigestView::refreshHeader);
    connect(&model_, &AppModel::digestsChanged, this, &DigestView::refresh);
    connect(&model_, &AppModel::runsChanged, this, &DigestView::refresh);
    connect(&model_, &AppModel::digestScheduleChanged, this, &DigestView::refreshSchedule);
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        if (content_) content_->refreshIcons();
    });
    // The signals report changes only, so the first fill has to be done by hand. Both calls come
    // last because they use widgets created throughout the constructor.
    refresh();
    refreshSchedule();
}

// Defined here because the header only forward-declares DigestContent and EarlierDigestRow; at
// this point both are complete types.
DigestView::~DigestView() = default;

std::optional<Uuid> DigestView::shownDigestID() const {
    const auto& digests = model_.digests();
    if (digests.empty()) return std::nullopt;
    // The pick holds across list changes. With C, B, A listed and B picked, a new D at the front
    // leaves B on screen; if B then disappears, D is shown. pickedID_ is not cleared in that case,
    // so B would be shown again if it returned.
    if (pickedID_) {
        for (const PortfolioDigest& digest : digests) {
            if (digest.id == *pickedID_) return digest.id;
        }
    }
    return digests.front().id;
}

void DigestView::pick(const Uuid& digestID) {
    // The id is not checked here: one that is not listed makes shownDigestID fall back to the
    // front of the list.
    pickedID_ = digestID;
    refreshDigests();
}

void DigestView::refresh() {
    refreshHeader();
    refreshDigests();
}

void DigestView::refreshHeader() {
    const bool writing = model_.isWritingDigest();
    spinner_->setVisible(writing);
    writeButton_->setVisible(!writing);
    // Set even while the button is hidden, so its state is already right when it reappears.
    writeButton_->setEnabled(model_.researchedProductCount() >= 2);
}

void DigestView::refreshSchedule() {
    const DigestSchedule& schedule = model_.digestSchedule();
    if (autoToggle_->isChecked() != schedule.isEnabled) autoToggle_->setChecked(schedule.isEnabled);
    // The cast gives the search value the same type as the item data, which was stored as int. A
    // weekday outside 1 to 7 gives index -1 and leaves the selection alone.
    const int index = weekday_->findData(static_cast<int>(schedule.weekday));
    if (index >= 0 && weekday_->currentIndex() != index) weekday_->setCurrentIndex(index);
    const QString next = digestNextText(schedule, model_.now(), Calendar::local());
    if (next_->text() != next) next_->setText(next);
    next_->setVisible(!next.isEmpty());
}

void DigestView::refreshDigests() {
    const auto& digests = model_.digests();
    const std::optional<Uuid> shown = shownDigestID();
    // No id means the list is empty, because shownDigestID otherwise falls back to the first
    // digest.
    if (!shown) {
        const QString message = digestEmptyMessage(model_.researchedProductCount());
        // The view is replaced only when its text differs. Going from 0 to 1 researched products
        // changes the message and rebuilds it; going from 2 to 3 keeps the same one.
        if (!emptyState_ || message != emptyMessage_) {
            delete emptyState_;
            emptyMessage_ = message;
            emptyState_ = new EmptyStateView(QStringLiteral("newspaper"), QStringLiteral("No digest yet"), message, this);
            emptyState_->setObjectName(QStringLiteral("digestEmptyState"));
            stateHolder_->addWidget(emptyState_);
        }
        emptyState_->show();
        stateHolder_->parentWidget()->show();
        body_->hide();
        if (content_) {
            delete content_;
            // The pointer must be cleared after the delete: the entriesChanged handler and the id
            // comparison below both test it before use.
            content_ = nullptr;
        }
        earlierRows_.show(std::vector<PortfolioDigest>{}, earlierLayout_, 1);
        return;
    }
    if (emptyState_) emptyState_->hide();
    stateHolder_->parentWidget()->hide();
    body_->show();
    // A refresh that leaves the shown id unchanged, such as after a finished run, keeps the
    // existing widget and so avoids rebuilding its whole tree.
    if (!content_ || content_->digestID() != *shown) {
        delete content_;
        // The search cannot fail: the id was taken from this same list a moment ago, so the
        // iterator can be dereferenced without a check.
        const auto found = std::find_if(digests.begin(), digests.end(), [&](const auto& d) { return d.id == *shown; });
        content_ = new DigestContent(model_, *found, body_);
        contentHolder_->addWidget(content_);
    }
    // With a single digest there is nothing to switch to. From two on, the rows list all digests
    // including the shown one, which is marked instead of left out.
    earlier_->setVisible(digests.size() >= 2);
    earlierRows_.show(digests.size() >= 2 ? digests : std::vector<PortfolioDigest>{}, earlierLayout_, 1);
}

void DigestView::saveSchedule(const DigestSchedule& schedule) {
    // The controls show what is stored: after a failed save the model reloads the stored schedule, which may
    // equal what they showed before the click.
    startOperation(this, model_.saveDigestSchedule(schedule), [this] { refreshSchedule(); });
}

void registerDigestScreens(ScreenRegistry& screens) {
    screens.addScreen(Route::Kind::digest, [](AppModel& m, const Route&, QWidget* p) { return new DigestView(m, p); });
}

} // namespace bw
