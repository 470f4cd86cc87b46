/*
 * Lists a product's research findings as cards, or an empty state when there are none. The model
 * may hold fewer findings than its count for the product; the tab then starts a read of the full
 * number and keeps the result beside the model's own. Each refresh merges the two by id and hands
 * the list to the keyed rows, which make or update one card per finding. A change of findings or
 * of product runs the read check before the refresh, and a request number lets late results be
 * dropped.
 */
#include "app/views/research/ResearchTab.h"

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/views/Screens.h"
#include "base/Url.h"
#include "core/Finding.h"
#include "core/PortfolioEntry.h"

#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace bw {

using namespace kit;


// ---------------------------------------------------------------------------------------------------------

FindingRow::FindingRow(const Finding& finding, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("finding-") + qs(finding.id.text()));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(6);
    auto* heading = new QHBoxLayout;
    // The tag, labels and source links start blank; the call at the end of the constructor fills
    // them through the same path that later updates take.
    kind_ = new Tag(TagSpec{}, this);
    kind_->setObjectName(QStringLiteral("findingKind"));
    heading->addWidget(kind_);
    heading->addStretch(1);
    date_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this);
    date_->setObjectName(QStringLiteral("findingDate"));
    heading->addWidget(date_);
    stack->addLayout(heading);
    title_ = plainLabel(QString(), kitFont(14, QFont::DemiBold), Palette::textPrimary(), this);
    title_->setObjectName(QStringLiteral("findingTitle"));
    title_->setWordWrap(true);
    stack->addWidget(title_);
    summary_ = plainLabel(QString(), kitFont(13), Palette::textSecondary(), this);
    summary_->setObjectName(QStringLiteral("findingSummary"));
    summary_->setWordWrap(true);
    stack->addWidget(summary_);
    sources_ = new SourceLinks({}, QString(), this);
    stack->addWidget(sources_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFinding(finding);
}

FindingRow::~FindingRow() = default;

void FindingRow::setFinding(const Finding& finding) {
    // On the first call nothing is stored yet, so the row is filled even when the finding's fields
    // are empty.
    if (finding_ && *finding_ == finding) return;
    finding_ = std::make_unique<Finding>(finding);
    // Only what changed is set again: a label set to its own text would lose a selection in it.
    const TagSpec kind{qs(title(finding.kind)), Palette::textSecondary(), Palette::surfaceRaised()};
    if (kind_->spec() != kind) kind_->setSpec(kind);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(finding.createdAt));
    for (const auto& [label, text] : {std::pair{date_, localDate(local, "MMMd")}, std::pair{title_, qs(finding.title)},
                                      std::pair{summary_, qs(finding.summary)}}) {
        if (label->text() != text) label->setText(text);
    }
    // Reached whenever any part of the finding differs, so the links are set again even if only
    // the summary changed.
    sources_->setSources(finding.sources, qs(finding.title));
}

// The layout works out the height, so a title or summary that wraps onto more lines makes the card
// taller.
int FindingRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize FindingRow::sizeHint() const { return {400, heightForWidth(400)}; }

void FindingRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::surface());
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::hairline(), 1));
    // The outline is moved in by half its 1 px width so that it lies wholly inside the card, and
    // its radius shrinks from 10 to 9.5 to stay parallel to the filled edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
}

// ---------------------------------------------------------------------------------------------------------

ResearchTab::ResearchTab(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : QWidget(parent), model_(model), productID_(entry.product.id),
      rows_([](const Finding& finding) { return finding.id; },
            [this](const Finding& finding) { return new FindingRow(finding, list_); },
            [](FindingRow& row, const Finding& finding) { row.setFinding(finding); }) {
    setObjectName(QStringLiteral("researchTab"));
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    empty_ = new EmptyStateView(QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("No research yet"),
                                QStringLiteral("Findings about this product's market will appear here, with their "
                                               "sources."),
                                this);
    empty_->setObjectName(QStringLiteral("researchEmpty"));
    fill->addWidget(empty_);
    list_ = new QWidget(this);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    fill->addWidget(list_);
    fill->addStretch(1);
    // Qt calls these in the order they are connected. The read check goes first so that findings
    // it clears are gone before the refresh merges.
    connect(&model_, &AppModel::findingsChanged, this, &ResearchTab::readAll);
    connect(&model_, &AppModel::findingsChanged, this, &ResearchTab::refresh);
    readAll();
    refresh();
}

void ResearchTab::setEntry(const PortfolioEntry& entry) {
    if (entry.product.id == productID_) return;
    productID_ = entry.product.id;
    // Findings read for the former product must not stay while the new product's read is under
    // way.
    read_.clear();
    readAll();
    refresh();
}

void ResearchTab::readAll() {
    // The number goes up even when no read turns out to be needed, so a read still running,
    // perhaps for another product, is ignored when it ends.
    const std::uint64_t request = ++request_;
    const auto held = static_cast<std::int64_t>(model_.findingsForProduct(productID_).size());
    const std::int64_t count = model_.findingCount(productID_);
    // When the model already holds everything, the extra copy is dropped. With 50 held of 120, all
    // 120 are read from the start, not just the other 70, and the refresh leaves out the
    // duplicates.
    if (count <= held) {
        read_.clear();
        return;
    }
    startOperation(this, model_.readFindings(productID_, 0, count),
                   [this, request](std::vector<Finding> findings) { takeAll(request, std::move(findings)); });
}

void ResearchTab::takeAll(std::uint64_t request, std::vector<Finding> findings) {
    // A read that a later one overtook is out of date.
    if (request != request_) return;
    read_ = std::move(findings);
    refresh();
}

bool ResearchTab::showsEmptyState() const { return empty_->isVisibleTo(this); }

void ResearchTab::refresh() {
    // The model's findings of the product, with those only read from the store, newest first.
    std::vector<Finding> findings = model_.findingsForProduct(productID_);
    if (!read_.empty()) {
        std::set<Uuid> held;
        for (const Finding& finding : findings) held.insert(finding.id);
        for (const Finding& finding : read_) {
            // The model's version of a finding wins over the read one with the same id, and
            // findings of another product are left out.
            if (finding.productID == productID_ && !held.contains(finding.id)) findings.push_back(finding);
        }
        // Findings added at the end must move to their place by date. The stable sort keeps those
        // with equal times in their order, the model's before the read ones.
        std::stable_sort(findings.begin(), findings.end(),
                         [](const Finding& a, const Finding& b) { return a.createdAt > b.createdAt; });
    }
    rows_.show(findings, listLayout_);
    // Exactly one of the two shows, judged by the merged list, so findings known only from the
    // read also hide the empty state.
    empty_->setVisible(findings.empty());
    list_->setVisible(!findings.empty());
}

void registerResearchTab() {
    registerProductTab(ProductTab::research, [](AppModel& model, const PortfolioEntry& entry, QWidget* parent) {
        return new ResearchTab(model, entry, parent);
    });
}

} // namespace bw
