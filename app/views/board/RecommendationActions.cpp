/*
 * Shows what can be done with one recommendation and turns clicks into model operations, editor
 * requests or a brief request. The constructor builds the groups of controls once; refresh then
 * picks one Area from the model's brief state, the stored copy of the recommendation and
 * isParking_, and shows only the matching group. Clicks do not change the copy: a changed record
 * comes in through setRecommendation, which ends in refresh. The park form is the one piece of
 * local state, opened and closed by setParking.
 */
#include "app/views/board/RecommendationActions.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/views/board/ReExploreViews.h"
#include "app/views/research/BriefProgressStatus.h"
#include "core/JobPreview.h"
#include "core/Recommendation.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

namespace actions_view {

// The FlowLayout belongs to the row and is reached later through row->layout(), which is how
// addButton and the park form fill it.
QWidget* buttonRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    new FlowLayout(8, 8, row);
    return row;
}

QString levelTitle(RatingLevel level) {
    QString text = qs(std::string(storedValue(level)));
    // An empty text has no first character to write to, so the check has to come first.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace actions_view

QString declineReasonTitle(DeclineReason reason) { return qs(title(reason)); }

QString declineLine(const Recommendation& recommendation) {
    // The reason leads the line, so a note without a reason is not shown either.
    if (!recommendation.declineReason) return {};
    QString line = declineReasonTitle(*recommendation.declineReason);
    if (recommendation.declineNote) line += QStringLiteral(": ") + qs(*recommendation.declineNote);
    return line;
}

// Builds every group into one vertical stack and leaves the choice between them to refresh. The
// click handlers read recommendation_ when they run, so they act on the record last set and not on
// the one passed in here.
RecommendationActions::RecommendationActions(AppModel& model, const Recommendation& recommendation, QWidget* parent)
    : QWidget(parent), model_(model), recommendation_(std::make_unique<Recommendation>(recommendation)) {
    setObjectName(QStringLiteral("recommendationActions"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    // Stands outside the areas and follows the model by itself, so the latest verdict stays in
    // sight whichever group of controls shows below it.
    reExploration_ = new LatestReExploration(model_, recommendation, this);
    stack->addWidget(reExploration_);

    // A brief being written anywhere: its progress in place of the buttons.
    progressHolder_ = new QWidget(this);
    progressHolder_->setObjectName(QStringLiteral("briefProgressHolder"));
    auto* progressLayout = new QVBoxLayout(progressHolder_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(progressHolder_);

    openBrief_ = new KitButton(QStringLiteral("Open Design Brief"), KitButton::Style::accent, this);
    openBrief_->setObjectName(QStringLiteral("openBrief"));
    connect(openBrief_, &QAbstractButton::clicked, this, [this] {
        // Copied out before the selection is cleared, so the route does not depend on this panel's
        // record afterwards. Without a lineage the click does nothing.
        const std::optional<Uuid> lineage = recommendation_->briefLineageID;
        if (!lineage) return;
        AppModel& model = model_; // closing the inspector deletes this panel later
        model.setSelectedRecommendation(std::nullopt);
        model.setRoute(Route::brief(*lineage));
    });
    stack->addWidget(openBrief_, 0, Qt::AlignLeft);

    // The park form.
    parkForm_ = new RoundedPanel(10, Palette::background(), Palette::border(), this);
    parkForm_->setObjectName(QStringLiteral("parkForm"));
    auto* form = new QVBoxLayout(parkForm_);
    form->setContentsMargins(12, 12, 12, 12);
    form->setSpacing(9);
    form->addWidget(new MonoLabel(QStringLiteral("Park with priority"), parkForm_));
    note_ = new QLineEdit(parkForm_);
    note_->setObjectName(QStringLiteral("parkNote"));
    // The field has no label beside it and its placeholder changes with the earlier note, so
    // assistive tools get a fixed name.
    note_->setAccessibleName(QStringLiteral("Note (optional)"));
    note_->setToolTip(QStringLiteral("Note (optional)"));
    note_->setStyleSheet(formStyleSheet());
    form->addWidget(note_);
    // The priorities wrap, as the rows of buttons do, where the inspector is narrow.
    QWidget* priorities = actions_view::buttonRow(parkForm_);
    priorities->setObjectName(QStringLiteral("parkPriorities"));
    for (RatingLevel level : {RatingLevel::high, RatingLevel::medium, RatingLevel::low}) {
        auto* button = new KitButton(actions_view::levelTitle(level), KitButton::Style::quiet, priorities);
        button->setObjectName(QStringLiteral("park-") + actions_view::levelTitle(level));
        // The level is captured by value, as the loop variable is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, level] { park(level); });
        priorities->layout()->addWidget(button);
    }
    auto* cancel =
        new TextButton(QStringLiteral("Cancel"), QString(), kitFont(13), Palette::textTertiary(), priorities);
    cancel->setObjectName(QStringLiteral("parkCancel"));
    // Only closes the form: the text stays in note_ and is there again when the form reopens for
    // the same recommendation.
    connect(cancel, &QAbstractButton::clicked, this, [this] { setParking(false); });
    priorities->layout()->addWidget(cancel);
    form->addWidget(priorities);
    stack->addWidget(parkForm_);

    // Accepted, without a brief yet.
    acceptedRows_ = new QWidget(this);
    acceptedRows_->setObjectName(QStringLiteral("acceptedRows"));
    {
        auto* rows = new QVBoxLayout(acceptedRows_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        QWidget* first = actions_view::buttonRow(acceptedRows_);
        connect(addButton(first, QStringLiteral("Create Design Brief"), true, QStringLiteral("createBrief")),
                &QAbstractButton::clicked, this, [this] { requestBrief(); });
        connect(addButton(first, QStringLiteral("Adjust\u2026"), false, QStringLiteral("adjustAccepted"),
                          QStringLiteral("Add context or change what it says before the brief is written")),
                &QAbstractButton::clicked, this, [this] { model_.setEditor(Editor::adjust(*recommendation_)); });
        QWidget* second = actions_view::buttonRow(acceptedRows_);
        // Calls the same model operation as the Restore button of a declined recommendation; only
        // the wording differs.
        connect(addButton(second, QStringLiteral("Back to Awaiting"), false, QStringLiteral("backToAwaiting")),
                &QAbstractButton::clicked, this,
                [this] { startOperation(this, model_.restoreRecommendation(recommendation_->id)); });
        // The form then takes the place of these rows, because refresh tests isParking_ before it
        // looks at the status.
        connect(addButton(second, QStringLiteral("Park for Later"), false, QStringLiteral("parkAccepted")),
                &QAbstractButton::clicked, this, [this] { setParking(true); });
        // The decline editor takes a list of recommendations, so the single one is wrapped in
        // braces.
        connect(addButton(second, QStringLiteral("Decline\u2026"), false, QStringLiteral("declineAccepted")),
                &QAbstractButton::clicked, this, [this] { model_.setEditor(Editor::decline({*recommendation_})); });
        rows->addWidget(first);
        rows->addWidget(second);
    }
    stack->addWidget(acceptedRows_);

    // Declined: why, then the way back.
    declined_ = new QWidget(this);
    declined_->setObjectName(QStringLiteral("declinedArea"));
    {
        auto* rows = new QVBoxLayout(declined_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        declineText_ = plainLabel(QString(), kitFont(13), Palette::textSecondary(), declined_);
        declineText_->setObjectName(QStringLiteral("declineText"));
        declineText_->setWordWrap(true);
        rows->addWidget(declineText_);
        auto* restore = new KitButton(QStringLiteral("Restore to Awaiting"), KitButton::Style::accent, declined_);
        restore->setObjectName(QStringLiteral("restore"));
        connect(restore, &QAbstractButton::clicked, this,
                [this] { startOperation(this, model_.restoreRecommendation(recommendation_->id)); });
        rows->addWidget(restore, 0, Qt::AlignLeft);
    }
    stack->addWidget(declined_);

    // Awaiting or parked.
    decidingRows_ = new QWidget(this);
    decidingRows_->setObjectName(QStringLiteral("decidingRows"));
    {
        auto* rows = new QVBoxLayout(decidingRows_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        QWidget* first = actions_view::buttonRow(decidingRows_);
        connect(addButton(first, QStringLiteral("Accept"), true, QStringLiteral("accept"),
                          QStringLiteral("Tees this up without writing a brief yet")),
                &QAbstractButton::clicked, this,
                [this] { startOperation(this, model_.acceptRecommendations({recommendation_->id})); });
        // Makes the same request as Create Design Brief on an accepted recommendation; no separate
        // accept operation is started from here.
        connect(addButton(first, QStringLiteral("Accept and Create Brief"), false, QStringLiteral("acceptAndBrief")),
                &QAbstractButton::clicked, this, [this] { requestBrief(); });
        QWidget* second = actions_view::buttonRow(decidingRows_);
        connect(addButton(second, QStringLiteral("Adjust\u2026"), false, QStringLiteral("adjust"),
                          QStringLiteral("Add context or change what it says, then accept it")),
                &QAbstractButton::clicked, this, [this] { model_.setEditor(Editor::adjust(*recommendation_)); });
        // Kept in a member because refresh renames it once the recommendation is parked.
        parkOrChange_ = addButton(second, QStringLiteral("Park for Later"), false, QStringLiteral("park"));
        connect(parkOrChange_, &QAbstractButton::clicked, this, [this] { setParking(true); });
        connect(addButton(second, QStringLiteral("Decline\u2026"), false, QStringLiteral("decline")),
                &QAbstractButton::clicked, this, [this] { model_.setEditor(Editor::decline({*recommendation_})); });
        rows->addWidget(first);
        rows->addWidget(second);
        // As a child of these rows it shows only while the deciding area does, and refresh narrows
        // that to parked recommendations.
        reExplore_ = new ReExploreButton(model_, recommendation, decidingRows_);
        rows->addWidget(reExplore_, 0, Qt::AlignLeft);
    }
    stack->addWidget(decidingRows_);

    // The first signal decides whether the progress area is chosen at all, the second brings what
    // it shows; refresh reads both, so it listens to both.
    for (auto signal : {&AppModel::isWritingBriefChanged, &AppModel::briefProgressChanged}) {
        connect(&model_, signal, this, &RecommendationActions::refresh);
    }
    // Settles the first area. It touches every group, so it can only run once all of them exist.
    refresh();
}

// Defined here because the header only declares Recommendation, and unique_ptr needs the whole
// type to delete it.
RecommendationActions::~RecommendationActions() = default;

// The row must already have a layout, as those from buttonRow do. The name serves to find the
// button again and is not shown; without a help text no tooltip is set. The button is returned for
// the caller to connect.
KitButton* RecommendationActions::addButton(QWidget* row, const QString& title, bool accent, const QString& name,
                                            const QString& help) {
    auto* button = new KitButton(title, accent ? KitButton::Style::accent : KitButton::Style::quiet, row);
    button->setObjectName(name);
    if (!help.isEmpty()) button->setToolTip(help);
    row->layout()->addWidget(button);
    return button;
}

void RecommendationActions::setRecommendation(const Recommendation& recommendation) {
    if (*recommendation_ == recommendation) return;
    // Has to be compared while the old copy is still in place: once it is overwritten the ids
    // always match, and the open form and its note would pass to the next recommendation.
    if (recommendation.id != recommendation_->id) {
        // Another recommendation: the form closes and its note goes.
        isParking_ = false;
        note_->clear();
    }
    reExploration_->setRecommendation(recommendation);
    *recommendation_ = recommendation;
    // The button holds a copy of its own, which it sends whole when clicked, so it has to be given
    // each change too.
    reExplore_->setRecommendation(recommendation);
    // Comes last, so that the area and the texts are worked out from the new record.
    refresh();
}

// Asking for the present state again returns at once, so it neither moves the focus nor selects
// the text a second time.
void RecommendationActions::setParking(bool parking) {
    if (isParking_ == parking) return;
    isParking_ = parking;
    // Shows the form first, so that the focus set below goes to a field that is on show.
    refresh();
    if (!parking) return;
    // A note typed before shows again, selected: typing replaces it rather than adding to it.
    note_->setFocus(Qt::OtherFocusReason);
    note_->selectAll();
    // The form opens where the buttons were, at the foot of the panel: the panel scrolls it whole into view once
    // it has been laid out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The call is queued, so the form may have been cancelled in the meantime. If the
            // panel itself is gone, Qt drops the call, because the panel is its context object.
            if (!isParking_) return;
            for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
                auto* area = qobject_cast<QScrollArea*>(up);
                // Climbs to the nearest scroll area whose content really holds the form and passes
                // over everything else.
                if (!area || !area->widget() || !area->widget()->isAncestorOf(parkForm_)) continue;
                // Delivers the layout requests still waiting, for all objects. Without this the
                // scrolled content could still have its size from before the form opened, and the
                // scrolling would stop short.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                area->ensureWidgetVisible(parkForm_, 0, 0);
                // Only the innermost matching area scrolls; any further out are left where they
                // are.
                break;
            }
        },
        Qt::QueuedConnection);
}

// Asks for a brief on this one recommendation. Only ids are handed over, so the request carries no
// copy of the record that could grow old.
void RecommendationActions::requestBrief() {
    PendingBrief pending;
    pending.productID = recommendation_->productID;
    pending.recommendationIDs = {recommendation_->id};
    model_.requestBrief(std::move(pending));
}

void RecommendationActions::park(RatingLevel priority) {
    // The note goes as typed; the store trims it and keeps the earlier note for an empty one.
    startOperation(this, model_.parkRecommendations(recommendation_->id, priority, note_->text().toStdString()));
}

// Works everything out afresh on each call, so it may run after any change. The first test that
// holds decides: with the form open on a recommendation that has no brief, a brief being written
// gives briefProgress, and when the writing ends isParking_ is still true, so the form comes back
// with its note.
void RecommendationActions::refresh() {
    const Recommendation& shown = *recommendation_;
    if (model_.isWritingBrief()) {
        area_ = Area::briefProgress;
    } else if (shown.hasBrief()) {
        area_ = Area::openBrief;
    } else if (isParking_) {
        area_ = Area::parkForm;
    } else if (shown.status == RecommendationStatus::accepted) {
        area_ = Area::accepted;
    } else if (shown.status == RecommendationStatus::declined) {
        area_ = Area::declined;
    } else {
        area_ = Area::deciding;
    }

    // Being written and having progress to show are separate facts. Between the two, area_ is
    // already briefProgress while the holder stays hidden, so no group shows at all.
    const std::optional<BriefProgress>& writing = model_.briefProgress();
    if (area_ == Area::briefProgress && writing) {
        if (progress_) {
            progress_->setProgress(*writing);
        } else {
            // Made when there is first something to show and reused from then on. It gets a
            // callback for the time instead of a value, so it can ask the model's clock whenever
            // it needs to.
            progress_ = new BriefProgressStatus(
                *writing, [this] { return model_.now(); }, progressHolder_);
            progressHolder_->layout()->addWidget(progress_);
        }
    }
    progressHolder_->setVisible(area_ == Area::briefProgress && writing.has_value());
    openBrief_->setVisible(area_ == Area::openBrief);
    parkForm_->setVisible(area_ == Area::parkForm);
    acceptedRows_->setVisible(area_ == Area::accepted);
    declined_->setVisible(area_ == Area::declined);
    decidingRows_->setVisible(area_ == Area::deciding);

    // The earlier note shows where the new one goes, so changing the priority shows what was said.
    const QString prompt = shown.parkedNote ? qs(*shown.parkedNote) : QStringLiteral("Why not now?");
    // Compared first, because refresh also runs for each progress report and should leave
    // unchanged texts alone.
    if (note_->placeholderText() != prompt) note_->setPlaceholderText(prompt);
    const QString line = declineLine(shown);
    if (declineText_->text() != line) declineText_->setText(line);
    // A declined recommendation without a reason shows just the Restore button, with no blank line
    // above it.
    declineText_->setVisible(!line.isEmpty());
    const bool parked = shown.status == RecommendationStatus::parked;
    const QString parkTitle = parked ? QStringLiteral("Change Priority") : QStringLiteral("Park for Later");
    if (parkOrChange_->text() != parkTitle) {
        parkOrChange_->setText(parkTitle);
        // The two titles differ in width, so the row is told to place its buttons anew.
        parkOrChange_->updateGeometry();
    }
    // This sets only the button's own flag: for a parked recommendation with the form open, the
    // hidden rows around it still keep it out of sight.
    reExplore_->setVisible(parked);
}

// isVisibleTo looks at the hidden flags between button and panel, so the answer holds even when
// the panel's window is not on show. A button in a hidden group is left out with its group.
QStringList RecommendationActions::shownButtons() const {
    QStringList titles;
    // findChildren goes depth first through the children in the order they were made. The
    // constructor makes the groups in the order they are laid out, and this list depends on that.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        // Other kinds of QAbstractButton found inside the panel do not count as decisions.
        const bool decision = dynamic_cast<KitButton*>(button) || dynamic_cast<TextButton*>(button);
        if (decision && button->isVisibleTo(this)) titles << button->text();
    }
    return titles;
}

} // namespace bw
