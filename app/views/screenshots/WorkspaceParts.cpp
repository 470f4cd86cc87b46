/*
 * Widgets for editing a screenshot set: destination rows, drop boxes per device, the preview, and
 * the editor with its slide strip, text fields, colours and pickers. The set stays with the
 * ScreenshotSetWorkspace: user actions are passed to it, or to the function given to a destination
 * row, and the show and refresh methods bring its state back to the screen. The handlers that
 * change the set listen to signals of user actions, so values written by a refresh do not return
 * as edits. Texts, menus and pickers are compared before they are rewritten.
 */
#include "app/views/screenshots/WorkspaceParts.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/views/screenshots/ScreenshotSetWorkspace.h"
#include "core/Sentences.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace bw::screenshot_workspace {

using namespace kit;

namespace workspace_parts_detail {

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(11), Palette::textSecondary(), parent);
    label->setWordWrap(true);
    return label;
}

KitButton* quiet(const QString& title, const char* name, QWidget* parent) {
    auto* button = new KitButton(title, KitButton::Style::quiet, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The border is written with its alpha (HexArgb), as the plain name() of a colour drops it and a
// translucent border would come out solid. The same holds for comboStyle.
QString menuButtonStyle() {
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                          " padding: 5px 12px; font-size: 13px; }"
                          "QPushButton:disabled { color: %4; }"
                          "QPushButton::menu-indicator { subcontrol-position: right center; right: 6px; }")
        .arg(Palette::surfaceRaised().name(), Palette::textPrimary().name(), Palette::border().name(QColor::HexArgb),
             Palette::textTertiary().name());
}

// Placeholders %1 and %2 stand in both the box's rule and the list's; arg() fills each place, so
// the opened list has the colours of the closed box.
QString comboStyle() {
    return QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                          " padding: 4px 8px; min-width: 180px; }"
                          "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %4; }")
        .arg(Palette::surfaceRaised().name(), Palette::textPrimary().name(), Palette::border().name(QColor::HexArgb),
             Palette::accent().name());
}

// A menu's icons at the given size instead of the small icon size.
class ThumbnailMenuStyle final : public QProxyStyle {
public:
    // A widget does not take ownership of the style it is given, so the style is made a child of
    // its owner and goes when the owner does.
    ThumbnailMenuStyle(int size, QObject* owner) : QProxyStyle(), size_(size) { setParent(owner); }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // Menus take the size of their entries' icons from this metric. Other metrics pass
        // through, so the rest of the menu keeps its usual measures.
        if (metric == PM_SmallIconSize) return size_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int size_;
};

} // namespace workspace_parts_detail

using namespace workspace_parts_detail;

// With the caption Home and 1290 by 2796 pixels this gives "Home · 1290×2796". The listing mark is
// asked for by the saved-screens menu and left out in the editor's screen picker.
QString screenLabel(const ScreenCapture& screen, bool markListing) {
    QString text = qs(screen.caption()) + QStringLiteral(" · %1×%2").arg(screen.pixelWidth).arg(screen.pixelHeight);
    if (markListing && screen.source == ScreenSource::storeListing) text += QStringLiteral(" · Listing fallback");
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Destination rows

DestinationRow::DestinationRow(const std::string& ruleID, std::function<void(const std::string&, bool)> choose,
                               QWidget* parent)
    : QWidget(parent), ruleID_(ruleID) {
    setObjectName(QStringLiteral("destinationRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    toggle_ = new Toggle({}, this);
    toggle_->setObjectName(QStringLiteral("destinationToggle"));
    // Connected to clicked and not to toggled: show() sets the check mark from code, and that must
    // not call choose as if the user had switched the destination.
    connect(toggle_, &QAbstractButton::clicked, this, [this, choose = std::move(choose)](bool on) { choose(ruleID_, on); });
    row->addWidget(toggle_);
    row->addStretch(1);
    tick_ = new QLabel(this);
    tick_->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle.fill"), 12, Palette::positive(), devicePixelRatioF()));
    row->addWidget(tick_);
    status_ = plainLabel({}, kitFont(11), Palette::textSecondary(), this);
    status_->setObjectName(QStringLiteral("destinationStatus"));
    row->addWidget(status_);
}

void DestinationRow::show(const QString& title, bool on, bool locked, const std::optional<std::string>& shortfall,
                          qlonglong count) {
    if (toggle_->text() != title) {
        toggle_->setText(title);
        // The title decides how wide the toggle wants to be, so the layout is told to ask for its
        // size again.
        toggle_->updateGeometry();
    }
    toggle_->setChecked(on);
    toggle_->setEnabled(!locked);
    // A shortfall takes the place of the count and also hides the tick below. Without one, a count
    // of 1 reads "1 screen", while 0 and 3 read "0 screens" and "3 screens".
    const QString status = shortfall ? qs(*shortfall)
                                     : QStringLiteral("%1 screen%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
    if (status_->text() != status) status_->setText(status);
    tick_->setVisible(!shortfall);
}

QString DestinationRow::status() const { return status_->text(); }

// ---------------------------------------------------------------------------------------------------------
// Device boxes

DeviceBox::DeviceBox(ScreenshotSetWorkspace& workspace, ScreenshotDevice device, QWidget* parent)
    : QWidget(parent), workspace_(workspace), device_(device) {
    setObjectName(QStringLiteral("deviceBox"));
    setAcceptDrops(true);
    setMinimumHeight(52);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* drop = plainLabel(QStringLiteral("Drop ") + qs(title(device)) + QStringLiteral(" screenshots here"), kitFont(12),
                              Palette::textPrimary(), this);
    drop->setObjectName(QStringLiteral("dropTitle"));
    row->addWidget(drop);
    row->addStretch(1);
    KitButton* add = quiet(QStringLiteral("Add Screens"), "addScreens", this);
    add->setAccessibleName(rowControlName(QStringLiteral("Add Screens for"), qs(title(device))));
    connect(add, &QPushButton::clicked, this, [this] { workspace_.addScreens(device_); });
    row->addWidget(add);
    saved_ = new QPushButton(QStringLiteral("Use Saved Screens"), this);
    saved_->setObjectName(QStringLiteral("useSavedScreens"));
    saved_->setAccessibleName(rowControlName(QStringLiteral("Use Saved Screens for"), qs(title(device))));
    saved_->setStyleSheet(menuButtonStyle());
    menu_ = new QMenu(saved_);
    menu_->setObjectName(QStringLiteral("useSavedScreensMenu"));
    // Entries show a picture of their screen, large enough to tell screens of one size apart; the pictures
    // are read when the menu first opens.
    menu_->setStyle(new ThumbnailMenuStyle(ScreenshotSetWorkspace::thumbnailSize, menu_));
    // Only the pictures wait for the opening; the entries themselves are filled in by show(), so
    // the button can be enabled or disabled without reading a picture.
    connect(menu_, &QMenu::aboutToShow, this, [this] { showThumbnails(); });
    saved_->setMenu(menu_);
    row->addWidget(saved_);
    stack->addLayout(row);
    fallback_ = caption(QStringLiteral("Store listing captures are available as a fallback. Original screens give better results."),
                        this);
    fallback_->setObjectName(QStringLiteral("fallbackNote"));
    stack->addWidget(fallback_);
}

void DeviceBox::show(const std::vector<ScreenCapture>& screens) {
    saved_->setEnabled(!screens.empty());
    // An unchanged list leaves the menu as it is, with the pictures it has loaded. The copy in
    // menuScreens_ also serves showThumbnails, which pairs it with the menu's entries by position.
    if (screens != menuScreens_) {
        menuScreens_ = screens;
        menu_->clear();
        for (const ScreenCapture& screen : screens) {
            // Empty for a screen that counts as no device. Such an entry gets no "Counts as" text
            // and differs from device_ below, so it stays unticked and can be chosen.
            const std::optional<ScreenshotDevice> counts = screen.device();
            QString label = screenLabel(screen, true);
            if (counts) label += QStringLiteral(" · Counts as ") + qs(title(*counts));
            QAction* action = menu_->addAction(label);
            // A screen that already counts as this device is in use here: ticked, with nothing to choose.
            action->setCheckable(true);
            action->setChecked(counts == device_);
            action->setEnabled(counts != device_);
            // The screen is captured by value, as the list passed to show() need not live until
            // the entry is chosen.
            connect(action, &QAction::triggered, this, [this, screen] { workspace_.useSavedScreen(screen, device_); });
        }
        // The new entries have no pictures yet, so the next opening has to read them again.
        thumbnailsShown_ = false;
    }
    const bool fallback = std::any_of(screens.begin(), screens.end(), [&](const ScreenCapture& screen) {
        // Both conditions must hold for one screen: a listing capture that counts as another
        // device does not bring up the note in this box.
        return screen.device() == device_ && screen.source == ScreenSource::storeListing;
    });
    fallback_->setVisible(fallback);
}

// Asks whether the note itself was hidden, not whether it is on screen, so the answer also holds
// while the box or a parent of it is not shown.
bool DeviceBox::showsFallbackNote() const { return !fallback_->isHidden(); }

namespace {

// A saved screen's picture as its menu entry shows it: the same in every state of the entry (a greyed picture of
// one screen can't be told from another's), with a tick in its corner when the screen is in use here already.
QIcon entryPicture(const QIcon& thumbnail, bool inUse, qreal ratio) {
    if (thumbnail.isNull()) return thumbnail;
    const QList<QSize> sizes = thumbnail.availableSizes();
    QPixmap picture = thumbnail.pixmap(sizes.isEmpty() ? QSize(ScreenshotSetWorkspace::thumbnailSize,
                                                               ScreenshotSetWorkspace::thumbnailSize)
                                                       : sizes.front());
    if (inUse) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // Painting on a pixmap uses device-independent units, so the badge is placed by that size
        // and not by raw pixels. A picture of 96 by 192 pixels at ratio 2 measures 48 by 96, which
        // puts the 16-unit badge at (32, 80).
        const QSizeF shown = picture.deviceIndependentSize();
        constexpr double side = 16;
        const QRectF badge(shown.width() - side, shown.height() - side, side, side);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::backgroundDeep());
        painter.drawEllipse(badge);
        // The symbol is 14 units wide, two less than the badge, and starts one unit in, which
        // leaves an even rim of the dark disc around it.
        painter.drawPixmap(badge.adjusted(1, 1, -1, -1).topLeft(),
                           symbolPixmap(QStringLiteral("checkmark.circle.fill"), int(side) - 2, Palette::positive(), ratio));
    }
    QIcon icon;
    // The picture is stored for each mode and both check states. If the disabled mode were left
    // out, Qt would make a greyed version for the entries that are in use here.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        icon.addPixmap(picture, mode, QIcon::Off);
        icon.addPixmap(picture, mode, QIcon::On);
    }
    return icon;
}

} // namespace

// Runs each time the menu is about to open, but does its work once per filling of the menu; show()
// clears the flag when it rebuilds the entries.
void DeviceBox::showThumbnails() {
    if (thumbnailsShown_) return;
    thumbnailsShown_ = true;
    const QList<QAction*> actions = menu_->actions();
    // show() adds one entry per screen in the order of menuScreens_, so the same index names both.
    // An entry of another kind placed before them would shift the pictures onto the wrong screens.
    for (qsizetype index = 0; index < actions.size() && index < static_cast<qsizetype>(menuScreens_.size()); ++index) {
        QAction* action = actions[index];
        action->setIcon(entryPicture(workspace_.thumbnail(menuScreens_[static_cast<std::size_t>(index)]),
                                     action->isChecked(), devicePixelRatioF()));
    }
}

void DeviceBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::textTertiary(), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-unit inset puts the one-unit line on pixel centres and keeps it inside the widget,
    // where it is neither blurred nor cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// A drag has to be accepted here for the box to get its move and drop events. Anything carrying
// URLs is let in; dropEvent then picks out the local files.
void DeviceBox::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DeviceBox::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DeviceBox::dropEvent(QDropEvent* event) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Addresses that are not local files are passed over, so a mixed drop imports just its
        // files, and a drop without any hands on an empty list.
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    }
    event->acceptProposedAction();
    workspace_.importScreens(std::move(files), device_);
}

// ---------------------------------------------------------------------------------------------------------
// The preview

PreviewArea::PreviewArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("previewArea"));
    setAccessibleName(QStringLiteral("Screenshot preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fallback_ = plainLabel(QStringLiteral("Choose a real screen for this device to see its preview."), kitFont(13),
                           Palette::textSecondary(), this);
    fallback_->setObjectName(QStringLiteral("previewFallback"));
    fallback_->setWordWrap(true);
    layout->addWidget(fallback_, 0, Qt::AlignTop);
}

// An image sets the minimum height to its own, with 440 as the ceiling: 300 stays 300 and 900
// becomes 440. When an image gives way to none, the minimum stays as it was; when there was none
// before either, it goes to 0.
void PreviewArea::setImage(const QImage& image) {
    const bool had = !image_.isNull();
    image_ = image;
    fallback_->setVisible(image_.isNull());
    // The frame keeps its height while a new drawing is on its way, so the editor does not jump.
    if (!image_.isNull()) setMinimumHeight(std::min(440, image_.height()));
    else if (!had) setMinimumHeight(0);
    updateGeometry();
    update();
}

QSize PreviewArea::sizeHint() const {
    // Without an image the hint is at least the minimum height that setImage left in place, so the
    // layout is not asked for less than the kept frame.
    if (image_.isNull()) return {fallback_->sizeHint().width(), std::max(minimumHeight(), fallback_->sizeHint().height())};
    return {width(), std::min(440, image_.height())};
}

// Scales the image's height to the given width, limited by the image's own height and by 440. For
// an image of 400 by 800, a width of 200 gives 400, while 600 would give 1200 and ends at 440. The
// lower bound of 1 on the image's width keeps the division defined.
int PreviewArea::heightForWidth(int width) const {
    if (image_.isNull()) return fallback_->sizeHint().height();
    const double scaled = static_cast<double>(width) * image_.height() / std::max(1, image_.width());
    return std::min(440, static_cast<int>(std::min(scaled, static_cast<double>(image_.height()))));
}

void PreviewArea::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The largest size of the image's proportions that fits the area, centred by the next line. An
    // image of 400 by 800 in an area of 600 by 440 becomes 220 by 440 and starts 190 from the
    // left.
    const QSize fitted = image_.size().scaled(rect().size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, image_);
}

// ---------------------------------------------------------------------------------------------------------
// The slide strip and the colour pickers

class SlideStripButton final : public QAbstractButton {
public:
    explicit SlideStripButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("slideButton"));
        setCursor(Qt::PointingHandCursor);
        // 145 for the text plus a margin of 8 on either side. show() measures the title against
        // the same 145, so the two have to change together, as does sizeHint().
        setFixedWidth(145 + 16);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(8, 8, 8, 8);
        stack->setSpacing(4);
        title_ = plainLabel({}, kitFont(12), Palette::textPrimary(), this);
        title_->setWordWrap(true);
        title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        stack->addWidget(title_);
        auto* warningRow = new QHBoxLayout;
        warningRow->setSpacing(4);
        warningIcon_ = new QLabel(this);
        warningIcon_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), 11, Palette::attention(), devicePixelRatioF()));
        warningRow->addWidget(warningIcon_, 0, Qt::AlignTop);
        warning_ = plainLabel({}, kitFont(11), Palette::attention(), this);
        warning_->setWordWrap(true);
        warningRow->addWidget(warning_, 1);
        stack->addLayout(warningRow);
        stack->addStretch(1);
    }
    void show(const QString& text, const QString& warning, bool selected) {
        // Two lines at most.
        const QFontMetrics metrics(title_->font());
        QString shown = text;
        // The rectangle is far higher than two lines, so the wrapped text's full height is
        // measured and can be compared with twice the line spacing.
        if (metrics.boundingRect(QRect(0, 0, 145, 1000), Qt::TextWordWrap, shown).height() > 2 * metrics.lineSpacing()) {
            // Drops one character at a time and measures with the ellipsis added, as the ellipsis
            // itself can push the last word onto a third line. The loop also ends when no
            // character is left.
            while (!shown.isEmpty() &&
                   metrics.boundingRect(QRect(0, 0, 145, 1000), Qt::TextWordWrap, shown + QStringLiteral("…")).height() >
                       2 * metrics.lineSpacing()) {
                shown.chop(1);
            }
            shown += QStringLiteral("…");
        }
        // The uncut text is kept for fullText(), which the editor's stripText() returns; the label
        // may hold a shortened one.
        text_ = text;
        if (title_->text() != shown) title_->setText(shown);
        if (warning_->text() != warning) warning_->setText(warning);
        warning_->setVisible(!warning.isEmpty());
        warningIcon_->setVisible(!warning.isEmpty());
        // The labels repaint themselves when their text changes. The frame and its tint are drawn
        // by this widget, so a change of selection needs its own repaint.
        if (selected != selected_) {
            selected_ = selected;
            update();
        }
    }
    const QString& fullText() const { return text_; }
    // A hidden warning row counts as no warning. The row's own hidden flag is read, so the result
    // does not depend on the strip being on screen.
    QString warning() const { return warning_->isHidden() ? QString() : warning_->text(); }
    QSize sizeHint() const override { return {145 + 16, layout()->sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = selected_ ? Palette::accent() : Palette::textTertiary();
        painter.setBrush(Palette::withOpacity(tint, selected_ ? 0.28 : 0.12));
        painter.setPen(QPen(Palette::withOpacity(tint, selected_ ? 0.9 : 0.35), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }

private:
    QLabel* title_;
    QLabel* warningIcon_;
    QLabel* warning_;
    QString text_;
    bool selected_ = false;
};

// A text button with a swatch of one style colour beside its title. It keeps no colour: painting
// and the dialog both read the workspace, so a repaint is enough to show a changed style.
class ColourButton final : public QAbstractButton {
public:
    ColourButton(ScreenshotSetWorkspace& workspace, ScreenshotSetWorkspace::Channel channel, const QString& title,
                 QWidget* parent)
        : QAbstractButton(parent), workspace_(workspace), channel_(channel) {
        setText(title);
        setFont(kitFont(13));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { pick(); });
    }
    ScreenshotSetWorkspace::Channel channel() const { return channel_; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 8 + 34, 24}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Palette::textPrimary());
        painter.setFont(font());
        const int textWidth = fontMetrics().horizontalAdvance(text());
        painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        // A 33-wide rectangle with a one-unit line covers 34, from 8 to 42 past the title. That is
        // the 8 + 34 that sizeHint() adds to the title's width.
        const QRectF swatch(textWidth + 8.5, 3.5, 33, height() - 7);
        painter.setBrush(workspace_.styleColour(channel_));
        painter.setPen(QPen(Palette::border(), 1));
        painter.drawRoundedRect(swatch, 5, 5);
    }

private:
    void pick() {
        auto* dialog = new QColorDialog(workspace_.styleColour(channel_), this);
        // open() returns at once and nothing here keeps the dialog, so it has to delete itself on
        // closing.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(text());
        dialog->setOption(QColorDialog::ShowAlphaChannel, false);
        // colorSelected comes only when the dialog is accepted; cancelling it, or trying out
        // colours in it, leaves the style alone.
        connect(dialog, &QColorDialog::colorSelected, this,
                [this](const QColor& colour) { workspace_.setStyleColour(channel_, colour); });
        dialog->open();
    }
    ScreenshotSetWorkspace& workspace_;
    ScreenshotSetWorkspace::Channel channel_;
};

// ---------------------------------------------------------------------------------------------------------
// The editor

SlideEditor::SlideEditor(ScreenshotSetWorkspace& workspace, QWidget* parent) : QWidget(parent), workspace_(workspace) {
    setObjectName(QStringLiteral("slideEditor"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto* stripArea = new QScrollArea(this);
    stripArea->setObjectName(QStringLiteral("slideStrip"));
    stripArea->setFrameShape(QFrame::NoFrame);
    stripArea->setWidgetResizable(true);
    stripArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripArea->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    stripArea->setAutoFillBackground(false);
    stripArea->viewport()->setAutoFillBackground(false);
    auto* stripRow = new QWidget(stripArea);
    stripRow->setObjectName(QStringLiteral("slideStripRow"));
    stripRow->setAttribute(Qt::WA_TranslucentBackground);
    stripRow->setAutoFillBackground(false);
    stripLayout_ = new QHBoxLayout(stripRow);
    stripLayout_->setContentsMargins(0, 0, 0, 6);
    stripLayout_->setSpacing(8);
    // Takes up the free width at the end so that the slide buttons stay to the left. refreshStrip
    // inserts each new button at its own position, which keeps this stretch last.
    stripLayout_->addStretch(1);
    stripArea->setWidget(stripRow);
    stripArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stripArea_ = stripArea;
    stack->addWidget(stripArea);

    details_ = new QWidget(this);
    details_->setObjectName(QStringLiteral("slideDetails"));
    details_->setStyleSheet(formStyleSheet());
    auto* rows = new QVBoxLayout(details_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    moveLeft_ = quiet(QStringLiteral("Move Left"), "moveLeft", details_);
    moveRight_ = quiet(QStringLiteral("Move Right"), "moveRight", details_);
    remove_ = quiet(QStringLiteral("Remove Slide"), "removeSlide", details_);
    add_ = quiet(QStringLiteral("Add Slide"), "addSlide", details_);
    for (KitButton* button : {moveLeft_, moveRight_, remove_}) controls->addWidget(button);
    controls->addStretch(1);
    controls->addWidget(add_);
    rows->addLayout(controls);
    // The slide handlers ask for the selected index when they are clicked instead of capturing
    // one, since slides can be moved, added or removed while the buttons live on. With no slide
    // selected they do nothing.
    connect(moveLeft_, &QPushButton::clicked, this, [this] {
        if (const auto index = workspace_.selectedIndex()) workspace_.moveSlide(*index, -1);
    });
    connect(moveRight_, &QPushButton::clicked, this, [this] {
        if (const auto index = workspace_.selectedIndex()) workspace_.moveSlide(*index, 1);
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (const auto index = workspace_.selectedIndex()) workspace_.removeSlide(*index);
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        // A new slide is added for the rule being previewed. refresh() hides the button when there
        // is no such rule, and the check here covers a click without one.
        if (const auto rule = workspace_.previewRule()) workspace_.addSlide(*rule);
    });

    headline_ = new QLineEdit(details_);
    headline_->setObjectName(QStringLiteral("headline"));
    headline_->setAccessibleName(QStringLiteral("Headline"));
    headline_->setPlaceholderText(QStringLiteral("Headline"));
    rows->addWidget(headline_);
    subline_ = new QLineEdit(details_);
    subline_->setObjectName(QStringLiteral("subline"));
    subline_->setAccessibleName(QStringLiteral("Subline"));
    subline_->setPlaceholderText(QStringLiteral("Subline (optional)"));
    rows->addWidget(subline_);
    for (auto [field, kind] : {std::pair{headline_, ScreenshotSetWorkspace::TextField::headline},
                               std::pair{subline_, ScreenshotSetWorkspace::TextField::subline}}) {
        // textEdited is sent for typing but not for setText, so the texts that refresh() writes
        // into the fields are not stored again as edits.
        connect(field, &QLineEdit::textEdited, this, [this, kind](const QString& text) {
            if (const auto index = workspace_.selectedIndex()) workspace_.setSlideText(kind, text.toStdString(), *index);
        });
    }

    languageDisclosure_ = new TextButton(QStringLiteral("Language"), QStringLiteral("chevron.right"), kitFont(13),
                                         Palette::textSecondary(), details_);
    languageDisclosure_->setObjectName(QStringLiteral("languageDisclosure"));
    languageDisclosure_->setCheckable(true);
    rows->addWidget(languageDisclosure_, 0, Qt::AlignLeft);
    languageBox_ = new QWidget(details_);
    auto* languageRow = new QHBoxLayout(languageBox_);
    languageRow->setContentsMargins(18, 0, 0, 0);
    languageRow->setSpacing(8);
    languageRow->addWidget(plainLabel(QStringLiteral("Language"), kitFont(13), Palette::textSecondary(), languageBox_));
    language_ = new QLineEdit(languageBox_);
    language_->setObjectName(QStringLiteral("language"));
    language_->setPlaceholderText(QStringLiteral("Optional language code, such as en-US"));
    languageRow->addWidget(language_, 1);
    languageBox_->setVisible(false);
    rows->addWidget(languageBox_);
    // toggled fits here, unlike for the controls that change the set: opening the language row is
    // a matter of this widget alone, and the box and arrow should follow the check state however
    // it is set.
    connect(languageDisclosure_, &QAbstractButton::toggled, this, [this](bool open) {
        languageBox_->setVisible(open);
        languageDisclosure_->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    });
    connect(language_, &QLineEdit::textEdited, this, [this](const QString& text) { workspace_.setLocale(text.toStdString()); });

    auto* colourRow = new QHBoxLayout;
    colourRow->setSpacing(14);
    using Channel = ScreenshotSetWorkspace::Channel;
    // The order of this list matters, as colours_ is used by index from here on: 0 is the
    // background, 1 the text and 2 the gradient end, which gradientPicker() returns and refresh()
    // shows or hides.
    for (auto [channel, title] : {std::pair{Channel::background, QStringLiteral("Background")},
                                  std::pair{Channel::foreground, QStringLiteral("Text")},
                                  std::pair{Channel::gradientEnd, QStringLiteral("Gradient end")}}) {
        auto* button = new ColourButton(workspace_, channel, title, details_);
        button->setObjectName(QStringLiteral("colour-") + title);
        colours_.push_back(button);
    }
    colourRow->addWidget(colours_[0]);
    colourRow->addWidget(colours_[1]);
    gradient_ = new Toggle(QStringLiteral("Gradient"), details_);
    gradient_->setObjectName(QStringLiteral("gradient"));
    connect(gradient_, &QAbstractButton::clicked, this, [this](bool on) { workspace_.setGradient(on); });
    colourRow->addWidget(gradient_);
    colourRow->addWidget(colours_[2]);
    colourRow->addStretch(1);
    rows->addLayout(colourRow);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    QLabel* deviceLabel = plainLabel(QStringLiteral("Device"), kitFont(13), Palette::textSecondary(), details_);
    pickers->addWidget(deviceLabel);
    device_ = new QComboBox(details_);
    namePicker(device_, deviceLabel->text(), deviceLabel);
    device_->setObjectName(QStringLiteral("devicePicker"));
    device_->setStyleSheet(comboStyle());
    pickers->addWidget(device_);
    pickers->addSpacing(10);
    // Within this constructor the label hides the screenLabel function of the same name; the
    // picker's entries are worded in refreshScreenPicker, where the function is visible.
    QLabel* screenLabel = plainLabel(QStringLiteral("Screen"), kitFont(13), Palette::textSecondary(), details_);
    pickers->addWidget(screenLabel);
    screen_ = new QComboBox(details_);
    screen_->setObjectName(QStringLiteral("screenPicker"));
    namePicker(screen_, screenLabel->text(), screenLabel);
    screen_->setStyleSheet(comboStyle());
    screen_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickers->addWidget(screen_);
    pickers->addStretch(1);
    rows->addLayout(pickers);
    connect(device_, &QComboBox::activated, this, [this](int index) {
        // deviceIDs_ runs parallel to the picker's rows, so the row number leads to the rule's id.
        // Rows outside it are ignored.
        if (index >= 0 && index < static_cast<int>(deviceIDs_.size())) workspace_.setPreviewRuleID(deviceIDs_[static_cast<std::size_t>(index)]);
    });
    connect(screen_, &QComboBox::activated, this, [this](int index) {
        const auto slide = workspace_.selectedIndex();
        const auto rule = workspace_.previewRule();
        // Row 0 is "Choose a screen" and has an empty id in screenIDs_; the screens follow from
        // row 1. Slide and rule are read at this moment, as the choice applies to the pair shown
        // now.
        if (!slide || !rule || index < 0 || index >= static_cast<int>(screenIDs_.size())) return;
        workspace_.chooseScreen(screenIDs_[static_cast<std::size_t>(index)], *slide, *rule);
        // "Choose a screen" changes nothing: the picker shows the slide's screen again.
        refreshScreenPicker();
    });

    plainNote_ = caption(QStringLiteral("This store set uses plain screens without captions or frames."), details_);
    plainNote_->setObjectName(QStringLiteral("plainScreenNote"));
    rows->addWidget(plainNote_);
    size_ = plainLabel({}, kitFont(11), Palette::textSecondary(), details_);
    size_->setObjectName(QStringLiteral("sizeLine"));
    rows->addWidget(size_);
    previewArea_ = new PreviewArea(details_);
    rows->addWidget(previewArea_);
    stack->addWidget(details_);
}

QWidget* SlideEditor::gradientPicker() const { return colours_[2]; }

// A position past the end gives an empty text instead of reading outside the strip; stripWarning
// does the same.
QString SlideEditor::stripText(std::size_t position) const {
    return position < strip_.size() ? strip_[position]->fullText() : QString();
}

QString SlideEditor::stripWarning(std::size_t position) const {
    return position < strip_.size() ? strip_[position]->warning() : QString();
}

// Brings the whole editor in line with the workspace. The strip is refreshed in any case, while
// the rows below it are filled only when a slide is selected and are hidden otherwise, so their
// old values are not seen.
void SlideEditor::refresh() {
    updating_ = true;
    refreshStrip();
    const ScreenshotSet& set = workspace_.set();
    const std::optional<std::size_t> index = workspace_.selectedIndex();
    details_->setVisible(index.has_value());
    if (index) {
        const ScreenshotSlide& slide = set.slides[*index];
        // Moving stops at the ends: of three slides, index 0 can only go right and index 2 only
        // left, since 2 + 1 is not below 3.
        moveLeft_->setEnabled(*index > 0);
        moveRight_->setEnabled(*index + 1 < set.slides.size());
        const std::optional<ScreenshotRule> rule = workspace_.previewRule();
        add_->setVisible(rule.has_value());
        // A set holds at most ten slides as far as this button goes: with nine it can still be
        // pressed, with ten it is disabled.
        add_->setEnabled(set.slides.size() < 10);
        // A field being typed in keeps its text (and its cursor).
        if (!headline_->hasFocus() && headline_->text() != qs(slide.headline)) headline_->setText(qs(slide.headline));
        if (!subline_->hasFocus() && subline_->text() != qs(slide.subline)) subline_->setText(qs(slide.subline));
        const QString locale = qs(set.locale.value_or(std::string()));
        if (!language_->hasFocus() && language_->text() != locale) language_->setText(locale);
        // The gradient is on exactly when the style has an end colour, so the toggle and the
        // picker for that colour both follow the one optional value.
        gradient_->setChecked(set.style.gradientEnd.has_value());
        colours_[2]->setVisible(set.style.gradientEnd.has_value());
        // The swatches read their colour while painting, so they have to be repainted for a change
        // of style to show.
        for (ColourButton* button : colours_) button->update();
        refreshDevicePicker();
        refreshScreenPicker();
        plainNote_->setVisible(rule && rule->plainScreen);
        refreshSizeLine();
        showPreview();
    }
    updating_ = false;
}

// Buttons belong to positions, not to slides. Only the number of buttons is adjusted, at the end
// of the strip, and showWarnings then writes each position's current slide into its button, so
// moving a slide needs no new widgets.
void SlideEditor::refreshStrip() {
    const ScreenshotSet& set = workspace_.set();
    while (strip_.size() > set.slides.size()) {
        delete strip_.back();
        strip_.pop_back();
    }
    while (strip_.size() < set.slides.size()) {
        auto* button = new SlideStripButton(stripLayout_->parentWidget());
        const std::size_t position = strip_.size();
        // The slide is looked up by position at the moment of the click, because another slide may
        // have moved there since the button was made. The check covers a set that has become
        // shorter in the meantime.
        connect(button, &QAbstractButton::clicked, this, [this, position] {
            const ScreenshotSet& current = workspace_.set();
            if (position < current.slides.size()) workspace_.selectSlide(current.slides[position].id);
        });
        stripLayout_->insertWidget(static_cast<int>(position), button, 0, Qt::AlignTop);
        strip_.push_back(button);
    }
    showWarnings();
}

void SlideEditor::showWarnings() {
    const ScreenshotSet& set = workspace_.set();
    // Bounded by both lengths, so it also holds when the set has changed and refreshStrip has not
    // yet adjusted the buttons.
    for (std::size_t position = 0; position < strip_.size() && position < set.slides.size(); ++position) {
        const ScreenshotSlide& slide = set.slides[position];
        QString warning;
        // Each warning is a sentence of its own ("Shorten text for …" gets its stop).
        if (const auto found = workspace_.warnings().find(slide.id); found != workspace_.warnings().end())
            warning = qs(Sentences::joined(found->second));
        strip_[position]->show(QStringLiteral("%1. ").arg(position + 1) + qs(slide.headline), warning,
                               workspace_.selectedSlide() == slide.id);
        const QString headline = qs(slide.headline).trimmed();
        // Screen readers get the full headline, which the button may show cut off. The second
        // slide with the headline Fast notes is named "Slide 2: Fast notes"; with a blank headline
        // it is just "Slide 2".
        const QString name = QStringLiteral("Slide %1").arg(position + 1) +
                             (headline.isEmpty() ? QString() : QStringLiteral(": ") + headline);
        if (strip_[position]->accessibleName() != name) strip_[position]->setAccessibleName(name);
        if (strip_[position]->accessibleDescription() != warning) strip_[position]->setAccessibleDescription(warning);
    }
    // Has to come after the texts are set, since a longer headline or a new warning changes how
    // tall the buttons want to be.
    fitStripHeight();
}

void SlideEditor::fitStripHeight() {
    // As high as the tallest slide button (its headline and warnings), with room for the scroll bar below,
    // so the rows under the strip follow it closely.
    int tallest = 0;
    for (SlideStripButton* button : strip_) {
        const int width = button->sizeHint().width();
        // The button's labels wrap, so its height depends on its width; it is asked at the width
        // it will have where it supports that.
        tallest = std::max(tallest, button->hasHeightForWidth() ? button->heightForWidth(width) : button->sizeHint().height());
    }
    const int scrollBar = stripArea_->horizontalScrollBar()->sizeHint().height();
    // Room for the scroll bar is counted whether or not the bar is needed, so the strip does not
    // change height when it appears. A tallest button of 50, the bottom margin of 6 and a bar of
    // 14 make 70.
    const int height = tallest + stripLayout_->contentsMargins().bottom() + scrollBar;
    if (stripArea_->height() != height || stripArea_->minimumHeight() != height) stripArea_->setFixedHeight(height);
}

void SlideEditor::refreshDevicePicker() {
    const std::vector<ScreenshotRule> rules = workspace_.chosenRules();
    std::vector<std::string> ids;
    for (const ScreenshotRule& rule : rules) ids.push_back(rule.id);
    // The rows are rebuilt only when the ids or their order differ.
    if (ids != deviceIDs_) {
        deviceIDs_ = ids;
        device_->clear();
        for (const ScreenshotRule& rule : rules) device_->addItem(qs(rule.name));
    }
    const auto selected = std::find(deviceIDs_.begin(), deviceIDs_.end(), workspace_.previewRuleID());
    // A preview rule that is not among the chosen ones gives -1, which leaves the picker without a
    // selection.
    device_->setCurrentIndex(selected == deviceIDs_.end() ? -1 : static_cast<int>(selected - deviceIDs_.begin()));
}

void SlideEditor::refreshScreenPicker() {
    const std::optional<std::size_t> index = workspace_.selectedIndex();
    const std::optional<ScreenshotRule> rule = workspace_.previewRule();
    screen_->setVisible(rule.has_value());
    if (!index || !rule) return;
    const std::vector<ScreenCapture> screens = workspace_.screens();
    // The empty id belongs to the "Choose a screen" row, so that ids and labels have the same
    // length and a row number fits both.
    std::vector<std::optional<Uuid>> ids{std::nullopt};
    QStringList labels{QStringLiteral("Choose a screen")};
    for (const ScreenCapture& screen : screens) {
        // Only screens of the rule's device are offered. If A and C count as that device and B as
        // another, the ids are empty, A, C, and C is row 2.
        if (screen.device() != rule->device) continue;
        ids.emplace_back(screen.id);
        labels << screenLabel(screen, false);
    }
    // The row count is compared as well, so a picker that does not hold its rows yet is filled
    // even if the ids happen to match.
    if (ids != screenIDs_ || screen_->count() != labels.size()) {
        screenIDs_ = ids;
        screen_->clear();
        screen_->addItems(labels);
    } else {
        for (int row = 0; row < labels.size(); ++row) {
            // With the same screens, a changed caption is written into its row, and the list is
            // not cleared.
            if (screen_->itemText(row) != labels[row]) screen_->setItemText(row, labels[row]);
        }
    }
    const ScreenshotSet& set = workspace_.set();
    // Asks the slide which screen it uses for this rule, with the set and its position given. When
    // it has none, or one that is not listed, the picker stays on row 0.
    const std::optional<ScreenCapture> shown = set.slides[*index].capture(set, *rule, *index, screens);
    int current = 0;
    if (shown) {
        const auto found = std::find(screenIDs_.begin(), screenIDs_.end(), std::optional<Uuid>(shown->id));
        if (found != screenIDs_.end()) current = static_cast<int>(found - screenIDs_.begin());
    }
    screen_->setCurrentIndex(current);
}

void SlideEditor::refreshSizeLine() {
    const std::optional<ScreenshotRule> rule = workspace_.previewRule();
    size_->setVisible(rule.has_value());
    if (!rule) return;
    const QImage& preview = workspace_.preview();
    // The size of the actual drawing is preferred, since it can differ from the rule's primary
    // size; the latter stands in until a preview exists.
    const qlonglong width = preview.isNull() ? rule->primarySize().width : preview.width();
    const qlonglong height = preview.isNull() ? rule->primarySize().height : preview.height();
    size_->setText(QStringLiteral("%1 × %2").arg(width).arg(height));
}

void SlideEditor::showPreview() {
    previewArea_->setImage(workspace_.preview());
    // The size line depends on the preview, so it is written again whenever the image is replaced.
    refreshSizeLine();
}

} // namespace bw::screenshot_workspace
