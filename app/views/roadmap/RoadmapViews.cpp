/*
 * Shows accepted recommendations and design briefs by stage, moves briefs between stages and tells
 * whether shipped work helped. RoadmapView takes a listing from the model, narrows it to the
 * chosen product and makes rows for the heads of its sections; more follow in batches as the owner
 * nears their end. Model signals reach the screen through ShownRefresh, and refresh() then updates
 * the kept rows, which refresh their stage controls. Clicks go the other way: rows, stage controls
 * and the ship sheet call the model, whose signals bring the result back. ProductPills paints its
 * pills itself and handles their keyboard and screen reader access.
 */
#include "app/views/roadmap/RoadmapViews.h"

#include "app/views/ideas/IdeaViews.h"

#include "app/kit/Children.h"
#include "app/kit/Forms.h"
#include "app/kit/Formats.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/kit/ShownRefresh.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/Screens.h"
#include "core/HandoffBuilder.h"
#include "core/RecommendationVocabulary.h"

#include <QComboBox>
#include <QDateEdit>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QResizeEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <span>
#include <unordered_map>

namespace bw {

using namespace kit;

namespace {

// noun brings its own leading space and takes a plain s: 1 with " folder" gives "1 folder", while
// 0 and 2 give "0 folders" and "2 folders".
QString roadmapCount(std::size_t count, const QString& noun) {
    return QString::number(count) + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString roadmapDateFormat(const QLocale& locale) {
    // The long form without the weekday and with the month's short name: "MMM d, yyyy" in US English.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Removes the four-letter weekday with its punctuation and leaves a single d, the day of the
    // month, alone: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" on the next
    // line.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// Text that wraps, so a long title grows downwards instead of widening its row.
QLabel* roadmapLine(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(size, weight), colour, parent);
    label->setWordWrap(true);
    return label;
}

// Rows are refreshed after many kinds of model change, so a text that is already there is not set
// again.
void setRoadmapText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// Returns a reference, so a product without an icon needs an image that outlives the call: the
// static empty one. A found icon belongs to the model's map; use the reference at once rather than
// keeping it.
const QImage& roadmapIcon(const AppModel& model, const Uuid& productID) {
    static const QImage none;
    const auto found = model.icons().find(productID);
    return found == model.icons().end() ? none : found->second;
}

QString roadmapLaneTitle(WorkStage stage) {
    switch (stage) {
    case WorkStage::planned: return QStringLiteral("Planned");
    case WorkStage::inProgress: return QStringLiteral("In progress");
    case WorkStage::shipped: return QStringLiteral("Shipped");
    }
    return {};
}

QColor roadmapLaneColour(WorkStage stage) {
    switch (stage) {
    case WorkStage::planned: return Palette::textTertiary();
    case WorkStage::inProgress: return Palette::building();
    case WorkStage::shipped: return Palette::positive();
    }
    return {};
}

// The stage's numeric value is its place in lanes_, laneRows_ and the listing's lanes. Reordering
// the stages or inserting one changes which lane an index means.
std::size_t roadmapLaneIndex(WorkStage stage) { return static_cast<std::size_t>(stage); }

// Raises the first character and keeps the rest as stored; an empty text stays empty.
QString roadmapCapitalised(std::string_view text) {
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (!result.isEmpty()) result[0] = result[0].toUpper();
    return result;
}

} // namespace

// The moment is turned into local time with the model's calendar before its day is taken, since
// one moment can fall on different days in different zones.
QString roadmapDate(Date date, const AppModel& model) {
    const QLocale locale;
    return locale.toString(kit::localDateTime(date, model.services().calendar).date(), roadmapDateFormat(locale));
}

TagSpec verdictTagSpec(OutcomeVerdict verdict) {
    QString text;
    QColor colour;
    switch (verdict) {
    case OutcomeVerdict::improved: text = QStringLiteral("Improved"), colour = Palette::positive(); break;
    case OutcomeVerdict::noChange: text = QStringLiteral("No clear change"), colour = Palette::textSecondary(); break;
    case OutcomeVerdict::worse: text = QStringLiteral("Got worse"), colour = Palette::danger(); break;
    case OutcomeVerdict::notEnoughData: text = QStringLiteral("Not enough data"), colour = Palette::textTertiary(); break;
    }
    // The background is the text's colour at 16% opacity, so a verdict has one colour to choose.
    return {text, colour, Palette::withOpacity(colour, 0.16)};
}

// Builds the line from the product's name and the furthest fact known: a ship date, else the
// handoffs, else the number of recommendations. The day a result is due is added while no outcome
// exists. An item marked shipped without a date falls through to the later cases.
QString roadmapStatusLine(const AppModel& model, const DesignBrief& brief) {
    QStringList parts{qs(brief.productName)};
    const auto item = model.roadmapItemForLineage(brief.lineageID);
    const std::vector<BriefHandoff> handoffs = model.handoffsForLineage(brief.lineageID);
    if (item && item->stage == WorkStage::shipped && item->shippedAt) {
        parts << QStringLiteral("shipped ") + roadmapDate(*item->shippedAt, model);
        if (item->releaseID) {
            if (const auto release = model.releaseWithID(*item->releaseID)) {
                parts << QStringLiteral("version ") + qs(release->version);
            }
        }
        if (!model.outcomeForLineage(brief.lineageID)) {
            // Dereferenced on the strength of the shippedAt test above, so this belongs inside
            // that branch.
            parts << QStringLiteral("result on ") + roadmapDate(*item->measurementDate(), model);
        }
    } else if (!handoffs.empty()) {
        // Finished and not started are counted independently. Three handoffs, one started and
        // finished and two not started, read "sent to 3 folders, 1 finished, 2 not pasted yet";
        // the last part is dropped at zero.
        std::size_t done = 0;
        std::size_t notStarted = 0;
        for (const BriefHandoff& handoff : handoffs) {
            if (handoff.isDone) ++done;
            if (!handoff.isStarted()) ++notStarted;
        }
        QString part = QStringLiteral("sent to ") + roadmapCount(handoffs.size(), QStringLiteral(" folder")) +
                       QStringLiteral(", ") + QString::number(done) + QStringLiteral(" finished");
        if (notStarted > 0) part += QStringLiteral(", ") + QString::number(notStarted) + QStringLiteral(" not pasted yet");
        parts << part;
    } else {
        parts << roadmapCount(brief.recommendationTitles.size(), QStringLiteral(" recommendation"));
    }
    return parts.join(QStringLiteral(" · "));
}

QString releaseSuggestionText(const Release& release, const AppModel& model) {
    return QStringLiteral("Version ") + qs(release.version) + QStringLiteral(" came out ") +
           (release.isApproximate ? QStringLiteral("around") : QStringLiteral("on")) + QLatin1Char(' ') +
           roadmapDate(release.releasedAt, model) + QStringLiteral(". Did this ship in it?");
}

// Takes a fraction, not a percentage, and rounds halves away from zero: 0.125 gives "13%".
QString problemSharePercent(double fraction) {
    return QString::number(static_cast<long long>(std::round(fraction * 100))) + QLatin1Char('%');
}

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// ---------------------------------------------------------------------------------------------------------
// Stage control

namespace {
// The name of one roadmap row's control: the action, the brief's title and its product (two products' briefs
// may share a title).
QString briefControlName(const QString& action, const DesignBrief& brief) {
    return rowControlName(action, qs(brief.content.title)) + QStringLiteral(", ") +
           rowControlName(QStringLiteral("in"), qs(brief.productName));
}
} // namespace

// followsModel is false when a RoadmapRow owns the control, because the row calls refresh() itself
// and a connection would do the work twice. The menu is not built here: refresh() makes it when
// the stage is first found past planned.
StageControl::StageControl(AppModel& model, DesignBrief brief, QWidget* parent, bool followsModel)
    : QWidget(parent), model_(model), brief_(std::make_shared<const DesignBrief>(std::move(brief))) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    start_ = new KitButton(QStringLiteral("Start Work"), KitButton::Style::quiet, this);
    start_->setObjectName(QStringLiteral("startWork"));
    row_->addWidget(start_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    connect(start_, &QPushButton::clicked, this, [this] {
        // Starting work passes neither a ship date nor a release. The button is not changed here;
        // that is left to refresh() when the model reports the new stage.
        startOperation(this, model_.setBriefStage(WorkStage::inProgress, *brief_, std::nullopt, std::nullopt));
    });
    if (followsModel) connect(&model_, &AppModel::roadmapItemsChanged, this, &StageControl::refresh);
    refresh();
}

// Runs once, as refresh() calls it while menuButton_ is null. The actions start without text
// because refresh() words them for the stage.
void StageControl::makeMenu() {
    // A pull-down in the look of the kit's other menus ("Export as…", "Add Screenshots"), sized to its title.
    menuButton_ = new KitButton(QString(), KitButton::Style::quiet, this);
    menuButton_->setObjectName(QStringLiteral("stageMenu"));
    menu_ = new QMenu(menuButton_);
    forward_ = menu_->addAction(QString());
    back_ = menu_->addAction(QString());
    menuButton_->setMenu(menu_);
    row_->addWidget(menuButton_);
    // Made later than the rest, it still comes after Start Work in the Tab order.
    QWidget::setTabOrder(start_, menuButton_);
    // Both shipping entries open the sheet, prefilled from what is stored.
    connect(forward_, &QAction::triggered, this, [this] { model_.setEditor(Editor::markShipped(*brief_)); });
    connect(back_, &QAction::triggered, this, [this] {
        // The stage is read again at the moment of the click instead of being taken from the
        // label: shipped goes back to in progress, and in progress to planned. Date and release
        // are passed empty.
        const auto item = model_.roadmapItemForLineage(brief_->lineageID);
        const WorkStage to =
            item && item->stage == WorkStage::shipped ? WorkStage::inProgress : WorkStage::planned;
        startOperation(this, model_.setBriefStage(to, *brief_, std::nullopt, std::nullopt));
    });
}

// Compares by value and makes a copy of its own, for callers that hold a plain brief.
void StageControl::setBrief(const DesignBrief& brief) {
    if (brief == *brief_) return;
    brief_ = std::make_shared<const DesignBrief>(brief);
    refresh();
}

// Compares pointers rather than contents, so handing over the same shared brief again costs
// nothing. A null pointer is ignored, because the other methods dereference brief_ without a test.
void StageControl::setBrief(std::shared_ptr<const DesignBrief> brief) {
    if (!brief || brief == brief_) return;
    brief_ = std::move(brief);
    refresh();
}

// Reads the stage from the model, where a lineage without a roadmap item counts as planned, and
// shows either Start Work or the menu. makeMenu() has to run before the texts are set, as the
// branches below use the menu button and its actions without a test.
void StageControl::refresh() {
    const auto item = model_.roadmapItemForLineage(brief_->lineageID);
    const WorkStage stage = item ? item->stage : WorkStage::planned;
    start_->setVisible(stage == WorkStage::planned);
    // Every roadmap row has one: each says which brief it acts on.
    const QString startName = briefControlName(QStringLiteral("Start Work on"), *brief_);
    if (start_->accessibleName() != startName) start_->setAccessibleName(startName);
    if (stage != WorkStage::planned && !menuButton_) makeMenu();
    if (menuButton_) menuButton_->setVisible(stage != WorkStage::planned);
    if (stage == WorkStage::inProgress) {
        menuButton_->setText(QStringLiteral("In Progress"));
        forward_->setText(QStringLiteral("Mark Shipped\u2026"));
        back_->setText(QStringLiteral("Back to Planned"));
    } else if (stage == WorkStage::shipped) {
        menuButton_->setText(QStringLiteral("Shipped"));
        forward_->setText(QStringLiteral("Change Ship Date\u2026"));
        back_->setText(QStringLiteral("Back to In Progress"));
    }
    // Comes after the branches, since the name is built from the button's text. A menu hidden
    // because the brief went back to planned is kept and renamed too.
    if (menuButton_) menuButton_->setAccessibleName(briefControlName(menuButton_->text() + u':', *brief_));
}

// ---------------------------------------------------------------------------------------------------------
// Outcome panel

OutcomePanel::OutcomePanel(AppModel& model, Uuid lineageID, QWidget* parent)
    : QWidget(parent), model_(model), lineageID_(lineageID) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    waiting_ = roadmapLine(QString(), 13, QFont::Normal, Palette::textSecondary(), this);
    waiting_->setObjectName(QStringLiteral("outcomeWaiting"));
    stack->addWidget(waiting_);

    auto* card = new Card(Palette::surface(), Palette::border(), 10, this);
    card_ = card;
    card_->setObjectName(QStringLiteral("outcomeCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new MonoLabel(QStringLiteral("Did it work?"), card));
    // The verdict is a placeholder: the card stays hidden until refresh() has an outcome to put
    // in.
    verdict_ = new Tag(verdictTagSpec(OutcomeVerdict::notEnoughData), card);
    header->addWidget(verdict_);
    header->addStretch(1);
    column->addLayout(header);
    summary_ = roadmapLine(QString(), 14, QFont::Normal, Palette::textPrimary(), card);
    column->addWidget(summary_);
    figuresRow_ = new QHBoxLayout;
    figuresRow_->setSpacing(26);
    const QString captions[] = {QStringLiteral("Reviews"), QStringLiteral("Average rating"),
                                QStringLiteral("Reviews about the problem")};
    for (std::size_t index = 0; index < figures_.size(); ++index) {
        auto* figure = new QWidget(card);
        auto* lines = new QVBoxLayout(figure);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        auto* caption = new MonoLabel(captions[index], figure);
        // figures() reads the wording back from this property.
        caption->setProperty("caption", captions[index]);
        lines->addWidget(caption);
        QLabel* value = plainLabel(QString(), kitFont(15, QFont::DemiBold, FontStyle::mono), Palette::textPrimary(), figure);
        value->setObjectName(QStringLiteral("figureValue"));
        lines->addWidget(value);
        // Hidden until refresh() has values for it; figures() skips hidden ones.
        figure->hide();
        figuresRow_->addWidget(figure);
        figures_[index] = figure;
        figureValues_[index] = value;
    }
    figuresRow_->addStretch(1);
    column->addLayout(figuresRow_);
    column->addWidget(roadmapLine(QStringLiteral("Comparing four weeks before shipping with four weeks after. Reviews change "
                                              "for many reasons, so treat this as a signal, not proof."),
                               12, QFont::Normal, Palette::textTertiary(), card));
    stack->addWidget(card_);

    // Both signals are needed: the card depends on the outcome, the waiting text on the roadmap
    // item.
    connect(&model_, &AppModel::outcomesChanged, this, &OutcomePanel::refresh);
    connect(&model_, &AppModel::roadmapItemsChanged, this, &OutcomePanel::refresh);
    refresh();
}

std::vector<std::pair<QString, QString>> OutcomePanel::figures() const {
    std::vector<std::pair<QString, QString>> shown;
    for (int index = 0; index < figuresRow_->count(); ++index) {
        QWidget* figure = figuresRow_->itemAt(index)->widget();
        // The row ends in a stretch, an item without a widget, which the null test skips.
        // isHidden() is used because isVisible() would also be false for a figure whose screen is
        // not on display.
        if (!figure || figure->isHidden()) continue;
        const auto* title = kit::childOfClass<MonoLabel>(*figure);
        const auto* value = figure->findChild<QLabel*>(QStringLiteral("figureValue"));
        if (title && value) shown.emplace_back(title->property("caption").toString(), value->text());
    }
    return shown;
}

// Gives the panel one of three forms: the card when an outcome exists, the waiting text when the
// work is shipped and dated, otherwise nothing. Each path shows or hides the panel itself as well,
// since an earlier call may have left it the other way.
void OutcomePanel::refresh() {
    const auto outcome = model_.outcomeForLineage(lineageID_);
    if (outcome) {
        waiting_->hide();
        if (const TagSpec spec = verdictTagSpec(outcome->verdict); verdict_->spec() != spec) verdict_->setSpec(spec);
        setRoadmapText(summary_, qs(outcome->summary));
        // A figure needs both its before and its after. Ratings of 4.12 and 4.38 read "4.1 → 4.4";
        // if either is missing, the whole figure is hidden.
        const auto showFigure = [this](std::size_t index, std::optional<std::pair<QString, QString>> values) {
            figures_[index]->setVisible(values.has_value());
            if (!values) return;
            const QString text = values->first + QStringLiteral(" → ") + values->second;
            if (figureValues_[index]->text() != text) figureValues_[index]->setText(text);
        };
        showFigure(0, std::pair{QString::number(outcome->reviewsBefore), QString::number(outcome->reviewsAfter)});
        showFigure(1, outcome->ratingBefore && outcome->ratingAfter
                          ? std::optional(std::pair{QString::asprintf("%.1f", *outcome->ratingBefore),
                                                    QString::asprintf("%.1f", *outcome->ratingAfter)})
                          : std::nullopt);
        showFigure(2, outcome->problemShareBefore && outcome->problemShareAfter
                          ? std::optional(std::pair{problemSharePercent(*outcome->problemShareBefore),
                                                    problemSharePercent(*outcome->problemShareAfter)})
                          : std::nullopt);
        card_->show();
        show();
        return;
    }
    card_->hide();
    const auto item = model_.roadmapItemForLineage(lineageID_);
    if (item && item->stage == WorkStage::shipped && item->shippedAt) {
        // The long date without the weekday: "March 3, 2026" in US English.
        const QDateTime day = kit::localDateTime(*item->measurementDate(), model_.services().calendar);
        setRoadmapText(waiting_, QStringLiteral("Results will be measured on ") + kit::localDate(day, "yMMMMd") +
                                       QStringLiteral(", four weeks after shipping."));
        waiting_->show();
        show();
    } else {
        waiting_->hide();
        hide();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Rows

AcceptedRow::AcceptedRow(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : Card(parent), model_(model), recommendation_(recommendation) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    checkbox_ = new SelectionCheckbox(model_, recommendation_, this);
    row->addWidget(checkbox_);
    // The icon and texts lie inside one button, so they are clicked and focused as a unit, while
    // the checkbox and Create Brief stay separate controls beside it.
    auto* button = new RowButton(this);
    button->setObjectName(QStringLiteral("acceptedRowButton"));
    auto* content = new QHBoxLayout(button);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    icon_ = new ProductIcon(32, button);
    content->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = roadmapLine(QString(), 14, QFont::DemiBold, Palette::textPrimary(), button);
    detail_ = roadmapLine(QString(), 12.5, QFont::Normal, Palette::textSecondary(), button);
    // Mouse events pass through the texts to the button that holds them.
    for (QLabel* label : {title_, detail_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    content->addLayout(texts, 1);
    content->addSpacing(8);
    row->addWidget(button, 1);
    createBrief_ = new KitButton(QStringLiteral("Create Brief"), KitButton::Style::quiet, this);
    createBrief_->setObjectName(QStringLiteral("createBrief"));
    row->addWidget(createBrief_);

    // recommendation_ is read when the click comes, so the row opens what setRecommendation() last
    // gave it.
    connect(button, &QAbstractButton::clicked, this, [this] { model_.setSelectedRecommendation(recommendation_); });
    connect(createBrief_, &QPushButton::clicked, this, [this] {
        PendingBrief pending;
        pending.productID = recommendation_.productID;
        pending.recommendationIDs = {recommendation_.id};
        model_.requestBrief(std::move(pending));
    });
    refresh();
}

// refresh() runs even for an equal recommendation, because the row also shows the product's name
// and icon and whether a brief is being written, and those change on their own.
void AcceptedRow::setRecommendation(const Recommendation& recommendation) {
    if (recommendation != recommendation_) {
        recommendation_ = recommendation;
        checkbox_->setRecommendation(recommendation);
    }
    refresh();
}

// Without an entry for the product the icon is hidden and the word Product stands in for the name.
// Create Brief is disabled while the model is writing a brief, whichever row asked for it.
void AcceptedRow::refresh() {
    const auto entry = model_.entry(recommendation_.productID);
    icon_->setVisible(entry.has_value());
    if (entry) icon_->setProduct(entry->product, roadmapIcon(model_, entry->product.id));
    setRoadmapText(title_, qs(recommendation_.title));
    setRoadmapText(detail_, (entry ? qs(entry->product.name) : QStringLiteral("Product")) + QStringLiteral(" · ") +
                                  qs(title(recommendation_.kind)) + QStringLiteral(" · Impact ") +
                                  roadmapCapitalised(storedValue(recommendation_.userImpact)));
    createBrief_->setEnabled(!model_.isWritingBrief());
    // The row's button and its Create Brief are named by the recommendation and its product (two products'
    // recommendations may share a title).
    const QString product = entry ? qs(entry->product.name) : QStringLiteral("Product");
    const QString rowName = title_->text() + QStringLiteral(", ") + rowControlName(QStringLiteral("in"), product);
    // The title's parent is the button built in the constructor, and that is the widget to be
    // named.
    if (QWidget* row = title_->parentWidget(); row->accessibleName() != rowName) row->setAccessibleName(rowName);
    const QString briefName = rowControlName(createBrief_->text(), title_->text()) + QStringLiteral(", ") +
                              rowControlName(QStringLiteral("in"), product);
    if (createBrief_->accessibleName() != briefName) createBrief_->setAccessibleName(briefName);
}

RoadmapRow::RoadmapRow(AppModel& model, const DesignBrief& brief, QWidget* parent)
    : Card(parent), model_(model), brief_(brief) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(10);

    top_ = new QHBoxLayout;
    top_->setSpacing(12);
    auto* button = new RowButton(this);
    button->setObjectName(QStringLiteral("roadmapRowButton"));
    auto* content = new QHBoxLayout(button);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    icon_ = new ProductIcon(32, button);
    content->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = roadmapLine(QString(), 14, QFont::DemiBold, Palette::textPrimary(), button);
    status_ = roadmapLine(QString(), 12.5, QFont::Normal, Palette::textSecondary(), button);
    status_->setObjectName(QStringLiteral("roadmapStatus"));
    for (QLabel* label : {title_, status_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title_);
    texts->addWidget(status_);
    content->addLayout(texts, 1);
    content->addSpacing(8);
    top_->addWidget(button, 1);
    // The control does not listen to the model itself; the row's refresh() updates it first.
    stage_ = new StageControl(model_, brief_, this, false);
    top_->addWidget(stage_);
    column_->addLayout(top_);

    connect(button, &QAbstractButton::clicked, this, [this] { model_.setRoute(Route::brief(brief_.lineageID)); });
    refresh();
}

// Made when first needed, as are the suggestion and the finished line, which keeps a plain row
// cheap to build. Once made, the tag stays and is shown or hidden.
void RoadmapRow::makeVerdict() {
    // Between the title and the stage.
    verdict_ = new Tag(verdictTagSpec(OutcomeVerdict::notEnoughData), this);
    top_->insertWidget(top_->indexOf(stage_), verdict_);
}

// Called when a release is first suggested. The line goes to position 1, straight after the title
// line; if the finished line is already there, it moves down to 2.
void RoadmapRow::makeSuggestion() {
    suggestion_ = new QWidget(this);
    auto* suggestionRow = new QHBoxLayout(suggestion_);
    suggestionRow->setContentsMargins(0, 0, 0, 0);
    suggestionRow->setSpacing(10);
    auto* box = new QLabel(suggestion_);
    box->setPixmap(symbolPixmap(QStringLiteral("square.stack.3d.up"), 14, Palette::accentLight(), devicePixelRatioF()));
    suggestionRow->addWidget(box);
    suggestionText_ = roadmapLine(QString(), 12.5, QFont::Normal, Palette::textSecondary(), suggestion_);
    suggestionRow->addWidget(suggestionText_, 1);
    suggestionRow->addSpacing(8);
    yesShipped_ = new TextButton(QStringLiteral("Yes, Shipped"), QString(), kitFont(12, QFont::Medium),
                                 Palette::accentLight(), suggestion_);
    yesShipped_->setObjectName(QStringLiteral("yesShipped"));
    suggestionRow->addWidget(yesShipped_);
    // Under the title line, above the finished line, and so in the Tab order.
    column_->insertWidget(1, suggestion_);
    QWidget::setTabOrder(stage_->menuButton() ? stage_->menuButton() : stage_->startButton(), yesShipped_);
    connect(yesShipped_, &QAbstractButton::clicked, this, [this] {
        // refresh() renews suggested_, so the click ships the brief with the release then on
        // offer, taking its date and id. With none on offer it does nothing.
        if (!suggested_) return;
        startOperation(this, model_.setBriefStage(WorkStage::shipped, brief_, suggested_->releasedAt, suggested_->id));
    });
}

void RoadmapRow::makeFinished() {
    finished_ = new QWidget(this);
    auto* finishedRow = new QHBoxLayout(finished_);
    finishedRow->setContentsMargins(0, 0, 0, 0);
    finishedRow->setSpacing(10);
    auto* check = new QLabel(finished_);
    check->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle.fill"), 14, Palette::positive(), devicePixelRatioF()));
    finishedRow->addWidget(check);
    finishedRow->addWidget(
        roadmapLine(QStringLiteral("Your coding agent reported this finished."), 12.5, QFont::Normal, Palette::textSecondary(),
                 finished_),
        1);
    finishedRow->addSpacing(8);
    markShipped_ = new TextButton(QStringLiteral("Mark Shipped\u2026"), QString(), kitFont(12, QFont::Medium),
                                  Palette::accentLight(), finished_);
    markShipped_->setObjectName(QStringLiteral("rowMarkShipped"));
    // The button is named here as well, because in the pass that makes it refresh() has already
    // gone past the place where it names it.
    markShipped_->setAccessibleName(briefControlName(markShipped_->text(), brief_));
    finishedRow->addWidget(markShipped_);
    // The row's last line, and its last control in the Tab order.
    column_->addWidget(finished_);
    // Picks the last control standing before this line: Yes, Shipped if it was made, else the
    // stage menu, else Start Work.
    QWidget* before = yesShipped_ ? yesShipped_ : stage_->menuButton() ? stage_->menuButton() : stage_->startButton();
    QWidget::setTabOrder(before, markShipped_);
    connect(markShipped_, &QAbstractButton::clicked, this, [this] { model_.setEditor(Editor::markShipped(brief_)); });
}

// The stage control gets the brief before refresh(), so that the row and the control describe the
// same one. refresh() runs for an equal brief too, as the stage, outcome and suggestion are kept
// by the model apart from the brief.
void RoadmapRow::setBrief(const DesignBrief& brief) {
    if (brief != brief_) {
        brief_ = brief;
        stage_->setBrief(brief);
    }
    refresh();
}

// Brings the whole row up to date from the model. The optional parts follow one pattern: make the
// part if it is wanted and missing, fill it if it is wanted, then show or hide it if it exists.
// Filling before making would use a null pointer.
void RoadmapRow::refresh() {
    stage_->refresh();
    const auto entry = model_.entry(brief_.productID);
    icon_->setVisible(entry.has_value());
    if (entry) icon_->setProduct(entry->product, roadmapIcon(model_, entry->product.id));
    setRoadmapText(title_, qs(brief_.content.title));
    setRoadmapText(status_, roadmapStatusLine(model_, brief_));
    // Made after the row's first refresh.
    if (markShipped_) markShipped_->setAccessibleName(briefControlName(markShipped_->text(), brief_));
    // The row's button, which holds the title, is named by it and the product (two products' briefs may
    // share a title).
    const QString rowName = title_->text() + QStringLiteral(", ") + rowControlName(QStringLiteral("in"), qs(brief_.productName));
    if (QWidget* row = title_->parentWidget(); row->accessibleName() != rowName) row->setAccessibleName(rowName);
    const auto outcome = model_.outcomeForLineage(brief_.lineageID);
    if (outcome && !verdict_) makeVerdict();
    if (outcome) verdict_->setSpec(verdictTagSpec(outcome->verdict));
    if (verdict_) setShown(*verdict_, outcome.has_value());
    suggested_ = model_.suggestedShippingRelease(brief_.lineageID);
    if (suggested_ && !suggestion_) makeSuggestion();
    if (suggested_) setRoadmapText(suggestionText_, releaseSuggestionText(*suggested_, model_));
    if (suggestion_) setShown(*suggestion_, suggested_.has_value());
    const bool finished = model_.isReadyToMarkShipped(brief_.lineageID);
    if (finished && !finished_) makeFinished();
    if (finished_) setShown(*finished_, finished);
}

// A heading with a coloured dot above a separate layout for the rows, so that positions in that
// layout count rows alone and start at 0.
RoadmapSection::RoadmapSection(const QColor& dot, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(7);
    heading->addWidget(new ColourDot(dot, this), 0, Qt::AlignVCenter);
    caption_ = new MonoLabel(QString(), this);
    heading->addWidget(caption_, 1);
    column->addLayout(heading);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    column->addLayout(rows_);
}

// text_ keeps the wording as it was given; caption() returns that copy instead of asking the
// label.
void RoadmapSection::setCaption(const QString& caption) {
    if (caption == text_) return;
    text_ = caption;
    caption_->setCaption(caption);
}

QString RoadmapSection::caption() const { return text_; }

// ---------------------------------------------------------------------------------------------------------
// Product filter

namespace {

// True when shaping the text in a fixed-pitch font gives the sum of its characters' advances: Latin letters,
// digits, punctuation and spaces, nothing that joins, combines or takes no room.
bool takesItsAdvances(const QString& text) {
    // Tests UTF-16 units. An é stored as U+00E9 passes; a combining accent such as U+0301 and both
    // halves of a surrogate pair lie above the limit and fail. The exceptions below the limit are
    // control characters and the soft hyphen at 0xAD. The limit also bounds the index that
    // titleWidth() uses into advances_.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return code >= 0x20 && code < 0x250 && code != 0x7f && (code < 0x80 || code >= 0xa0) && code != 0xad;
    });
}

// What the screen reader finds of one pill of the row: a button named by its title, checked while selected,
// pressed as a click on it.
class PillAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds the pill's position, not its product: after setProducts() the same interface speaks
    // for whichever pill is now at that place, and it is invalid if the row has become too short.
    PillAccessible(ProductPills* row, std::size_t pill) : row_(row), pill_(pill) {}
    // row_ is a guarded pointer, so an interface that outlives the widget answers false here
    // instead of reaching into it.
    bool isValid() const override { return row_ && pill_ < row_->pillCount(); }
    // A pill is painted by the row and is no widget, so there is no object to give.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return row_ ? row_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(row_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        if (kind == QAccessible::Name) return row_->pillTitle(pill_);
        if (kind == QAccessible::Description && row_->isPillSelected(pill_)) return QStringLiteral("selected");
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        // The place is in the row's coordinates, while accessibility clients expect the screen's.
        const QRect place = row_->pillRect(pill_);
        return {row_->mapToGlobal(place.topLeft()), place.size()};
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        // Keyboard focus belongs to the row's widget, and the current pill stands for it.
        state.focused = row_->hasFocus() && row_->currentPill() == pill_;
        state.checkable = true;
        state.checked = row_->isPillSelected(pill_);
        state.invisible = !row_->isVisible();
        // A pill scrolled out of sight is offscreen; invisible, above, means that the row itself
        // is not shown.
        state.offscreen = !row_->visibleRegion().intersects(row_->pillRect(pill_));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The class has two bases, each with its own address. The cast hands out the action one; a
        // bare this would convert to the wrong address.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& action) override {
        if (!isValid()) return;
        if (action == pressAction()) {
            row_->choose(pill_);
        } else if (action == setFocusAction()) {
            // The pill is set before the focus: for this focus reason focusInEvent() keeps the
            // current pill, and so announces the one asked for.
            row_->setCurrentPill(pill_);
            row_->setFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<ProductPills> row_;
    std::size_t pill_;
};

// What the screen reader finds of the row: a group holding a button per pill. The pills' interfaces are made as
// they are asked for and kept by the accessibility cache until the row's goes.
class ProductPillsAccessible final : public QAccessibleWidget {
public:
    explicit ProductPillsAccessible(ProductPills* row) : QAccessibleWidget(row, QAccessible::Grouping) {}
    // child() registered the pills' interfaces and this object alone holds their ids, so they are
    // released here. An id of 0 marks a pill that was not asked for.
    ~ProductPillsAccessible() override {
        for (const QAccessible::Id id : pills_) {
            if (id) QAccessible::deleteAccessibleInterface(id);
        }
    }
    int childCount() const override { return static_cast<int>(row()->pillCount()); }
    // Registers an interface on the first request and looks it up by id afterwards, so repeated
    // calls return the same object. pills_ is mutable because this query is const. If the row
    // shrinks, ids past its end stay until the destructor, and the range check refuses requests
    // for them.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || static_cast<std::size_t>(index) >= row()->pillCount()) return nullptr;
        const auto at = static_cast<std::size_t>(index);
        if (at >= pills_.size()) pills_.resize(at + 1, 0);
        if (!pills_[at]) pills_[at] = QAccessible::registerAccessibleInterface(new PillAccessible(row(), at));
        return QAccessible::accessibleInterface(pills_[at]);
    }
    // Compares with the interfaces already made, so a search does not create more.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t index = 0; index < pills_.size(); ++index) {
            if (pills_[index] && QAccessible::accessibleInterface(pills_[index]) == child) return static_cast<int>(index);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, and pillAt() wants the row's own.
        const std::optional<std::size_t> pill = row()->pillAt(row()->mapFromGlobal(QPoint(x, y)));
        return pill ? child(static_cast<int>(*pill)) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return row()->hasFocus() ? child(static_cast<int>(row()->currentPill())) : nullptr;
    }

private:
    ProductPills* row() const { return static_cast<ProductPills*>(widget()); }
    mutable std::vector<QAccessible::Id> pills_;
};

// Returns null for objects of other classes, which leaves them to the other factories Qt asks.
QAccessibleInterface* productPillsAccessible(const QString&, QObject* object) {
    auto* row = dynamic_cast<ProductPills*>(object);
    return row ? new ProductPillsAccessible(row) : nullptr;
}

} // namespace

int ProductPills::titleWidth(const QString& title) const {
    // Hundreds of names shaped one by one take longer than a frame: in a fixed-pitch font a plain Latin name
    // is as wide as its characters' advances, each looked up once.
    if (fixedPitch_ && takesItsAdvances(title)) {
        // Advances are summed unrounded and rounded once: three characters of 7.25 give 21.75 and
        // so 22, where rounding each first would give 21. A stored advance below 0 has not been
        // looked up yet.
        qreal width = 0;
        for (QChar c : title) {
            qreal& advance = advances_[c.unicode()];
            if (advance < 0) advance = advanceMetrics_.horizontalAdvance(c);
            width += advance;
        }
        return qRound(width);
    }
    return QFontMetrics(font_).horizontalAdvance(title);
}

// Starts with the All products pill alone, so sizes_ and titles_ hold one element before a product
// arrives. advances_ is filled with -1, which titleWidth() takes as unknown.
ProductPills::ProductPills(QWidget* parent)
    : QWidget(parent), font_(pillFont()), advanceMetrics_(font_), fixedPitch_(QFontInfo(font_).fixedPitch()) {
    // The factory serves the whole program, so it is installed once however many rows are made.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(productPillsAccessible); });
    advances_.fill(-1);
    setFont(font_);
    // The policy covers the Tab key. For the mouse, mousePressEvent() takes the focus itself when
    // a pill was hit, so a press in a gap leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, moves would arrive only while a button is held, and the cursor could not
    // change over a pill.
    setMouseTracking(true);
    sizes_ = {QSizeF(pillSize(QFontMetrics(font_).horizontalAdvance(pillTitle(0)), QFontMetrics(font_)))};
    titles_.resize(1);
}

ProductPills::~ProductPills() = default;

// Pill 0 stands for all products and pill n for products_[n - 1]; the same offset runs through the
// whole class. A number past the end gives an empty title.
QString ProductPills::pillTitle(std::size_t pill) const {
    if (pill == 0) return QStringLiteral("All products");
    return pill <= products_.size() ? qs(products_[pill - 1].name) : QString();
}

// With no product selected, pill 0 is the selected one. If selected_ names a product that is not
// in the row, no pill is.
bool ProductPills::isPillSelected(std::size_t pill) const {
    if (pill == 0) return !selected_;
    return pill <= products_.size() && selected_ == products_[pill - 1].id;
}

// Rebuilds what depends on the list. The product under the keyboard is noted before products_ is
// replaced and then looked up at its new place; if it is gone, pill 0 becomes current. Widths are
// measured here, but places are worked out when a width is asked for.
void ProductPills::setProducts(const std::vector<RoadmapListing::Product>& products) {
    if (products == products_) return;
    // The pill the keyboard is on stays on its product.
    std::optional<Uuid> current;
    if (current_ > 0 && current_ <= products_.size()) current = products_[current_ - 1].id;
    products_ = products;
    const QFontMetrics metrics(font_);
    // Keeps element 0, the size of All products, which was measured in the constructor and does
    // not depend on the list.
    sizes_.resize(1);
    sizes_.reserve(products_.size() + 1);
    for (const RoadmapListing::Product& product : products_)
        sizes_.emplace_back(pillSize(titleWidth(qs(product.name)), metrics));
    titles_.clear();
    titles_.resize(sizes_.size());
    current_ = 0;
    if (current) {
        const auto found = std::find_if(products_.begin(), products_.end(),
                                        [&current](const RoadmapListing::Product& product) { return product.id == *current; });
        if (found != products_.end()) current_ = static_cast<std::size_t>(found - products_.begin()) + 1;
    }
    // A press under way holds an index that may now mean another product, so it is abandoned, as
    // is a held space key.
    pressed_.reset();
    spaceDown_ = false;
    dropBands();
    // The places must be cleared by hand: a new list of the same length at the same width would
    // pass the test in placesAt() and keep the old rectangles.
    places_ = {};
    heights_ = {};
    hint_.reset();
    updateGeometry();
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

// Repaints and announces two pills, the one losing the selection and the one gaining it. The old
// one is looked up before selected_ changes but reported after, so whoever then asks about it gets
// the new state. pillCount() is the lookup's answer for a product without a pill.
void ProductPills::setSelected(const std::optional<Uuid>& productID) {
    if (productID == selected_) return;
    const auto pillOf = [this](const std::optional<Uuid>& id) -> std::size_t {
        if (!id) return 0;
        const auto found = std::find_if(products_.begin(), products_.end(),
                                        [&id](const RoadmapListing::Product& product) { return product.id == *id; });
        return found == products_.end() ? pillCount() : static_cast<std::size_t>(found - products_.begin()) + 1;
    };
    const std::size_t before = pillOf(selected_);
    selected_ = productID;
    if (before < pillCount()) pillChanged(before, false, true);
    if (const std::size_t after = pillOf(selected_); after < pillCount()) pillChanged(after, false, true);
}

// A change of looks discards the pictures that hold the pill. A move of focus needs no such thing,
// as the ring is painted over the pictures. Events are sent while accessibility is active: Focus
// for a move, otherwise a change of the checked state.
void ProductPills::pillChanged(std::size_t pill, bool focusMoved, bool looksChanged) {
    if (looksChanged) dropBands(pillRect(pill));
    update(pillRect(pill));
    if (!QAccessible::isActive()) return;
    if (focusMoved) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(static_cast<int>(pill));
        QAccessible::updateAccessibility(&event);
        return;
    }
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    event.setChild(static_cast<int>(pill));
    QAccessible::updateAccessibility(&event);
}

// Worked out for the widget's present width; an index past the end gives a null rectangle.
QRect ProductPills::pillRect(std::size_t pill) const {
    const Places& places = placesAt(width());
    return pill < places.rects.size() ? places.rects[pill] : QRect();
}

// Gives nothing for the gaps between pills and lines. A binary search finds the first line whose
// bottom reaches the point, then the walk ends at a pill that starts below it. With lines at 0 to
// 27 and 36 to 63, y = 40 goes straight to the second line, and y = 30 ends at once.
std::optional<std::size_t> ProductPills::pillAt(const QPoint& point) const {
    const std::vector<QRect>& rects = placesAt(width()).rects;
    // The places go down line by line: only those from the first line reaching the point can hold it.
    auto place = std::partition_point(rects.begin(), rects.end(),
                                      [&point](const QRect& rect) { return rect.bottom() < point.y(); });
    for (; place != rects.end() && place->top() <= point.y(); ++place) {
        if (place->contains(point)) return static_cast<std::size_t>(place - rects.begin());
    }
    return std::nullopt;
}

// Moves the keyboard's place without choosing. The old pill is repainted to clear its ring; the
// new one is announced to screen readers if the row has the focus, and otherwise just repainted.
void ProductPills::setCurrentPill(std::size_t pill) {
    if (pill >= pillCount() || pill == current_) return;
    const std::size_t before = current_;
    current_ = pill;
    update(pillRect(before));
    if (hasFocus()) pillChanged(current_, true, false);
    else update(pillRect(current_));
}

// Reports the choice through chosen and selects nothing itself; the owner answers with
// setSelected(). The id is passed as a copy, because the callback may lead to setProducts(), which
// replaces products_.
void ProductPills::choose(std::size_t pill) {
    if (pill >= pillCount() || !chosen) return;
    chosen(pill == 0 ? std::nullopt : std::optional<Uuid>(products_[pill - 1].id));
}

// Remembers the places for the last width asked for, so painting and hit tests at an unchanged
// width reuse them. The reference holds its content until a call with another width or a new list.
// Trial widths belong in heightForWidth(), which leaves this memory alone.
const ProductPills::Places& ProductPills::placesAt(int width) const {
    if (places_.width == width && places_.rects.size() == sizes_.size()) return places_;
    places_.width = width;
    places_.rects.assign(sizes_.size(), QRect());
    const std::vector<FlowLine> lines = flowLines(sizes_, width, spacing);
    double y = 0;
    for (const FlowLine& line : lines) {
        double x = 0;
        for (int index : line.items) {
            const auto at = static_cast<std::size_t>(index);
            const QSizeF size = sizes_[at];
            // A pill lower than its line is centred in it: one of 24 px in a line of 28 starts 2
            // px down.
            places_.rects[at] = QRect(QPointF(x, y + (line.height - size.height()) / 2).toPoint(), size.toSize());
            x += size.width() + spacing;
        }
        y += line.height + lineSpacing;
    }
    places_.height = static_cast<int>(std::ceil(flowSize(lines, width, lineSpacing).height()));
    return places_;
}

// A layout may try several widths before settling, so a few recent heights are kept apart from the
// places, in a ring that overwrites its oldest entry. A height of 0 marks an unused slot.
int ProductPills::heightForWidth(int width) const {
    if (places_.width == width && places_.rects.size() == sizes_.size()) return places_.height;
    for (const auto& [known, height] : heights_) {
        if (known == width && height > 0) return height;
    }
    const int height =
        static_cast<int>(std::ceil(flowSize(flowLines(sizes_, width, spacing), width, lineSpacing).height()));
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

QSize ProductPills::sizeHint() const {
    if (!hint_) {
        // With no limit on the width nothing wraps, so the hint asks for one line holding all the
        // pills. Where the parent gives less, the height comes from heightForWidth().
        const double unlimited = std::numeric_limits<double>::infinity();
        hint_ = flowSize(flowLines(sizes_, unlimited, spacing), unlimited, lineSpacing).toSize();
    }
    return *hint_;
}

QSize ProductPills::minimumSizeHint() const {
    // As narrow as the widest pill; the height follows the width.
    double widest = 0;
    for (const QSizeF& size : sizes_) widest = std::max(widest, size.width());
    return {static_cast<int>(std::ceil(widest)), 0};
}

// Copies ready-made pictures of the row, cut into bands of bandHeight, instead of painting the
// pills again as the row scrolls. Bands missing from the exposed area are painted on the way, the
// focus ring goes on top, and surplus bands are released at the end.
void ProductPills::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect() & rect();
    if (area.isEmpty()) return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
    if (!picturesPillsAt(ratio)) {
        // Between whole pixel ratios a picture's pixels would not fall on the screen's: each pill is drawn as it is.
        painter.setRenderHint(QPainter::Antialiasing);
        paintPills(painter, area, true);
        return;
    }
    // A picture fits one width and one pixel ratio, so a change of either makes the held ones
    // useless.
    if (bandsWidth_ != width() || bandsRatio_ != ratio) {
        dropBands();
        bandsWidth_ = width();
        bandsRatio_ = ratio;
    }
    // Bands are counted from the top of the row, and both ends are included: a band that the area
    // touches with a single line of pixels is needed too.
    const auto first = static_cast<std::size_t>(area.top() / bandHeight);
    const auto last = static_cast<std::size_t>(area.bottom() / bandHeight);
    if (bands_.size() <= last) bands_.resize(last + 1);
    for (std::size_t band = first; band <= last; ++band) {
        if (bands_[band].isNull()) bands_[band] = drawBand(band, ratio);
        const QRect place(0, static_cast<int>(band) * bandHeight, width(), bandHeight);
        // The target is in the widget's units and the source in the picture's pixels: at a ratio
        // of 2, a part starting 10 below the band's top is read from pixel row 20.
        const QRect part = place & area;
        painter.drawPixmap(QRectF(part), bands_[band],
                           QRectF(QPointF(part.topLeft() - place.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    }
    if (hasFocus() && current_ < pillCount() && pillRect(current_).intersects(area))
        paintPillFocusRing(painter, pillRect(current_));
    limitBands(visibleRegion().boundingRect() | area);
}

// Shares paintPills() with direct painting by shifting the painter up by the band's top, so that
// places in the row's coordinates fall into the picture. A pill across an edge is painted into
// both bands, each keeping its part. The transparent fill lets the background through between
// pills.
QPixmap ProductPills::drawBand(std::size_t band, double ratio) {
    const int top = static_cast<int>(band) * bandHeight;
    QPixmap picture(QSize(width(), bandHeight) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, -top);
    paintPills(painter, QRect(0, top, width(), bandHeight), false);
    return picture;
}

// Finds the first line as pillAt() does and stops at the first pill below the area. withFocus is
// false for the bands, which must not contain the ring: it moves from pill to pill without
// dropping them.
void ProductPills::paintPills(QPainter& painter, const QRect& area, bool withFocus) {
    const std::vector<QRect>& rects = placesAt(width()).rects;
    auto at = std::partition_point(rects.begin(), rects.end(),
                                   [&area](const QRect& rect) { return rect.bottom() < area.top(); });
    for (; at != rects.end() && at->top() <= area.bottom(); ++at) {
        if (!at->intersects(area)) continue;
        const auto pill = static_cast<std::size_t>(at - rects.begin());
        // The layout of a title is made when its pill is first painted and kept until the list
        // changes.
        if (!titles_[pill]) titles_[pill] = std::make_unique<LaidOutText>();
        paintPill(painter, *at, pillTitle(pill), font_, isPillSelected(pill), withFocus && hasFocus() && pill == current_,
                  *titles_[pill]);
    }
}

// Empties the bands that touch rect, or all of them when rect is null. The vector keeps its
// length, so a band's number still finds its slot. The width is taken as at least 1 because an
// empty rectangle would intersect nothing.
void ProductPills::dropBands(const QRect& rect) {
    for (std::size_t band = 0; band < bands_.size(); ++band) {
        const QRect place(0, static_cast<int>(band) * bandHeight, std::max(width(), 1), bandHeight);
        if (rect.isNull() || place.intersects(rect)) bands_[band] = QPixmap();
    }
}

// Bounds the memory a long row takes by releasing the bands farthest from kept; those inside it
// are at distance 0 and sort first. For kept spanning bands 2 to 4, at least 4 - 2 + 3 = 5 may
// stay: those three and one more on either side.
void ProductPills::limitBands(const QRect& kept) {
    // A few screens' worth: at least what `kept` shows and a band beside it.
    constexpr double mostBytes = 16.0 * 1024 * 1024;
    // Four bytes a pixel, with the ratio counted in both directions. Were a band 1000 by 256 at a
    // ratio of 2, it would take 4,096,000 bytes, and four would fit the limit. The floor of 1
    // avoids a division by zero in a row without width.
    const double bandBytes = std::max(1.0, width() * bandHeight * bandsRatio_ * bandsRatio_ * 4);
    const auto keptFirst = static_cast<long>(std::max(0, kept.top()) / bandHeight);
    const auto keptLast = static_cast<long>(std::max(0, kept.bottom()) / bandHeight);
    const auto most = std::max<std::size_t>(static_cast<std::size_t>(keptLast - keptFirst + 3),
                                            static_cast<std::size_t>(mostBytes / bandBytes));
    std::vector<std::size_t> held;
    for (std::size_t band = 0; band < bands_.size(); ++band)
        if (!bands_[band].isNull()) held.push_back(band);
    if (held.size() <= most) return;
    const auto distance = [&](std::size_t band) {
        const auto at = static_cast<long>(band);
        return at < keptFirst ? keptFirst - at : at > keptLast ? at - keptLast : 0;
    };
    std::stable_sort(held.begin(), held.end(), [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
    for (std::size_t index = most; index < held.size(); ++index) bands_[held[index]] = QPixmap();
}

void ProductPills::mousePressEvent(QMouseEvent* event) {
    const std::optional<std::size_t> pill =
        event->button() == Qt::LeftButton ? pillAt(event->position().toPoint()) : std::nullopt;
    // A press beside the pills is the screen's, as it was no pill's.
    if (!pill) {
        event->ignore();
        return;
    }
    pressed_ = pill;
    // Set before the focus is taken, so that focusInEvent(), which keeps the current pill for a
    // mouse press, announces the one pressed.
    setCurrentPill(*pill);
    setFocus(Qt::MouseFocusReason);
}

void ProductPills::mouseMoveEvent(QMouseEvent* event) {
    const bool onPill = pillAt(event->position().toPoint()).has_value();
    // Compares with the cursor in place, so it is changed when the mouse enters or leaves a pill
    // and not on each move.
    if (onPill != (cursor().shape() == Qt::PointingHandCursor)) {
        if (onPill) setCursor(Qt::PointingHandCursor);
        else unsetCursor();
    }
    if (!pressed_) event->ignore();
}

void ProductPills::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    const std::size_t pill = *pressed_;
    // Cleared before choosing, as the callback can change the row. setProducts() clears it too,
    // and a release that follows is passed on like one without a press.
    pressed_.reset();
    // Released off the pill it went down on, the press chooses nothing.
    if (pillAt(event->position().toPoint()) == pill) choose(pill);
}

// Space arms the current pill and keyReleaseEvent() chooses it, as with a push button. The arrows
// walk the pills through focusNextPrevChild(), so at either end they leave the row as Tab does.
void ProductPills::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
        if (!event->isAutoRepeat()) spaceDown_ = true;
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        // The argument true means forwards. Left goes back, or forwards in a right-to-left layout;
        // Up goes back in both.
        focusNextPrevChild(layoutDirection() == Qt::RightToLeft && event->key() == Qt::Key_Left);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        // The mirror case: Right goes forwards, or back in a right-to-left layout; Down goes
        // forwards in both.
        focusNextPrevChild(!(layoutDirection() == Qt::RightToLeft && event->key() == Qt::Key_Right));
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ProductPills::keyReleaseEvent(QKeyEvent* event) {
    // spaceDown_ shows that the press began on this row; a key pressed elsewhere and released here
    // chooses nothing.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !event->isAutoRepeat() && spaceDown_) {
        spaceDown_ = false;
        choose(current_);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void ProductPills::focusInEvent(QFocusEvent* event) {
    // Tab comes in at the first pill, Shift+Tab at the last; any other way, on the pill it left.
    if (event->reason() == Qt::TabFocusReason) current_ = 0;
    else if (event->reason() == Qt::BacktabFocusReason) current_ = pillCount() - 1;
    update(pillRect(current_));
    if (QAccessible::isActive()) pillChanged(current_, true, false);
    QWidget::focusInEvent(event);
}

void ProductPills::focusOutEvent(QFocusEvent* event) {
    // The key may still be down as the focus leaves; its release must not choose if the focus has
    // come back by then.
    spaceDown_ = false;
    update(pillRect(current_));
    QWidget::focusOutEvent(event);
}

// Makes each pill a stop for Tab within a single widget: returning true says that the move was
// handled inside the row. Past the first or last pill the base class takes the focus on to another
// widget.
bool ProductPills::focusNextPrevChild(bool next) {
    if (hasFocus()) {
        if (next && current_ + 1 < pillCount()) {
            setCurrentPill(current_ + 1);
            return true;
        }
        if (!next && current_ > 0) {
            setCurrentPill(current_ - 1);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

// ---------------------------------------------------------------------------------------------------------
// Roadmap screen

RoadmapView::RoadmapView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      acceptedRows_([](const Recommendation& r) { return r.id; },
                    [this](const Recommendation& r) { return new AcceptedRow(model_, r, accepted_); },
                    [](AcceptedRow& row, const Recommendation& r) { row.setRecommendation(r); }) {
    // This callback and the row factory above run later, not here, so they may use members that
    // are created further down.
    building_ = new kit::FrameBatches(*this, [this] { buildBatch(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new ScreenScaffold(this);
    outer->addWidget(scaffold_);
    QVBoxLayout* content = scaffold_->contentLayout();
    content->setSpacing(22);

    auto* header = new QHBoxLayout;
    header_ = header;
    header->addWidget(new ScreenTitle(QStringLiteral("Roadmap"),
                                      QStringLiteral("Accepted improvements, where each one stands, and whether it "
                                                     "worked. Building happens wherever you prefer."),
                                      this),
                      1, Qt::AlignTop);
    addIdea_ = new AddIdeaButton(model_, productFilter_, RecommendationStatus::accepted, this);
    header->addWidget(addIdea_, 0, Qt::AlignTop);
    content->addLayout(header);

    filterRow_ = new ProductPills(this);
    filterRow_->setObjectName(QStringLiteral("productFilter"));
    filterRow_->chosen = [this](const std::optional<Uuid>& productID) { setProductFilter(productID); };
    // The pills' height pushes the rows below up or down, so eventFilter() takes a resize of the
    // row as a reason to consider a batch.
    filterRow_->installEventFilter(this);
    content->addWidget(filterRow_);

    empty_ = new EmptyStateView(QStringLiteral("flag"), QStringLiteral("Nothing accepted yet"),
                                QStringLiteral("Accept a recommendation, or combine several, to create a design brief."),
                                this);
    content->addWidget(empty_);

    accepted_ = new RoadmapSection(Palette::attention(), this);
    accepted_->setObjectName(QStringLiteral("acceptedSection"));
    content->addWidget(accepted_);
    for (WorkStage stage : allCases<WorkStage>) {
        auto* lane = new RoadmapSection(roadmapLaneColour(stage), this);
        lane->setObjectName(QStringLiteral("lane_") + QString::fromLatin1(storedValue(stage)));
        lanes_[roadmapLaneIndex(stage)] = lane;
        // Keyed by lineage, so a brief that gives way to another of the same lineage keeps its
        // row. Each lane has its own set: a brief that changes stage leaves one lane's rows and
        // gets a new row in another.
        laneRows_[roadmapLaneIndex(stage)] = std::make_unique<KeyedRows<RoadmapRow, DesignBrief>>(
            [](const DesignBrief& brief) { return brief.lineageID; },
            [this, lane](const DesignBrief& brief) { return new RoadmapRow(model_, brief, lane); },
            [](RoadmapRow& row, const DesignBrief& brief) { row.setBrief(brief); });
        lane->installEventFilter(this);
        content->addWidget(lane);
    }
    content->addStretch(1);

    // The next batch comes when the owner nears the end of the rows made: by scrolling, by a taller window, or
    // when the rows made turn out to end within a screenful.
    QScrollArea* scroll = scaffold_->scrollArea();
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { considerNextBatch(); });
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { considerNextBatch(); });
    scroll->viewport()->installEventFilter(this);

    // The screen follows the model for all its rows; kept behind another screen, it catches up when it shows.
    shownRefresh_ = new ShownRefresh(*this, [this] { refresh(); });
    for (auto signal : {&AppModel::briefsChanged, &AppModel::recommendationsChanged, &AppModel::roadmapItemsChanged,
                        &AppModel::entriesChanged, &AppModel::outcomesChanged, &AppModel::releasesChanged,
                        &AppModel::handoffsChanged, &AppModel::iconsChanged, &AppModel::isWritingBriefChanged}) {
        connect(&model_, signal, shownRefresh_, &ShownRefresh::request);
    }
    // Comes last, because it fills the pills and sections made above and measures the header.
    refresh();
}

RoadmapView::~RoadmapView() = default;

RoadmapSection* RoadmapView::lane(WorkStage stage) const { return lanes_[roadmapLaneIndex(stage)]; }

const std::vector<RoadmapRow*>& RoadmapView::laneRows(WorkStage stage) const {
    return laneRows_[roadmapLaneIndex(stage)]->widgets();
}

// Add Idea follows the filter too. An equal filter returns early and leaves the rows untouched.
void RoadmapView::setProductFilter(std::optional<Uuid> productID) {
    if (productID == productFilter_) return;
    productFilter_ = productID;
    addIdea_->setProduct(productID);
    refresh();
}

// Brings the screen up to date in an order that matters: listing_ first, then the pills, since
// rowsInSight() reads the one and measures the other. madeRows_ is read for the budget before it
// is counted afresh.
void RoadmapView::refresh() {
    // The model lists the roadmap once for each change; the screen takes the part of the product filtered.
    std::shared_ptr<const RoadmapListing> all = model_.roadmapListing();
    listing_ = productFilter_ ? std::make_shared<const RoadmapListing>(all->ofProduct(*productFilter_)) : all;

    filterRow_->setProducts(listing_->products);
    filterRow_->setSelected(productFilter_);
    setPartVisible(filterRow_, listing_->products.size() >= 2);

    // Judged by the whole listing, so filtering to a product with nothing on the roadmap does not
    // claim that nothing was accepted.
    setPartVisible(empty_, all->empty());

    const std::vector<RoadmapListing::Item>& accepted = listing_->accepted;
    accepted_->setCaption(QStringLiteral("Accepted, needs brief · ") + QString::number(accepted.size()));
    // The heads of Accepted and then of the lanes, as many rows as were made (at least the first batch), section
    // after section: kept rows are updated in place, the others made, and those no longer in the heads let go.
    const std::size_t budget = std::max(rowsInSight(), madeRows_);
    // With a budget of 9 and 4 accepted, 3 planned and 10 in progress, the sections get 4, 3 and 2
    // rows and the shipped lane none yet. A section takes no more than is left, so budget -
    // madeRows_ cannot wrap below zero.
    const std::size_t acceptedMade = std::min(accepted.size(), budget);
    acceptedRows_.show(RoadmapListing::records(model_.recommendations(),
                                               std::span(accepted).first(acceptedMade)),
                       accepted_->rows());
    setPartVisible(accepted_, acceptedMade > 0);
    madeRows_ = acceptedMade;

    for (WorkStage stage : allCases<WorkStage>) {
        const std::size_t index = roadmapLaneIndex(stage);
        const std::vector<RoadmapListing::Item>& list = listing_->lane(stage);
        RoadmapSection* section = lanes_[index];
        // The count covers what the lane holds, including rows that are not made yet.
        section->setCaption(roadmapLaneTitle(stage) + QStringLiteral(" · ") + QString::number(list.size()));
        const std::size_t made = std::min(list.size(), budget - madeRows_);
        laneRows_[index]->show(RoadmapListing::records(model_.briefs(), std::span(list).first(made)),
                               section->rows());
        madeRows_ += made;
        setPartVisible(section, made > 0);
    }
    // Rows still to be made are considered again; with none left, a batch already asked for is
    // called off.
    if (madeRows_ < listing_->size()) considerNextBatch();
    else building_->stop();
}

void RoadmapView::setPartVisible(QWidget* part, bool visible) {
    // isHidden() tells the part's own setting, so this test also works while the whole screen is
    // hidden.
    if (part->isHidden() != visible) return;
    QLayout* content = scaffold_->contentLayout();
    if (!visible || !part->parentWidget()->isVisible() || !content->isEnabled()) {
        part->setVisible(visible);
        return;
    }
    // Shown on its own, it would lay the whole screen out at once, and the screen is laid out again before
    // the frame for the rest of the refresh. Its layout off meanwhile, the screen is laid out once, before the
    // frame, and the resizes it brings go on to the pills and the next batch.
    content->setEnabled(false);
    part->show();
    content->setEnabled(true);
    // Asks for the one layout pass that was held back while the layout was off.
    content->invalidate();
}

// An estimate on the high side, so that the first frame has no gap where a row should be. With 600
// px left under the header and the pills, 600 / 68 gives 8, and one more for a row cut off at the
// bottom makes 9, capped at rowsPerBatch. With no room left it is 0.
std::size_t RoadmapView::rowsInSight() const {
    // No row is shorter than its margins around a 32 px icon; with the gap after it, a window shows at most
    // this many, even with nothing above them.
    constexpr int shortestRow = 14 + 32 + 14 + 8;
    int room = std::max(window()->height(), height());
    // Above them are the header and the product filter, at least as tall as at the widest the screen's column
    // can be in the room the window gives the screen: with hundreds of products the pills fill the window, and
    // the rows are out of sight until the owner scrolls.
    const QLayout* content = scaffold_->contentLayout();
    const QMargins margins = content->contentsMargins();
    room -= margins.top() + header_->sizeHint().height() + content->spacing();
    if (listing_->products.size() >= 2) {
        const int across = std::max(width(), parentWidget() ? parentWidget()->width() : window()->width());
        const int widest = std::min(content->parentWidget()->maximumWidth(), across);
        room -= filterRow_->heightForWidth(widest - margins.left() - margins.right()) + content->spacing();
    }
    if (room <= 0) return 0;
    return std::min(rowsPerBatch, static_cast<std::size_t>(room / shortestRow) + 1);
}

bool RoadmapView::shows() const { return isVisible() && !isPutAway(*this); }

// The first batch is rowsPerBatch rows, or the whole listing where that is shorter. refresh() may
// make fewer, as many as are in sight, and the rest is owed for as long as the screen shows.
bool RoadmapView::firstBatchPending() const {
    return madeRows_ < std::min(rowsPerBatch, listing_->size()) && shows();
}

// Asks for a batch without making rows itself; buildBatch() does that when its turn comes. It is
// called on scrolling, resizing and showing, and does nothing while a batch is already asked for.
void RoadmapView::considerNextBatch() {
    if (!building_->isActive() && (firstBatchPending() || nearEndOfRows())) building_->start();
}

// Near means within two viewport heights of the viewport's top, a screenful beyond what is
// visible: in a viewport of 600 px, an end at 1,150 asks for more and one at 1,300 does not. With
// no rows made the answer is false, and firstBatchPending() has to start things off.
bool RoadmapView::nearEndOfRows() const {
    if (madeRows_ >= listing_->size() || !shows()) return false;
    // The rows made end in the last section that shows some.
    const QWidget* end = acceptedRows_.widgets().empty() ? nullptr : accepted_;
    for (std::size_t index = 0; index < laneRows_.size(); ++index) {
        if (!laneRows_[index]->widgets().empty()) end = lanes_[index];
    }
    if (!end) return false;
    const QWidget* viewport = scaffold_->scrollArea()->viewport();
    return end->mapTo(viewport, QPoint(0, end->height())).y() <= 2 * viewport->height();
}

// Makes one turn's worth of rows and then asks whether another turn is due. If a batch were 40
// rows and a turn 8, with 35 already made, the turn would be cut to 5 and end exactly at the
// batch.
void RoadmapView::buildBatch() {
    // Asked for before the lanes were laid out, or put away meanwhile: the batch waits until the owner nears
    // the end of the rows made as they are laid out now, on a screen that shows.
    const bool completing = firstBatchPending();
    if (!completing && !nearEndOfRows()) return;
    // The rest of the first batch, or a batch more, a turn's worth at a time.
    std::size_t budget = std::min(rowsPerTurn, completing ? rowsPerBatch - madeRows_ : rowsPerBatch);
    const std::vector<RoadmapListing::Item>& accepted = listing_->accepted;
    if (const std::size_t made = acceptedRows_.widgets().size(); made < accepted.size()) {
        const std::size_t take = std::min(accepted.size() - made, budget);
        acceptedRows_.append(RoadmapListing::records(model_.recommendations(), std::span(accepted).subspan(made, take)),
                             accepted_->rows());
        madeRows_ += take;
        budget -= take;
    }
    // Each lane goes on from the rows it already has, and the lanes are taken in their order, so
    // the rows made remain the heads of their lists, as refresh() expects.
    for (std::size_t index = 0; index < listing_->lanes.size() && budget > 0; ++index) {
        const std::vector<RoadmapListing::Item>& list = listing_->lanes[index];
        const std::size_t made = laneRows_[index]->widgets().size();
        if (made >= list.size()) continue;
        const std::size_t take = std::min(list.size() - made, budget);
        laneRows_[index]->append(RoadmapListing::records(model_.briefs(), std::span(list).subspan(made, take)),
                                 lanes_[index]->rows());
        // refresh() hides a lane while none of its rows are made, so the first rows have to bring
        // it back.
        lanes_[index]->setVisible(true);
        madeRows_ += take;
        budget -= take;
    }
    // The rest of the first batch comes right after the first frame: it is laid out at once, so the end of the
    // rows and the scroll range are where the whole batch puts them before the owner can scroll to them.
    if (completing) {
        // A null receiver delivers the layout requests of every object in this thread, so those of
        // the rows, the sections and the screen are handled together.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // The first batch's next turn; a batch further down comes turn after turn while the end stays near.
    considerNextBatch();
    // Once the lanes are laid out with the new rows, their resize considers the batch after this one.
}

bool RoadmapView::event(QEvent* event) {
    // Shown again: a refresh asked for while the screen was away has run by now; the owner may be at the end of
    // the rows made.
    if (event->type() == QEvent::Show) {
        const bool handled = QWidget::event(event);
        considerNextBatch();
        return handled;
    }
    return QWidget::event(event);
}

// Installed on the viewport, the pills and the lanes. The event is looked at and passed on, not
// consumed.
bool RoadmapView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The rows the owner sees may be others now.
        considerNextBatch();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------
// Mark shipped sheet

MarkShippedSheet::MarkShippedSheet(AppModel& model, DesignBrief brief, QWidget* parent)
    : EditorSheet(model, QSize(470, 290), QStringLiteral("Mark Shipped"),
                  plainLabel(QStringLiteral("Results are measured four weeks after this date."), kitFont(12),
                             Palette::textTertiary()),
                  parent),
      brief_(std::move(brief)) {
    setObjectName(QStringLiteral("markShippedSheet"));
    // The note wraps rather than being cut beside the buttons.
    if (auto* note = qobject_cast<QLabel*>(footer()->leading())) {
        note->setWordWrap(true);
        if (auto* row = qobject_cast<QBoxLayout*>(footer()->layout())) row->setStretchFactor(note, 1);
    }
    // Release and date are prefilled separately: what the item already stores comes first, then
    // the suggested release, and for the date the present time as a last resort.
    const auto item = model_.roadmapItemForLineage(brief_.lineageID);
    const auto suggested = model_.suggestedShippingRelease(brief_.lineageID);
    if (item && item->releaseID) releaseID_ = item->releaseID;
    else if (suggested) releaseID_ = suggested->id;
    if (item && item->shippedAt) date_ = *item->shippedAt;
    else if (suggested) date_ = suggested->releasedAt;
    else date_ = model_.now();

    auto* section = new FormSection(QStringLiteral("Mark as shipped"), this);
    section->addWidget(roadmapLine(qs(brief_.content.title), 13, QFont::Normal, Palette::textSecondary(), section));
    const std::vector<Release> releases = model_.releasesForProduct(brief_.productID);
    if (!releases.empty()) {
        release_ = new QComboBox(section);
        release_->setObjectName(QStringLiteral("release"));
        // Item 0 carries no id, which is why the search below starts at 1 and choose() takes 0 as
        // no release.
        release_->addItem(QStringLiteral("No specific release"));
        for (const Release& release : releases) {
            QString text = qs(release.version) + QStringLiteral(" · ") + roadmapDate(release.releasedAt, model_);
            if (release.isApproximate) text += QStringLiteral(" (approx.)");
            release_->addItem(text, QString::fromStdString(release.id.text()));
        }
        for (int index = 1; releaseID_ && index < release_->count(); ++index) {
            if (release_->itemData(index).toString().toStdString() == releaseID_->text()) {
                release_->setCurrentIndex(index);
            }
        }
        // activated is not sent for the index set just above, so prefilling does not replace a
        // stored date with the release's.
        connect(release_, &QComboBox::activated, this, &MarkShippedSheet::choose);
        section->addRow(QStringLiteral("Release"), release_);
    }
    dateEdit_ = new QDateEdit(section);
    dateEdit_->setObjectName(QStringLiteral("shipDate"));
    dateEdit_->setCalendarPopup(true);
    dateEdit_->setDisplayFormat(roadmapDateFormat(QLocale()));
    const Calendar& calendar = model_.services().calendar;
    // The limit is today in the calendar's zone. It and the date are set before the connection
    // below, so filling the field does not alter date_.
    dateEdit_->setMaximumDate(kit::localDateTime(model_.now(), calendar).date());
    dateEdit_->setDate(kit::localDateTime(date_, calendar).date());
    connect(dateEdit_, &QDateEdit::userDateChanged, this, [this](QDate day) {
        // The picker shows the day; the moment keeps its time of day, and never lies ahead of now.
        QDateTime moment = kit::localDateTime(date_, model_.services().calendar);
        // A moment of 9 March 15:30 with the 7th picked becomes 7 March 15:30. Were today picked
        // at 10:00, the result of 15:30 would still be ahead and is cut back to 10:00.
        moment.setDate(day);
        date_ = std::min(dateFromMilliseconds(moment.toMSecsSinceEpoch()), model_.now());
    });
    section->addRow(QStringLiteral("Ship date"), dateEdit_);
    form()->addWidget(section);
    form()->addStretch(1);
}

// Picking a release takes over its date as well. Going back to no release clears the id and leaves
// the date as it stands.
void MarkShippedSheet::choose(int index) {
    if (index <= 0) {
        releaseID_.reset();
        return;
    }
    releaseID_ = Uuid::parse(release_->itemData(index).toString().toStdString());
    if (!releaseID_) return;
    if (const auto release = model_.releaseWithID(*releaseID_)) {
        date_ = release->releasedAt;
        // date_ already has its value here, so the field's signal is held back and its handler
        // does not work on the moment again.
        const QSignalBlocker quiet(dateEdit_);
        dateEdit_->setDate(kit::localDateTime(date_, model_.services().calendar).date());
    }
}

// Uses the same call as a row's Yes, Shipped, but with the date and release chosen in the sheet.
// It serves a first shipping and a changed ship date alike.
void MarkShippedSheet::save() {
    beginSave();
    // The model shows a failure itself; the sheet closes once the save has run, either way.
    startOperation(this, model_.setBriefStage(WorkStage::shipped, brief_, date_, releaseID_), [this] { finishSave(true); });
}

// ---------------------------------------------------------------------------------------------------------

void registerRoadmapScreens(ScreenRegistry& screens) {
    screens.addScreen(
        Route::Kind::roadmap, [](AppModel& m, const Route&, QWidget* p) { return new RoadmapView(m, p); },
        // Coming back shows every product again; the rows themselves are kept.
        [](QWidget& screen, AppModel&, const Route&) {
            if (auto* view = dynamic_cast<RoadmapView*>(&screen)) view->setProductFilter(std::nullopt);
        });
    screens.addSheet(Editor::Kind::markShipped, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* brief = editor.payloadAs<DesignBrief>();
        // An editor whose payload is not a brief gives no sheet.
        return brief ? new MarkShippedSheet(m, *brief, window) : nullptr;
    });
}

} // namespace bw
