/*
 * Builds and keeps current the detail panel for one selected recommendation. The constructor
 * creates the widgets mostly empty, connects the model's signals and then fills everything through
 * followModel and refresh, the same path that later changes take. followModel decides which copy
 * of the record to show, or clears the selection when the record is gone; refresh then writes that
 * copy into the widgets. Evidence ids are resolved to plain row data first, and the row widgets
 * are matched to that data by id. Closing goes through the model's selection, so the panel never
 * hides or deletes itself.
 */
#include "app/views/board/RecommendationInspector.h"

#include "app/kit/Children.h"
#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/SourceLinks.h"
#include "app/model/AppModel.h"
#include "app/model/PendingWork.h"
#include "app/views/board/RecommendationActions.h"
#include "app/views/board/RecommendationTags.h"
#include "app/views/ideas/IdeaViews.h"
#include "app/views/Screens.h"
#include "core/ExperienceReview.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "core/Roadmap.h"
#include "core/Theme.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace bw {

using namespace kit;

namespace inspector_view {

// How long the copy button keeps saying "Copied" before its timer turns it back.
constexpr int copyResetMilliseconds = 1500;

// Turns a stored lower-case value into display text, so "low" becomes "Low". The first character
// alone is changed, and the emptiness test is needed because an empty string has no element 0 to
// write to.
QString capitalised(std::string_view text) {
    QString result = qs(std::string(text));
    if (!result.isEmpty()) result[0] = result[0].toUpper();
    return result;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a trend is added. A value outside the enumeration falls through to an empty string, which
// would leave the caption ending in its separator.
QString trendName(ThemeTrend trend) {
    switch (trend) {
    case ThemeTrend::growing: return QStringLiteral("Growing");
    case ThemeTrend::steady: return QStringLiteral("Steady");
    case ThemeTrend::shrinking: return QStringLiteral("Shrinking");
    case ThemeTrend::new_: return QStringLiteral("New");
    }
    return {};
}

// Built like trendName: each enumerator is listed without a default, and an unlisted value gives
// an empty string.
QString severityName(ExperienceSeverity severity) {
    switch (severity) {
    case ExperienceSeverity::minor: return QStringLiteral("Minor");
    case ExperienceSeverity::moderate: return QStringLiteral("Moderate");
    case ExperienceSeverity::severe: return QStringLiteral("Severe");
    }
    return {};
}

// A product that the model no longer has yields the word "Product", so callers always get
// something to print. refresh uses the same fallback for the product line; keep the two in step.
QString productName(const AppModel& model, const Uuid& productID) {
    const std::optional<PortfolioEntry> entry = model.entry(productID);
    return entry ? qs(entry->product.name) : QStringLiteral("Product");
}

// With these flags a label takes the focus when clicked, which keyboard selection needs. The focus
// can therefore sit in a plain text, one reason why the Escape shortcut covers the inspector's
// children as well.
void makeSelectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// A label that wraps onto as many lines as its text needs.
QLabel* wrapping(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    makeSelectable(label);
    return label;
}

// The close button of the header: the symbol alone in a 26 by 26 frame that is all hit area.
class InspectorCloseButton final : public QAbstractButton {
public:
    // With no text on the button, the accessible name is what a screen reader has to announce, and
    // the tool tip explains the symbol on hover.
    explicit InspectorCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("inspectorClose"));
        setToolTip(QStringLiteral("Close"));
        setAccessibleName(QStringLiteral("Close details"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        constexpr int side = 11;
        const QColor colour = isDown() ? Palette::textSecondary() : Palette::textTertiary();
        // Centres the symbol: (26 - 11) / 2 puts it 7.5 from the left and top edges. The device
        // pixel ratio is passed along so that the pixmap can be made for the screen it is drawn
        // on.
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                           symbolPixmap(QStringLiteral("xmark"), side, colour, devicePixelRatioF()));
        // The button paints itself entirely, so no style adds a focus mark and it has to be drawn
        // here. Insetting by 0.5 centres the 1 wide pen on the outermost pixels, which keeps the
        // ring sharp and inside the widget.
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Palette::accentLight(), 1));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
    }
};

// The header's line along its bottom edge.
class HeaderRule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, height() - 1, width(), 1), Palette::hairline());
    }
};

} // namespace inspector_view

// Resolves evidence ids in the order the recommendation lists them. Each id is tried as a finding,
// then as a user theme, then as an experience finding, and the first match wins; an id that
// matches none of them gives no row, so the result can be shorter than the list of ids. Findings
// alone bring sources, and they have no caption.
std::vector<InspectorEvidence> inspectorEvidence(const AppModel& model, const Recommendation& recommendation) {
    std::vector<InspectorEvidence> rows;
    for (const Uuid& id : recommendation.evidenceIDs) {
        if (const std::optional<Finding> finding = model.findingWithID(id)) {
            rows.push_back({id, QString(), qs(finding->title), qs(finding->summary), finding->sources});
        } else if (const std::optional<UserTheme> theme = model.themeWithID(id)) {
            // One growing item reads "User feedback · 1 review · Growing", twelve steady ones
            // "User feedback · 12 reviews · Steady". Chained arg calls are harmless here because
            // none of the inserted texts can contain a % marker.
            const QString caption = QStringLiteral("User feedback \u00B7 %1 review%2 \u00B7 %3")
                                        .arg(theme->itemCount)
                                        .arg(theme->itemCount == 1 ? QString() : QStringLiteral("s"))
                                        .arg(inspector_view::trendName(theme->trend));
            rows.push_back({id, caption, qs(theme->title), qs(theme->summary), {}});
        } else if (const auto experience = model.experienceFindingWithID(id)) {
            // The names refer into `experience`, so they are valid within this branch and the row
            // has to copy what it needs. Both caption texts go into a single arg call: the journey
            // is free text, and a "%1" inside it is then left as it is instead of being taken for
            // a place to fill.
            const auto& [review, found] = *experience;
            const QString caption = QStringLiteral("Experience review \u00B7 %1 \u00B7 %2")
                                        .arg(inspector_view::severityName(found.severity), qs(review.journey));
            rows.push_back({id, caption, qs(found.title), qs(found.detail), {}});
        }
    }
    return rows;
}

// The text that the Copy button puts on the clipboard. Name and evidence are looked up in the
// model at each call, so the result reflects the model's present state rather than what was last
// painted.
QString recommendationMarkdown(const AppModel& model, const Recommendation& recommendation) {
    const QString name = inspector_view::productName(model, recommendation.productID);
    return qs(markdown(recommendation, name.toStdString(), model.evidenceForRecommendation(recommendation)));
}

// ---------------------------------------------------------------------------------------------------------

InspectorEvidenceRow::InspectorEvidenceRow(const InspectorEvidence& evidence, QWidget* parent)
    : RoundedPanel(6, Palette::background(), Palette::hairline(), parent) {
    // The labels start empty and setEvidence fills them at the end, so a new row and an updated
    // row go through the same code. That call must stay last, since it writes to every child made
    // here.
    setObjectName(QStringLiteral("evidenceRow"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(4);
    caption_ =
        inspector_view::wrapping(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this);
    caption_->setObjectName(QStringLiteral("evidenceCaption"));
    title_ = inspector_view::wrapping(QString(), kitFont(13, QFont::Medium), Palette::textPrimary(), this);
    title_->setObjectName(QStringLiteral("evidenceTitle"));
    detail_ = inspector_view::wrapping(QString(), kitFont(12.5), Palette::textSecondary(), this);
    detail_->setObjectName(QStringLiteral("evidenceDetail"));
    sources_ = new SourceLinks(evidence.sources, evidence.title, this);
    stack->addWidget(caption_);
    stack->addWidget(title_);
    stack->addWidget(detail_);
    stack->addWidget(sources_);
    setEvidence(evidence);
}

InspectorEvidenceRow::~InspectorEvidenceRow() = default;

void InspectorEvidenceRow::setEvidence(const InspectorEvidence& evidence) {
    // Rows are offered their data on each refresh, even when nothing about them changed; equal
    // data stops here and leaves the labels untouched. A new row holds no evidence yet, so its
    // first call always gets past this test.
    if (evidence_ && *evidence_ == evidence) return;
    evidence_ = std::make_unique<InspectorEvidence>(evidence);
    caption_->setText(evidence.caption);
    // A finding has no caption. Hiding the label, rather than leaving it blank, makes the layout
    // drop both its line and the spacing after it.
    caption_->setVisible(!evidence.caption.isEmpty());
    title_->setText(evidence.title);
    detail_->setText(evidence.detail);
    sources_->setSources(evidence.sources, evidence.title);
}

QString InspectorEvidenceRow::caption() const { return caption_->text(); }
QString InspectorEvidenceRow::title() const { return title_->text(); }

// ---------------------------------------------------------------------------------------------------------

RecommendationInspector::RecommendationInspector(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : QWidget(parent), model_(model), recommendation_(std::make_unique<Recommendation>(recommendation)),
      evidence_([](const InspectorEvidence& item) { return item.id; },
                [this](const InspectorEvidence& item) { return new InspectorEvidenceRow(item, evidenceBox_); },
                [](InspectorEvidenceRow& row, const InspectorEvidence& item) { row.setEvidence(item); }) {
    setObjectName(QStringLiteral("recommendationInspector"));
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // Header: Copy, then Close at the far end.
    auto* header = new inspector_view::HeaderRule(this);
    header->setObjectName(QStringLiteral("inspectorHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 10, 20, 10);
    headerRow->setSpacing(8);
    copy_ = new KitButton(QStringLiteral("Copy"), KitButton::Style::quiet, header);
    copy_->setObjectName(QStringLiteral("copyRecommendation"));
    copy_->setToolTip(QStringLiteral("Copy this recommendation as text"));
    copy_->setIconSize(QSize(13, 13));
    connect(copy_, &QAbstractButton::clicked, this, &RecommendationInspector::copy);
    headerRow->addWidget(copy_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    auto* closeButton = new inspector_view::InspectorCloseButton(header);
    connect(closeButton, &QAbstractButton::clicked, this, &RecommendationInspector::close);
    headerRow->addWidget(closeButton, 0, Qt::AlignVCenter);
    body->addWidget(header);
    // Escape closes it from anywhere inside, as the close button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut works while the focus is on the inspector or on a widget inside it, and leaves
    // Escape alone when the focus is elsewhere in the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &RecommendationInspector::close);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("inspectorContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which is what makes the wrapping labels break
    // their lines to fit. With the horizontal scroll bar off, anything wider would be cut off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette colours = content->palette();
    colours.setColor(QPalette::Window, Palette::surface());
    content->setPalette(colours);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);

    // Product line.
    auto* productRow = new QHBoxLayout;
    productRow->setContentsMargins(0, 0, 0, 0);
    productRow->setSpacing(7);
    icon_ = new ProductIcon(16, content);
    productLine_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), content);
    productLine_->setObjectName(QStringLiteral("productLine"));
    inspector_view::makeSelectable(productLine_);
    productRow->addWidget(icon_, 0, Qt::AlignVCenter);
    productRow->addWidget(productLine_, 1, Qt::AlignVCenter);
    stack->addLayout(productRow);

    QFont titleFont = kitFont(21, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    title_ = inspector_view::wrapping(QString(), titleFont, Palette::textPrimary(), content);
    title_->setObjectName(QStringLiteral("inspectorTitle"));
    stack->addWidget(title_);

    tags_ = new RecommendationTags(content);
    stack->addWidget(tags_);
    ideaPanel_ = new IdeaViewPanel(content, 18);
    ideaPanel_->setObjectName(QStringLiteral("inspectorIdeaPanel"));
    stack->addWidget(ideaPanel_);

    // Makes one headed text block and appends it to the content, so the order of the calls below
    // is the order on screen. The heading is found again later by its object name and read through
    // its accessible name, which sectionHeadings depends on. The text's object name is derived
    // from the box's: "problem" gives "problemText".
    const auto section = [&](const QString& heading, const QString& name) {
        auto* box = new QWidget(content);
        box->setObjectName(name);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* caption = new MonoLabel(heading, box);
        caption->setObjectName(QStringLiteral("heading"));
        caption->setAccessibleName(heading);
        column->addWidget(caption);
        QLabel* text = inspector_view::wrapping(QString(), kitFont(14), Palette::textSecondary(), box);
        text->setObjectName(name + QStringLiteral("Text"));
        column->addWidget(text);
        stack->addWidget(box);
        return Section{box, text};
    };
    problem_ = section(QStringLiteral("Why this matters"), QStringLiteral("problem"));
    goalLink_ = section(QStringLiteral("Serves the goal"), QStringLiteral("goalLink"));
    proposedChange_ = section(QStringLiteral("Proposed change"), QStringLiteral("proposedChange"));

    // Must exist before the first refresh: the function that creates evidence rows, given to
    // evidence_ in the initialiser list, reads this pointer when it runs and uses it as the parent
    // of each new row.
    evidenceBox_ = new QWidget(content);
    evidenceBox_->setObjectName(QStringLiteral("evidence"));
    auto* evidenceColumn = new QVBoxLayout(evidenceBox_);
    evidenceColumn->setContentsMargins(0, 0, 0, 0);
    evidenceColumn->setSpacing(6);
    // The heading takes index 0 of this layout, so evidence rows start at 1; refresh passes that
    // number when it shows them. Another fixed widget above the rows would have to raise it.
    evidenceColumn->addWidget(new MonoLabel(QStringLiteral("Evidence"), evidenceBox_));
    stack->addWidget(evidenceBox_);

    auto* ratings = new QHBoxLayout;
    ratings->setContentsMargins(0, 0, 0, 0);
    ratings->setSpacing(8);
    // The order is tied to `levels` in refresh, which fills the cells by index: impact,
    // confidence, effort. Changing one without the other would put values under the wrong names.
    const QString ratingNames[3] = {QStringLiteral("Impact"), QStringLiteral("Confidence"), QStringLiteral("Effort")};
    for (int index = 0; index < 3; ++index) {
        auto* cell = new RoundedPanel(6, Palette::background(), Palette::hairline(), content);
        cell->setObjectName(QStringLiteral("rating-") + ratingNames[index]);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(2);
        column->addWidget(new MonoLabel(ratingNames[index], cell));
        ratings_[index] = plainLabel(QString(), kitFont(14, QFont::DemiBold), Palette::textPrimary(), cell);
        ratings_[index]->setObjectName(QStringLiteral("ratingLevel"));
        column->addWidget(ratings_[index]);
        ratings->addWidget(cell, 1);
    }
    stack->addLayout(ratings);

    actions_ = new RecommendationActions(model_, recommendation, content);
    stack->addWidget(actions_);
    // Takes up the spare height when the content is shorter than the viewport, so that the
    // sections stay together at the top instead of spreading out.
    stack->addStretch(1);
    // Called once the content has its layout, as QScrollArea requires of a widget it is given.
    scroll->setWidget(content);
    body->addWidget(scroll, 1);

    // The flag separates a reload, after which a missing record means it was deleted, from a mere
    // change of selection, after which it does not. Only the first may close the inspector.
    connect(&model_, &AppModel::recommendationsChanged, this, [this] { followModel(true); });
    connect(&model_, &AppModel::selectedRecommendationChanged, this, [this] { followModel(false); });
    // These signals change what is looked up around the record, such as its product, icon or
    // evidence, and not the record itself, so they repaint from the copy already held. The list
    // compiles only while the signals share one signature.
    for (auto signal : {&AppModel::entriesChanged, &AppModel::iconsChanged, &AppModel::findingsChanged,
                        &AppModel::themesChanged, &AppModel::reviewsChanged, &AppModel::roadmapItemsChanged,
                        &AppModel::outcomesChanged, &AppModel::briefsChanged}) {
        connect(&model_, signal, this, &RecommendationInspector::refresh);
    }
    // Gives the button its icon and first text state, then fills the panel. Passing false means
    // that a recommendation absent from the loaded list is shown from the copy given to the
    // constructor instead of being closed at once.
    setDidCopy(false);
    followModel(false);
}

RecommendationInspector::~RecommendationInspector() = default;

// Clears the selection and nothing more. The close button and Escape both come here, so whoever
// shows the inspector has a single event to react to: the model's selection becoming empty.
void RecommendationInspector::close() { model_.setSelectedRecommendation(std::nullopt); }

// The recommendation as the model has it now: the loaded record with this id, else the selected copy. A
// reload that no longer has it closes the inspector, unless it is a declined one of a product still there.
void RecommendationInspector::followModel(bool reloaded) {
    // The loaded record wins over the selected one. If the list lacks it, a reload closes the
    // inspector when this id is still selected, except for a declined record whose product exists;
    // that one is refreshed from the selection. If another id is selected, or none, the copy held
    // here is kept and drawn again, so a reload never clears a selection that belongs to a
    // different recommendation.
    const Uuid id = recommendation_->id;
    const auto& all = model_.recommendations();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Recommendation& item) { return item.id == id; });
    const std::optional<Recommendation>& selected = model_.selectedRecommendation();
    if (found != all.end()) {
        *recommendation_ = *found;
    } else if (reloaded && selected && selected->id == id &&
               !(selected->status == RecommendationStatus::declined && model_.entry(selected->productID))) {
        // Deleted: the inspector has nothing left to show. (The model holds only the most recently declined
        // recommendations: an older one opened from the Parked Log's pages stays while its product does.)
        model_.setSelectedRecommendation(std::nullopt);
        // Returns without a refresh, because the record has just been found to be gone and the
        // selection that showed it was cleared.
        return;
    } else if (selected && selected->id == id) {
        *recommendation_ = *selected;
    }
    refresh();
}

void RecommendationInspector::refresh() {
    const Recommendation& shown = *recommendation_;
    // Looked up afresh on each refresh, since the product can be renamed or removed while the
    // inspector is open. Without an entry the icon is hidden and the line begins with "Product".
    const std::optional<PortfolioEntry> entry = model_.entry(shown.productID);
    if (entry) {
        // A product without a loaded icon passes a null image; iconsChanged leads back here once
        // icons change.
        const auto image = model_.icons().find(entry->product.id);
        icon_->setProduct(entry->product, image == model_.icons().end() ? QImage() : image->second);
    }
    icon_->setVisible(entry.has_value());
    kit::setTextIfChanged(productLine_, (entry ? qs(entry->product.name) : QStringLiteral("Product")) +
                                            QStringLiteral(" \u00B7 ") + qs(title(shown.kind)));
    kit::setTextIfChanged(title_, qs(shown.title));
    tags_->display(shown, model_.workProgress(shown));
    ideaPanel_->setRecommendation(shown);
    // Asked after setRecommendation, so that the answer concerns the record now shown and not the
    // previous one.
    ideaPanel_->setVisible(ideaPanel_->hasContent());

    // An empty text hides the whole box, heading included, so no heading stands over nothing.
    // sectionHeadings reads this same visibility.
    const auto showSection = [](Section& section, const std::string& text) {
        kit::setTextIfChanged(section.body, qs(text));
        section.box->setVisible(!text.empty());
    };
    showSection(problem_, shown.problem);
    showSection(goalLink_, shown.goalLink);
    showSection(proposedChange_, shown.proposedChange);

    evidenceBox_->setVisible(!shown.evidenceIDs.empty());
    // Rows are matched by evidence id: a known id has its row updated through setEvidence, and a
    // new one gets a row created in evidenceBox_.
    evidence_.show(inspectorEvidence(model_, shown), evidenceBox_->layout(), 1);

    const RatingLevel levels[3] = {shown.userImpact, shown.confidence, shown.effort};
    for (int index = 0; index < 3; ++index)
        kit::setTextIfChanged(ratings_[index], inspector_view::capitalised(storedValue(levels[index])));

    // The buttons hold their own recommendation, so they must be given the new one too; otherwise
    // they would go on acting on the earlier state.
    actions_->setRecommendation(shown);
}

void RecommendationInspector::copy() {
    // The clipboard belongs to the application and must not be deleted here.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(recommendationMarkdown(model_, *recommendation_));
    setDidCopy(true);
    // Each copy resets the label 1.5 s later; the first reset to come turns it back.
    auto* reset = new QTimer(this);
    // The timer is a child of the inspector, so closing the panel within the 1.5 s destroys it and
    // the reset never runs on a dead object. With copies at 0 s and 1 s the label turns back at
    // 1.5 s, and the second reset at 2.5 s repeats that without visible effect. Each timer deletes
    // itself after firing, so they do not pile up.
    reset->setObjectName(QStringLiteral("copyReset"));
    reset->setSingleShot(true);
    reset->setInterval(inspector_view::copyResetMilliseconds);
    connect(reset, &QTimer::timeout, this, [this, reset] {
        setDidCopy(false);
        reset->deleteLater();
    });
    reset->start();
}

void RecommendationInspector::setDidCopy(bool copied) {
    didCopy_ = copied;
    copy_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    copy_->setIcon(
        symbolIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), Palette::textPrimary()));
    // "Copied" is wider than "Copy"; this tells the header's layout to ask for the button's size
    // again.
    copy_->updateGeometry();
}

// Lists the headings in screen order, leaving out hidden sections. isVisibleTo asks whether a box
// would show if the inspector did, so the answer is right even before the inspector itself is on
// screen. The evidence heading has no object name to search for and is added as a literal, which
// must match the label made in the constructor.
QStringList RecommendationInspector::sectionHeadings() const {
    QStringList headings;
    for (const Section* section : {&problem_, &goalLink_, &proposedChange_}) {
        if (!section->box->isVisibleTo(this)) continue;
        if (auto* caption = kit::childOfClass<MonoLabel>(*section->box, QStringLiteral("heading")))
            headings << caption->accessibleName();
    }
    if (evidenceBox_->isVisibleTo(this)) headings << QStringLiteral("Evidence");
    return headings;
}

// Registers a factory, so the code that opens inspectors needs no knowledge of this class. Each
// call makes a new widget owned by `parent`, and the inspector keeps its own copy of `item`, which
// need not outlive the call.
void registerRecommendationInspector(ScreenRegistry& screens) {
    screens.setInspector([](AppModel& model, const Recommendation& item, QWidget* parent) -> QWidget* {
        return new RecommendationInspector(model, item, parent);
    });
}

} // namespace bw
