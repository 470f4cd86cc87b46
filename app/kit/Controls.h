#pragma once

// The small pieces every screen is built from: captions, status dots, product icons, platform chips, pill
// toggles, the accent and quiet buttons, and the empty-state placeholder. They hold only what they are given.

#include "base/Uuid.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QStringList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QPainter;
class QTextLayout;

namespace bw {
enum class AttentionState;
enum class SurfaceKind;
struct Product;
} // namespace bw

namespace bw::kit {

// A text laid out once for each text, font, width and way of drawing it, and drawn from that layout as often as
// it paints, at the very pixels QPainter::drawText(rect, flags, text) puts it: shaping a text costs far more than
// drawing its glyphs, and a label paints on every frame that shows it. `flags` are an alignment, Qt::TextSingleLine
// or Qt::TextWordWrap, Qt::TextDontClip and Qt::TextForceLeftToRight; only the width of the rectangle is laid out
// for, so the same layout serves any place and height. A text written right to left, or drawn so, is left to
// drawText. Qt::TextWrapAnywhere with Qt::TextWordWrap wraps at word boundaries and, within a word wider than
// the line, anywhere.
class LaidOutText {
public:
    LaidOutText();
    ~LaidOutText();
    LaidOutText(const LaidOutText&) = delete;
    LaidOutText& operator=(const LaidOutText&) = delete;
    void draw(QPainter& painter, const QRectF& rect, int flags, const QString& text, const QFont& font);
    // The height of the text's lines laid out `width` wide.
    double height(int flags, const QString& text, const QFont& font, double width);
    // How many layouts every LaidOutText has made so far.
    static std::uint64_t layoutsMade();

private:
    void layOut(const QString& text, const QFont& font, double width, int flags);
    QString text_;
    QFont font_;
    double width_ = -1;
    int flags_ = 0;
    std::unique_ptr<QTextLayout> layout_;
    double leading_ = 0;
};

// A text cut at its end with "…" to a width, cut again only when the text, font or width changes.
class ElidedText {
public:
    const QString& cut(const QString& text, const QFont& font, int width);

private:
    QString from_;
    QFont font_;
    int width_ = -1;
    QString cut_;
};

// The width of `text` in `widget`'s font, measured once for each text, font and resolution in the process: a
// control's title is shaped again for every size its layouts ask of it otherwise, and the same titles show on
// every card and page.
int textAdvance(const QWidget& widget, const QString& text);
// How many texts textAdvance has measured so far (not answered from what it measured before).
std::uint64_t textAdvancesMeasured();

// A label of plain text that measures its text once for each text, font, width and way of laying it out in the
// process, however often layouts ask and however many labels show it: a word-wrapped label lays its text out
// several times to answer its size hints and once more for every width, nested layouts ask again and again for
// the same few widths, also after every invalidation, and every new page shows its captions, titles and
// explanations anew. The sizes are the ones QLabel gives, measured by QLabel the first time.
class MeasuredLabel final : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How many times a label's size was measured so far (not answered from a measure made before).
    static std::uint64_t measuresMade();

protected:
    // Plain text, neither selectable nor framed, is drawn from a layout kept for its text, font and width; a
    // label showing anything else paints as any label.
    void paintEvent(QPaintEvent* event) override;

private:
    LaidOutText drawn_;
    struct Measure {
        int width = -1;
        int height = 0;
    };
public:
    // What the sizes were measured for; any difference lets them go. Everything QLabel measures a plain text
    // with.
    struct Basis {
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = -1;
        Qt::TextFormat format = Qt::PlainText;
        bool wordWrap = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int alignment = 0;
        int maximumWidth = 0;
        int dpi = 0;
        bool operator==(const Basis&) const = default;
    };

private:
    Basis basis() const;
    // Forgets this label's own measures when what they were measured for changed.
    void keepUp() const;
    // Whether labels showing the same may share their measures: plain text only.
    bool shares() const { return measuredFor_.format == Qt::PlainText; }
    mutable Basis measuredFor_;
    mutable std::array<Measure, 4> measures_{};
    mutable std::size_t next_ = 0;
    struct Hints {
        QSize hint;
        QSize minimum;
    };
    mutable std::optional<Hints> hints_;
};

// The name a screen reader gives one row's control: the action and what it acts on ("Remove Dark mode"), the
// subject cut after about 60 characters, so that the same control of two rows is told apart.
QString rowControlName(const QString& action, const QString& subject);

// A label for any text, shown as written: never as rich text (outside and AI text may hold markup).
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// A plain label whose text wraps at word boundaries, and anywhere within a word too wide for it (a WrittenLabel).
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// For a word-wrapped label: wide as offered, as tall as its text at that width. Word wrap marks a label's policy
// height-for-width; a policy set afterwards must keep the mark, or layouts size the label by its hint at another
// width and cut its last lines off.
QSizePolicy wrappedTextPolicy();
void setLabelColour(QLabel* label, const QColor& colour);
// Sets the label's text only when it shows another: the same text costs no new layout.
void setTextIfChanged(QLabel* label, const QString& text);
// Names a picker for screen readers, which on this system speak a picker's value as its name and take its name
// from the label that names it: `label` when it shows the name beside the picker, else a label of its own that
// is never shown. Call once the picker sits in its parent; answers the label.
QLabel* namePicker(QComboBox* picker, const QString& name, QLabel* label = nullptr);
// A rounded plate: `fill` inside the rounded rectangle `rect`, and a 1 px line of `outline` just inside its edge
// (none when transparent). Rectangles of whole pixels are taken from a cached picture of the plate's corners,
// which costs a fraction of drawing the curves.
void paintRoundedPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline);
// A card's plate: `fill` inside the rounded rectangle half a pixel within `rect`, and a 1 px line of `outline` along
// that rectangle's edge; taken from a cached picture like paintRoundedPlate.
void paintCardPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& outline);
// A UTF-8 text as a QString.
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// One line of plain text that ends in "…" when it does not fit; the whole text is then its tool tip (unless
// the owner gave it a tool tip of its own).
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The text as it shows at the present width: cut once for each text, font and width.
    const QString& shown();
    QString shownTip_;
    ElidedText cut_;
    LaidOutText drawn_;
};

// The label for text that someone else wrote: the owner, an AI or the outside world (names, notes, titles,
// summaries). Shown as written, never as rich text, and never wider than the place it is given, however long
// the text or its words: it wraps at word boundaries and, within a word wider than the label (a web address, a
// name without spaces), anywhere; or, where it has one line (`Fit::elide`), it ends in "…" where it does not
// fit, with the whole text as its tool tip.
class WrittenLabel final : public QLabel {
public:
    enum class Fit { wrap, elide };
    WrittenLabel(const QString& text, const QFont& font, const QColor& colour, Fit fit = Fit::wrap,
                 QWidget* parent = nullptr);
    Fit fit() const { return fit_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int flags() const;
    // Whether it draws and measures its text itself: plain text, not selectable, without margin or indent;
    // anything else is left to QLabel.
    bool drawnHere() const;
    Fit fit_;
    QString shownTip_;
    ElidedText cut_;
    LaidOutText drawn_;
    mutable LaidOutText measured_;
    struct Measure {
        QString text;
        QFont font;
        int width = -1;
        int height = 0;
    };
    mutable std::array<Measure, 4> measures_{};
    mutable std::size_t next_ = 0;
};

// The upper-case monospaced caption above panels, lists and values; one line, cut at the end.
class MonoLabel final : public QLabel {
public:
    explicit MonoLabel(const QString& text, QWidget* parent = nullptr);
    void setCaption(const QString& text);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const QString& shown();
    QString caption_;
    QString shownTip_;
    ElidedText cut_;
    LaidOutText drawn_;
};

QColor attentionColour(AttentionState state);
// "Your turn", "Researching", "Being built", "Quiet".
QString attentionTitle(AttentionState state);

// A 7 by 7 dot in the colour of an attention state.
class StatusDot final : public QWidget {
public:
    explicit StatusDot(AttentionState state, QWidget* parent = nullptr);
    void setState(AttentionState state);
    AttentionState state() const { return state_; }
    QSize sizeHint() const override { return {7, 7}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AttentionState state_;
};

// The initials of a product's placeholder icon: the first characters of the first two space-separated words,
// or the first two characters of a one-word name; case as typed.
QString productInitials(const std::string& name);
// The placeholder's hue (0...1) from the product id: the sum of its bytes mod 360, over 360.
double placeholderHue(const Uuid& productID);

// A product's placeholder icon `size` wide (a gradient of its hue and its initials) at `ratio`: painted once
// for its product, initials, size and pixel ratio (the sidebar, the overview and the roadmap show the same
// ones), then shared.
QPixmap productPlaceholder(const Uuid& productID, const QString& initials, int size, double ratio);
// A product's icon image fitted into `square` and clipped to the icon's rounded shape.
void paintProductImage(QPainter& painter, const QRectF& square, const QImage& image);

// A product's icon, or its placeholder (gradient and initials) while no icon image is known.
class ProductIcon final : public QWidget {
public:
    ProductIcon(int size, QWidget* parent = nullptr);
    // The image is shared, never copied; a null image shows the placeholder.
    void setProduct(const Product& product, const QImage& icon);
    QSize sizeHint() const override { return {size_, size_}; }
    bool showsImage() const { return !image_.isNull(); }
    const QString& initials() const { return initials_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
    Uuid productID_;
    QString initials_;
    QImage image_;
    // The placeholder as last painted, for the device pixel ratio it was painted at.
    QPixmap placeholder_;
};

// "iPhone", "Android", "Mac", "Web app", "Website" and their symbol names.
QString platformTitle(SurfaceKind kind);
QString platformSymbol(SurfaceKind kind);

// The size of a platform chip, and the chip painted with its top left corner at `corner` (for a row of chips
// painted by one widget).
QSize platformChipSize(SurfaceKind kind);
void paintPlatformChip(QPainter& painter, const QPoint& corner, SurfaceKind kind, double devicePixelRatio);

// A compact chip naming one platform: its symbol and title.
class PlatformChip final : public QWidget {
public:
    explicit PlatformChip(SurfaceKind kind, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SurfaceKind kind_;
};

// The look every pill shares: its title's font, its size around a title `titleWidth` wide, and its capsule,
// title and keyboard focus ring drawn in `shape`, the title laid out in `drawn`. At a whole pixel ratio a pill is
// drawn on a clear picture first and painted from it (the capsule and title; the focus ring over them): a pill
// painted from a picture of many pills looks exactly as one painted alone.
QFont pillFont();
QSize pillSize(int titleWidth, const QFontMetrics& metrics);
void paintPill(QPainter& painter, const QRectF& shape, const QString& title, const QFont& font, bool selected,
               bool focused, LaidOutText& drawn);
// The keyboard focus ring of a pill in `shape`.
void paintPillFocusRing(QPainter& painter, const QRectF& shape);
// Whether pills are drawn on pictures at the pixel ratio `ratio`: at whole ratios only, where a picture's pixels
// fall on the screen's.
inline bool picturesPillsAt(double ratio) { return ratio == static_cast<double>(static_cast<int>(ratio)); }

// A capsule toggle for filters and one-of-several choices. It never changes its own selection: the owner of
// the choice does, on `clicked`.
class PillButton final : public QAbstractButton {
public:
    explicit PillButton(const QString& title, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_ = false;
    LaidOutText drawn_;
};

// A "View" picker of pill buttons at the trailing edge of a 200 px box, one per title, each named
// "view-<title>"; the owner selects and follows them.
struct ViewPicker {
    QWidget* box;
    std::vector<PillButton*> choices;
};
ViewPicker makeViewPicker(const std::vector<QString>& titles, QWidget* parent);

// The prominent (accent) and secondary (quiet) buttons: 13 px semibold labels on a rounded plate, after the
// button's icon when it has one, and before a chevron when the button pulls down a menu. A menu button of the
// kit derives from it.
class KitButton : public QPushButton {
public:
    enum class Style { accent, quiet };
    KitButton(const QString& title, Style style, QWidget* parent = nullptr);
    Style style() const { return style_; }
    // Changes the plate (a card's main action turns quiet once done); does nothing when it is already so.
    void setStyle(Style style);
    // A button whose title changes ("Copy Prompt", then "Copied") keeps the width of the widest of these
    // titles, so nothing beside it moves.
    void keepWidthFor(const QStringList& titles);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    QStringList widthTitles_;
};

// A symbol-and-text button without a plate, for quiet links ("Send Feedback", "Remove Sample Products").
class TextButton final : public QAbstractButton {
public:
    TextButton(const QString& title, const QString& symbol, const QFont& font, const QColor& colour,
               QWidget* parent = nullptr);
    void setSymbol(const QString& symbol) {
        symbol_ = symbol;
        update();
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor colour_;
};

// An on-off switch with its label on the right; checkable, toggled with Space like a check box.
class Toggle final : public QAbstractButton {
public:
    explicit Toggle(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 7 by 7 dot in any colour (a connection's or a job's status).
class ColourDot final : public QWidget {
public:
    explicit ColourDot(const QColor& colour, QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    const QColor& colour() const { return colour_; }
    QSize sizeHint() const override { return {7, 7}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// The shared card and list-row plate: a rounded rectangle filled and outlined inside by 1 px — by default
// radius 10, the surface colour and a hairline. Its layout holds the content.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent = nullptr);
    Card(const QColor& fill, const QColor& outline, int radius, QWidget* parent = nullptr);
    // A linear gradient from `from` at the top-leading corner to `to` at the unit point `end`.
    void setGradient(const QColor& from, const QColor& to, QPointF end);
    void setOutline(const QColor& outline);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor outline_;
    QColor gradientFrom_;
    QPointF gradientEnd_;
    bool gradient_ = false;
    int radius_;
};

// A 1 px horizontal hairline between the rows of a card.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small indeterminate progress spinner; turns while it is visible.
class Spinner final : public QWidget {
public:
    explicit Spinner(int size = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool isTurning() const { return timer_ != 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    int timer_ = 0;
};

// Work under way: a spinner and a wrapped line of secondary text beside it.
class BusyLine final : public QWidget {
public:
    explicit BusyLine(const QString& text = {}, QWidget* parent = nullptr);
    QLabel* text() const { return text_; }

private:
    QLabel* text_;
};

// The placeholder where a list or screen has nothing to show: symbol, title and message, centred.
class EmptyStateView final : public QWidget {
public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& message, QWidget* parent = nullptr);
};

// One label's text and colours.
struct TagSpec {
    QString text;
    QColor foreground;
    QColor background;
    bool operator==(const TagSpec&) const = default;
};

// A short one-line text on a small rounded fill; never wrapped or cut.
class Tag final : public QWidget {
public:
    explicit Tag(const TagSpec& spec, QWidget* parent = nullptr);
    void setSpec(const TagSpec& spec);
    const TagSpec& spec() const { return spec_; }
    QString text() const { return spec_.text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TagSpec spec_;
};

} // namespace bw::kit
