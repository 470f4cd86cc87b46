/*
 * Keeps a row of actions on the model's current selection in step with that model. The bar stores
 * no selection of its own: each button calls the model, and four of the model's signals lead to
 * refresh, which reads the state again and sets visibility, texts and buttons. One slot in the bar
 * is shared by the actions and the progress of a brief, and refresh decides which of the two
 * shows. A new control that depends on model state therefore belongs in refresh, not in a click
 * handler.
 */
#include "app/views/board/SelectionBar.h"

#include "app/kit/Controls.h"
#include "app/kit/FocusReturn.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/views/research/BriefProgressStatus.h"
#include "core/JobPreview.h"
#include "core/PortfolioEntry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace bw {

using namespace kit;

SelectionBar::SelectionBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("selectionBar"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 12, 16, 12);
    stack->setSpacing(8);
    actions_ = new QWidget(this);
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // A long product name is cut at the end, whole in the tip, where the bar is narrow.
    count_ = new ElidedLabel(QString(), kitFont(13, QFont::DemiBold), Palette::textPrimary(), actions_);
    count_->setObjectName(QStringLiteral("selectionCount"));
    row->addWidget(count_, 1);
    clear_ = new KitButton(QStringLiteral("Clear"), KitButton::Style::quiet, actions_);
    clear_->setObjectName(QStringLiteral("selectionClear"));
    connect(clear_, &QPushButton::clicked, this, [this] { model_.clearSelection(); });
    decline_ = new KitButton(QStringLiteral("Decline\u2026"), KitButton::Style::quiet, actions_);
    decline_->setObjectName(QStringLiteral("selectionDecline"));
    connect(decline_, &QPushButton::clicked, this, [this] { model_.declineSelection(); });
    accept_ = new KitButton(QStringLiteral("Move to Accepted"), KitButton::Style::quiet, actions_);
    accept_->setObjectName(QStringLiteral("selectionAccept"));
    connect(accept_, &QPushButton::clicked, this, [this] {
        // The ids are copied from the model's set into a vector of their own, so a later change to
        // the selection does not alter what this call was given.
        const AppModel::IDSet& ids = model_.selection();
        // The model reports its own failures.
        kit::startOperation(qApp, model_.acceptRecommendations(std::vector<Uuid>(ids.begin(), ids.end())));
    });
    brief_ = new KitButton(QString(), KitButton::Style::accent, actions_);
    brief_->setObjectName(QStringLiteral("selectionBrief"));
    connect(brief_, &QPushButton::clicked, this, [this] { model_.createCombinedBrief(); });
    row->addWidget(clear_);
    row->addWidget(decline_);
    row->addWidget(accept_);
    row->addWidget(brief_);
    stack->addWidget(actions_);

    // Once the selection is cleared (or declined) the bar goes, and the focus goes back to the board.
    new FocusReturn(this);
    connect(&model_, &AppModel::selectionChanged, this, &SelectionBar::refresh);
    connect(&model_, &AppModel::recommendationsChanged, this, &SelectionBar::refresh);
    connect(&model_, &AppModel::briefProgressChanged, this, &SelectionBar::refresh);
    connect(&model_, &AppModel::entriesChanged, this, &SelectionBar::refresh);
    // Connecting sends no signal, so this first call sets the starting visibility and the texts of
    // the count and the brief button, both created empty.
    refresh();
}

void SelectionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::borderStrong(), 1));
    painter.setBrush(Palette::surfaceRaised());
    // A one-pixel pen is centred on its path, so the path is inset by half a pixel: in a bar 300
    // wide it runs from 0.5 to 299.5, and the outline is not cut off at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

QString SelectionBar::countLine() const { return count_->text(); }

// Static, so it can be asked before a bar exists; refresh uses the same test.
bool SelectionBar::isWanted(const AppModel& model) {
    return !model.selection().empty() || model.briefProgress().has_value();
}

void SelectionBar::refresh() {
    const std::size_t count = model_.selection().size();
    setVisible(isWanted(model_));
    // isHidden tells only whether the bar itself was hidden. isVisible would also be false while a
    // parent is not yet shown, and the constructor's refresh would then leave the texts empty.
    if (isHidden()) return;
    const auto product = model_.selectionEntry();
    // A product that left the portfolio has no name to give.
    count_->setText(QString::number(count) +
                    (product ? QStringLiteral(" selected from ") + qs(product->product.name) : QStringLiteral(" selected")));
    accept_->setVisible(model_.canAcceptSelection());
    // A count of 0 also takes the combined wording, but is never seen: the bar is then up only for
    // a brief's progress, and the actions are hidden.
    brief_->setText(count == 1 ? QStringLiteral("Create Design Brief") : QStringLiteral("Create One Combined Brief"));
    brief_->updateGeometry();
    // While a brief is being written its progress takes the actions' place.
    const auto& writing = model_.briefProgress();
    actions_->setVisible(!writing && count > 0);
    if (writing) {
        if (!progress_) {
            progress_ = new BriefProgressStatus(*writing, [this] { return model_.now(); }, this);
            layout()->addWidget(progress_);
        } else {
            progress_->setProgress(*writing);
        }
        // Needed for a reused widget, which the branch below hid after the last brief, and for a
        // new one, since a child added to a visible parent starts hidden.
        progress_->show();
    } else if (progress_) {
        progress_->hide();
    }
}

} // namespace bw
