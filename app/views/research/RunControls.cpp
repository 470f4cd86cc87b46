/*
 * Shows where one product's research stands and lets the owner start a run by hand. The row keeps
 * its own copy of the product's entry; refresh() derives one of four states from that copy and the
 * model's queue, then shows the widgets that belong to the state and hides the others. Changes
 * arrive through queuedRunsChanged, entriesChangedIn or setEntry(), and each of them ends in
 * refresh(). While a run is active, refresh() also hands it to the progress bar, which repaints
 * when the number of lit segments changes.
 */
#include "app/views/research/RunControls.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/model/AppModel.h"
#include "core/PortfolioEntry.h"
#include "core/ProductRun.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace bw {

using namespace kit;

namespace {

// A wrapping text that asks for the width of its one line: it wraps only where the row has less room than that
// (a wrapping label otherwise asks for some eighty characters, and breaks a longer line even where it would fit).
class OneLineWhereRoom final : public QLabel {
public:
    using QLabel::QLabel;
    // The width is the text's advance plus the label's own margins and a spare pixel: a text 200
    // px wide in a label without margins asks for 201. The height is taken for that same width, so
    // the hint describes the single line.
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 1;
        return {width, heightForWidth(width)};
    }
};

// The row's texts: each one line where the row has room for it, wrapped rather than widening a narrow row.
QLabel* oneLineWhereRoom(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new OneLineWhereRoom(parent);
    // sizeHint() measures the raw characters of text(), so the text must be drawn as plain text;
    // markup would be counted in the width but not shown.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColour(label, colour);
    label->setWordWrap(true);
    return label;
}

} // namespace

int litRunSegments(const ProductRun& run) { return run.currentStep ? stepNumber(*run.currentStep) : 0; }

RunProgressBar::RunProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("runProgressBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
    setAccessibleName(QStringLiteral("Step 0 of 6"));
}

void RunProgressBar::setRun(const ProductRun& run) {
    const int lit = litRunSegments(run);
    // The bar starts at 0 with the name set in the constructor, so a run before its first step
    // returns here and still reads correctly.
    if (lit == lit_) return;
    lit_ = lit;
    setAccessibleName(QStringLiteral("Step %1 of %2").arg(lit_).arg(allCases<RunStep>.size()));
    update();
}

QColor RunProgressBar::segmentColour(int index) const {
    // index counts from 0 and lit_ from 1: with lit_ at 3, indexes 0 to 2 are light and 3 to 5 are
    // not.
    return index + 1 > lit_ ? Palette::surfaceHigh() : Palette::accentLight();
}

void RunProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int count = static_cast<int>(allCases<RunStep>.size());
    // The gaps of 3 px come off first: at 140 px a segment is (140 - 15) / 6, about 20.8 px, and
    // the second begins at about 23.8.
    const double segment = (width() - 3.0 * (count - 1)) / count;
    for (int index = 0; index < count; ++index) {
        painter.setBrush(segmentColour(index));
        painter.drawRoundedRect(QRectF(index * (segment + 3), 0, segment, 4), 2, 2);
    }
}

// ---------------------------------------------------------------------------------------------------------

RunControls::RunControls(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::make_unique<PortfolioEntry>(entry)) {
    setObjectName(QStringLiteral("runControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    spinner_ = new Spinner(16, this);
    row->addWidget(spinner_);
    stepText_ = plainLabel(QString(), kitFont(13), Palette::textSecondary(), this);
    stepText_->setObjectName(QStringLiteral("runStepText"));
    stepText_->setWordWrap(true);
    row->addWidget(stepText_);
    bar_ = new RunProgressBar(this);
    // Equal bounds pin the width at 140 px, whatever the bar's expanding size policy would take.
    bar_->setMaximumWidth(140);
    bar_->setMinimumWidth(140);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    waitingText_ = oneLineWhereRoom(QStringLiteral("Waiting for another product to finish"), kitFont(13),
                                    Palette::textSecondary(), this);
    waitingText_->setObjectName(QStringLiteral("runWaitingText"));
    waitingText_->setWordWrap(true);
    row->addWidget(waitingText_);
    runNow_ = new KitButton(QStringLiteral("Run Now"), KitButton::Style::accent, this);
    runNow_->setObjectName(QStringLiteral("runNow"));
    connect(runNow_, &QPushButton::clicked, this, &RunControls::runNow);
    row->addWidget(runNow_);
    readyText_ = oneLineWhereRoom(
        QStringLiteral("Researches this product and writes recommendations. This can take several minutes."),
        kitFont(12), Palette::textTertiary(), this);
    readyText_->setObjectName(QStringLiteral("runReadyText"));
    // The row's texts wrap where the page is narrow rather than widen it.
    readyText_->setWordWrap(true);
    row->addWidget(readyText_);
    needsGoalText_ = oneLineWhereRoom(QStringLiteral("Confirm this product's goal to start research."), kitFont(13),
                                      Palette::textSecondary(), this);
    needsGoalText_->setObjectName(QStringLiteral("runNeedsGoalText"));
    needsGoalText_->setWordWrap(true);
    row->addWidget(needsGoalText_);
    row->addStretch(1);

    connect(&model_, &AppModel::queuedRunsChanged, this, &RunControls::refresh);
    // The row follows the product's entry as the model reloads, whether or not its embedder passes it on.
    connect(&model_, &AppModel::entriesChangedIn, this, [this](const EntriesChange& change) {
        if (!change.concerns(entry_->product.id)) return;
        // If the model no longer holds the product, the row keeps its last entry.
        if (const PortfolioEntry* fresh = model_.findEntry(entry_->product.id)) setEntry(*fresh);
    });
    refresh();
}

RunControls::~RunControls() = default;

void RunControls::setEntry(const PortfolioEntry& entry) {
    *entry_ = entry;
    refresh();
}

// The order of the tests is the rule: an active run wins over a place in the queue, and both win
// over the goal, so a queued product without a confirmed goal still shows as waiting.
void RunControls::refresh() {
    const PortfolioEntry* entry = entry_.get();
    const auto& queue = model_.queuedRuns();
    const bool queued = std::find(queue.begin(), queue.end(), entry->product.id) != queue.end();
    if (entry->activeRun) {
        state_ = State::running;
    } else if (queued) {
        state_ = State::waiting;
    } else if (entry->isGoalConfirmed()) {
        state_ = State::ready;
    } else {
        state_ = State::needsGoal;
    }
    spinner_->setVisible(state_ == State::running || state_ == State::waiting);
    stepText_->setVisible(state_ == State::running);
    bar_->setVisible(state_ == State::running);
    waitingText_->setVisible(state_ == State::waiting);
    runNow_->setVisible(state_ == State::ready);
    readyText_->setVisible(state_ == State::ready);
    needsGoalText_->setVisible(state_ == State::needsGoal);
    if (entry->activeRun) {
        const QString step = qs(entry->nextStepText());
        if (stepText_->text() != step) stepText_->setText(step);
        bar_->setRun(*entry->activeRun);
    }
}

// state_ is not consulted here; clicks are limited to the ready state by the button being hidden
// in the others. A false answer from requireAcknowledgement() ends the call with nothing queued.
void RunControls::runNow() {
    if (!model_.requireAcknowledgement()) return;
    model_.queueRun(entry_->product.id, RunTrigger::manual);
}

} // namespace bw
