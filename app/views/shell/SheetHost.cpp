#include "app/views/shell/SheetHost.h"

#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/views/Screens.h"

#include <QDebug>
#include <QEvent>
#include <QScreen>

#include <algorithm>

namespace bw {

namespace {

// Keeps a sheet over the window it belongs to, and whole on the screen: centred across the window, no taller than
// the screen's free area (the sheets scroll their forms), moved back in where it would reach past an edge. A sheet
// that grows with its next stage is placed again.
class SheetPlacement final : public QObject {
public:
    SheetPlacement(QDialog* sheet, QWidget* window) : QObject(sheet), sheet_(sheet), window_(window) {
        sheet->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == sheet_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) place();
        return false;
    }

private:
    void place() {
        if (!window_ || !window_->isVisible() || !sheet_->isVisible()) return;
        const QScreen* screen = window_->screen();
        if (!screen) return;
        const QRect room = screen->availableGeometry();
        // The frame the window manager adds around the sheet, as around its window: its title bar.
        const int titleBar = std::max(0, window_->frameGeometry().height() - window_->height());
        const int tallest = room.height() - titleBar;
        if (sheet_->height() > tallest) {
            if (sheet_->minimumHeight() == sheet_->maximumHeight()) sheet_->setFixedHeight(tallest);
            else sheet_->resize(sheet_->width(), tallest);
            return; // the resize places it
        }
        const QRect placed = sheetGeometry(room, window_->frameGeometry(), window_->geometry(), sheet_->size());
        if (sheet_->geometry() != placed) sheet_->setGeometry(placed);
    }

    QDialog* sheet_;
    QPointer<QWidget> window_;
};

} // namespace

QRect sheetGeometry(const QRect& room, const QRect& windowFrame, const QRect& windowArea, const QSize& sheet) {
    // Positions are those of the frame, title bar included.
    const int titleBar = std::max(0, windowFrame.height() - windowArea.height());
    const int borders = std::max(0, windowFrame.width() - windowArea.width());
    const int frameHeight = sheet.height() + titleBar;
    const int frameWidth = sheet.width() + borders;
    QPoint at(windowFrame.center().x() - frameWidth / 2, windowFrame.top() + (windowFrame.height() - frameHeight) / 2);
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - frameWidth)));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frameHeight)));
    // The sheet's own area goes inside the frame, below its title bar, as the window's does: placed by its
    // frame before the window manager has framed it, a sheet would put its own top at the frame's top and
    // its title bar above the screen.
    const QPoint inside = windowArea.topLeft() - windowFrame.topLeft();
    return QRect(at + inside, sheet);
}

QString sheetTitle(Editor::Kind kind) {
    switch (kind) {
    case Editor::Kind::product: return QStringLiteral("Edit Product");
    case Editor::Kind::goal: return QStringLiteral("Goal");
    case Editor::Kind::profile: return QStringLiteral("Profile");
    case Editor::Kind::provider: return QStringLiteral("AI Connection");
    case Editor::Kind::addCompetitor: return QStringLiteral("Add Competitor");
    case Editor::Kind::markShipped: return QStringLiteral("Mark Shipped");
    case Editor::Kind::addIdea: return QStringLiteral("Add Your Own Idea");
    case Editor::Kind::newExploration: return QStringLiteral("New Exploration");
    case Editor::Kind::decline: return QStringLiteral("Decline");
    case Editor::Kind::adjust: return QStringLiteral("Adjust Recommendation");
    case Editor::Kind::opportunityBrief: return QStringLiteral("Concept Brief");
    case Editor::Kind::addConcept: return QStringLiteral("New Product");
    case Editor::Kind::detectCode: return QStringLiteral("Code Locations");
    case Editor::Kind::editCodeLocation: return QStringLiteral("Code Location");
    case Editor::Kind::editBrief: return QStringLiteral("Edit Brief");
    case Editor::Kind::sendToProject: return QStringLiteral("Send to Project");
    case Editor::Kind::standardsReview: return QStringLiteral("Fix With Coding Tool");
    case Editor::Kind::addCapability: return QStringLiteral("Add Capability");
    case Editor::Kind::newProduct: return QStringLiteral("New Product");
    case Editor::Kind::appStoreConnect: return QStringLiteral("App Store Connect");
    case Editor::Kind::googlePlay: return QStringLiteral("Google Play");
    case Editor::Kind::builderProfile: return QStringLiteral("Builder Profile");
    case Editor::Kind::searchConsole: return QStringLiteral("Search Console");
    case Editor::Kind::supportReport: return QStringLiteral("Send Report to Support");
    case Editor::Kind::feedback: return QStringLiteral("Send Feedback");
    }
    return QStringLiteral("Brackenwright");
}

SheetHost::SheetHost(AppModel& model, const ScreenRegistry& screens, QWidget* window)
    : QObject(window), model_(model), screens_(screens), window_(window) {
    connect(&model_, &AppModel::editorChanged, this, &SheetHost::present);
    connect(&model_, &AppModel::pendingEvidenceCheckChanged, this, &SheetHost::presentEvidenceCheck);
}

void SheetHost::presentEvidenceCheck() {
    const auto& check = model_.pendingEvidenceCheck();
    const bool ours = check && check->placement == EvidencePlacement::window;
    if (ours && evidenceSheet_ && evidenceCheckID_ == check->id) return; // the same check stays
    if (evidenceSheet_) {
        QDialog* old = evidenceSheet_;
        evidenceSheet_ = nullptr;
        evidenceCheckID_.reset();
        old->disconnect(this);
        old->close();
        if (closed) closed();
    }
    if (!ours || !screens_.evidenceCheckSheet()) return;
    QDialog* dialog = screens_.evidenceCheckSheet()(model_, *check, window_);
    if (!dialog) return;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    new SheetPlacement(dialog, window_);
    evidenceSheet_ = dialog;
    evidenceCheckID_ = check->id;
    const Uuid id = check->id;
    connect(dialog, &QDialog::finished, this, [this, id] {
        evidenceSheet_ = nullptr;
        evidenceCheckID_.reset();
        // Closed by the window manager or Escape: the check is dropped, its work not resumed.
        if (model_.pendingEvidenceCheck() && model_.pendingEvidenceCheck()->id == id)
            model_.setPendingEvidenceCheck(std::nullopt);
        if (closed) closed();
    });
    dialog->open();
}

void SheetHost::present() {
    const std::optional<Editor>& editor = model_.editor();
    if (editor && sheet_ && editor->id() == sheetID_) return; // the same sheet stays
    ++generation_;
    if (sheet_) {
        QDialog* old = sheet_;
        sheet_ = nullptr;
        sheetID_.clear();
        old->close();
    }
    if (!editor) return;
    const ScreenRegistry::SheetMaker* maker = screens_.sheet(editor->kind());
    QDialog* dialog = maker ? (*maker)(model_, *editor, window_) : nullptr;
    if (!dialog) {
        // Nothing presents this editor: it is cleared rather than left set behind nothing.
        qWarning().noquote() << QStringLiteral("No sheet shows the editor %1; it was closed.")
                                    .arg(QString::fromStdString(editor->id()));
        model_.setEditor(std::nullopt);
        return;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (dialog->windowTitle().isEmpty()) dialog->setWindowTitle(sheetTitle(editor->kind()));
    new SheetPlacement(dialog, window_);
    sheet_ = dialog;
    sheetID_ = editor->id();
    const unsigned generation = generation_;
    const std::string id = sheetID_;
    connect(dialog, &QDialog::finished, this, [this, generation, id] {
        if (generation != generation_) return; // a newer sheet took its place
        sheet_ = nullptr;
        sheetID_.clear();
        if (model_.editor() && model_.editor()->id() == id) model_.setEditor(std::nullopt);
        if (closed) closed();
    });
    dialog->open();
}

} // namespace bw
