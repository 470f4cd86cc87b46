// An exploration's page: the breadcrumb, the header with its toolbar, and the body for a portfolio-wide
// exploration (its opportunities) or a niche (not mapped, mapping, or the segment map with the research
// button, the research progress and one card per segment with its opportunities).

#include "app/views/explorer/ExplorerViews.h"

#include "app/kit/Children.h"
#include "app/model/Choosers.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/kit/SourceLinks.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "base/Text.h"
#include "core/Sentences.h"
#include "base/Url.h"
#include "core/ExplorationExport.h"
#include "core/PortfolioEntry.h"
#include "evolution/SegmentResearchStage.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace bw {

using namespace kit;

namespace exploration_detail {

// The layout is installed on `widget` itself, so the widget must not have one yet, and Qt then
// owns the layout through the widget. Zero margins let a nested block line up with the column it
// sits in; without them each level of nesting would add the style's default margins.
QVBoxLayout* bareColumn(QWidget* widget, int spacing) {
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QString levelWord(RatingLevel level) { return qs(title(level)); }

// The star symbol of a segment, drawn into a label.
void showStar(QLabel* label, bool starred, int size) {
    // The pixmap is drawn for the label's pixel ratio at the moment of the call, so it stays sharp
    // on a high-density screen. Since it is a finished picture, a change of star or size needs
    // another call; SymbolButton below draws its symbol at each paint instead.
    label->setPixmap(symbolPixmap(starred ? QStringLiteral("star.fill") : QStringLiteral("star"), size,
                                  starred ? Palette::attention() : Palette::textTertiary(), label->devicePixelRatioF()));
}

// A button that shows one symbol, without a plate.
class SymbolButton final : public QAbstractButton {
public:
    explicit SymbolButton(int size, QWidget* parent) : QAbstractButton(parent), size_(size) {
        setCursor(Qt::PointingHandCursor);
    }
    // The star is set again on every refresh of its card, mostly with the same values. Comparing
    // first keeps those calls from scheduling a repaint. A button that has had no call yet holds
    // an empty symbol name.
    void setSymbol(const QString& symbol, const QColor& colour) {
        if (symbol_ == symbol && colour_ == colour) return;
        symbol_ = symbol;
        colour_ = colour;
        update();
    }
    const QString& symbol() const { return symbol_; }
    // One pixel is left free on each side, which is why paintEvent draws at (1, 1): a symbol of 14
    // asks for 16 by 16. The two numbers have to change together, or the symbol is cut off or sits
    // off centre.
    QSize sizeHint() const override { return {size_ + 2, size_ + 2}; }

protected:
    // The base class leaves painting to its subclasses, so the symbol is all that appears: no
    // plate, no pressed look and no focus ring. Asking for the pixel ratio here makes the symbol
    // right again after the window moves to another screen.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(1, 1, symbolPixmap(symbol_, size_, colour_, devicePixelRatioF()));
    }

private:
    int size_;
    QString symbol_;
    QColor colour_;
};

} // namespace exploration_detail

using exploration_detail::bareColumn;

// ---------------------------------------------------------------------------------------------------------
// Research progress

QString researchProgressTitle(const SegmentResearchProgress& progress) {
    // Signed, so that it has the same type as `completed`: std::min below takes two arguments of
    // one type, and the sum is compared without a signed and unsigned mix.
    const auto count = static_cast<std::int64_t>(progress.segmentNames.size());
    if (count == 1) return QStringLiteral("Researching 1 segment");
    // `completed` counts finished segments, so the one being worked on is one further: with 1 of 3
    // finished this reads "segment 2 of 3". Once the third is finished the sum would be 4, and the
    // cap keeps the title at "3 of 3" until the run goes away.
    return QStringLiteral("Researching segment %1 of %2").arg(std::min(progress.completed + 1, count)).arg(count);
}

// The time is passed in rather than read here, so tick can use one reading for this line and for
// the bar, and a fixed time gives a fixed text.
QString researchTimeLine(const SegmentResearchProgress& progress, Date now) {
    const double elapsed = std::chrono::duration<double>(now - progress.startedAt).count();
    // 125.9 seconds become 125, shown as "2:05 elapsed"; the seconds are padded to two digits.
    // Minutes are not carried into hours, so 3725 seconds read "62:05".
    const auto whole = static_cast<std::int64_t>(elapsed); // toward zero
    QString line = QString::asprintf("%lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60)) +
                   QStringLiteral(" elapsed");
    // Three cases come out of one value: no value means there is nothing to estimate from, zero or
    // more is the time left, and a negative number means the run has outlasted its estimate. The
    // empty case has to be tested first, since the later branches read the value.
    const std::optional<double> remaining = progress.secondsRemaining(now);
    if (!remaining) {
        line += QStringLiteral(" · first run, no estimate yet");
    } else if (*remaining >= 0) {
        // Rounded up, so the line doesn't promise less time than the estimate: 61 seconds give 2,
        // "about 2 min". 60 seconds give 1 and 0 seconds give 0, and both read "about a minute",
        // which avoids "0 min".
        const auto minutes = static_cast<std::int64_t>(std::ceil(*remaining / 60.0));
        line += QStringLiteral(" · about ") +
                (minutes < 2 ? QStringLiteral("a minute") : QString::number(minutes) + QStringLiteral(" min")) +
                QStringLiteral(" left");
    } else {
        line += QStringLiteral(" · taking longer than usual");
    }
    return line;
}

QString researchStageText(SegmentResearchStage stage) {
    switch (stage) {
    case SegmentResearchStage::readingReviews: return QStringLiteral("Reading competitors' App Store reviews");
    case SegmentResearchStage::searching:
        return QStringLiteral("Searching the web and weighing ideas. This is usually the longest step.");
    }
    // Reached for a value outside the enumerators. The switch has no default on purpose of use:
    // with warnings on, a compiler can then point here when a stage is added without a text.
    return {};
}

// Builds the panel with blank texts. The title, time, segment and stage come from setProgress,
// which the page calls before it makes the panel visible, so the blank state isn't seen.
ResearchProgressPanel::ResearchProgressPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("researchProgress"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new Spinner(14, this), 0, Qt::AlignVCenter);
    title_ = plainLabel(QString(), kitFont(14, QFont::DemiBold), Palette::textPrimary(), this);
    title_->setObjectName(QStringLiteral("researchTitle"));
    titleRow->addWidget(title_);
    titleRow->addStretch(1);
    titleRow->addSpacing(8);
    time_ = plainLabel(QString(), kitFont(12.5, QFont::Normal, FontStyle::mono), Palette::textSecondary(), this);
    time_->setObjectName(QStringLiteral("researchTime"));
    titleRow->addWidget(time_);
    column->addLayout(titleRow);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("researchBar"));
    // Thousandths rather than percent, so the bar moves in small steps during a long run. The
    // upper end belongs with the factor in tick: a fraction of 0.4567 becomes 457 of 1000.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                            .arg(Palette::surfaceHigh().name(), Palette::researching().name()));
    column->addWidget(bar_);
    // The segment name and its stage share one widget so that tick can hide both, with the space
    // they take, by a single call when no segment is left to work on.
    segmentBlock_ = new QWidget(this);
    auto* block = bareColumn(segmentBlock_, 3);
    segment_ = wrappedLabel(QString(), kitFont(13, QFont::Medium), Palette::textPrimary(), segmentBlock_);
    segment_->setObjectName(QStringLiteral("researchSegment"));
    stage_ = wrappedLabel(QString(), kitFont(12.5), Palette::textSecondary(), segmentBlock_);
    stage_->setObjectName(QStringLiteral("researchStage"));
    block->addWidget(segment_);
    block->addWidget(stage_);
    column->addWidget(segmentBlock_);
    column->addWidget(wrappedLabel(QStringLiteral("You can keep using the app. Ideas appear under each segment as it finishes."),
                              kitFont(12), Palette::textTertiary(), this));
    // The clock is read once a second while the panel is shown.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The timer runs for as long as the panel exists, so this test is what makes a hidden
        // panel cost nothing but the wake-up. Ticks missed while hidden do no harm, because the
        // texts are worked out from the start time and not counted up.
        if (isVisible()) tick();
    });
    timer_->start();
}

// A copy is kept because the timer needs it between two updates from the model: the elapsed time
// and the bar go on moving although the progress itself hasn't changed. The direct tick shows a
// new segment or stage at once instead of up to a second later.
void ResearchProgressPanel::setProgress(const SegmentResearchProgress& progress) {
    progress_ = progress;
    tick();
}

int ResearchProgressPanel::barValue() const { return bar_->value(); }

void ResearchProgressPanel::tick() {
    // Read once and used for both the time line and the bar, so the two can't disagree within one
    // tick.
    const Date now = model_.now();
    setTextIfChanged(title_, researchProgressTitle(progress_));
    setTextIfChanged(time_, researchTimeLine(progress_, now));
    bar_->setValue(static_cast<int>(std::lround(progress_.fraction(now) * 1000)));
    const auto count = static_cast<std::int64_t>(progress_.segmentNames.size());
    // Also the guard for the `at` below. With three segments, `completed` runs through 0, 1 and 2
    // as valid places in the list; at 3 there is no current segment, and asking for one would
    // throw. The block is hidden then, and its old texts are left as they are.
    const bool working = progress_.completed < count;
    segmentBlock_->setVisible(working);
    if (working) {
        setTextIfChanged(segment_, qs(progress_.segmentNames.at(static_cast<std::size_t>(progress_.completed))));
        setTextIfChanged(stage_, researchStageText(progress_.stage));
    }
    // Built from the labels after they were set, so a screen reader hears the same title and time
    // as the panel shows. Moved further up, it would be one tick behind.
    setAccessibleName(title_->text() + QLatin1Char(' ') + time_->text());
}

void ResearchProgressPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path. Moving the path half a pixel inwards puts the line on
    // whole pixels and keeps it within the widget; on the bare rectangle it would be blurred and
    // half cut off at the edges.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Palette::withOpacity(Palette::researching(), 0.45), 1));
    painter.setBrush(Palette::surface());
    painter.drawRoundedRect(frame, 10, 10);
}

// ---------------------------------------------------------------------------------------------------------
// Evidence links

QString evidenceKindLabel(EvidenceKind kind) {
    switch (kind) {
    case EvidenceKind::official: return QStringLiteral("OFFICIAL");
    case EvidenceKind::listing: return QStringLiteral("STORE LISTING");
    case EvidenceKind::reviews: return QStringLiteral("USER REVIEWS");
    case EvidenceKind::community: return QStringLiteral("COMMUNITY");
    case EvidenceKind::press: return QStringLiteral("PRESS");
    case EvidenceKind::other: return QStringLiteral("OTHER");
    }
    return {};
}

QString evidenceDisplayTitle(const EvidenceSource& source, const Url& address) {
    // The fallback order is title, host, then the address as given, so a link keeps something to
    // click on even when the source has no title and the address no host. `address` is the
    // source's own link, which the caller has already checked for.
    if (!source.title.empty()) return qs(source.title);
    if (!address.host.empty()) return qs(address.host);
    return qs(address.original);
}

EvidenceLinks::EvidenceLinks(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("evidenceLinks"));
    column_ = bareColumn(this, 3);
    // The three functions tell the row keeper how to identify, build and fill a row. The key is
    // the place in the list and not the address, so one address listed twice still gets two rows,
    // and a row is filled anew when another source takes its place. Nothing about the source
    // itself may therefore be fixed while building.
    rows_ = std::make_unique<kit::KeyedRows<ExplorerRowButton, PlacedSource, std::size_t>>(
        [](const PlacedSource& source) { return source.first; },
        [this](const PlacedSource& placed) {
            auto* row = new ExplorerRowButton(this);
            row->setObjectName(QStringLiteral("evidenceLink"));
            // The link is as wide as its text, not the card: a click beside it opens nothing.
            row->setSizePolicy(QSizePolicy::Maximum, row->sizePolicy().verticalPolicy());
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* kind = plainLabel(QString(), kitFont(9.5, QFont::Medium, FontStyle::mono), Palette::textTertiary(), row);
            // The filling function below finds the two labels by these object names, as the row
            // keeps no pointers to them. A name changed in one place and not in the other leaves
            // the label blank without an error.
            kind->setObjectName(QStringLiteral("evidenceKind"));
            line->addWidget(kind, 0, Qt::AlignVCenter);
            auto* text = new ElidedLabel(QString(), kitFont(12), Palette::accentLight(), row);
            text->setObjectName(QStringLiteral("evidenceTitle"));
            // As wide as its text asks where there is room, cut where there is not.
            text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            line->addWidget(text, 1, Qt::AlignVCenter);
            // The row opens what its place in the list holds when it is clicked.
            const std::size_t index = placed.first;
            // The place is captured, not the source: the row may show a different source by the
            // time it is clicked, and `sources_` holds the current one.
            connect(row, &QAbstractButton::clicked, this, [this, index] {
                // A row that was let go after the list became shorter can exist a little longer
                // than its place. With three sources reduced to one, a late click on row 2 ends
                // here instead of reading past the end.
                if (index >= sources_.size()) return;
                if (const std::optional<Url> address = sources_[index].link()) openWebAddress(*address);
            });
            return row;
        },
        [this](ExplorerRowButton& row, const PlacedSource& placed) {
            // setSources passes on just the sources that have a link, so this doesn't normally
            // return. It is here because the texts below are all made from the address.
            const std::optional<Url> address = placed.second.link();
            if (!address) return;
            const QString tip = plainToolTip(qs(address->original));
            if (row.toolTip() != tip) row.setToolTip(tip);
            // Named by what it shows, where it leads and what it backs; the whole address is its description.
            const QString spoken = linkName(evidenceDisplayTitle(placed.second, *address), *address, subject_);
            if (row.accessibleName() != spoken) row.setAccessibleName(spoken);
            if (row.accessibleDescription() != qs(address->original)) row.setAccessibleDescription(qs(address->original));
            if (auto* kind = row.findChild<QLabel*>(QStringLiteral("evidenceKind")))
                setTextIfChanged(kind, evidenceKindLabel(placed.second.kind));
            if (auto* text = row.findChild<QLabel*>(QStringLiteral("evidenceTitle"))) {
                const QString title = evidenceDisplayTitle(placed.second, *address);
                if (text->text() != title) {
                    text->setText(title);
                    text->update();
                }
            }
        });
}

// Runs on each refresh of the card around it, so it has to be cheap when nothing changed. The
// order is: drop sources without a link, compare with what is shown, store, then update the rows.
void EvidenceLinks::setSources(const std::vector<EvidenceSource>& sources, const QString& subject) {
    std::vector<EvidenceSource> linked;
    for (const EvidenceSource& source : sources) {
        // Filtering comes before the numbering, so the places count clickable sources alone: of A,
        // B and C, where B has no link, C gets place 1. The same numbering applies to `sources_`,
        // which is what makes the click handler open the right one.
        if (source.link()) linked.push_back(source);
    }
    // `set_` lets the first call through. A new object has an empty list and an empty subject, so
    // a first call with nothing to show would look unchanged, and the widget would not be hidden
    // at the end of this method.
    if (set_ && linked == sources_ && subject == subject_) return;
    set_ = true;
    // The subject and the sources are stored before the rows are shown, because filling a row
    // reads `subject_` for its spoken name. The other way round, the rows would be named after the
    // previous subject.
    subject_ = subject;
    sources_ = std::move(linked);
    std::vector<PlacedSource> placed;
    for (std::size_t index = 0; index < sources_.size(); ++index) placed.emplace_back(index, sources_[index]);
    rows_->show(placed, column_);
    // Hidden when empty, so the column around it doesn't reserve spacing for a block without
    // content.
    setVisible(!placed.empty());
}

QList<ExplorerRowButton*> EvidenceLinks::rows() const {
    // The rows kept, not the children: a row let go stays a hidden child until it is deleted.
    const std::vector<ExplorerRowButton*>& shown = rows_->widgets();
    return QList<ExplorerRowButton*>(shown.begin(), shown.end());
}

// ---------------------------------------------------------------------------------------------------------
// Opportunity card

QString opportunityKindLabel(const AppModel& model, const Opportunity& opportunity) {
    // Names of the shared products that the model still knows; an ID without an entry is skipped.
    // With products Tide and Reef the label is "Shared Tide + Reef" for an expansion and "New app
    // for Tide + Reef" otherwise. When no name is left, the label falls through to the cases
    // below, as for an opportunity without shared products.
    QStringList shared;
    for (const Uuid& id : opportunity.sharedProductIDs.value_or(std::vector<Uuid>{})) {
        if (const auto entry = model.entry(id)) shared << qs(entry->product.name);
    }
    if (!shared.empty()) {
        return (opportunity.kind == OpportunityKind::expand ? QStringLiteral("Shared ") : QStringLiteral("New app for ")) +
               shared.join(QStringLiteral(" + "));
    }
    // Tested before the product, so a complementary opportunity that also carries a product ID
    // isn't labelled as an expansion of that product.
    if (opportunity.kind == OpportunityKind::complementary) return QStringLiteral("Complementary app");
    if (opportunity.productID) {
        // When the product is no longer in the portfolio there is no name to show, and the label
        // falls back to the bare "Expand" at the end.
        if (const auto entry = model.entry(*opportunity.productID)) return QStringLiteral("Expand ") + qs(entry->product.name);
    }
    return QStringLiteral("Expand");
}

// The plural depends on exactly 1: ratings of 1 and 4 give "1 star" and "4 stars", and 0 would
// give "0 stars".
QString quoteLine(const ReviewQuote& quote) {
    return qs(quote.app) + QStringLiteral(" · ") + QString::number(quote.rating) + QStringLiteral(" star") +
           (quote.rating == 1 ? QString() : QStringLiteral("s"));
}

namespace exploration_detail {

QColor fitColour(RatingLevel level) {
    switch (level) {
    case RatingLevel::high: return Palette::positive();
    case RatingLevel::medium: return Palette::attention();
    case RatingLevel::low: return Palette::danger();
    }
    return Palette::textSecondary();
}

// The reverse of fitColour: a high fit is good news and a high risk is bad news, so high takes the
// positive colour there and the danger colour here. The two can't share one table.
QColor riskColour(RatingLevel level) {
    switch (level) {
    case RatingLevel::low: return Palette::positive();
    case RatingLevel::medium: return Palette::attention();
    case RatingLevel::high: return Palette::danger();
    }
    return Palette::textSecondary();
}

} // namespace exploration_detail

// Creates every widget the card can need, for all states of an opportunity, without any content.
// setOpportunity stores the opportunity and refresh fills the widgets and picks the ones to show,
// so one card can serve changing data without being rebuilt and without losing focus.
OpportunityCard::OpportunityCard(AppModel& model, QWidget* parent)
    : Card(Palette::background(), Palette::hairline(), 6, parent), model_(model) {
    setObjectName(QStringLiteral("opportunityCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(9);

    auto* tagRow = new QWidget(this);
    auto* flow = new FlowLayout(6, 4, tagRow);
    // Four tags, in the order of `specs` in refresh: kind, fit, risk and effort. refresh goes by
    // place and reads as many tags as it has specs, so the counts have to stay equal.
    for (int index = 0; index < 4; ++index) {
        auto* tag = new Tag(TagSpec{}, tagRow);
        flow->addWidget(tag);
        tags_.push_back(tag);
    }
    column->addWidget(tagRow);
    title_ = wrappedLabel(QString(), kitFont(14, QFont::DemiBold), Palette::textPrimary(), this);
    title_->setObjectName(QStringLiteral("opportunityTitle"));
    column->addWidget(title_);
    // The captions are matched by place with `values` in refresh: "Up against", the fourth, takes
    // the joined competitor names. Adding or moving a caption means doing the same there, or texts
    // appear under the wrong heading.
    for (const char* caption : {"For", "Unmet need", "Proposal", "Up against", "Can reuse", "Cheapest test"}) {
        auto* field = new QWidget(this);
        auto* fieldColumn = bareColumn(field, 2);
        fieldColumn->addWidget(new MonoLabel(QString::fromUtf8(caption), field));
        auto* value = wrappedLabel(QString(), kitFont(13), Palette::textSecondary(), field);
        fieldColumn->addWidget(value);
        column->addWidget(field);
        fields_.push_back(field);
        fieldValues_.push_back(value);
    }
    quotes_ = new QWidget(this);
    quotes_->setObjectName(QStringLiteral("quotes"));
    auto* quotesColumn = bareColumn(quotes_, 5);
    quotesColumn->addWidget(new MonoLabel(QStringLiteral("What competitors' users say"), quotes_));
    // The quotes get a container of their own below the heading, so the layout handed to the row
    // keeper holds nothing but quotes and their places start at 0.
    auto* quoteHolder = new QWidget(quotes_);
    quoteRows_ = bareColumn(quoteHolder, 5);
    // Keyed by place in the list, so two quotes with the same words still get a row each. The
    // place is paired with the quote in refresh, because the key function sees one element and not
    // its position.
    quoteEntries_ = std::make_unique<kit::KeyedRows<QWidget, std::pair<std::size_t, ReviewQuote>, std::size_t>>(
        [](const std::pair<std::size_t, ReviewQuote>& quote) { return quote.first; },
        [quoteHolder](const std::pair<std::size_t, ReviewQuote>&) {
            auto* entry = new QWidget(quoteHolder);
            entry->setObjectName(QStringLiteral("quote"));
            auto* entryColumn = bareColumn(entry, 1);
            QLabel* line = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), entry);
            line->setObjectName(QStringLiteral("quoteLine"));
            entryColumn->addWidget(line);
            QLabel* text = wrappedLabel(QString(), kitFont(12.5), Palette::textSecondary(), entry);
            text->setObjectName(QStringLiteral("quoteText"));
            entryColumn->addWidget(text);
            return entry;
        },
        [](QWidget& entry, const std::pair<std::size_t, ReviewQuote>& quote) {
            if (auto* line = entry.findChild<QLabel*>(QStringLiteral("quoteLine"))) setTextIfChanged(line, quoteLine(quote.second));
            if (auto* text = entry.findChild<QLabel*>(QStringLiteral("quoteText"))) setTextIfChanged(text, qs(quote.second.text));
        });
    quotesColumn->addWidget(quoteHolder);
    column->addWidget(quotes_);
    evidence_ = new EvidenceLinks(this);
    column->addWidget(evidence_);

    auto* actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("opportunityActions"));
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    sent_ = plainLabel(QStringLiteral("Sent to the product as your idea"), kitFont(12.5), Palette::positive(), actions);
    added_ = plainLabel(QStringLiteral("Added to your portfolio"), kitFont(12.5), Palette::positive(), actions);
    startBuilding_ = new KitButton(QStringLiteral("Start Building…"), KitButton::Style::accent, actions);
    startBuilding_->setObjectName(QStringLiteral("startBuilding"));
    sendMenu_ = new KitButton(QStringLiteral("Send to…"), KitButton::Style::quiet, actions);
    sendMenu_->setObjectName(QStringLiteral("sendTo"));
    menu_ = new QMenu(sendMenu_);
    // With a menu set, a click opens the menu by itself, which is why this button has no clicked
    // connection below. The entries are put in by refresh, and each entry brings its own action.
    sendMenu_->setMenu(menu_);
    sendToProduct_ = new KitButton(QStringLiteral("Send to Product…"), KitButton::Style::accent, actions);
    sendToProduct_->setObjectName(QStringLiteral("sendToProduct"));
    writing_ = new QWidget(actions);
    writing_->setObjectName(QStringLiteral("writingBrief"));
    auto* writingRow = new QHBoxLayout(writing_);
    writingRow->setContentsMargins(0, 0, 0, 0);
    writingRow->setSpacing(6);
    writingRow->addWidget(new Spinner(12, writing_));
    writingRow->addWidget(plainLabel(QStringLiteral("Writing the brief"), kitFont(12.5), Palette::textSecondary(), writing_));
    writeBrief_ = new KitButton(QStringLiteral("Write Opportunity Brief"), KitButton::Style::accent, actions);
    writeBrief_->setObjectName(QStringLiteral("writeBrief"));
    openBrief_ = new KitButton(QStringLiteral("Open Brief"), KitButton::Style::accent, actions);
    openBrief_->setObjectName(QStringLiteral("openBrief"));
    addToPortfolio_ = new KitButton(QStringLiteral("Add to Portfolio…"), KitButton::Style::quiet, actions);
    addToPortfolio_->setObjectName(QStringLiteral("addToPortfolio"));
    dismiss_ = new TextButton(QStringLiteral("Dismiss"), QString(), kitFont(12, QFont::Medium), Palette::textTertiary(), actions);
    dismiss_->setObjectName(QStringLiteral("dismiss"));
    // The widgets for all states share one row. Hidden ones take no room in a layout, so those
    // that refresh picks close up on the left, and the stretch after them holds "Dismiss" at the
    // right edge.
    for (QWidget* widget : std::initializer_list<QWidget*>{sent_, added_, startBuilding_, sendMenu_, sendToProduct_, writing_,
                                                           writeBrief_, openBrief_, addToPortfolio_}) {
        row->addWidget(widget);
    }
    row->addStretch(1);
    row->addWidget(dismiss_);
    column->addWidget(actions);

    // These handlers read `opportunity_` when clicked, not when connected, so they act on what the
    // card shows at that moment. This one serves both captions refresh can give the button, "Start
    // Building…" and "Open First Brief".
    connect(startBuilding_, &QPushButton::clicked, this,
            [this] { startOperation(&model_, model_.sendOpportunityToProduct(opportunity_)); });
    // Opens the idea editor with the opportunity's summary filled in; nothing is sent by the click
    // itself. The opportunity's ID goes along with it, which the entries of the "Send to…" menu
    // leave out.
    connect(sendToProduct_, &QPushButton::clicked, this, [this] {
        model_.setEditor(Editor::addIdea(Editor::AddIdea{opportunity_.productID, RecommendationStatus::proposed,
                                                         opportunity_.summaryText(), opportunity_.id}));
    });
    connect(writeBrief_, &QPushButton::clicked, this,
            [this] { startOperation(&model_, model_.writeOpportunityBrief(opportunity_, std::nullopt)); });
    connect(openBrief_, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::opportunityBrief(opportunity_.id)); });
    connect(addToPortfolio_, &QPushButton::clicked, this, [this] { model_.setEditor(Editor::addConcept(opportunity_)); });
    connect(dismiss_, &QAbstractButton::clicked, this, [this] {
        // The card doesn't remove itself. Both lists that create these cards leave out dismissed
        // opportunities, so it goes when its list is next built.
        startOperation(&model_, model_.setOpportunityStatus(OpportunityStatus::dismissed, opportunity_.id));
    });
    // What the card shows depends on more than the opportunity: whether a brief is being written,
    // whether a recommendation made from it has a brief, and which products exist and what they
    // are called. None of that changes `opportunity_`, so setOpportunity would not notice it, and
    // these three signals refresh the card directly.
    connect(&model_, &AppModel::briefingOpportunitiesChanged, this, &OpportunityCard::refresh);
    connect(&model_, &AppModel::recommendationsChanged, this, &OpportunityCard::refresh);
    connect(&model_, &AppModel::entriesChanged, this, &OpportunityCard::refresh);
}

// Keeps the order of the IDs and leaves out products that no longer exist. An empty result
// therefore means either that nothing is shared or that nothing shared is left, and refresh treats
// both the same way.
std::vector<PortfolioEntry> OpportunityCard::sharedProducts() const {
    std::vector<PortfolioEntry> found;
    for (const Uuid& id : opportunity_.sharedProductIDs.value_or(std::vector<Uuid>{})) {
        if (auto entry = model_.entry(id)) found.push_back(std::move(*entry));
    }
    return found;
}

void OpportunityCard::setOpportunity(const Opportunity& opportunity) {
    // An empty title marks a card that hasn't been filled yet. Without that test, a new card given
    // an opportunity equal to the default one would return here and stay blank.
    if (opportunity_ == opportunity && !title_->text().isEmpty()) return;
    opportunity_ = opportunity;
    refresh();
}

void OpportunityCard::refresh() {
    using namespace exploration_detail;
    // Called for a new opportunity and for each of the three model signals, often with little or
    // nothing changed. It therefore works out the full wanted state each time and touches a widget
    // just where that differs from what it shows.
    const Opportunity& o = opportunity_;
    const QColor fit = fitColour(o.fit);
    const QColor risk = riskColour(o.risk);
    const std::array<TagSpec, 4> specs = {
        TagSpec{opportunityKindLabel(model_, o), Palette::accentLight(), Palette::withOpacity(Palette::accent(), 0.2)},
        TagSpec{qs(fitLabel(o.fit)), fit, Palette::withOpacity(fit, 0.16)},
        TagSpec{qs(riskLabel(o.risk)), risk, Palette::withOpacity(risk, 0.16)},
        TagSpec{QStringLiteral("Effort ") + levelWord(o.effort), Palette::textSecondary(), Palette::surfaceRaised()},
    };
    for (std::size_t index = 0; index < specs.size(); ++index) {
        if (tags_[index]->spec() != specs[index]) tags_[index]->setSpec(specs[index]);
    }
    setTextIfChanged(title_, qs(o.displayTitle()));
    QStringList competitors;
    for (const std::string& name : o.competitors) competitors << qs(name);
    const QString against = competitors.join(QStringLiteral(", "));
    // Same order as the captions in the constructor, with the competitors already joined to one
    // text.
    const std::array<QString, 6> values = {qs(o.whoItsFor), qs(o.unmetNeed), qs(o.proposal), against, qs(o.reuse),
                                           qs(o.cheapestTest)};
    for (std::size_t index = 0; index < values.size(); ++index) {
        setTextIfChanged(fieldValues_[index], values[index]);
        // The field holds the caption and the value, so hiding it for an empty text takes the
        // heading away too and leaves no gap. The text is set in either case, so no old value
        // remains behind a hidden field.
        fields_[index]->setVisible(!values[index].isEmpty());
    }

    const std::vector<ReviewQuote> quotes = o.reviewQuotes.value_or(std::vector<ReviewQuote>{});
    std::vector<std::pair<std::size_t, ReviewQuote>> placedQuotes;
    for (std::size_t index = 0; index < quotes.size(); ++index) placedQuotes.emplace_back(index, quotes[index]);
    quoteEntries_->show(placedQuotes, quoteRows_);
    quotes_->setVisible(!quotes.empty());
    // Takes at most the first three, and fewer when there are fewer: 5 gives 3, 2 gives 2. The cut
    // is made before EvidenceLinks drops sources without a link, so a dropped one isn't replaced
    // by the fourth. The minimum also keeps the end of the range below within the vector.
    const std::size_t shownEvidence = std::min<std::size_t>(o.evidence.size(), 3);
    evidence_->setSources(std::vector<EvidenceSource>(o.evidence.begin(), o.evidence.begin() + static_cast<std::ptrdiff_t>(shownEvidence)),
                          qs(o.displayTitle()));
    // A page can show many cards whose buttons have the same captions, so the spoken names include
    // the opportunity's title to tell them apart.
    addToPortfolio_->setAccessibleName(rowControlName(addToPortfolio_->text(), qs(o.displayTitle())));
    dismiss_->setAccessibleName(rowControlName(dismiss_->text(), qs(o.displayTitle())));

    // The action row: what should show is worked out first, then each widget changes only when it must (a
    // button hidden and shown again would lose its focus).
    std::set<QWidget*> shown;
    // The status decides first. A sent opportunity leaves the card with just its notice: no
    // further action and no "Dismiss", which is added in the last branch for the statuses that are
    // still open.
    if (o.status == OpportunityStatus::sentToProduct) {
        shown.insert(sent_);
    } else if (o.status == OpportunityStatus::addedToPortfolio) {
        shown.insert(added_);
        // Building can start when three things hold: the opportunity recorded a product, that
        // product is still in the portfolio, and there is a brief. If one is missing, the notice
        // "Added to your portfolio" stands alone.
        if (o.portfolioProductID && model_.entry(*o.portfolioProductID) && o.brief) {
            const std::optional<Recommendation> made = model_.recommendationForOpportunity(o);
            const QString title = made && made->briefLineageID ? QStringLiteral("Open First Brief")
                                                               : QStringLiteral("Start Building…");
            // The two captions differ in width, so the layout is told to ask for the size again.
            // The comparison spares an unchanged button this on each refresh.
            if (startBuilding_->text() != title) {
                startBuilding_->setText(title);
                startBuilding_->updateGeometry();
            }
            shown.insert(startBuilding_);
        }
    } else {
        shown.insert(dismiss_);
        const std::vector<PortfolioEntry> shared = sharedProducts();
        // Tested before the single product: an expansion may have both a product of its own and
        // shared ones, and then the choice between the shared products wins. If none of the shared
        // products exists any more, the next branch gets its turn.
        if (o.kind == OpportunityKind::expand && !shared.empty()) {
            QStringList names;
            for (const PortfolioEntry& entry : shared) names << qs(entry.product.name);
            QStringList listed;
            for (const QAction* action : menu_->actions()) listed << action->text();
            // The menu is rebuilt when the product names or their order differ from what it lists.
            // Clearing it on every refresh would pull the entries away while the user has it open,
            // since a refresh can come from a model signal at any time.
            if (names != listed) {
                menu_->clear();
                for (const PortfolioEntry& entry : shared) {
                    // Captured by value, because `shared` is gone when the entry is chosen. The
                    // summary, in contrast, is read from the card at that time.
                    const Uuid productID = entry.id();
                    menu_->addAction(qs(entry.product.name), this, [this, productID] {
                        model_.setEditor(Editor::addIdea(Editor::AddIdea{productID, RecommendationStatus::proposed,
                                                                         opportunity_.summaryText(), std::nullopt}));
                    });
                }
            }
            shown.insert(sendMenu_);
        } else if (o.kind == OpportunityKind::expand && o.productID && model_.entry(*o.productID)) {
            // An expansion whose product has left the portfolio doesn't get here. It goes on to
            // the branches below and is offered a brief and "Add to Portfolio…", like an idea for
            // a new app.
            shown.insert(sendToProduct_);
        } else if (model_.briefingOpportunities().contains(o.id)) {
            // Stands in for the brief buttons and "Add to Portfolio…" while the brief is written,
            // so a second one can't be started from this card. "Dismiss" stays, as it was added
            // before these branches.
            shown.insert(writing_);
        } else if (!o.brief) {
            shown.insert(writeBrief_);
            shown.insert(addToPortfolio_);
        } else {
            shown.insert(openBrief_);
            shown.insert(addToPortfolio_);
        }
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{sent_, added_, startBuilding_, sendMenu_, sendToProduct_,
                                                           writing_, writeBrief_, openBrief_, addToPortfolio_, dismiss_}) {
        const bool visible = shown.contains(widget);
        // isHidden tells the widget's own state, while isVisible is also false when a parent is
        // hidden, as on a page that isn't shown. The two values are opposites when the widget is
        // right, so being equal means it has to change: hidden but wanted, or shown but not
        // wanted.
        if (widget->isHidden() == visible) widget->setVisible(visible);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Segment map

namespace exploration_detail {

// The order is the order on screen: demand falls from top to bottom and crowding rises from left
// to right. High demand with low crowding, the open space, therefore lands in the upper left.
// SegmentMap fills its cells in this order and looks them up by it.
constexpr std::array<RatingLevel, 3> demandRows = {RatingLevel::high, RatingLevel::medium, RatingLevel::low};
constexpr std::array<RatingLevel, 3> crowdingColumns = {RatingLevel::low, RatingLevel::medium, RatingLevel::high};

QString mapName(const MarketSegment& segment) {
    return qs(segment.name) + (segment.isOwnerPresent ? QStringLiteral(" · you") : QString());
}

// Where a popover of `size` opens for `anchor`: below it, its right edge on the anchor's, when the screen has
// room there; above it otherwise; always kept inside the screen's available area, so its buttons stay in reach.
QPoint popoverPosition(const QWidget* anchor, QSize size) {
    // In global coordinates, because a popup is a window and is moved on the screen and not within
    // its parent.
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen();
    // Without a screen the area is taken as the popover's own size at the anchor's corner. The
    // limits below then leave one position, so the popover opens right over the anchor.
    const QRect area = screen ? screen->availableGeometry() : QRect(anchorRect.topLeft(), size);
    const int gap = 4;
    // QRect's bottom is the last row inside the rectangle, hence the 1 here and in the limits
    // below. An anchor at 100 with a height of 20 has its bottom at 119, and the popover starts at
    // 124, after a gap of 4.
    int y = anchorRect.bottom() + 1 + gap;
    // It moves above when it would run off the bottom and there is room above. On an area from 0
    // to 799, with an anchor at 700 of height 20 and a popover of 200, below would end at 924;
    // above starts at 700 - 4 - 200 = 496, which fits. With room on neither side it stays below,
    // and the next line pushes it back in.
    if (y + size.height() > area.bottom() + 1 && anchorRect.top() - gap - size.height() >= area.top()) {
        y = anchorRect.top() - gap - size.height();
    }
    // The lower limit is applied first and the upper one last, so a popover taller than the area
    // starts at the top and loses its end rather than its beginning.
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
    // Lines up the right edges: an anchor ending at 999 and a width of 380 give 620. The next line
    // moves it right if that would leave the area on the left, again with the near edge winning.
    int x = anchorRect.right() + 1 - size.width();
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    return {x, y};
}

} // namespace exploration_detail

SegmentMapCell::SegmentMapCell(AppModel& model, bool openSpace, QWidget* parent)
    : Card(Palette::withOpacity(Palette::surface(), 0.65), openSpace ? Palette::borderStrong() : Palette::hairline(), 10, parent),
      model_(model), openSpace_(openSpace) {
    setObjectName(openSpace ? QStringLiteral("openSpaceCell") : QStringLiteral("segmentCell"));
    // The open-space cell stands out in three ways: this gradient, the stronger border passed to
    // the base class and the caption below. Which cell it is gets decided by SegmentMap.
    if (openSpace) setGradient(Palette::withOpacity(Palette::accent(), 0.2), Palette::surface(), QPointF(1, 1));
    setMinimumHeight(84);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(9, 9, 9, 9);
    column_->setSpacing(6);
    // The caption takes place 0 in the column, and setSegments has to know that: rows start at 1
    // in this cell and at 0 in the others. The stretch stays behind the rows and pushes them to
    // the top.
    if (openSpace) column_->addWidget(new MonoLabel(QStringLiteral("Open space"), this));
    column_->addStretch(1);
    rows_ = std::make_unique<KeyedRows<ExplorerRowButton, MarketSegment>>(
        [](const MarketSegment& segment) { return segment.id; },
        [this](const MarketSegment& segment) {
            auto* button = new ExplorerRowButton(this);
            button->setObjectName(QStringLiteral("mapSegment"));
            auto* line = new QHBoxLayout(button);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* star = new QLabel(button);
            star->setObjectName(QStringLiteral("mapStar"));
            line->addWidget(star, 0, Qt::AlignTop);
            auto* name = wrappedLabel(QString(), kitFont(12.5), Palette::textPrimary(), button);
            name->setObjectName(QStringLiteral("mapName"));
            line->addWidget(name, 1);
            // The button is kept for as long as its segment stays in the cell, while the segment's
            // data changes. Capturing the ID and looking up the data at the click gives the
            // current star; a segment captured here would hold the star it had when the button was
            // made.
            const Uuid id = segment.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                // Toggles the star the map shows.
                if (const auto shown = shownSegments_.find(id); shown != shownSegments_.end()) {
                    startOperation(&model_, model_.setSegmentStarred(shown->second));
                }
            });
            return button;
        },
        [this](ExplorerRowButton& button, const MarketSegment& segment) {
            // Renewed at each filling, because setSegmentStarred gets the whole segment and the
            // click handler takes it from here. Without this a second click would send the state
            // from before the first.
            shownSegments_[segment.id] = segment;
            exploration_detail::showStar(button.findChild<QLabel*>(QStringLiteral("mapStar")), segment.isStarred, 10);
            setTextIfChanged(button.findChild<QLabel*>(QStringLiteral("mapName")), exploration_detail::mapName(segment));
            button.setAccessibleName(exploration_detail::mapName(segment));
        });
}

SegmentMapCell::~SegmentMapCell() = default;

void SegmentMapCell::setSegments(const std::vector<MarketSegment>& segments) {
    // The last argument is where the rows begin in the column: after the caption in the open-space
    // cell, at the top elsewhere.
    rows_->show(segments, column_, openSpace_ ? 1 : 0);
}

std::vector<ExplorerRowButton*> SegmentMapCell::buttons() const { return rows_->widgets(); }

std::vector<std::string> SegmentMapCell::names() const {
    std::vector<std::string> names;
    // Taken from the spoken names, which are the shown ones, so a segment the owner is in comes
    // back with " · you" after its name.
    for (ExplorerRowButton* button : rows_->widgets()) names.push_back(button->accessibleName().toStdString());
    return names;
}

// A grid of four by four: the crowding titles fill the first row, the demand labels the first
// column, and the nine cells the rest. Cell places are therefore shifted by one in both
// directions.
SegmentMap::SegmentMap(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("segmentMap"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    auto* corner = new QWidget(this);
    corner->setFixedWidth(62);
    grid->addWidget(corner, 0, 0);
    const std::array<QString, 3> titles = {QStringLiteral("Open"), QStringLiteral("Some competition"), QStringLiteral("Crowded")};
    for (int column = 0; column < 3; ++column) {
        grid->addWidget(plainLabel(titles[static_cast<std::size_t>(column)], kitFont(11, QFont::Medium, FontStyle::mono),
                                   Palette::textTertiary(), this),
                        0, column + 1, Qt::AlignHCenter);
        // Equal stretch makes the three cell columns share the width evenly, however long the
        // names in them are. The first column has no stretch and keeps to its labels and the fixed
        // corner.
        grid->setColumnStretch(column + 1, 1);
    }
    for (int row = 0; row < 3; ++row) {
        const RatingLevel demand = exploration_detail::demandRows[static_cast<std::size_t>(row)];
        auto* label = plainLabel(exploration_detail::levelWord(demand) + QStringLiteral("\ndemand"),
                                 kitFont(11, QFont::Medium, FontStyle::mono), Palette::textTertiary(), this);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, row + 1, 0, Qt::AlignCenter);
        for (int column = 0; column < 3; ++column) {
            const RatingLevel crowding = exploration_detail::crowdingColumns[static_cast<std::size_t>(column)];
            auto* cell = new SegmentMapCell(model_, demand == RatingLevel::high && crowding == RatingLevel::low, this);
            grid->addWidget(cell, row + 1, column + 1);
            // Added row by row, left to right. cell relies on this, computing a place as row times
            // 3 plus column.
            cells_.push_back(cell);
        }
    }
}

SegmentMap::~SegmentMap() = default;

SegmentMapCell* SegmentMap::cell(RatingLevel demand, RatingLevel crowding) const {
    // Turns the two levels into a place in `cells_` through the same arrays that built the grid.
    // Medium demand is row 1 and high crowding is column 2, so the result is 1 * 3 + 2 = 5, the
    // last cell of the middle row.
    const auto row = std::find(exploration_detail::demandRows.begin(), exploration_detail::demandRows.end(), demand) -
                     exploration_detail::demandRows.begin();
    const auto column = std::find(exploration_detail::crowdingColumns.begin(), exploration_detail::crowdingColumns.end(), crowding) -
                        exploration_detail::crowdingColumns.begin();
    return cells_.at(static_cast<std::size_t>(row * 3 + column));
}

void SegmentMap::setSegments(const std::vector<MarketSegment>& segments) {
    for (RatingLevel demand : exploration_detail::demandRows) {
        for (RatingLevel crowding : exploration_detail::crowdingColumns) {
            std::vector<MarketSegment> inCell;
            for (const MarketSegment& segment : segments) {
                if (segment.demand == demand && segment.crowding == crowding) inCell.push_back(segment);
            }
            // Cells without a segment get their empty list as well. That is what removes a segment
            // from its old cell when its demand or crowding has changed. Within a cell the
            // segments keep the order they came in.
            cell(demand, crowding)->setSegments(inCell);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Segment card

QString segmentResearchSummary(const MarketSegment& segment, std::size_t listedOpportunities) {
    // Up to two sentences, one about opportunities and one about reviews. With opportunities
    // listed and no review count the result is empty, and the card hides the line.
    QStringList sentences;
    if (listedOpportunities == 0) sentences << QStringLiteral("No opportunities with usable evidence were found.");
    if (segment.reviewsRead) {
        // No reviews has two different reasons, and this case is tested first, so a store that
        // wasn't reached isn't reported as a store without competitors. A missing flag counts as
        // reached.
        if (*segment.reviewsRead < 1 && segment.reviewStoreUnreached.value_or(false)) {
            sentences << QStringLiteral("The App Store couldn't be reached, so competitors' reviews weren't read.");
        } else if (*segment.reviewsRead < 1) {
            sentences << QStringLiteral("No matching competitors with reviews were found on the App Store.");
        } else {
            QStringList apps;
            for (const std::string& app : segment.reviewApps.value_or(std::vector<std::string>{})) apps << qs(app);
            // With 12 reviews from Tide and Reef this reads "Read 12 low-rated reviews of Tide,
            // Reef."
            sentences << QStringLiteral("Read ") + QString::number(*segment.reviewsRead) +
                             QStringLiteral(" low-rated reviews of ") + apps.join(QStringLiteral(", ")) + QLatin1Char('.');
        }
    }
    return sentences.join(QLatin1Char(' '));
}

// Creates the card once, without content, including the popover for another round of research.
// setSegment fills it and is called again for later changes, so the handlers connected here read
// the members at the time they run and not values from now.
SegmentCard::SegmentCard(AppModel& model, QWidget* parent)
    : Card(Palette::surface(), Palette::hairline(), 10, parent), model_(model) {
    setObjectName(QStringLiteral("segmentCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* star = new exploration_detail::SymbolButton(14, this);
    star->setObjectName(QStringLiteral("segmentStar"));
    // The member has the general button type, and setSegment casts it back to SymbolButton to
    // change the symbol. Whatever is put here has to be that class.
    star_ = star;
    header->addWidget(star_, 0, Qt::AlignTop);
    name_ = wrappedLabel(QString(), kitFont(15, QFont::DemiBold), Palette::textPrimary(), this);
    name_->setObjectName(QStringLiteral("segmentName"));
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(name_, 1);
    header->addSpacing(6);
    here_ = new Tag(TagSpec{QStringLiteral("You're here"), Palette::accentLight(), Palette::withOpacity(Palette::accent(), 0.2)}, this);
    demand_ = new Tag(TagSpec{}, this);
    crowding_ = new Tag(TagSpec{}, this);
    header->addWidget(here_, 0, Qt::AlignTop);
    header->addWidget(demand_, 0, Qt::AlignTop);
    header->addWidget(crowding_, 0, Qt::AlignTop);
    column->addLayout(header);

    audience_ = wrappedLabel(QString(), kitFont(13), Palette::textSecondary(), this);
    reason_ = wrappedLabel(QString(), kitFont(13), Palette::textPrimary(), this);
    served_ = wrappedLabel(QString(), kitFont(12), Palette::textTertiary(), this);
    for (QLabel* label : {audience_, reason_, served_}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
    }
    evidence_ = new EvidenceLinks(this);
    column->addWidget(evidence_);

    research_ = new QWidget(this);
    research_->setObjectName(QStringLiteral("researchBlock"));
    auto* researchColumn = bareColumn(research_, 4);
    auto* researchRow = new QHBoxLayout;
    researchRow->setSpacing(8);
    summary_ = wrappedLabel(QString(), kitFont(12), Palette::textTertiary(), research_);
    summary_->setObjectName(QStringLiteral("researchSummary"));
    researchRow->addWidget(summary_, 1);
    researchRow->addSpacing(6);
    again_ = new TextButton(QStringLiteral("Research Again…"), QString(), kitFont(12, QFont::Medium), Palette::accentLight(), research_);
    again_->setObjectName(QStringLiteral("researchAgain"));
    researchRow->addWidget(again_, 0, Qt::AlignVCenter);
    researchColumn->addLayout(researchRow);
    focus_ = wrappedLabel(QString(), kitFont(12), Palette::textTertiary(), research_);
    focus_->setObjectName(QStringLiteral("focusLine"));
    researchColumn->addWidget(focus_);
    column->addWidget(research_);

    auto* holder = new QWidget(this);
    // The opportunity cards get a container of their own as parent and layout, so showing and
    // removing them doesn't disturb the places of the other blocks in the card.
    opportunities_ = bareColumn(holder, 10);
    column->addWidget(holder);
    // Keyed by the opportunity's ID, so a card stays with its opportunity when others are added or
    // dismissed around it, and keeps its focus and open menu.
    cards_ = std::make_unique<KeyedRows<OpportunityCard, Opportunity>>(
        [](const Opportunity& opportunity) { return opportunity.id; },
        [this, holder](const Opportunity&) { return new OpportunityCard(model_, holder); },
        [](OpportunityCard& card, const Opportunity& opportunity) { card.setOpportunity(opportunity); });

    // The popover of "Research Again…".
    popover_ = new QWidget(this, Qt::Popup);
    popover_->setObjectName(QStringLiteral("researchAgainPopover"));
    // The fixed width leaves the height as the one open dimension, so adjustSize in askDirection
    // gives the popover the height its wrapped texts need at this width.
    popover_->setFixedWidth(380);
    popover_->setAutoFillBackground(true);
    popover_->setStyleSheet(explorerSheetStyle());
    auto* pop = new QVBoxLayout(popover_);
    pop->setContentsMargins(16, 16, 16, 16);
    pop->setSpacing(10);
    pop->addWidget(plainLabel(QStringLiteral("Research this segment again"), kitFont(14, QFont::DemiBold), Palette::textPrimary(), popover_));
    direction_ = new GrowingTextEdit(3, 6, popover_);
    direction_->setObjectName(QStringLiteral("direction"));
    direction_->setAccessibleName(QStringLiteral("Anything to focus on?"));
    direction_->setPlaceholderText(QStringLiteral("Optional. For example: only walk-in hunters, and ideas that work without signal."));
    pop->addWidget(direction_);
    pop->addWidget(wrappedLabel(QStringLiteral("It reads current competitor reviews and doesn't repeat ideas you've already seen. "
                                          "Leave this blank to research it the same way."),
                           kitFont(12), Palette::textSecondary(), popover_));
    auto* popRow = new QHBoxLayout;
    popRow->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), popover_);
    cancel->setObjectName(QStringLiteral("cancelResearchAgain"));
    auto* go = new QPushButton(QStringLiteral("Research Again"), popover_);
    go->setObjectName(QStringLiteral("confirmResearchAgain"));
    go->setDefault(true);
    popRow->addWidget(cancel);
    popRow->addWidget(go);
    pop->addLayout(popRow);
    // Hiding is enough to cancel: text typed so far stays in the field, but askDirection replaces
    // it the next time the popover opens.
    connect(cancel, &QPushButton::clicked, popover_, &QWidget::hide);
    connect(go, &QPushButton::clicked, this, &SegmentCard::researchAgain);
    // A popup has no default button of its own: Return there, and Ctrl+Return in the field (where Return is a new
    // line), research again.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), popover_);
        // Limits the shortcut to times when the focus is in the popover, so Return keeps its usual
        // meaning in the rest of the window. Qt names the main key and the one on the number pad
        // separately, hence the loop over two keys.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &SegmentCard::researchAgain);
    }
    direction_->setConfirmAction([this] { researchAgain(); });

    connect(star_, &QAbstractButton::clicked, this, [this] { startOperation(&model_, model_.setSegmentStarred(segment_)); });
    connect(again_, &QAbstractButton::clicked, this, &SegmentCard::askDirection);
    // Research runs for a whole exploration, so one running round disables this button on all its
    // segments' cards. The ID is read when the signal arrives, because the card has none yet at
    // this point. setSegment does the same test for the time before the first signal.
    connect(&model_, &AppModel::researchingExplorationsChanged, this,
            [this] { again_->setEnabled(!model_.researchingExplorations().contains(explorationID_)); });
}

SegmentCard::~SegmentCard() = default;

// Fills the card, on first use and on each refresh of the page. The card listens to the model for
// the running research alone, so changes to the segment or its opportunities reach it through this
// call. The opportunities are fetched from the model here, as they aren't part of the segment.
void SegmentCard::setSegment(const MarketSegment& segment, const Exploration& exploration) {
    segment_ = segment;
    explorationID_ = exploration.id;
    auto* star = static_cast<exploration_detail::SymbolButton*>(star_);
    star->setSymbol(segment.isStarred ? QStringLiteral("star.fill") : QStringLiteral("star"),
                    segment.isStarred ? Palette::attention() : Palette::textTertiary());
    // Named by its segment: every card of the map has one.
    star->setAccessibleName(kit::rowControlName(segment.isStarred ? QStringLiteral("Remove star from")
                                                                  : QStringLiteral("Star"),
                                                qs(segment.name)));
    setOutline(segment.isStarred ? Palette::borderStrong() : Palette::hairline());
    setTextIfChanged(name_, qs(segment.name));
    here_->setVisible(segment.isOwnerPresent);
    const TagSpec demand{QStringLiteral("Demand ") + exploration_detail::levelWord(segment.demand), Palette::textSecondary(),
                         Palette::surfaceRaised()};
    const TagSpec crowding{QStringLiteral("Crowding ") + exploration_detail::levelWord(segment.crowding),
                           Palette::textSecondary(), Palette::surfaceRaised()};
    if (demand_->spec() != demand) demand_->setSpec(demand);
    if (crowding_->spec() != crowding) crowding_->setSpec(crowding);
    setTextIfChanged(audience_, qs(Sentences::joined({segment.audience, segment.jobToBeDone})));
    setTextIfChanged(reason_, qs(segment.demandReason));
    QStringList serving;
    for (const std::string& name : segment.whoServesIt) serving << qs(name);
    // The line is put together even when nobody serves the segment, which would leave "Served
    // today by" without a name; the next line hides it in that case.
    setTextIfChanged(served_, QStringLiteral("Served today by ") + serving.join(QStringLiteral(", ")));
    served_->setVisible(!segment.whoServesIt.empty());
    // At most the first four sources, one more than an opportunity shows. As there, the cut comes
    // before those without a link are dropped.
    const std::size_t sourceCount = std::min<std::size_t>(segment.sources.size(), 4);
    evidence_->setSources(std::vector<EvidenceSource>(segment.sources.begin(),
                                                      segment.sources.begin() + static_cast<std::ptrdiff_t>(sourceCount)),
                          qs(segment.name));

    std::vector<Opportunity> listed;
    // The result of the call is this loop's own list, so its elements can be moved instead of
    // copied. Dismissed opportunities are left out here, and the summary below is given the number
    // that remains.
    for (Opportunity& opportunity : model_.opportunitiesForSegment(segment.id)) {
        if (opportunity.status != OpportunityStatus::dismissed) listed.push_back(std::move(opportunity));
    }
    // The block holds both the summary and "Research Again…", so neither appears before the
    // segment has been researched once. The first round is started by the page's button for
    // starred segments.
    research_->setVisible(segment.researchedAt.has_value());
    const QString summary = segmentResearchSummary(segment, listed.size());
    setTextIfChanged(summary_, summary);
    summary_->setVisible(!summary.isEmpty());
    again_->setEnabled(!model_.researchingExplorations().contains(explorationID_));
    setTextIfChanged(focus_, QStringLiteral("Focus you asked for: ") + qs(segment.ownerDirection.value_or("")));
    // Goes by whether a direction was given and not by its text. The empty string used above when
    // there is none is therefore not shown.
    focus_->setVisible(segment.ownerDirection.has_value());
    cards_->show(listed, opportunities_);
}

void SegmentCard::askDirection() {
    // Starts from the focus given last time, so it can be kept, changed or cleared. This also
    // throws away what was typed and then cancelled.
    direction_->setPlainText(qs(segment_.ownerDirection.value_or("")));
    // The size has to be settled before the position: popoverPosition lines up the right edges and
    // decides between above and below from the size it is given. With a size from earlier the
    // popover could end up outside the screen.
    popover_->adjustSize();
    popover_->move(exploration_detail::popoverPosition(again_, popover_->size()));
    popover_->show();
    direction_->setFocus();
}

// Reached from the button, from Return and Enter in the popover, and from the text field's confirm
// key. An empty text is allowed and, as the popover says, repeats the research in the same way.
void SegmentCard::researchAgain() {
    popover_->hide();
    startOperation(&model_, model_.researchSegmentAgain(segment_, explorationID_, direction_->toPlainText().toStdString()));
}

// ---------------------------------------------------------------------------------------------------------
// The exploration's page

ExplorationDetailView::ExplorationDetailView(AppModel& model, const Uuid& explorationID, QWidget* parent)
    : QWidget(parent), model_(model), explorationID_(explorationID) {
    setObjectName(QStringLiteral("explorationDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new ScreenScaffold(this);
    outer->addWidget(scaffold);
    QVBoxLayout* content = scaffold->contentLayout();

    missing_ = new EmptyStateView(QStringLiteral("binoculars"), QStringLiteral("This exploration no longer exists"),
                                  QStringLiteral("Open Explorer to see the others."), scaffold);
    // The message and the page sit one below the other in the same column, and refresh shows one
    // of the two. An exploration deleted while its page is open turns into the message without the
    // view being replaced.
    missing_->setObjectName(QStringLiteral("missingExploration"));
    content->addWidget(missing_);

    page_ = new QWidget(scaffold);
    auto* column = bareColumn(page_, 20);
    content->addWidget(page_);
    content->addStretch(1);

    auto* crumbs = new QHBoxLayout;
    crumbs->setSpacing(7);
    auto* crumb = new TextButton(QStringLiteral("Explorer"), QString(), kitFont(12, QFont::Normal, FontStyle::mono),
                                 Palette::textSecondary(), page_);
    crumb->setObjectName(QStringLiteral("breadcrumb"));
    crumb_ = crumb;
    crumbs->addWidget(crumb_);
    crumbs->addWidget(plainLabel(QStringLiteral("/"), kitFont(12, QFont::Normal, FontStyle::mono), Palette::textTertiary(), page_));
    category_ = plainLabel(QString(), kitFont(12, QFont::Normal, FontStyle::mono), Palette::textTertiary(), page_);
    category_->setObjectName(QStringLiteral("breadcrumbCategory"));
    crumbs->addWidget(category_);
    crumbs->addStretch(1);
    column->addLayout(crumbs);

    title_ = new ScreenTitle(QString(), QString(), page_);
    // The niche and the description are data, and a label would otherwise guess the format and
    // treat text that looks like markup as such. As plain text, characters like "<" appear as they
    // were written.
    title_->titleLabel()->setTextFormat(Qt::PlainText);
    title_->subtitleLabel()->setTextFormat(Qt::PlainText);
    copy_ = new KitButton(QStringLiteral("Copy"), KitButton::Style::quiet, page_);
    copy_->setObjectName(QStringLiteral("copy"));
    copy_->setToolTip(QStringLiteral("Copies the whole exploration as Markdown, including dismissed opportunities"));
    export_ = new KitButton(QStringLiteral("Export Markdown…"), KitButton::Style::quiet, page_);
    export_->setObjectName(QStringLiteral("exportMarkdown"));
    export_->setToolTip(QStringLiteral("Saves the whole exploration as a Markdown file"));
    delete_ = new KitButton(QStringLiteral("Delete…"), KitButton::Style::quiet, page_);
    delete_->setObjectName(QStringLiteral("delete"));
    column->addWidget(new AdaptiveHeader(title_, 340, {copy_, export_, delete_}, 8, page_));

    // Portfolio-wide: the opportunities, or the empty state.
    sharedEmpty_ = new EmptyStateView(
        QStringLiteral("square.stack.3d.up"), QStringLiteral("Nothing worth forcing"),
        QStringLiteral("No idea genuinely connected several of your products this time. More research on each product "
                       "gives this more to work with."),
        page_);
    sharedEmpty_->setObjectName(QStringLiteral("nothingWorthForcing"));
    column->addWidget(sharedEmpty_);
    auto* sharedHolder = new QWidget(page_);
    sharedList_ = bareColumn(sharedHolder, 20);
    column->addWidget(sharedHolder);

    // A mapped niche.
    map_ = new SegmentMap(model_, page_);
    column->addWidget(map_);
    starRow_ = new QWidget(page_);
    starRow_->setObjectName(QStringLiteral("starRow"));
    auto* starLine = new QHBoxLayout(starRow_);
    starLine->setContentsMargins(0, 0, 0, 0);
    starLine->setSpacing(10);
    starLine->addWidget(wrappedLabel(QStringLiteral("Star the segments you want to prioritize. Only those get deeper research."),
                                kitFont(13), Palette::textSecondary(), starRow_),
                        1);
    research_ = new KitButton(QStringLiteral("Find Opportunities"), KitButton::Style::accent, starRow_);
    research_->setObjectName(QStringLiteral("findOpportunities"));
    starLine->addWidget(research_);
    column->addWidget(starRow_);
    progress_ = new ResearchProgressPanel(model_, page_);
    column->addWidget(progress_);
    auto* segmentHolder = new QWidget(page_);
    // The layouts for the segment cards and for the shared opportunities each belong to a holder
    // widget. refresh reaches the holder through the layout's parentWidget to hide the whole list
    // with its spacing.
    segmentList_ = bareColumn(segmentHolder, 20);
    column->addWidget(segmentHolder);

    // Mapping, and not mapped yet.
    mapping_ = new QWidget(page_);
    mapping_->setObjectName(QStringLiteral("mappingRow"));
    auto* mappingLine = new QHBoxLayout(mapping_);
    mappingLine->setContentsMargins(0, 0, 0, 0);
    mappingLine->setSpacing(10);
    mappingLine->addWidget(new Spinner(14, mapping_));
    mappingLine->addWidget(wrappedLabel(QStringLiteral("Mapping this niche. This can take a few minutes, and you can keep using the app."),
                                   kitFont(13), Palette::textSecondary(), mapping_),
                           1);
    column->addWidget(mapping_);
    notMapped_ = new QWidget(page_);
    notMapped_->setObjectName(QStringLiteral("notMapped"));
    auto* notMappedColumn = bareColumn(notMapped_, 4);
    notMappedColumn->addWidget(new EmptyStateView(QStringLiteral("map"), QStringLiteral("Not mapped yet"),
                                                  QStringLiteral("Research the segments of this niche."), notMapped_));
    map_button_ = new KitButton(QStringLiteral("Map Segments"), KitButton::Style::accent, notMapped_);
    map_button_->setObjectName(QStringLiteral("mapSegments"));
    notMappedColumn->addWidget(map_button_, 0, Qt::AlignHCenter);
    column->addWidget(notMapped_);

    segmentCards_ = std::make_unique<KeyedRows<SegmentCard, MarketSegment>>(
        [](const MarketSegment& segment) { return segment.id; },
        [this, segmentHolder](const MarketSegment&) { return new SegmentCard(model_, segmentHolder); },
        [this](SegmentCard& card, const MarketSegment& segment) {
            // Looked up at each filling, so the card gets the exploration as it is now. If it is
            // gone the card keeps what it shows, and refresh has by then switched to the message.
            if (const auto exploration = model_.explorationWithID(explorationID_)) card.setSegment(segment, *exploration);
        });
    sharedCards_ = std::make_unique<KeyedRows<OpportunityCard, Opportunity>>(
        [](const Opportunity& opportunity) { return opportunity.id; },
        [this, sharedHolder](const Opportunity&) { return new OpportunityCard(model_, sharedHolder); },
        [](OpportunityCard& card, const Opportunity& opportunity) { card.setOpportunity(opportunity); });

    // Going back is a change of route in the model, not something this view does to itself.
    connect(crumb, &QAbstractButton::clicked, this, [this] { model_.setRoute(Route::explorer()); });
    connect(copy_, &QPushButton::clicked, this, &ExplorationDetailView::copyMarkdown);
    connect(export_, &QPushButton::clicked, this, &ExplorationDetailView::startExport);
    connect(delete_, &QPushButton::clicked, this, &ExplorationDetailView::confirmDelete);
    connect(research_, &QPushButton::clicked, this,
            [this] { startOperation(&model_, model_.researchStarredSegments(explorationID_)); });
    connect(map_button_, &QPushButton::clicked, this, [this] { startOperation(&model_, model_.mapSegments(explorationID_)); });
    // The signals can share a list because their pointers have one type. Each leads to the same
    // full refresh, which is affordable since unchanged widgets are left alone, and it spares this
    // class from tracking which part depends on which signal.
    for (auto signal : {&AppModel::explorationsChanged, &AppModel::segmentsChanged, &AppModel::opportunitiesChanged,
                        &AppModel::mappingExplorationsChanged, &AppModel::researchingExplorationsChanged,
                        &AppModel::researchProgressChanged, &AppModel::entriesChanged}) {
        connect(&model_, signal, this, &ExplorationDetailView::refresh);
    }
    // Comes last, because refresh uses every widget and row keeper made above. It also gives the
    // page its content before it is first shown.
    refresh();
}

ExplorationDetailView::~ExplorationDetailView() = default;

// Works out the whole page from the model. The body has four states that exclude each other: a
// portfolio-wide exploration, a mapped niche, one being mapped and one not mapped yet. Visibility
// is set for the widgets of all of them each time, so no state has to clean up after another.
void ExplorationDetailView::refresh() {
    const std::optional<Exploration> exploration = model_.explorationWithID(explorationID_);
    missing_->setVisible(!exploration);
    page_->setVisible(exploration.has_value());
    // Without the exploration the rest has nothing to show. The page is hidden already, so its old
    // texts can stay.
    if (!exploration) return;

    setTextIfChanged(category_, qs(exploration->category));
    setTextIfChanged(title_->titleLabel(), qs(exploration->niche));
    // The title area keeps two lines in either case: a general sentence takes the place of a
    // missing description.
    const QString subtitle = exploration->description.empty()
                                 ? QStringLiteral("Segments of this niche, and where you could go next.")
                                 : qs(exploration->description);
    if (title_->subtitleLabel()->text() != subtitle) title_->setSubtitle(subtitle);

    const std::vector<MarketSegment> segments = model_.segmentsForExploration(explorationID_);
    const bool isMapping = model_.mappingExplorations().contains(explorationID_);
    const bool isResearching = model_.researchingExplorations().contains(explorationID_);
    // Counts the work the button would start: segments that are starred and not researched yet.
    // With three starred, one of them already researched, this is 2, and the button reads "Find
    // Opportunities in 2 Starred". At 0 it loses the number and is disabled.
    std::int64_t pending = 0;
    for (const MarketSegment& segment : segments) {
        if (segment.isStarred && !segment.researchedAt) ++pending;
    }

    const bool shared = exploration->isShared;
    // A portfolio-wide exploration can have segments too, but they serve just to reach its
    // opportunities. It doesn't count as mapped, so the map, the star row and the segment cards
    // stay away from it.
    const bool mapped = !shared && !segments.empty();
    std::vector<Opportunity> opportunities;
    if (shared) {
        for (const MarketSegment& segment : segments) {
            for (Opportunity& opportunity : model_.opportunitiesForSegment(segment.id)) {
                if (opportunity.status != OpportunityStatus::dismissed) opportunities.push_back(std::move(opportunity));
            }
        }
    }
    sharedEmpty_->setVisible(shared && opportunities.empty());
    // Called for a niche as well, with an empty list, so no card is left over. The opportunities
    // of all segments are joined in segment order, without the dismissed ones.
    sharedCards_->show(opportunities, sharedList_);
    sharedList_->parentWidget()->setVisible(shared && !opportunities.empty());

    map_->setVisible(mapped);
    starRow_->setVisible(mapped);
    segmentList_->parentWidget()->setVisible(mapped);
    if (mapped) map_->setSegments(segments);
    // The button makes way while research runs, but the sentence about stars beside it stays,
    // since segments can still be starred meanwhile.
    research_->setVisible(!isResearching);
    research_->setEnabled(pending > 0);
    const QString researchTitle = pending > 0 ? QStringLiteral("Find Opportunities in %1 Starred").arg(pending)
                                              : QStringLiteral("Find Opportunities");
    if (research_->text() != researchTitle) {
        research_->setText(researchTitle);
        research_->updateGeometry();
    }
    const auto found = model_.researchProgress().find(explorationID_);
    const bool showsProgress = mapped && found != model_.researchProgress().end();
    // The progress is set before the panel becomes visible, so the panel doesn't appear blank or
    // with the numbers of an earlier run.
    if (showsProgress) progress_->setProgress(found->second);
    progress_->setVisible(showsProgress);
    // Goes through the existing cards as well as new ones, which is how a changed opportunity or
    // star gets to a SegmentCard. When the niche isn't mapped the empty list removes the cards.
    segmentCards_->show(mapped ? segments : std::vector<MarketSegment>{}, segmentList_);

    // Both remaining states need a niche without segments, and the running mapping decides between
    // them. A niche that has segments keeps its map on screen even when it is being mapped again.
    mapping_->setVisible(!shared && segments.empty() && isMapping);
    notMapped_->setVisible(!shared && segments.empty() && !isMapping);
}

void ExplorationDetailView::copyMarkdown() {
    const std::optional<Exploration> exploration = model_.explorationWithID(explorationID_);
    if (!exploration) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The text is made from the model and not from what is on the page, so it doesn't matter that
    // the page leaves out dismissed opportunities.
    clipboard->setText(qs(model_.explorationMarkdown(*exploration)));
    // The caption itself confirms the copy. The timer below is tied to this view, so it does
    // nothing if the page is closed within the two seconds.
    copy_->setText(QStringLiteral("Copied"));
    ++copies_;
    // Every click's timer ends "Copied"; the first to end ends it.
    QTimer::singleShot(2000, this, [this] { copy_->setText(QStringLiteral("Copy")); });
}

bool ExplorationDetailView::exportMarkdown(const QString& path) {
    const std::optional<Exploration> exploration = model_.explorationWithID(explorationID_);
    if (!exploration) return false;
    // QSaveFile writes to a temporary file and puts it in place on commit. If anything fails
    // before that, a file already at `path` keeps its old content.
    QSaveFile file(path);
    const QByteArray bytes = QByteArray::fromStdString(model_.explorationMarkdown(*exploration));
    // The steps run in order and stop at the first that fails, so the error text belongs to that
    // step. Comparing the sizes catches a write that was cut short, and without the commit nothing
    // would appear at `path`.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        model_.setErrorMessage("The exploration couldn't be saved. " + file.errorString().toStdString());
        return false;
    }
    return true;
}

void ExplorationDetailView::startExport() {
    const std::optional<Exploration> exploration = model_.explorationWithID(explorationID_);
    if (!exploration) return;
    QFileDialog* panel = makeChooser(window(), ChooserKind::save, QStringLiteral("Export"));
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setNameFilter(QStringLiteral("Markdown (*.md)"));
    // Added when the typed name has no ending: "tides" is saved as "tides.md".
    panel->setDefaultSuffix(QStringLiteral("md"));
    panel->selectFile(qs(ExplorationExport::fileName(*exploration)));
    // The panel is opened without waiting for it, so the answer comes later, when the page may
    // already have been left. The guarded pointer turns null in that case and the choice is
    // ignored.
    QPointer<ExplorationDetailView> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString& path) {
        // The result isn't needed here, because exportMarkdown reports a failure to the model
        // itself.
        if (self && !path.isEmpty()) self->exportMarkdown(path);
    });
    panel->open();
}

void ExplorationDetailView::confirmDelete() {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete this exploration?"),
                                QStringLiteral("Delete this exploration?"), QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("deleteExploration"));
    box->setInformativeText(QStringLiteral("Its segments and opportunities will be removed. Anything already sent to a "
                                           "product or added to your portfolio stays."));
    widenMessageText(*box);
    // The box outlives this method, since open returns at once. It is therefore made on the heap
    // and deletes itself when it closes, whichever button is used.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both keep the exploration: only a click on "Delete" removes it.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The ID and the model's address are copied, and the model is the receiver below, so the
    // handler doesn't depend on this page. If the page is replaced while the question is open,
    // "Delete" still removes the exploration it was asked about.
    const Uuid id = explorationID_;
    AppModel* model = &model_;
    connect(remove, &QPushButton::clicked, model, [model, id] { startOperation(model, model->deleteExploration(id)); });
    box->open();
}

} // namespace bw
