/*
 * Builds the card for one review and keeps the highlighted row, the screen beside the list and the
 * pins on that screen in step with the selected finding. A click on a row or a pin goes through
 * select() to refresh(), which resolves the screen, sizes the panel and has placePins() position
 * the pins. The image view is made by refresh() once a stored screen is found, so image_ can be
 * null; panel_ and caption_ stay null for a review without findings. Rows and pins share one
 * numbering, the order of review_.findings.
 */
#include "app/views/experience/ReviewCard.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/model/AppModel.h"
#include "app/views/experience/ScreenImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace bw {

using namespace kit;

namespace {

// The switch has no default, so a compiler can warn when a new severity is added; the return after
// it covers a value outside the enumerators.
QColor severityColour(ExperienceSeverity severity) {
    switch (severity) {
    case ExperienceSeverity::minor: return Palette::accentLight();
    case ExperienceSeverity::moderate: return Palette::attention();
    case ExperienceSeverity::severe: return Palette::danger();
    }
    return Palette::accentLight();
}

} // namespace

FindingPin::FindingPin(int number, ExperienceSeverity severity, QWidget* parent)
    : QAbstractButton(parent), number_(number), severity_(severity) {
    setObjectName(QStringLiteral("findingPin"));
    setFixedSize(pinSide, pinSide);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the pin, but a click on it leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void FindingPin::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void FindingPin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radius = plateSide / 2.0;
    // A soft shadow of black at half opacity around the plate.
    for (int step = 3; step >= 1; --step) {
        painter.setPen(Qt::NoPen);
        // The three discs have radii 14, 13 and 12 and lie on top of each other, so the shadow is
        // darkest next to the plate and fades outwards. The widest still fits the half side of 15.
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawEllipse(centre, radius + step, radius + step);
    }
    painter.setBrush(severityColour(severity_));
    painter.drawEllipse(centre, radius, radius);
    const double ring = selected_ ? 2.0 : 1.0;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::withOpacity(Qt::white, selected_ ? 0.95 : 0.35), ring));
    // The pen straddles its path, so the radius shrinks by half the ring to keep the outer edge on
    // the plate's edge: a ring of 2 is drawn at radius 10 and covers 9 to 11.
    painter.drawEllipse(centre, radius - ring / 2, radius - ring / 2);
    painter.setPen(Qt::black);
    painter.setFont(kitFont(11, QFont::Bold, FontStyle::mono));
    painter.drawText(QRectF(centre.x() - radius, centre.y() - radius, plateSide, plateSide), Qt::AlignCenter,
                     QString::number(number_));
}

// One finding in the list: its pin and title; the selected one also shows its detail and suggestion.
class ReviewFindingRow final : public QWidget {
public:
    // The row holds no selection logic of its own: a click on the pin or elsewhere on the row
    // reports the finding's id through `choose`, and the card answers by calling setSelected() on
    // its rows.
    ReviewFindingRow(int number, const ExperienceFinding& finding, std::function<void(const Uuid&)> choose, QWidget* parent)
        : QWidget(parent), id_(finding.id), choose_(std::move(choose)) {
        setObjectName(QStringLiteral("findingRow"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(qs(finding.title));
        setAccessibleDescription(qs(title(finding.severity)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(9, 9, 9, 9);
        row->setSpacing(10);
        pin_ = new FindingPin(number, finding.severity, this);
        pin_->setAccessibleName(QStringLiteral("Finding %1: %2").arg(number).arg(qs(finding.title)));
        connect(pin_, &QAbstractButton::clicked, this, [this] { choose_(id_); });
        row->addWidget(pin_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* heading = wrappedLabel(qs(finding.title), kitFont(13, QFont::DemiBold), Palette::textPrimary(), this);
        heading->setObjectName(QStringLiteral("findingTitle"));
        texts->addWidget(heading);
        detail_ = wrappedLabel(qs(finding.detail), kitFont(12.5), Palette::textSecondary(), this);
        detail_->setObjectName(QStringLiteral("findingDetail"));
        texts->addWidget(detail_);
        suggestion_ = wrappedLabel(QStringLiteral("Suggestion: %1").arg(qs(finding.suggestion)), kitFont(12.5),
                                 Palette::textPrimary(), this);
        suggestion_->setObjectName(QStringLiteral("findingSuggestion"));
        texts->addWidget(suggestion_);
        row->addLayout(texts, 1);
        // Hidden from the start because setSelected() returns early when nothing changes: a row
        // that begins unselected would otherwise keep both texts showing.
        detail_->hide();
        suggestion_->hide();
        // A finding without a detail or a suggestion shows no empty line (nor a bare "Suggestion:") for it.
        hasDetail_ = !QString::fromStdString(finding.detail).trimmed().isEmpty();
        hasSuggestion_ = !QString::fromStdString(finding.suggestion).trimmed().isEmpty();
    }
    // The pin holds the selected state for the whole row, so the two cannot disagree; isSelected()
    // and paintEvent() read it from there too.
    void setSelected(bool selected) {
        if (selected == pin_->isSelected()) return;
        pin_->setSelected(selected);
        detail_->setVisible(selected && hasDetail_);
        suggestion_->setVisible(selected && hasSuggestion_);
        update();
    }
    bool isSelected() const { return pin_->isSelected(); }
    const Uuid& findingID() const { return id_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release inside the row, so pressing and then dragging off the row cancels the
        // choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose_(id_);
    }
    void paintEvent(QPaintEvent*) override {
        if (!pin_->isSelected()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::surfaceRaised());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    Uuid id_;
    std::function<void(const Uuid&)> choose_;
    FindingPin* pin_;
    QLabel* detail_;
    QLabel* suggestion_;
    bool hasDetail_ = false;
    bool hasSuggestion_ = false;
};

// Needs setEntry() and refresh() at the end: the first makes the platform chip, the second selects
// the first finding and fills the screen panel. The widgets built in between depend on the review
// alone and are not rebuilt later.
ReviewCard::ReviewCard(AppModel& model, const PortfolioEntry& entry, const ExperienceReview& review, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry), review_(review) {
    setObjectName(QStringLiteral("reviewCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(Palette::surface(), Palette::border(), 14, this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new MonoLabel(QStringLiteral("Journey reviewed"), card));
    // The holder keeps the chip's place in the header, since setEntry() may delete the chip and
    // make another long after the header was laid out.
    chipHolder_ = new QWidget(card);
    auto* chipLayout = new QHBoxLayout(chipHolder_);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    header->addWidget(chipHolder_);
    header->addStretch(1);
    const QDateTime created = kit::localDateTime(review_.createdAt, Calendar::local());
    header->addWidget(plainLabel(QLocale().toString(created.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                     shortTime(created),
                                 kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), card));
    column->addLayout(header);

    auto* journey = wrappedLabel(qs(review_.journey), kitFont(17, QFont::DemiBold), Palette::textPrimary(), card);
    journey->setObjectName(QStringLiteral("reviewJourney"));
    column->addWidget(journey);
    column->addWidget(wrappedLabel(qs(review_.summary), kitFont(13.5), Palette::textSecondary(), card));
    if (!review_.coverageNote.empty()) {
        auto* coverage = wrappedLabel(QStringLiteral("Not covered: %1").arg(qs(review_.coverageNote)), kitFont(12),
                                    Palette::textTertiary(), card);
        coverage->setObjectName(QStringLiteral("reviewCoverage"));
        column->addWidget(coverage);
    }

    if (review_.findings.empty()) {
        auto* none = wrappedLabel(QStringLiteral("No problems were found on these screens."), kitFont(13),
                                Palette::positive(), card);
        none->setObjectName(QStringLiteral("reviewNoProblems"));
        column->addWidget(none);
    } else {
        auto* body = new QHBoxLayout;
        body->setSpacing(18);
        auto* list = new QWidget(card);
        list->setObjectName(QStringLiteral("findingList"));
        list->setMinimumWidth(260);
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(6);
        int number = 0;
        for (const ExperienceFinding& finding : review_.findings) {
            // Numbers start at 1 and follow the stored order; refresh() counts the same way for
            // the pins, so both loops must change together.
            auto* row = new ReviewFindingRow(++number, finding, [this](const Uuid& id) { select(id); }, list);
            rows_.push_back(row);
            listColumn->addWidget(row);
        }
        listColumn->addStretch(1);
        body->addWidget(list, 1, Qt::AlignTop);

        panel_ = new QWidget(card);
        panel_->setObjectName(QStringLiteral("reviewScreenPanel"));
        auto* panelColumn = new QVBoxLayout(panel_);
        panelColumn->setContentsMargins(0, 0, 0, 0);
        panelColumn->setSpacing(5);
        caption_ = new ElidedLabel({}, kitFont(11), Palette::textTertiary(), panel_);
        caption_->setObjectName(QStringLiteral("reviewScreenCaption"));
        panelColumn->addStretch(0);
        panelColumn->addWidget(caption_);
        body->addWidget(panel_, 0, Qt::AlignTop);
        column->addLayout(body);
    }
    setEntry(entry);
    refresh();
}

ReviewCard::~ReviewCard() = default;

// A square capture gets the wide panel, because the width must be strictly smaller than the height
// to count as portrait.
int ReviewCard::panelWidth(const ScreenCapture& screen) { return screen.pixelWidth < screen.pixelHeight ? 300 : 500; }

// Looks up the reviewed surface in the new entry and rebuilds the chip when its kind differs from
// the one shown. If the surface is no longer in the entry, the chip is removed and its holder
// hidden, so the header leaves no gap.
void ReviewCard::setEntry(const PortfolioEntry& entry) {
    entry_ = entry;
    std::optional<SurfaceKind> kind;
    for (const Surface& surface : entry_.surfaces) {
        if (surface.id == review_.surfaceID) {
            kind = surface.kind;
            break;
        }
    }
    // The chip carries its kind as a property, which lets an entry update that leaves the kind
    // alone keep the existing widget.
    if (kind && chip_ && chip_->property("kind").toInt() == static_cast<int>(*kind)) return;
    delete chip_;
    chip_ = nullptr;
    if (kind) {
        chip_ = new PlatformChip(*kind, chipHolder_);
        chip_->setObjectName(QStringLiteral("reviewPlatform"));
        chip_->setProperty("kind", static_cast<int>(*kind));
        chipHolder_->layout()->addWidget(chip_);
    }
    chipHolder_->setVisible(chip_ != nullptr);
}

// Looks the screens up in the model again: when the shown one is gone, another screen of the
// review takes its place or the panel hides.
void ReviewCard::refreshScreens() { refresh(); }

std::optional<Uuid> ReviewCard::selectedFindingID() const {
    if (review_.findings.empty()) return std::nullopt;
    // The chosen id is checked against the findings, so an id this review doesn't hold falls back
    // to the first finding instead of leaving nothing selected.
    if (selectedID_) {
        for (const ExperienceFinding& finding : review_.findings) {
            if (finding.id == *selectedID_) return finding.id;
        }
    }
    return review_.findings.front().id;
}

void ReviewCard::select(const Uuid& findingID) {
    // Compares with the explicit choice, not with the default. Choosing the first finding on a new
    // card therefore still stores it and refreshes once.
    if (selectedID_ == findingID) return;
    selectedID_ = findingID;
    refresh();
}

std::optional<Uuid> ReviewCard::shownScreenID() const {
    // isHidden() tells whether the panel itself was hidden, so the answer also holds while the
    // card is not on screen yet; isVisible() would be false then.
    if (!image_ || !panel_ || panel_->isHidden()) return std::nullopt;
    return image_->screenID();
}

std::vector<FindingPin*> ReviewCard::pins() const { return pins_; }

void ReviewCard::refresh() {
    // Without findings the constructor made no panel, so this return also guards the uses of
    // panel_ and caption_ below. Past it, `selected` has a value.
    if (review_.findings.empty()) return;
    const std::optional<Uuid> selected = selectedFindingID();
    for (ReviewFindingRow* row : rows_) row->setSelected(row->findingID() == selected);

    std::optional<ScreenCapture> screen;
    for (const ExperienceFinding& finding : review_.findings) {
        if (finding.id == selected) screen = model_.screenWithID(finding.screenID);
    }
    // When the finding's own screen is no longer stored, the first screen of the review that still
    // is takes its place. It may carry pins of other findings, or none.
    for (std::size_t index = 0; !screen && index < review_.screenIDs.size(); ++index) {
        screen = model_.screenWithID(review_.screenIDs[index]);
    }
    panel_->setVisible(screen.has_value());
    // The image view and its pins are kept while the panel is hidden and are used again if the
    // same screen comes back.
    if (!screen) return;

    const int width = panelWidth(*screen);
    // The height follows from the panel width and the capture's shape: 1200 by 2400 pixels has
    // ratio 0.5 and shows at 300 by 600, while 2000 by 1000 has ratio 2 and shows at 500 by 250.
    const QSize size(width, static_cast<int>(std::lround(width / screenAspectRatio(*screen))));
    panel_->setFixedWidth(width);
    // Must be worked out before setScreen() below, after which the view already has the new id and
    // the old pins would stay.
    const bool otherScreen = !image_ || image_->screenID() != screen->id;
    if (!image_) {
        image_ = new ScreenImageView(model_.library(), *screen, size, panel_);
        image_->setFrame(6, Palette::border());
        // Index 0 puts the image above the stretch and the caption, which the constructor added
        // earlier. The cast relies on the constructor having given the panel a QVBoxLayout.
        static_cast<QVBoxLayout*>(panel_->layout())->insertWidget(0, image_);
    } else {
        image_->setScreen(*screen);
        image_->setDisplaySize(size);
    }
    caption_->setText(qs(screen->caption()));
    if (otherScreen) {
        for (FindingPin* pin : pins_) delete pin;
        pins_.clear();
        int number = 0;
        for (const ExperienceFinding& finding : review_.findings) {
            // Counts before the screen test, so a pin keeps its row's number: with findings on
            // screens A, B and A, screen A shows pins 1 and 3.
            ++number;
            if (finding.screenID != screen->id) continue;
            // The image view is the parent, so pin positions are relative to the image.
            auto* pin = new FindingPin(number, finding.severity, image_);
            pin->setAccessibleName(QStringLiteral("Finding %1: %2").arg(number).arg(qs(finding.title)));
            pin->setProperty("findingID", qs(finding.id.text()));
            const Uuid id = finding.id;
            connect(pin, &QAbstractButton::clicked, this, [this, id] { select(id); });
            // A child added to a parent that is already visible stays hidden until it is shown.
            pin->show();
            pins_.push_back(pin);
        }
    }
    // Runs even when the pins were kept, as the image's size may have changed for the same screen.
    placePins();
    for (FindingPin* pin : pins_) pin->setSelected(pin->property("findingID").toString() == qs(selected->text()));
}

// Matches pins to findings by the id text stored on the pin, because pins_ holds just the findings
// of the shown screen and its indexes don't line up with review_.findings.
void ReviewCard::placePins() {
    if (!image_) return;
    const QSize size = image_->sizeHint();
    for (FindingPin* pin : pins_) {
        const QString id = pin->property("findingID").toString();
        for (const ExperienceFinding& finding : review_.findings) {
            if (qs(finding.id.text()) != id) continue;
            // finding.x and finding.y are fractions of the image's size. On a 300 by 600 image,
            // 0.5 and 0.2 give the centre 150, 120; less half the pin's side of 30, the pin's
            // corner goes to 135, 105.
            const QPointF centre(finding.x * size.width(), finding.y * size.height());
            pin->move(static_cast<int>(std::lround(centre.x() - FindingPin::pinSide / 2.0)),
                      static_cast<int>(std::lround(centre.y() - FindingPin::pinSide / 2.0)));
        }
    }
}

} // namespace bw
