/*
 * Shows how a product's surfaces come across in their storefront reviews, and registers the
 * storefront screens. StorefrontTab::refresh() reads the reviews from the model,
 * latestStorefrontReviews() pairs them with the entry's surfaces, a StorefrontCard takes one pair
 * in setReview(), and its findings go on to StorefrontFindingRow::setFinding(). Cards and rows
 * keep copies of what they show, and a row's buttons work on the finding last set. The tab also
 * holds its own copy of the entry, which has to be updated before a refresh.
 * registerStorefrontScreens() ties both product tabs and the Search Console sheet to their
 * factories.
 */
#include "app/views/storefront/StorefrontTab.h"

#include "app/kit/Formats.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/views/Screens.h"
#include "app/views/storefront/AcquisitionGuideView.h"
#include "app/views/storefront/GrowthTab.h"
#include "app/views/storefront/SearchConsoleSheet.h"
#include "core/ExperienceReview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

namespace storefront_tab_detail {

// The text can be selected with the mouse, so a reader can take any part of a review, not just
// what the Copy button offers.
QLabel* storefrontText(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent,
                       FontStyle style = FontStyle::sans) {
    QLabel* label = plainLabel(text, kitFont(size, weight, style), colour, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Leaves an unchanged label alone, which keeps a selection the reader has made when the tab
// refreshes.
void setStorefrontText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// Must cover the same severities as storefrontSeverityWord(); a value outside the enumerators gets
// a neutral colour here and an empty word there.
QColor storefrontSeverityColour(ExperienceSeverity severity) {
    switch (severity) {
    case ExperienceSeverity::minor: return Palette::accentLight();
    case ExperienceSeverity::moderate: return Palette::attention();
    case ExperienceSeverity::severe: return Palette::danger();
    }
    return Palette::textSecondary();
}

QString storefrontSeverityWord(ExperienceSeverity severity) {
    switch (severity) {
    case ExperienceSeverity::minor: return QStringLiteral("Minor");
    case ExperienceSeverity::moderate: return QStringLiteral("Moderate");
    case ExperienceSeverity::severe: return QStringLiteral("Severe");
    }
    return {};
}

// A small block of a caption over a text.
QWidget* captionedBlock(const QString& caption, QLabel* text, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(new MonoLabel(caption, block));
    // The label arrives with another parent and is moved into the block, so hiding or deleting the
    // block takes caption and text together. setFinding() relies on this to hide now_.
    text->setParent(block);
    column->addWidget(text);
    return block;
}

} // namespace storefront_tab_detail

using namespace storefront_tab_detail;

QString storefrontAreaTitle(StorefrontArea area) { return qs(title(area)); }

// Takes the first review found for a surface, so reviews must come newest first for the result to
// be the latest ones. The result follows the entry's order of surfaces: with surfaces A and B and
// reviews B2, A1, B1 it gives A with A1, then B with B2. A surface without a review is left out,
// and so is a review whose surface isn't in the entry.
std::vector<SurfaceStorefront> latestStorefrontReviews(const PortfolioEntry& entry,
                                                       const std::vector<StorefrontReview>& reviews) {
    std::vector<SurfaceStorefront> shown;
    for (const Surface& surface : entry.surfaces) {
        for (const StorefrontReview& review : reviews) {
            if (review.surfaceID != surface.id) continue;
            shown.push_back({surface, review});
            break;
        }
    }
    return shown;
}

// ---------------------------------------------------------------------------------------------------------

StorefrontFindingRow::StorefrontFindingRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("storefrontFinding"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    area_ = new Tag({QString(), Palette::textSecondary(), Palette::surfaceRaised()}, this);
    header->addWidget(area_);
    severity_ = new Tag({}, this);
    header->addWidget(severity_);
    header->addStretch(1);
    copy_ = new TextButton(QStringLiteral("Copy"), QString(), kitFont(12, QFont::Medium), Palette::accentLight(), this);
    copy_->setObjectName(QStringLiteral("copySuggestion"));
    header->addWidget(copy_);
    idea_ = new TextButton(QStringLiteral("Add as Idea"), QString(), kitFont(12, QFont::Medium), Palette::accentLight(),
                           this);
    idea_->setObjectName(QStringLiteral("addAsIdea"));
    header->addWidget(idea_);
    column->addLayout(header);
    issue_ = storefrontText(QString(), 13.5, QFont::DemiBold, Palette::textPrimary(), this);
    column->addWidget(issue_);
    why_ = storefrontText(QString(), 13, QFont::Normal, Palette::textSecondary(), this);
    column->addWidget(why_);
    current_ = storefrontText(QString(), 13, QFont::Normal, Palette::textTertiary(), this);
    now_ = captionedBlock(QStringLiteral("Now"), current_, this);
    column->addWidget(now_);
    suggested_ = storefrontText(QString(), 13, QFont::Normal, Palette::positive(), this);
    suggested_->setObjectName(QStringLiteral("suggested"));
    // This block needs no member: unlike now_, it isn't hidden for any finding.
    column->addWidget(captionedBlock(QStringLiteral("Suggested"), suggested_, this));

    // Reads finding_ at the click, not the label, so it copies the suggestion of the finding last
    // set. The clipboard pointer is checked for null before use.
    connect(copy_, &QAbstractButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(qs(finding_.suggested));
        }
    });
    connect(idea_, &QAbstractButton::clicked, this, [this] {
        // Hands the model an idea editor filled with this product and the finding's line, as a
        // proposal; the row itself changes nothing.
        model_.setEditor(Editor::addIdea(Editor::AddIdea{productID_, RecommendationStatus::proposed, finding_.line(),
                                                         std::nullopt}));
    });
}

// Keeps copies of both arguments because the two buttons use them long after this call, when the
// references may be gone.
void StorefrontFindingRow::setFinding(const Uuid& productID, const StorefrontFinding& finding) {
    productID_ = productID;
    finding_ = finding;
    const TagSpec area{storefrontAreaTitle(finding.area), Palette::textSecondary(), Palette::surfaceRaised()};
    if (area_->spec() != area) area_->setSpec(area);
    const QColor colour = storefrontSeverityColour(finding.severity);
    // The tint is the severity colour at 16% opacity, so word and tint change together with the
    // severity.
    const TagSpec severity{storefrontSeverityWord(finding.severity), colour, Palette::withOpacity(colour, 0.16)};
    if (severity_->spec() != severity) severity_->setSpec(severity);
    setStorefrontText(issue_, qs(finding.issue));
    setStorefrontText(why_, qs(finding.why));
    setStorefrontText(current_, qs(finding.current));
    // With no current text the whole block goes, so no bare Now caption stays behind.
    now_->setVisible(!finding.current.empty());
    setStorefrontText(suggested_, qs(finding.suggested));
}

void StorefrontFindingRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::hairline(), 1));
    painter.setBrush(Palette::background());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---------------------------------------------------------------------------------------------------------

StorefrontCard::StorefrontCard(AppModel& model, QWidget* parent)
    : Card(Palette::surface(), Palette::border(), 14, parent), model_(model),
      findings_([](const StorefrontFinding& finding) { return finding.id; },
                [this](const StorefrontFinding&) { return new StorefrontFindingRow(model_, this); },
                [this](StorefrontFindingRow& row, const StorefrontFinding& finding) { row.setFinding(productID_, finding); }) {
    setObjectName(QStringLiteral("storefrontCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    chipSlot_ = new QWidget(this);
    auto* chip = new QHBoxLayout(chipSlot_);
    chip->setContentsMargins(0, 0, 0, 0);
    header->addWidget(chipSlot_);
    compared_ = new ElidedLabel(QString(), kitFont(12), Palette::textTertiary(), this);
    compared_->setObjectName(QStringLiteral("compared"));
    header->addWidget(compared_, 1);
    header->addStretch(0);
    date_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this);
    header->addWidget(date_);
    column->addLayout(header);
    summary_ = storefrontText(QString(), 14, QFont::Normal, Palette::textPrimary(), this);
    summary_->setObjectName(QStringLiteral("storefrontSummary"));
    column->addWidget(summary_);
    // Holds caption and text together so that setReview() can hide both with one call when there
    // are no strengths.
    strengths_ = new QWidget(this);
    auto* strengths = new QVBoxLayout(strengths_);
    strengths->setContentsMargins(0, 0, 0, 0);
    strengths->setSpacing(4);
    strengths->addWidget(new MonoLabel(QStringLiteral("Keep these"), strengths_));
    strengthText_ = storefrontText(QString(), 13, QFont::Normal, Palette::positive(), strengths_);
    strengths->addWidget(strengthText_);
    column->addWidget(strengths_);
    auto* findings = new QWidget(this);
    findingLayout_ = new QVBoxLayout(findings);
    findingLayout_->setContentsMargins(0, 0, 0, 0);
    findingLayout_->setSpacing(12);
    column->addWidget(findings);
}

void StorefrontCard::setReview(const Uuid& productID, const SurfaceStorefront& shown) {
    // Must be set before findings_.show() at the end, as the row updater passes productID_ on to
    // setFinding(), where Add as Idea picks it up.
    productID_ = productID;
    review_ = shown.review;
    if (kind_ != shown.surface.kind) {
        kind_ = shown.surface.kind;
        // Direct children only: deleting the old chip takes its inner widgets with it, and a
        // recursive search would list them too, leaving the loop with pointers to deleted objects.
        // Deletion also takes the chip out of the layout.
        for (QWidget* old : chipSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
        chipSlot_->layout()->addWidget(new PlatformChip(shown.surface.kind, chipSlot_));
    }
    QStringList names;
    for (const std::string& name : review_.competitorsCompared) names << qs(name);
    // An empty list hides the label and blanks its text; two names, say North and South, read as
    // Compared with North, South.
    compared_->setVisible(!names.isEmpty());
    setStorefrontText(compared_, names.isEmpty() ? QString() : QStringLiteral("Compared with ") + names.join(QStringLiteral(", ")));
    // createdAt is turned into local time before formatting, so near midnight the day shown can
    // differ from the UTC day.
    setStorefrontText(date_, localDate(localDateTime(review_.createdAt, Calendar::local()), "yMMMd"));
    setStorefrontText(summary_, qs(review_.summary));
    QStringList strengths;
    for (const std::string& strength : review_.strengths) strengths << qs(strength);
    strengths_->setVisible(!strengths.isEmpty());
    // One label holds the strengths, one per line, so a selection can span several of them.
    setStorefrontText(strengthText_, strengths.join(QLatin1Char('\n')));
    findings_.show(review_.findings, findingLayout_);
}

// ---------------------------------------------------------------------------------------------------------

StorefrontTab::StorefrontTab(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(std::move(entry)),
      cards_([](const SurfaceStorefront& shown) { return shown.surface.id; },
             [this](const SurfaceStorefront&) { return new StorefrontCard(model_, this); },
             [this](StorefrontCard& card, const SurfaceStorefront& shown) { card.setReview(entry_.product.id, shown); }) {
    setObjectName(QStringLiteral("storefrontTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    busy_ = new QWidget(this);
    busy_->setObjectName(QStringLiteral("storefrontBusy"));
    auto* busyRow = new QHBoxLayout(busy_);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(8);
    busyRow->addWidget(new Spinner(14, busy_));
    busyRow->addWidget(plainLabel(QStringLiteral("Reviewing your listings and pages. This can take a few minutes."),
                                  kitFont(13), Palette::textSecondary(), busy_),
                       1);
    header->addWidget(busy_, 1);
    description_ = plainLabel(QStringLiteral("How well your store listings and landing pages attract people and persuade "
                                             "them, with replacement copy. Reviewed monthly during runs."),
                              kitFont(13), Palette::textSecondary(), this);
    description_->setWordWrap(true);
    header->addWidget(description_, 1);
    header->addSpacing(10);
    review_ = new KitButton(QStringLiteral("Review Storefront"), KitButton::Style::accent, this);
    review_->setObjectName(QStringLiteral("reviewStorefront"));
    header->addWidget(review_);
    column->addLayout(header);
    empty_ = new EmptyStateView(QStringLiteral("storefront"), QStringLiteral("No storefront reviews yet"),
                                QStringLiteral("Click Review Storefront to check how your listings and pages come across "
                                               "to a first-time visitor."),
                                this);
    column->addWidget(empty_);
    auto* cards = new QWidget(this);
    cardLayout_ = new QVBoxLayout(cards);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    cardLayout_->setSpacing(14);
    column->addWidget(cards);
    // The guide doesn't depend on reviews, so refresh() leaves it alone and it stays in place
    // below the cards even when there are none.
    guide_ = new AcquisitionGuideView(this);
    column->addWidget(guide_);
    column->addStretch(1);

    connect(review_, &QPushButton::clicked, this,
            [this] { startOperation(this, model_.reviewStorefront(entry_.product.id)); });
    connect(&model_, &AppModel::storefrontReviewsChanged, this, &StorefrontTab::refresh);
    connect(&model_, &AppModel::reviewingStorefrontChanged, this, &StorefrontTab::refresh);
    connect(&model_, &AppModel::entriesChanged, this, [this] {
        // The stored entry is a copy and goes stale when the model's changes, so it is replaced
        // before refresh() reads surfaces and activeRun. If the model has no such entry, the old
        // copy stays.
        if (const auto updated = model_.entry(entry_.product.id)) entry_ = *updated;
        refresh();
    });
    refresh();
}

StorefrontTab::~StorefrontTab() = default;

void StorefrontTab::refresh() {
    const Uuid& productID = entry_.product.id;
    const std::vector<StorefrontReview> reviews = model_.storefrontReviewsForProduct(productID);
    const bool reviewing = model_.reviewingStorefront().contains(productID);
    busy_->setVisible(reviewing);
    description_->setVisible(!reviewing);
    // Disabled during a review of this product and during an active run, so no second review can
    // be started from this button meanwhile.
    review_->setEnabled(!reviewing && !entry_.activeRun);
    // While the first review is under way the busy line stands alone, not next to a text that asks
    // for a click on a disabled button.
    empty_->setVisible(reviews.empty() && !reviewing);
    cards_.show(latestStorefrontReviews(entry_, reviews), cardLayout_);
}

// ---------------------------------------------------------------------------------------------------------

void registerStorefrontScreens(ScreenRegistry& screens) {
    // The factories get the model and the entry when they run, so they capture nothing. The new
    // tab belongs to the parent they are given.
    registerProductTab(ProductTab::storefront, [](AppModel& m, const PortfolioEntry& entry, QWidget* parent) {
        return new StorefrontTab(m, entry, parent);
    });
    registerProductTab(ProductTab::growth, [](AppModel& m, const PortfolioEntry& entry, QWidget* parent) {
        return new GrowthTab(m, entry, parent);
    });
    // The sheet goes into the registry passed in, while the tabs use registerProductTab(). The
    // return type is spelled out because the lambda would otherwise return SearchConsoleSheet*,
    // not QDialog*.
    screens.addSheet(Editor::Kind::searchConsole,
                     [](AppModel& m, const Editor&, QWidget* window) -> QDialog* { return new SearchConsoleSheet(m, window); });
}

} // namespace bw
