/*
 * Builds the screen on which the owner writes, orders and switches build standards, and registers
 * it along with the standards review sheet. Changes run in a circle: a row or the add field starts
 * an operation on the model, the model announces buildStandardsChanged, and
 * BuildStandardsView::refresh hands each row its stored standard and its place in the list. A row
 * does not alter its stored copy itself, so its switch shows what the model holds until the new
 * list arrives. The text field is the exception: it holds a draft, which is saved on Return, when
 * focus leaves, or together with the switch.
 */
#include "app/views/standards/BuildStandardsView.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/Screens.h"
#include "app/views/standards/EUComplianceViews.h"
#include "app/views/standards/StandardsReviewViews.h"
#include "base/Text.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace bw {

using kit::qs;
namespace Palette = kit::Palette;

void registerStandardsScreens(ScreenRegistry& screens) {
    screens.addScreen(Route::Kind::standards,
                      [](AppModel& m, const Route&, QWidget* p) { return new BuildStandardsView(m, p); });
    // The sheet needs the product as the editor's payload. With a payload of another type there is
    // no sheet, and null goes back to the registry.
    screens.addSheet(Editor::Kind::standardsReview, [](AppModel& m, const Editor& editor, QWidget* window) -> QDialog* {
        const auto* entry = editor.payloadAs<PortfolioEntry>();
        return entry ? new StandardsReviewSheet(m, *entry, window) : nullptr;
    });
}

// Counts the owner's own standards alone. With one built-in standard and three of the owner's, two
// of them on, the line reads "2 of 3 switched on". Without any of the owner's there is no line,
// which refresh also takes as the sign to show the empty state, so a list of built-in standards
// alone still counts as empty.
std::optional<QString> standardsCountLine(const std::vector<BuildStandard>& standards) {
    std::size_t owners = 0;
    std::size_t on = 0;
    for (const BuildStandard& standard : standards) {
        if (BuildStandards::isBuiltIn(standard.id)) continue;
        ++owners;
        on += standard.isOn ? 1 : 0;
    }
    if (owners == 0) return std::nullopt;
    return QString::number(on) + QStringLiteral(" of ") + QString::number(owners) + QStringLiteral(" switched on");
}

namespace build_standards_detail {

// A row's move or remove button: a symbol in a 22 by 22 frame, faint while disabled.
class RowSymbolButton final : public QAbstractButton {
public:
    RowSymbolButton(const QString& symbol, const QString& name, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol) {
        setToolTip(name);
        setAccessibleName(name);
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        // Without focus of its own, a click here leaves the focus in the row's text field. A focus
        // change would send the field a FocusOut, and the row would commit the draft before the
        // button acts.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isEnabled() ? 1.0 : 0.35);
        const QPixmap pixmap = kit::symbolPixmap(symbol_, 11, Palette::textSecondary(), devicePixelRatioF());
        // Centres the 11-point symbol in the frame: (22 - 11) / 2 puts it 5.5 from each edge.
        painter.drawPixmap(QPointF((width() - 11) / 2.0, (height() - 11) / 2.0), pixmap);
    }

private:
    QString symbol_;
};

// The rounded plate behind the add field, outlined brighter while the field has focus.
class AddFieldFrame final : public QWidget {
public:
    explicit AddFieldFrame(QWidget* parent) : QWidget(parent) {}
    // Driven by the focus events that BuildStandardsView::eventFilter sees on the add field; the
    // frame itself does not take part in focus.
    void setFocused(bool focused) {
        if (focused_ == focused) return;
        focused_ = focused;
        update();
    }
    bool isFocusedLook() const { return focused_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(focused_ ? Palette::borderStrong() : Palette::hairline(), 1));
        painter.setBrush(Palette::surface());
        // A pen 1 wide is drawn half to each side of its path. Moving the path in by 0.5 keeps the
        // whole outline inside the widget, where it would otherwise be clipped to half its width.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    bool focused_ = false;
};

// The example buttons: lines at most 560 wide, each line centred in the full width, as tall as the lines.
class ExampleFlow final : public QWidget {
public:
    explicit ExampleFlow(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Layouts ask heightForWidth only when the size policy says so; without this flag the
        // lines that wrap in a narrow window would get no extra height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void add(QWidget* button) {
        button->setParent(this);
        buttons_.push_back(button);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The 4 between lines here, and the 6 between buttons in lines(), must equal the steps
        // resizeEvent takes, or the height reported will not fit the buttons placed. Rounding up
        // keeps a fractional last line from being cut.
        return static_cast<int>(std::ceil(kit::flowSize(lines(width), lineWidth(width), 4).height()));
    }
    QSize sizeHint() const override { return {560, heightForWidth(560)}; }
    // The least height follows the width held now, since a narrower flow breaks into more lines.
    // 560 is used while the widget has no width yet.
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 560)}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const std::vector<QSizeF> sizes = sizesOf();
        double y = 0;
        for (const kit::FlowLine& line : lines(width())) {
            double x = (width() - line.width) / 2;
            for (int index : line.items) {
                const QSizeF size = sizes[static_cast<std::size_t>(index)];
                // Buttons lower than the tallest in their line are centred on the line's height.
                buttons_[static_cast<std::size_t>(index)]->setGeometry(
                    QRect(QPointF(x, y + (line.height - size.height()) / 2).toPoint(), size.toSize()));
                x += size.width() + 6;
            }
            y += line.height + 4;
        }
        // A new width can change the number of lines. When the height given does not match, the
        // layout is asked to measure again; the comparison keeps a matching size from requesting
        // another pass.
        if (height() != heightForWidth(width())) updateGeometry();
    }

private:
    // Keeps the width for breaking lines between 1 and 560: 900 gives 560, 300 stays 300, and 0
    // gives 1.
    static double lineWidth(int width) { return std::min(560, std::max(width, 1)); }
    std::vector<QSizeF> sizesOf() const {
        std::vector<QSizeF> sizes;
        for (QWidget* button : buttons_) sizes.emplace_back(button->sizeHint());
        return sizes;
    }
    std::vector<kit::FlowLine> lines(int width) const { return kit::flowLines(sizesOf(), lineWidth(width), 6); }
    std::vector<QWidget*> buttons_;
};

// A plain multi-line field on no plate of its own.
void makePlain(kit::GrowingTextEdit* field) {
    field->setFrameShape(QFrame::NoFrame);
    field->setFont(kit::kitFont(13));
    field->document()->setDocumentMargin(0);
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; padding: 0; }"));
    field->viewport()->setAutoFillBackground(false);
}

void setTextColour(kit::GrowingTextEdit* field, const QColor& colour) {
    QPalette look = field->palette();
    // refresh runs on every hover and focus change, so an unchanged colour returns before the
    // palette is set and the field has to restyle itself.
    if (look.color(QPalette::Text) == colour) return;
    look.setColor(QPalette::Text, colour);
    field->setPalette(look);
}

} // namespace build_standards_detail

using namespace build_standards_detail;

// ---------------------------------------------------------------------------------------------------------
// The row

BuildStandardRow::BuildStandardRow(AppModel& model, const BuildStandard& standard, QWidget* parent)
    : QWidget(parent), model_(model), standard_(standard) {
    setObjectName(QStringLiteral("standardRow"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    handle_ = new QLabel(this);
    handle_->setContentsMargins(0, 3, 0, 0);
    handle_->setAccessibleName(QString());
    // Presses on the handle fall through to the row, whose mousePressEvent and mouseMoveEvent
    // start the drag.
    handle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(handle_, 0, Qt::AlignTop);

    toggle_ = new kit::Toggle(QString(), this);
    toggle_->setObjectName(QStringLiteral("standardSwitch"));
    // The click has already flipped the switch when this runs, and the wanted state comes in as
    // the argument. Setting it back emits toggled but not clicked, so the handler does not call
    // itself.
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool on) {
        // The switch keeps showing the stored value until the model's list changes.
        toggle_->setChecked(standard_.isOn);
        switchTo(on);
    });
    row->addWidget(toggle_, 0, Qt::AlignTop);

    // A built-in standard gets fixed labels in place of a field, and no remove button. field_ and
    // remove_ are therefore tested, or the kind of row is, before the other methods use them.
    if (isBuiltIn()) {
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        builtInText_ = kit::plainLabel(qs(std::string(BuildStandards::builtInText)), kit::kitFont(13),
                                       Palette::textPrimary(), this);
        builtInText_->setObjectName(QStringLiteral("builtInText"));
        top->addWidget(builtInText_);
        top->addWidget(new kit::Tag({QStringLiteral("Built in"), Palette::accentLight(),
                                     Palette::withOpacity(Palette::accent(), 0.2)},
                                    this));
        top->addStretch(1);
        column->addLayout(top);
        column->addWidget(wrappingText(qs(std::string(BuildStandards::builtInExplanation)), 12, QFont::Normal,
                                       Palette::textTertiary(), this));
        row->addLayout(column, 1);
    } else {
        field_ = new kit::GrowingTextEdit(1, 0, this);
        field_->setObjectName(QStringLiteral("standardText"));
        field_->setPlaceholderText(QStringLiteral("Standard"));
        field_->setAccessibleName(QStringLiteral("Standard"));
        makePlain(field_);
        field_->setPlainText(qs(standard_.text));
        // The row learns of focus and key presses in the field through its eventFilter, which
        // lights the outline and saves the draft.
        field_->installEventFilter(this);
        row->addWidget(field_, 1);
    }
    row->addSpacing(4);

    buttons_ = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(2);
    up_ = new RowSymbolButton(QStringLiteral("chevron.up"), QStringLiteral("Move up"), buttons_);
    up_->setObjectName(QStringLiteral("moveUp"));
    connect(up_, &QAbstractButton::clicked, this, [this] { move(-1); });
    buttonRow->addWidget(up_);
    down_ = new RowSymbolButton(QStringLiteral("chevron.down"), QStringLiteral("Move down"), buttons_);
    down_->setObjectName(QStringLiteral("moveDown"));
    connect(down_, &QAbstractButton::clicked, this, [this] { move(1); });
    buttonRow->addWidget(down_);
    if (!isBuiltIn()) {
        remove_ = new RowSymbolButton(QStringLiteral("trash"), QStringLiteral("Remove"), buttons_);
        remove_->setObjectName(QStringLiteral("remove"));
        connect(remove_, &QAbstractButton::clicked, this, &BuildStandardRow::removeStandard);
        buttonRow->addWidget(remove_);
    }
    // Fading the buttons instead of hiding them keeps their space in the layout, so the text does
    // not rewrap when the pointer enters. refresh casts the effect to this type without a check,
    // so it must be in place before the first refresh and must not be replaced by another kind.
    buttons_->setGraphicsEffect(new QGraphicsOpacityEffect(buttons_));
    row->addWidget(buttons_, 0, Qt::AlignTop);
    refresh();
}

bool BuildStandardRow::isBuiltIn() const { return BuildStandards::isBuiltIn(standard_.id); }

QString BuildStandardRow::draft() const { return field_ ? field_->toPlainText() : qs(standard_.text); }

// Called for each row on every refresh of the screen, also when nothing but its neighbours
// changed, because the first and last places decide which move buttons work. While the field has
// focus the draft stays, and a later commit compares it with the stored text taken over here.
void BuildStandardRow::setStandard(const BuildStandard& standard, bool isFirst, bool isLast) {
    const bool textChanged = standard.text != standard_.text;
    standard_ = standard;
    isFirst_ = isFirst;
    isLast_ = isLast;
    // A new stored text replaces the draft only while the owner is not typing in it.
    if (textChanged && field_ && !field_->hasFocus() && field_->toPlainText() != qs(standard.text)) {
        field_->setPlainText(qs(standard.text));
    }
    refresh();
}

// A drag over the row outranks focus in its field, so the drop target stands out even on the row
// being edited.
QColor BuildStandardRow::outline() const {
    if (dropTargeted_) return Palette::accentLight();
    if (focused_) return Palette::borderStrong();
    return Palette::hairline();
}

// Brings every control in line with the stored standard, the place in the list and the hover and
// focus flags. It can be run at any time, as it reads state and saves nothing.
void BuildStandardRow::refresh() {
    const bool on = standard_.isOn;
    if (toggle_->isChecked() != on) toggle_->setChecked(on);
    if (isBuiltIn()) {
        toggle_->setToolTip(on ? QStringLiteral("On") : QStringLiteral("Off"));
        toggle_->setAccessibleName(qs(std::string(BuildStandards::builtInText)));
        kit::setLabelColour(builtInText_, on ? Palette::textPrimary() : Palette::textTertiary());
    } else {
        const QString tip = on ? QStringLiteral("Included in briefs") : QStringLiteral("Left out of briefs");
        toggle_->setToolTip(tip);
        // The name carries the stored text and not the draft, so it changes once an edit has been
        // saved and has come back through setStandard.
        toggle_->setAccessibleName(kit::rowControlName(tip + QStringLiteral(":"), qs(standard_.text)));
        setTextColour(field_, on ? Palette::textPrimary() : Palette::textTertiary());
    }
    up_->setEnabled(!isFirst_);
    down_->setEnabled(!isLast_);
    // Each row's buttons say which standard they act on.
    const QString subject = isBuiltIn() ? qs(std::string(BuildStandards::builtInText)) : qs(standard_.text);
    up_->setAccessibleName(kit::rowControlName(QStringLiteral("Move up"), subject));
    down_->setAccessibleName(kit::rowControlName(QStringLiteral("Move down"), subject));
    if (remove_) remove_->setAccessibleName(kit::rowControlName(QStringLiteral("Remove"), subject));
    handle_->setPixmap(kit::symbolPixmap(QStringLiteral("line.3.horizontal"), 12,
                                         Palette::withOpacity(Palette::textTertiary(), hovering_ ? 1.0 : 0.4),
                                         devicePixelRatioF()));
    // Focus counts as well as hover, so the buttons stay in sight while the owner types with the
    // pointer elsewhere.
    static_cast<QGraphicsOpacityEffect*>(buttons_->graphicsEffect())->setOpacity(hovering_ || focused_ ? 1.0 : 0.0);
    update();
}

// Saves the draft if it differs from the stored text; Return followed by leaving an unchanged
// field therefore starts no second update once the first has come back. The copy of standard_
// carries the id and the switch along, so only the text is new.
void BuildStandardRow::commit() {
    if (isBuiltIn() || !field_) return;
    const QString draft = field_->toPlainText();
    if (draft == qs(standard_.text)) return;
    BuildStandard changed = standard_;
    // Blanks and line breaks at the ends go: "  Use HTTPS" followed by a newline is sent as "Use
    // HTTPS". A field with blanks alone is sent as an empty text, the way an item is removed by
    // clearing it.
    changed.text = text::trimWhitespaceAndNewlines(draft.toStdString());
    kit::startOperation(this, model_.updateBuildStandard(changed));
}

// Only switching a built-in standard off asks first; switching it on, and either change of an
// owner's standard, goes to the model at once.
void BuildStandardRow::switchTo(bool on) {
    if (isBuiltIn() && !on) {
        confirmingOff_ = true;
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Switch off outside-text labelling?"),
                                    QStringLiteral("Switch off outside-text labelling?"), QMessageBox::NoButton, this);
        box->setObjectName(QStringLiteral("switchOffConfirmation"));
        box->setInformativeText(QStringLiteral("Coding agents won't be warned about quoted outside text, and excerpts "
                                               "that look like instructions won't be flagged. Switch off?"));
        QPushButton* off = box->addButton(QStringLiteral("Switch Off"), QMessageBox::DestructiveRole);
        off->setObjectName(QStringLiteral("switchOff"));
        box->addButton(QMessageBox::Cancel);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns immediately, so the answer arrives through the signals. Cancelling needs
        // nothing undone: the click handler has already set the switch back to on, and nothing has
        // been sent to the model.
        box->setWindowModality(Qt::WindowModal);
        connect(off, &QPushButton::clicked, this, &BuildStandardRow::confirmSwitchOff);
        // finished comes for either button and for closing the box, so the flag cannot stay set
        // after the question is gone.
        connect(box, &QMessageBox::finished, this, [this] { confirmingOff_ = false; });
        kit::widenMessageText(*box);
        box->open();
        return;
    }
    BuildStandard changed = standard_;
    changed.isOn = on;
    // An edit in progress is saved with the switch, exactly as typed.
    if (!isBuiltIn() && field_) changed.text = field_->toPlainText().toStdString();
    kit::startOperation(this, model_.updateBuildStandard(changed));
}

void BuildStandardRow::confirmSwitchOff() {
    // Copies the standard as it is when the owner confirms, not as it was when the question
    // opened, so a change that arrived in between is kept.
    BuildStandard changed = standard_;
    changed.isOn = false;
    kit::startOperation(this, model_.updateBuildStandard(changed));
}

// The offset is in places: -1 moves the standard one earlier and 1 one later. The first and last
// rows disable the matching button and menu item; there is no further check here.
void BuildStandardRow::move(int offset) { kit::startOperation(this, model_.moveBuildStandard(standard_.id, offset)); }

void BuildStandardRow::removeStandard() {
    if (isBuiltIn()) return;
    kit::startOperation(this, model_.deleteBuildStandard(standard_.id));
}

// Takes the text of a drop as the id of the dragged standard and asks the model to reorder it
// relative to this row's. True means the operation was started, not that it has finished.
bool BuildStandardRow::dropText(const QString& text) {
    const std::optional<Uuid> dragged = Uuid::parse(text.trimmed().toStdString());
    // The usual written form of a UUID has 32 hex digits and 4 hyphens, 36 characters. Asking for
    // that length as well as a successful parse turns away ordinary text and any shorter or longer
    // spelling the parser might take.
    if (!dragged || text.trimmed().size() != 36) return false;
    kit::startOperation(this, model_.reorderBuildStandard(*dragged, standard_.id));
    return true;
}

// The menu deletes itself on closing, so a caller should not keep the pointer after showing it.
// Which moves are enabled is settled when it is made.
QMenu* BuildStandardRow::contextMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* up = menu->addAction(QStringLiteral("Move Up"));
    up->setEnabled(!isFirst_);
    connect(up, &QAction::triggered, this, [this] { move(-1); });
    QAction* down = menu->addAction(QStringLiteral("Move Down"));
    down->setEnabled(!isLast_);
    connect(down, &QAction::triggered, this, [this] { move(1); });
    if (!isBuiltIn()) {
        menu->addSeparator();
        QAction* remove = menu->addAction(QStringLiteral("Remove"));
        connect(remove, &QAction::triggered, this, &BuildStandardRow::removeStandard);
    }
    return menu;
}

void BuildStandardRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline(), 1));
    painter.setBrush(Palette::surface());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void BuildStandardRow::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    refresh();
}

void BuildStandardRow::setDropTargeted(bool targeted) {
    if (dropTargeted_ == targeted) return;
    dropTargeted_ = targeted;
    // Only the outline depends on this flag, so a repaint is enough and the full refresh is not
    // needed.
    update();
}

void BuildStandardRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void BuildStandardRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

void BuildStandardRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        // Remembers where the press began; mouseMoveEvent measures from here to tell a drag from a
        // click with a slight tremble.
        pressAt_ = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

QPixmap BuildStandardRow::dragPreview() const {
    const QFont font = kit::kitFont(13);
    const QFontMetrics metrics(font);
    const QString text = metrics.elidedText(qs(standard_.text).section(u'\n', 0, 0), Qt::ElideRight, 420);
    const QSize size(metrics.horizontalAdvance(text) + 16, metrics.height() + 16);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is allocated in device pixels but painted in logical units: at a ratio of 2, a
    // plate of 116 by 32 takes 232 by 64 pixels and stays sharp.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::surfaceRaised());
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
    painter.setPen(Palette::textPrimary());
    painter.setFont(font);
    painter.drawText(QRectF(8, 8, size.width() - 16, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    return pixmap;
}

void BuildStandardRow::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts only from a press on this row, with the left button still down, once the
    // pointer has gone the platform's drag distance, counted as horizontal plus vertical movement.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Cleared before exec, which returns only when the drag is over, so one press starts at most
    // one drag.
    pressed_ = false;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // The id as plain text is all that travels; dropText on the receiving row parses it back. The
    // drag object takes ownership of the data.
    data->setText(qs(standard_.id.text()));
    drag->setMimeData(data);
    drag->setPixmap(dragPreview());
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

void BuildStandardRow::contextMenuEvent(QContextMenuEvent* event) { contextMenu()->popup(event->globalPos()); }

// Any text is accepted at this point, and the outline lights for it; whether it names a standard
// is decided at the drop. Without accepting here the row would get no drop event.
void BuildStandardRow::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) return;
    setDropTargeted(true);
    event->acceptProposedAction();
}

void BuildStandardRow::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void BuildStandardRow::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the outline has to be reset here, before any of
    // the ways out.
    setDropTargeted(false);
    if (!event->mimeData()->hasText() || !dropText(event->mimeData()->text())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

// Focus events are noted and passed on, so the field still handles them itself. Of the keys, only
// Return and Enter without Shift are taken.
bool BuildStandardRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        switch (event->type()) {
        case QEvent::FocusIn:
            focused_ = true;
            refresh();
            break;
        case QEvent::FocusOut:
            // The flag falls before refresh runs, so the outline and the buttons fade along with
            // the focus; then the draft is saved.
            focused_ = false;
            refresh();
            commit();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ShiftModifier)) {
                commit();
                // Swallowing the key keeps a line break out of the text. Shift+Return goes on to
                // the field and adds one.
                return true;
            }
            break;
        }
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------------
// The screen

BuildStandardsView::BuildStandardsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("buildStandardsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new kit::ScreenScaffold(this);
    outer->addWidget(scaffold);
    QVBoxLayout* page = scaffold->contentLayout();
    page->setSpacing(22);
    page->addWidget(new kit::ScreenTitle(QStringLiteral("Build Standards"),
                                         QStringLiteral("Your own rules for every app you design. Those switched on go "
                                                        "into every design brief Brackenwright writes."),
                                         scaffold));

    // The add row.
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    auto* frame = new AddFieldFrame(scaffold);
    addFrame_ = frame;
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(12, 9, 12, 9);
    addField_ = new kit::GrowingTextEdit(1, 4, frame);
    addField_->setObjectName(QStringLiteral("newStandard"));
    addField_->setAccessibleName(QStringLiteral("New standard"));
    addField_->setPlaceholderText(QStringLiteral("Add a standard, such as \u201CInclude analytics\u201D"));
    makePlain(addField_);
    setTextColour(addField_, Palette::textPrimary());
    addField_->installEventFilter(this);
    frameLayout->addWidget(addField_);
    addRow->addWidget(frame, 1);
    addButton_ = new kit::KitButton(QStringLiteral("Add"), kit::KitButton::Style::accent, scaffold);
    addButton_->setObjectName(QStringLiteral("addStandard"));
    addButton_->setToolTip(QStringLiteral("Add (Ctrl+Return)"));
    connect(addButton_, &QPushButton::clicked, this, &BuildStandardsView::add);
    addRow->addWidget(addButton_);
    page->addLayout(addRow);
    // Also fires when the code changes the text: add() clearing the field disables the button, and
    // useExample() filling it enables it.
    connect(addField_, &QPlainTextEdit::textChanged, this, [this] {
        addButton_->setEnabled(!text::isBlank(addField_->toPlainText().toStdString()));
    });
    // No textChanged has come yet for the empty field, so the starting state is set by hand.
    addButton_->setEnabled(false);
    // Return and the keypad's Enter are different keys to Qt, so each gets a shortcut. The context
    // limits them to focus within this screen, in the add field or elsewhere.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (addButton_->isEnabled()) add();
        });
    }

    // The list.
    auto* listBox = new QWidget(scaffold);
    list_ = new QVBoxLayout(listBox);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    count_ = new kit::MonoLabel(QString(), listBox);
    count_->setObjectName(QStringLiteral("standardsCount"));
    list_->addWidget(count_);
    QLabel* hint = wrappingText(QStringLiteral("Drag to reorder. Earlier items are listed first in each brief. Clear an "
                                               "item's text to remove it. Built-in items can't be edited or removed."),
                                12, QFont::Normal, Palette::textTertiary(), listBox);
    hint->setObjectName(QStringLiteral("standardsHint"));
    hint->setContentsMargins(0, 4, 0, 0);
    list_->addWidget(hint);
    page->addWidget(listBox);
    // Rows are matched to standards by id, so a reorder can keep a row along with its draft and
    // focus. The update function is empty because it gets no position; refresh calls setStandard
    // with the first and last flags instead.
    rows_ = std::make_unique<kit::KeyedRows<BuildStandardRow, BuildStandard, Uuid>>(
        [](const BuildStandard& standard) { return standard.id; },
        [this, listBox](const BuildStandard& standard) { return new BuildStandardRow(model_, standard, listBox); },
        [](BuildStandardRow&, const BuildStandard&) {});

    // The empty state with its examples.
    empty_ = new QWidget(scaffold);
    empty_->setObjectName(QStringLiteral("standardsEmptyState"));
    auto* emptyStack = new QVBoxLayout(empty_);
    emptyStack->setContentsMargins(0, 0, 0, 0);
    emptyStack->setSpacing(14);
    emptyStack->addWidget(new kit::EmptyStateView(
        QStringLiteral("list.bullet.clipboard"), QStringLiteral("No standards yet"),
        QStringLiteral("Write down the things every app you build should have, whatever the app is: your website, your "
                       "tools, your legal and billing setup. Brackenwright works them into each brief so you don't "
                       "have to repeat them."),
        empty_));
    auto* forExample = new kit::MonoLabel(QStringLiteral("For example"), empty_);
    emptyStack->addWidget(forExample, 0, Qt::AlignHCenter);
    auto* flow = new ExampleFlow(empty_);
    for (std::string_view example : BuildStandards::examples) {
        const QString text = qs(std::string(example));
        auto* button = new QPushButton(text, flow);
        button->setObjectName(QStringLiteral("example"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(kit::kitFont(12));
        button->setToolTip(QStringLiteral("Start from this example. Change it to fit, then press Add."));
        // The outline colour is written with its alpha, which the plain name() used for the other
        // two would drop.
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                             "border-radius: 11px; padding: 4px 10px; }")
                                  .arg(Palette::textSecondary().name(), Palette::surfaceRaised().name(),
                                       Palette::hairline().name(QColor::HexArgb)));
        connect(button, &QPushButton::clicked, this, [this, text] { useExample(text); });
        flow->add(button);
        examples_.push_back(button);
    }
    emptyStack->addWidget(flow);
    page->addWidget(empty_);

    pack_ = new EUPackSection(model_, scaffold);
    page->addWidget(pack_);
    products_ = new StandardsProductsSection(model_, scaffold);
    page->addWidget(products_);
    page->addStretch(1);

    // The model publishes a changed list before it stores it, from inside a row's own action (a cleared text
    // removes the row that commits it): the rows follow once that action has returned.
    connect(&model_, &AppModel::buildStandardsChanged, this, &BuildStandardsView::refresh, Qt::QueuedConnection);
    // The signal reports changes only, so the list already in the model is shown by a direct call.
    refresh();
}

BuildStandardsView::~BuildStandardsView() = default;

std::vector<BuildStandardRow*> BuildStandardsView::rows() const { return rows_->widgets(); }

BuildStandardRow* BuildStandardsView::row(const Uuid& id) const { return rows_->find(id); }

void BuildStandardsView::refresh() {
    const std::vector<BuildStandard>& standards = model_.buildStandards();
    // The count line holds place 0 of the list's layout, so the rows start at 1 and the hint stays
    // below them.
    const std::vector<BuildStandardRow*>& shown = rows_->show(standards, list_, 1);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Rows and standards run in the same order, so one index serves both. Of three standards,
        // 0 is first and 2 is last; a single one is both, and neither of its move buttons is
        // enabled.
        shown[i]->setStandard(standards[i], i == 0, i + 1 == standards.size());
    }
    const std::optional<QString> count = standardsCountLine(standards);
    count_->setVisible(count.has_value());
    if (count) count_->setCaption(*count);
    empty_->setVisible(!count);
}

void BuildStandardsView::add() {
    // The text must be read before the field is cleared. It goes to the model as typed, without
    // the trimming that a row's commit does.
    const std::string text = addField_->toPlainText().toStdString();
    addField_->clear();
    kit::startOperation(this, model_.addBuildStandard(text));
}

// Replaces whatever stands in the add field and puts the cursor after it, ready for changes.
// Nothing is saved until the owner adds it.
void BuildStandardsView::useExample(const QString& text) {
    addField_->setPlainText(text);
    addField_->moveCursor(QTextCursor::End);
    addField_->setFocus(Qt::OtherFocusReason);
}

bool BuildStandardsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == addField_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // addFrame_ is held as a more general type; the constructor puts an AddFieldFrame
            // there, and the cast relies on that.
            static_cast<AddFieldFrame*>(addFrame_)->setFocused(event->type() == QEvent::FocusIn);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Control is tested before Shift, so Ctrl+Shift+Return also adds. The key is
                // consumed even while the button is disabled, so that Ctrl+Return does not reach
                // the field's own key handling.
                if (key->modifiers() & Qt::ControlModifier) {
                    if (addButton_->isEnabled()) add();
                    return true;
                }
                if (!(key->modifiers() & Qt::ShiftModifier)) {
                    add();
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace bw
