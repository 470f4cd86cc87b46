#include "app/views/research/ResearchTab.h"

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/views/product/ProductPage.h"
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

QString sourceLinkText(const FindingSource& source) {
    if (!source.title.empty()) return qs(source.title);
    const auto address = source.webURL();
    if (address && address->hasHost()) return qs(address->host);
    return address ? qs(address->original) : qs(source.url);
}

bool showsUnofficialNote(const std::vector<FindingSource>& sources) {
    return !sources.empty() && std::all_of(sources.begin(), sources.end(), [](const FindingSource& source) {
        return source.isOfficial == false;
    });
}

// ---------------------------------------------------------------------------------------------------------

SourceLinkButton::SourceLinkButton(const QString& text, const QString& address, QWidget* parent)
    : QAbstractButton(parent), address_(address) {
    setText(text);
    setFont(kitFont(12));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(plainToolTip(address));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SourceLinkButton::sizeHint() const {
    return {12 + 5 + fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() + 2};
}

QSize SourceLinkButton::minimumSizeHint() const { return {12 + 5 + fontMetrics().horizontalAdvance(QStringLiteral("…")) + 24, sizeHint().height()}; }

void SourceLinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The platform's link colour, dimmed while pressed.
    QColor colour = palette().color(QPalette::Link);
    if (isDown()) colour = Palette::withOpacity(colour, 0.6);
    painter.drawPixmap(QPointF(0, (height() - 12) / 2.0), symbolPixmap(QStringLiteral("arrow.up.right"), 12, colour,
                                                                       devicePixelRatioF()));
    painter.setPen(colour);
    painter.setFont(font());
    const QRectF textBox(17, 0, width() - 17, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(textBox.width())));
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accentLight(), 1));
        painter.drawLine(QPointF(17, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}

// ---------------------------------------------------------------------------------------------------------

SourceLinks::SourceLinks(const std::vector<FindingSource>& sources, QWidget* parent)
    : QWidget(parent), stack_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("sourceLinks"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(3);
    note_ = plainLabel(QStringLiteral("Reported in news or blogs. Not confirmed by an official source."),
                       kitFont(11.5), Palette::attention(), this);
    note_->setObjectName(QStringLiteral("unofficialNote"));
    note_->setWordWrap(true);
    stack_->addWidget(note_);
    setSources(sources);
}

void SourceLinks::setSources(const std::vector<FindingSource>& sources) {
    // Sources of a finding do not change once stored; rebuilding the few links is simplest.
    while (stack_->count() > 1) {
        QLayoutItem* item = stack_->takeAt(0);
        if (QWidget* widget = item->widget()) widget->deleteLater(), widget->hide();
        delete item;
    }
    int position = 0;
    for (const FindingSource& source : sources) {
        const auto address = source.webURL();
        if (!address) continue;
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* link = new SourceLinkButton(sourceLinkText(source), qs(address->original), line);
        link->setObjectName(QStringLiteral("sourceLink"));
        connect(link, &QAbstractButton::clicked, link, [url = *address] { openWebAddress(url); });
        row->addWidget(link, 0);
        if (source.isOfficial == true) {
            auto* official = plainLabel(QStringLiteral("OFFICIAL"), kitFont(9.5, QFont::Medium, FontStyle::mono),
                                        Palette::positive(), line);
            official->setObjectName(QStringLiteral("officialMark"));
            row->addWidget(official, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        stack_->insertWidget(position++, line);
    }
    note_->setVisible(showsUnofficialNote(sources));
    setVisible(position > 0 || note_->isVisibleTo(this));
}

QList<SourceLinkButton*> SourceLinks::links() const {
    QList<SourceLinkButton*> result;
    for (int index = 0; index < stack_->count(); ++index) {
        if (QWidget* line = stack_->itemAt(index)->widget()) {
            if (auto* link = line->findChild<QWidget*>(QStringLiteral("sourceLink"))) {
                result << static_cast<SourceLinkButton*>(link);
            }
        }
    }
    return result;
}

QLabel* SourceLinks::note() const { return note_->isVisibleTo(this) ? note_ : nullptr; }

// ---------------------------------------------------------------------------------------------------------

FindingRow::FindingRow(const Finding& finding, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("finding-") + qs(finding.id.text()));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(6);
    auto* heading = new QHBoxLayout;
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
    sources_ = new SourceLinks({}, this);
    stack->addWidget(sources_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFinding(finding);
}

FindingRow::~FindingRow() = default;

void FindingRow::setFinding(const Finding& finding) {
    if (finding_ && *finding_ == finding) return;
    const bool sourcesChanged = !finding_ || finding_->sources != finding.sources;
    finding_ = std::make_unique<Finding>(finding);
    kind_->setSpec({qs(title(finding.kind)), Palette::textSecondary(), Palette::surfaceRaised()});
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(finding.createdAt));
    date_->setText(localDate(local, "MMMd"));
    title_->setText(qs(finding.title));
    summary_->setText(qs(finding.summary));
    if (sourcesChanged) sources_->setSources(finding.sources);
}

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
    connect(&model_, &AppModel::findingsChanged, this, &ResearchTab::readAll);
    connect(&model_, &AppModel::findingsChanged, this, &ResearchTab::refresh);
    readAll();
    refresh();
}

void ResearchTab::setEntry(const PortfolioEntry& entry) {
    if (entry.product.id == productID_) return;
    productID_ = entry.product.id;
    read_.clear();
    readAll();
    refresh();
}

void ResearchTab::readAll() {
    const std::uint64_t request = ++request_;
    const auto held = static_cast<std::int64_t>(model_.findingsForProduct(productID_).size());
    const std::int64_t count = model_.findingCount(productID_);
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
            if (finding.productID == productID_ && !held.contains(finding.id)) findings.push_back(finding);
        }
        std::stable_sort(findings.begin(), findings.end(),
                         [](const Finding& a, const Finding& b) { return a.createdAt > b.createdAt; });
    }
    rows_.show(findings, listLayout_);
    empty_->setVisible(findings.empty());
    list_->setVisible(!findings.empty());
}

void registerResearchTab() {
    registerProductTab(ProductTab::research, [](AppModel& model, const PortfolioEntry& entry, QWidget* parent) {
        return new ResearchTab(model, entry, parent);
    });
}

} // namespace bw
