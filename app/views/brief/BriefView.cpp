#include "app/views/brief/BriefView.h"
#include "app/views/brief/SpecExportMenu.h"

#include "app/kit/Children.h"
#include "app/model/Choosers.h"
#include "app/kit/Controls.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/kit/SourceLinks.h"
#include "app/model/AppModel.h"
#include "app/model/BackgroundPools.h"
#include "app/model/PendingWork.h"
#include "app/views/brief/EvidenceViews.h"
#include "app/views/brief/ShapedTexts.h"
#include "app/views/handoff/BriefPanels.h"
#include "app/views/research/BriefProgressStatus.h"
#include "app/views/roadmap/RoadmapViews.h"
#include "app/views/Screens.h"
#include "app/views/standards/EUComplianceViews.h"
#include "core/DesignBrief.h"
#include "core/JobPreview.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

namespace bw {

using kit::qs;
namespace Palette = kit::Palette;

QString briefSubtitle(const DesignBrief& brief) {
    const std::size_t count = brief.recommendationTitles.size();
    return QStringLiteral("Design brief for ") + qs(brief.productName) + QStringLiteral(", from ") +
           QString::number(count) + QStringLiteral(" recommendation") + (count == 1 ? QString() : QStringLiteral("s"));
}

QString briefExportName(const DesignBrief& brief) {
    return qs(brief.content.title).replace(u'/', u'-') + QStringLiteral(".md");
}

namespace {

std::vector<std::string> one(const std::string& text) {
    return text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
}

// A section's items from the field it shows.
std::vector<std::string> itemsOf(const std::string& text) { return one(text); }
std::vector<std::string> itemsOf(const std::vector<std::string>& items) { return items; }
std::vector<std::string> itemsOf(const std::optional<std::vector<std::string>>& items) {
    return items.value_or(std::vector<std::string>{});
}
std::vector<std::string> itemsOf(const std::vector<BriefExperience>& experience) {
    std::vector<std::string> items;
    for (const BriefExperience& entry : experience) items.push_back(entry.platform + ": " + entry.description);
    return items;
}

} // namespace

// Where a section's text comes from in a brief: its items, read on the worker that prepares them, and whether
// two briefs give it the same text, found without copying either.
struct BriefSectionSource {
    bool list = false;
    bool evidenceLinks = false;
    std::function<std::vector<std::string>(const DesignBrief&)> items;
    std::function<bool(const DesignBrief&, const DesignBrief&)> same;
};

namespace {

// `field` reads the brief's field the section shows, by reference.
template <class Field>
BriefSectionSource sectionSource(bool list, bool evidenceLinks, Field field) {
    return {list, evidenceLinks, [field](const DesignBrief& brief) { return itemsOf(field(brief)); },
            [field](const DesignBrief& first, const DesignBrief& second) { return field(first) == field(second); }};
}

// The sections' texts of a brief, in order; a section with no text has none.
std::vector<BriefSectionText> sectionTexts(const std::vector<BriefSectionSource>& sources, const DesignBrief& brief,
                                           const std::set<std::string>& shownIDs) {
    std::vector<BriefSectionText> texts;
    for (std::size_t index = 0; index < sources.size(); ++index) {
        std::vector<std::string> items = sources[index].items(brief);
        if (items.empty()) continue;
        texts.push_back({index, sources[index].list, std::move(items),
                         sources[index].evidenceLinks ? shownIDs : std::set<std::string>{}});
    }
    return texts;
}

} // namespace

namespace brief_view_detail {

// A section's document is cut into pieces of about this many characters (each run of one format counted as one
// more)...
constexpr qsizetype pieceCharacters = 2500;
// ...and no more than this: a piece's layout, on the GUI thread when the width changes, takes time that grows
// faster than its length when the text changes format often.
constexpr qsizetype pieceLimit = 4000;
// One step of filling in prepared texts (each text laid out as it is shown) stops after this long.
constexpr std::chrono::milliseconds stepTime{10};
// The preparation hands its pieces to the page after about this much work each time.
constexpr std::chrono::milliseconds batchTime{40};
// Texts of a section held by one group widget, and groups held by one block: a step that fills in a group
// lays out that group, its block and the section's few blocks, however long the section.
constexpr std::size_t textsPerGroup = 32;
constexpr std::size_t groupsPerBlock = 16;
// The first texts, up to this many characters, keep the glyphs shaped as they are laid out on the worker: the
// page's first paints, and the many that follow as the rest fills in, draw them without shaping them again.
// It is more than the largest window shows of a brief's first texts.
constexpr qsizetype shapedAhead = 48 * 1024;

} // namespace brief_view_detail

PreparedBriefTexts::PreparedBriefTexts() = default;
PreparedBriefTexts::~PreparedBriefTexts() = default;

void prepareBriefTexts(const Uuid& briefID, std::uint64_t request, const std::vector<BriefSectionText>& sections,
                       const QFont& font, std::stop_token stop,
                       const std::function<void(std::shared_ptr<PreparedBriefTexts>)>& batch,
                       const BriefTextWidth& width) {
    const auto fresh = [&](std::size_t first) {
        auto made = std::make_shared<PreparedBriefTexts>();
        made->briefID = briefID;
        made->request = request;
        made->first = first;
        return made;
    };
    std::shared_ptr<PreparedBriefTexts> current = fresh(0);
    std::size_t made = 0;
    QElapsedTimer clock;
    clock.start();
    qsizetype shaped = 0;
    for (const BriefSectionText& section : sections) {
        if (stop.stop_requested()) break;
        if (section.items.empty()) continue;
        // The section is read whole, once, and its pieces are parts of that one reading.
        MarkdownSource source{.list = section.list, .ids = section.ids};
        std::unique_ptr<QTextDocument> whole;
        if (section.list) {
            for (const std::string& item : section.items) source.items << qs(item);
            whole = MarkdownText::buildItemsDocument(source.items, section.ids, font);
        } else {
            source.markdown = qs(section.items.front());
            whole = MarkdownText::buildDocument(source.markdown, section.ids, font);
        }
        source.digest = markdownDigest(source.list, source.markdown, source.items);
        std::size_t chunk = 0;
        cutDocument(std::move(whole), brief_view_detail::pieceCharacters, brief_view_detail::pieceLimit, stop,
                    [&](std::unique_ptr<QTextDocument> document, int from, int to) {
                        if (shaped < brief_view_detail::shapedAhead) {
                            ShapedTexts::keepGlyphs(*document);
                            shaped += document->characterCount();
                        }
                        // Laid out here at the width the page shows its texts at now, so the page has only to
                        // show it.
                        if (width) MarkdownText::layOut(*document, width->load(std::memory_order_relaxed));
                        // Released from this thread: the page pulls it into its own, and dropping it is safe anywhere.
                        document->moveToThread(nullptr);
                        MarkdownSource part = source;
                        part.from = from;
                        part.to = to;
                        current->pieces.push_back({section.section, chunk++, std::move(part)});
                        current->documents.push_back(std::move(document));
                        // The first piece goes at once; after it, a batch for every while of work.
                        if (++made == 1 || clock.elapsed() >= brief_view_detail::batchTime.count()) {
                            batch(std::exchange(current, fresh(made)));
                            clock.restart();
                        }
                    });
    }
    current->complete = !stop.stop_requested();
    batch(std::move(current));
}

std::shared_ptr<PreparedBriefTexts> prepareBriefTexts(const Uuid& briefID, std::uint64_t request,
                                                      const std::vector<BriefSectionText>& sections, const QFont& font,
                                                      std::stop_token stop, const BriefTextWidth& width) {
    std::shared_ptr<PreparedBriefTexts> whole;
    prepareBriefTexts(
        briefID, request, sections, font, stop,
        [&](std::shared_ptr<PreparedBriefTexts> part) {
            if (!whole) {
                whole = std::move(part);
                return;
            }
            std::move(part->pieces.begin(), part->pieces.end(), std::back_inserter(whole->pieces));
            std::move(part->documents.begin(), part->documents.end(), std::back_inserter(whole->documents));
            whole->complete = part->complete;
        },
        width);
    return whole;
}

// One titled section of the card: a caption over one text, or over a list of items shown as one or more
// bulleted texts; updated in place.
struct BriefView::Section {
    QWidget* box = nullptr;
    QVBoxLayout* stack = nullptr;
    std::vector<MarkdownText*> texts;
    std::function<void(const QUrl&)> follow;
    std::function<void(MarkdownText&)> wrapLater;
    std::function<void(kit::ColumnLayout&)> measureLater;

    // The texts sit in groups of a few dozen, and the groups in blocks of a few dozen groups: a long section
    // has thousands of texts, and a layout or paint pass then visits a few blocks and groups, not every text (a
    // block or group whose texts did not change is left as it is).
    std::vector<QWidget*> blocks;
    std::vector<QWidget*> groups;

    // A column with the section's spacing in `parent`, added to `into`: it remembers its height at a few widths,
    // so a pass that asks a long section at two widths measures only the texts that changed.
    QWidget* column(QWidget* parent, QVBoxLayout* into) const {
        auto* made = new QWidget(parent);
        auto* layout = new kit::ColumnLayout(made);
        layout->measureLater = measureLater;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(stack->spacing());
        into->addWidget(made);
        made->show();
        return made;
    }

    MarkdownText* text(std::size_t chunk) {
        while (texts.size() <= chunk) {
            const std::size_t group = texts.size() / brief_view_detail::textsPerGroup;
            if (groups.size() <= group) {
                const std::size_t block = group / brief_view_detail::groupsPerBlock;
                if (blocks.size() <= block) blocks.push_back(column(box, stack));
                groups.push_back(column(blocks[block], static_cast<QVBoxLayout*>(blocks[block]->layout())));
            }
            auto* made = new MarkdownText(groups[group]);
            made->setObjectName(QStringLiteral("sectionText"));
            made->linkActivated = follow;
            made->wrapLater = wrapLater;
            groups[group]->layout()->addWidget(made);
            texts.push_back(made);
        }
        return texts[chunk];
    }
    // Drops the texts past `count`, and the groups left empty.
    void keep(std::size_t count) {
        while (texts.size() > count) {
            texts.back()->hide();
            texts.back()->deleteLater();
            texts.pop_back();
        }
        const std::size_t perGroup = brief_view_detail::textsPerGroup;
        const std::size_t perBlock = brief_view_detail::groupsPerBlock;
        const std::size_t groupCount = (count + perGroup - 1) / perGroup;
        while (groups.size() > groupCount) {
            groups.back()->hide();
            groups.back()->deleteLater();
            groups.pop_back();
        }
        while (blocks.size() > (groupCount + perBlock - 1) / perBlock) {
            blocks.back()->hide();
            blocks.back()->deleteLater();
            blocks.pop_back();
        }
    }
};

BriefView::BriefView(AppModel& model, const Uuid& lineageID, QWidget* parent)
    : QWidget(parent), model_(model), lineageID_(lineageID) {
    setObjectName(QStringLiteral("briefView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new kit::ScreenScaffold(this);
    outer->addWidget(scaffold_);

    missing_ = new kit::EmptyStateView(QStringLiteral("doc.text"), QStringLiteral("This brief no longer exists"),
                                       QStringLiteral("Open the Roadmap to see your current briefs."), this);
    missing_->setObjectName(QStringLiteral("missingBrief"));
    outer->addWidget(missing_);

    page_ = new QWidget(scaffold_);
    auto* stack = new QVBoxLayout(page_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    scaffold_->contentLayout()->addWidget(page_);

    // Top row: back to the roadmap, then the product.
    auto* top = new QHBoxLayout;
    top->setSpacing(7);
    const QFont mono = kit::kitFont(12, QFont::Normal, kit::FontStyle::mono);
    auto* roadmap = new QPushButton(QStringLiteral("Roadmap"), page_);
    roadmap->setObjectName(QStringLiteral("roadmap"));
    roadmap->setFlat(true);
    roadmap->setCursor(Qt::PointingHandCursor);
    roadmap->setFont(mono);
    roadmap->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; color: %1; }")
                               .arg(Palette::textSecondary().name()));
    connect(roadmap, &QPushButton::clicked, this, [this] { model_.setRoute(Route::roadmap()); });
    top->addWidget(roadmap);
    top->addWidget(kit::plainLabel(QStringLiteral("/"), mono, Palette::textTertiary(), page_));
    icon_ = new kit::ProductIcon(16, page_);
    top->addWidget(icon_);
    productName_ = kit::plainLabel(QString(), mono, Palette::textTertiary(), page_);
    productName_->setObjectName(QStringLiteral("productName"));
    top->addWidget(productName_);
    top->addStretch(1);
    stack->addLayout(top);

    // Header: title and subtitle beside the actions.
    auto* lead = new QWidget(page_);
    auto* leadStack = new QVBoxLayout(lead);
    leadStack->setContentsMargins(0, 0, 0, 0);
    leadStack->setSpacing(6);
    QFont titleFont = kit::kitFont(30, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    // Written by the AI or the owner: wraps anywhere inside a word too long for the page.
    title_ = kit::wrappedLabel(QString(), titleFont, Palette::textPrimary(), lead);
    title_->setObjectName(QStringLiteral("title"));
    leadStack->addWidget(title_);
    subtitle_ = kit::plainLabel(QString(), kit::kitFont(14), Palette::textSecondary(), lead);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setWordWrap(true);
    leadStack->addWidget(subtitle_);

    picker_ = new QComboBox(page_);
    picker_->setObjectName(QStringLiteral("versionPicker"));
    kit::namePicker(picker_, QStringLiteral("Version"));
    picker_->setFixedWidth(120);
    kit::applyFieldLook(picker_);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || std::size_t(index) >= pickerVersions_.size()) return;
        selectedVersion_ = pickerVersions_[std::size_t(index)];
        refresh();
    });
    auto* edit = new kit::KitButton(QStringLiteral("Edit"), kit::KitButton::Style::quiet, page_);
    edit->setObjectName(QStringLiteral("edit"));
    connect(edit, &QPushButton::clicked, this, [this] {
        if (auto brief = shownBrief()) model_.setEditor(Editor::editBrief(*brief));
    });
    auto* copy = new kit::KitButton(QStringLiteral("Copy"), kit::KitButton::Style::quiet, page_);
    copy->setObjectName(QStringLiteral("copy"));
    connect(copy, &QPushButton::clicked, this, [this] {
        if (auto brief = shownBrief()) QGuiApplication::clipboard()->setText(qs(brief->markdown()));
    });
    auto* exportButton = new kit::KitButton(QStringLiteral("Export"), kit::KitButton::Style::quiet, page_);
    exportButton->setObjectName(QStringLiteral("export"));
    connect(exportButton, &QPushButton::clicked, this, &BriefView::startExport);
    auto* send = new kit::KitButton(QStringLiteral("Send to Project…"), kit::KitButton::Style::accent, page_);
    send->setObjectName(QStringLiteral("sendToProject"));
    connect(send, &QPushButton::clicked, this, [this] {
        if (auto brief = shownBrief()) model_.setEditor(Editor::sendToProject(*brief));
    });
    stage_ = new StageControl(model_, DesignBrief{}, page_);
    auto* specExport = new SpecExportMenu(model_, [this] { return shownID_ ? shared_ : nullptr; }, page_);
    auto* header =
        new kit::AdaptiveHeader(lead, 340, {stage_, picker_, edit, copy, exportButton, specExport, send}, 8, page_);
    // Beside the buttons only on one line; longer, the title has the row above them to itself.
    header->keepOnOneLineBeside(*title_);
    stack->addWidget(header);

    // The panels other screens attach to a brief: its outcome, its handoffs, the questions required before
    // handoff and its open questions.
    stack->addWidget(new OutcomePanel(model_, lineageID_, page_));
    handoffs_ = new HandoffPanel(model_, page_);
    stack->addWidget(handoffs_);
    // Both question cards take their answers from one place: an update from either sends all of them.
    auto* answers = new TypedAnswers(this);
    required_ = new RequiredQuestionsPanel(model_, *answers, page_);
    stack->addWidget(required_);
    questions_ = new OpenQuestionsPanel(model_, *answers, page_);
    stack->addWidget(questions_);

    // The sections card.
    auto* card = new kit::Card(Palette::surface(), Palette::hairline(), 14, page_);
    card->setObjectName(QStringLiteral("sections"));
    card->setMaximumWidth(780);
    auto* cardStack = new QVBoxLayout(card);
    cardStack_ = cardStack;
    cardStack->setContentsMargins(26, 26, 26, 26);
    card_ = card;
    // Until the card is laid out, its texts are prepared at the width of the widest card, which every window
    // wider than the card gives it.
    textWidth_->store(card->maximumWidth() - 2 * 26);
    card->installEventFilter(this);
    cardStack->setSpacing(20);
    note_ = new EvidenceLabellingNote(card);
    cardStack->addWidget(note_);

    const auto follow = [this](const QUrl& address) {
        followBriefLink(address, [this](const QString& id) { scrollToExcerpt(id); });
    };
    auto sources = std::make_shared<std::vector<BriefSectionSource>>();
    auto addSection = [&](const QString& title, BriefSectionSource source) {
        auto section = std::make_unique<Section>();
        section->follow = follow;
        section->wrapLater = [this](MarkdownText& text) { wrapLater(text); };
        section->measureLater = [this](kit::ColumnLayout& column) { measureLater(column); };
        section->box = new QWidget(card);
        section->box->setObjectName(title);
        section->stack = new QVBoxLayout(section->box);
        section->stack->setContentsMargins(0, 0, 0, 0);
        section->stack->setSpacing(6);
        section->stack->addWidget(new kit::MonoLabel(title, section->box));
        cardStack->addWidget(section->box);
        sections_.push_back(std::move(section));
        sources->push_back(std::move(source));
    };
    // Each reads its field by reference: `-> const auto&`.
    using B = const DesignBrief&;
    addSection(QStringLiteral("Problem or opportunity"), sectionSource(false, true, [](B b) -> const auto& { return b.content.problem; }));
    addSection(QStringLiteral("Goal"), sectionSource(false, true, [](B b) -> const auto& { return b.content.goal; }));
    addSection(QStringLiteral("Included recommendations"), sectionSource(true, false, [](B b) -> const auto& { return b.recommendationTitles; }));
    addSection(QStringLiteral("Scope"), sectionSource(true, true, [](B b) -> const auto& { return b.content.scope; }));
    addSection(QStringLiteral("Non-goals"), sectionSource(true, true, [](B b) -> const auto& { return b.content.nonGoals; }));
    addSection(QStringLiteral("Intended experience"), sectionSource(true, true, [](B b) -> const auto& { return b.content.experience; }));
    addSection(QStringLiteral("Functional requirements"), sectionSource(true, true, [](B b) -> const auto& { return b.content.requirements; }));
    addSection(QStringLiteral("Affected parts of the product"), sectionSource(true, true, [](B b) -> const auto& { return b.content.affectedAreas; }));
    addSection(QStringLiteral("Acceptance criteria"), sectionSource(true, true, [](B b) -> const auto& { return b.content.acceptanceCriteria; }));
    addSection(QStringLiteral("Build phases"), sectionSource(true, true, [](B b) -> const auto& { return b.content.buildPhases; }));
    addSection(QStringLiteral("Test plan"), sectionSource(true, true, [](B b) -> const auto& { return b.content.testPlan; }));
    euDesignSlot_ = new QVBoxLayout;
    cardStack->addLayout(euDesignSlot_);
    addSection(QStringLiteral("Sequencing"), sectionSource(false, true, [](B b) -> const auto& { return b.content.sequencing; }));
    addSection(QStringLiteral("After release"), sectionSource(true, true, [](B b) -> const auto& { return b.content.afterRelease; }));
    sources_ = std::move(sources);

    // Said while a long brief's texts are prepared and filled in.
    preparing_ = kit::plainLabel(QStringLiteral("Preparing the brief…"), kit::kitFont(13), Palette::textTertiary(), card);
    preparing_->setObjectName(QStringLiteral("preparingBrief"));
    preparing_->hide();
    cardStack->addWidget(preparing_);

    // The Evidence block.
    evidenceBlock_ = new QWidget(card);
    evidenceBlock_->setObjectName(QStringLiteral("Evidence"));
    auto* evidenceStack = new QVBoxLayout(evidenceBlock_);
    evidenceStack->setContentsMargins(0, 0, 0, 0);
    evidenceStack->setSpacing(8);
    evidenceStack->addWidget(new kit::MonoLabel(QStringLiteral("Evidence"), evidenceBlock_));
    evidenceEntries_ = new QVBoxLayout;
    evidenceEntries_->setSpacing(8);
    evidenceStack->addLayout(evidenceEntries_);
    excerpts_ = new EvidenceExcerptList(evidenceBlock_);
    // Quotes given a new width out of sight are laid out again in steps, as the sections' texts are.
    excerpts_->setWrapLater([this](MarkdownText& text) { wrapLater(text); });
    evidenceStack->addWidget(excerpts_);
    cardStack->addWidget(evidenceBlock_);
    // In a row, so the page measures the card's height at the card's own width: a column measures a child at
    // the column's width, and a card narrower than that would be given too little height for its texts.
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->addWidget(card, 1);
    cardRow->addStretch(0);
    stack->addLayout(cardRow);

    footer_ = new QVBoxLayout;
    writeVersion_ = new kit::KitButton(QStringLiteral("Write a New Version"), kit::KitButton::Style::quiet, page_);
    writeVersion_->setObjectName(QStringLiteral("writeNewVersion"));
    connect(writeVersion_, &QPushButton::clicked, this, [this] {
        if (auto brief = shownBrief()) model_.writeNewBriefVersion(*brief);
    });
    footer_->addWidget(writeVersion_, 0, Qt::AlignLeft);
    stack->addLayout(footer_);
    stack->addStretch(1);

    if (QScrollArea* area = scaffold_->scrollArea()) {
        // The texts' width does not change with the page's length: a scroll bar that came and went as texts
        // filled in or wrapped would have every text in sight laid out again, twice in a resize.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Scrolling lays out the columns it brings into sight that still wait for a new width, before they
        // are drawn. (Texts above the view laid out again in steps keep the text being read in its place: the
        // page holds it, as every screen's page does.)
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &BriefView::settleInSight);
    }
    connect(&model_, &AppModel::briefsChanged, this, &BriefView::refresh);
    connect(&model_, &AppModel::entriesChanged, this, &BriefView::refresh);
    connect(&model_, &AppModel::iconsChanged, this, &BriefView::refresh);
    connect(&model_, &AppModel::briefProgressChanged, this, &BriefView::refresh);
    // An edit saved from this lineage is shown at once, whichever version it was made from; as the newest
    // version it is shown the way a page that picked none shows it.
    connect(&model_, &AppModel::briefVersionSaved, this, [this](const Uuid& lineageID, std::int64_t version) {
        if (lineageID != lineageID_) return;
        const std::vector<const DesignBrief*> versions = lineageVersions();
        const bool newest = !versions.empty() && versions.front()->version == version;
        selectedVersion_ = newest ? std::nullopt : std::optional<std::int64_t>(version);
        refresh();
    });
    refresh();
}

namespace {

// Deletes the texts of a page that is going, out of sight, a few groups of them per turn of the event loop: a
// long brief has thousands of texts, and deleting them with the page held the window. Their documents are freed
// on a worker once the texts showing them are gone. The application owns it until it has deleted every text;
// one still at work when the application quits finishes at once.
class TextDisposal final : public QObject {
public:
    // Takes the card of texts from its page, hidden, and starts deleting the groups of texts in its blocks in the
    // next turn; the rest of the card goes last. The card moves whole, in one move: moving a widget out of its
    // window walks every widget of the window, and a long brief's card holds thousands.
    TextDisposal(QWidget* card, const std::vector<QWidget*>& blocks)
        : QObject(QCoreApplication::instance()), holder_(std::make_unique<QWidget>()) {
        for (QWidget* block : blocks) {
            for (QWidget* group : block->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) groups_.emplace_back(group);
        }
        card->setParent(holder_.get());
        ++pending_;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { finish(); });
        QTimer::singleShot(0, this, &TextDisposal::step);
    }
    ~TextDisposal() override {
        finish();
        --pending_;
    }
    // Disposals still deleting texts.
    static int pending() { return pending_; }

private:
    void step() {
        QElapsedTimer clock;
        clock.start();
        while ((!groups_.empty() || !here_.empty()) && clock.elapsed() < brief_view_detail::stepTime.count()) {
            // A document freed here goes one at a time: one still laid out in steps may hold thousands of lines.
            if (!here_.empty()) {
                here_.pop_back();
                continue;
            }
            deleteGroup();
        }
        if (!groups_.empty() || !here_.empty()) {
            QTimer::singleShot(0, this, &TextDisposal::step);
            return;
        }
        finish();
        deleteLater();
    }
    void finish() {
        while (!groups_.empty()) deleteGroup();
        here_.clear();
        holder_.reset();
    }
    void deleteGroup() {
        const QPointer<QWidget> group = groups_.back();
        groups_.pop_back();
        if (!group) return;
        // A long brief's documents hold a laid-out line for every line of text, and take a while to free: they
        // are freed on a worker, but for one still laid out in steps here (given a width just now), freed here.
        auto documents = std::make_shared<std::vector<std::unique_ptr<QTextDocument>>>();
        for (MarkdownText* text : group->findChildren<MarkdownText*>(Qt::FindDirectChildrenOnly)) {
            QTextDocument* document = text->document();
            if (document->parent() != text) continue;
            document->setParent(nullptr);
            (MarkdownText::runsTimers(*document) ? here_ : *documents).emplace_back(document);
        }
        delete group.data();
        for (const auto& document : *documents) {
            MarkdownText::releaseFontEngines(*document);
            document->moveToThread(nullptr);
        }
        if (!documents->empty()) preparationPool().start([documents] { documents->clear(); });
    }

    std::unique_ptr<QWidget> holder_;
    std::vector<QPointer<QWidget>> groups_;
    // Documents still laid out in steps on this thread, freed here.
    std::vector<std::unique_ptr<QTextDocument>> here_;
    static inline int pending_ = 0;
};

} // namespace

int pendingBriefTextDisposals() { return TextDisposal::pending(); }

BriefView::~BriefView() {
    // A preparation still running ends after the piece in hand; nothing waits for it.
    stopPreparing_.request_stop();
    // The texts leave with the page and are deleted a few at a time after it; they call back to it no more.
    excerpts_->setWrapLater(nullptr);
    std::vector<QWidget*> blocks;
    for (const auto& section : sections_) {
        for (MarkdownText* text : section->texts) {
            text->linkActivated = nullptr;
            text->wrapLater = nullptr;
        }
        for (const auto* columns : {&section->blocks, &section->groups}) {
            for (QWidget* column : *columns) static_cast<kit::ColumnLayout*>(column->layout())->measureLater = nullptr;
        }
        blocks.insert(blocks.end(), section->blocks.begin(), section->blocks.end());
    }
    if (!blocks.empty()) new TextDisposal(card_, blocks);
}

bool BriefView::eventFilter(QObject* watched, QEvent* event) {
    // The texts being prepared are laid out at the card's width as it is now.
    if (watched == card_ && event->type() == QEvent::Resize) {
        const QMargins margins = cardStack_->contentsMargins();
        const int width = card_->contentsRect().width() - margins.left() - margins.right();
        if (width > 0) textWidth_->store(width, std::memory_order_relaxed);
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<const DesignBrief*> BriefView::lineageVersions() const {
    // The model's own briefs, not copies: a brief an AI wrote may hold megabytes of text.
    std::vector<const DesignBrief*> versions;
    for (const DesignBrief& brief : model_.briefs()) {
        if (brief.lineageID == lineageID_) versions.push_back(&brief);
    }
    std::stable_sort(versions.begin(), versions.end(),
                     [](const DesignBrief* first, const DesignBrief* second) { return first->version > second->version; });
    return versions;
}

const DesignBrief* BriefView::shown(const std::vector<const DesignBrief*>& versions) const {
    if (versions.empty()) return nullptr;
    if (selectedVersion_) {
        for (const DesignBrief* brief : versions) {
            if (brief->version == *selectedVersion_) return brief;
        }
    }
    return versions.front();
}

std::optional<DesignBrief> BriefView::shownBrief() const {
    const DesignBrief* brief = shown(lineageVersions());
    return brief ? std::optional<DesignBrief>(*brief) : std::nullopt;
}

std::vector<BriefSectionText> BriefView::wantedTexts() const {
    return wantedBrief_ ? sectionTexts(*sources_, *wantedBrief_, wantedIDs_) : std::vector<BriefSectionText>{};
}

QList<MarkdownText*> BriefView::texts() const { return kit::childrenOfClass<MarkdownText>(*page_); }

void BriefView::refresh() {
    const std::vector<const DesignBrief*> versions = lineageVersions();
    const DesignBrief* brief = shown(versions);
    scaffold_->setVisible(brief != nullptr);
    missing_->setVisible(!brief);
    if (!brief) {
        shownID_.reset();
        return;
    }
    // The picker's entries follow the versions; the shown one is current.
    std::vector<std::int64_t> numbers;
    for (const DesignBrief* version : versions) numbers.push_back(version->version);
    if (numbers != pickerVersions_) {
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        for (std::int64_t number : numbers) picker_->addItem(QStringLiteral("Version ") + QString::number(number));
        pickerVersions_ = numbers;
    }
    picker_->setVisible(numbers.size() >= 2);
    const auto at = std::find(numbers.begin(), numbers.end(), brief->version);
    if (at != numbers.end() && picker_->currentIndex() != int(at - numbers.begin())) {
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(int(at - numbers.begin()));
    }
    const bool another = shownID_ != brief->id;
    shownID_ = brief->id;
    showBrief(*brief, another);

    // "Write a New Version", or the progress of the brief being written.
    const auto& progress = model_.briefProgress();
    writeVersion_->setVisible(!progress);
    if (progress) {
        if (!progress_) {
            progress_ = new BriefProgressStatus(*progress, {}, page_);
            progress_->setObjectName(QStringLiteral("briefProgress"));
            footer_->addWidget(progress_);
        } else {
            progress_->setProgress(*progress);
        }
    } else if (progress_) {
        progress_->deleteLater();
        progress_ = nullptr;
    }
}

void BriefView::showBrief(const DesignBrief& brief, bool anotherBrief) {
    auto setText = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    setText(productName_, qs(brief.productName));
    if (const auto entry = model_.entry(brief.productID)) {
        const auto found = model_.icons().find(entry->product.id);
        icon_->setProduct(entry->product, found == model_.icons().end() ? QImage() : found->second);
        icon_->show();
    } else {
        icon_->hide();
    }
    setText(title_, qs(brief.content.title));
    setText(subtitle_, briefSubtitle(brief));
    // The model's brief for the panels that act on it and the texts prepared from it, kept while it stays as it
    // is: never copied here, a brief may hold megabytes.
    if (!shared_ || !(*shared_ == brief)) shared_ = model_.sharedBrief(brief);
    stage_->setBrief(shared_);
    handoffs_->setBrief(shared_);
    questions_->setBrief(shared_);
    note_->setLabelling(brief.labelling);
    required_->setBrief(shared_);
    if (brief.content.euDesign && !euDesign_) {
        euDesign_ = new EUDesignSection(*brief.content.euDesign, page_);
        euDesignSlot_->addWidget(euDesign_);
    } else if (brief.content.euDesign) {
        euDesign_->setDesign(*brief.content.euDesign);
    }
    if (euDesign_) euDesign_->setVisible(brief.content.euDesign.has_value());

    std::set<std::string> shownIDs;
    if (brief.excerpts) {
        for (const EvidenceExcerpt& excerpt : *brief.excerpts) {
            if (excerpt.isIncluded()) shownIDs.insert(excerpt.id);
        }
    }
    showTexts(shownIDs, anotherBrief);
}

void BriefView::showTexts(const std::set<std::string>& shownIDs, bool anotherBrief) {
    const DesignBrief& brief = *shared_;
    const auto sameTexts = [&] {
        if (!wantedBrief_ || wantedIDs_ != shownIDs) return false;
        if (wantedBrief_ == shared_) return true;
        // Texts on their way for another brief are dropped when they come: the brief shown asks for its own.
        if (preparingActive_ && wantedBrief_->id != brief.id) return false;
        return std::all_of(sources_->begin(), sources_->end(),
                           [&](const BriefSectionSource& source) { return source.same(*wantedBrief_, brief); });
    };
    if (sameTexts()) {
        // Nothing to prepare: the texts are shown, or on their way.
        wantedBrief_ = shared_;
        if (!preparingActive_) showEvidence(brief, anotherBrief);
        else foldExcerpts_ = foldExcerpts_ || anotherBrief;
        return;
    }
    // The brief is shared with the worker, which reads the sections' texts from it: opening a long brief copies
    // it no more than the page's own copy.
    wantedBrief_ = shared_;
    wantedIDs_ = shownIDs;
    ++request_;
    foldExcerpts_ = anotherBrief || (preparingActive_ && foldExcerpts_);
    filling_.reset();
    filled_ = 0;
    preparingActive_ = true;
    if (anotherBrief) {
        // The card says the brief is being prepared, and its sections fill in as the texts arrive; new texts
        // of the brief shown replace its texts in place.
        preparing_->show();
        for (const auto& section : sections_) section->box->hide();
        evidenceBlock_->hide();
    }
    // Every brief is prepared on a worker, whatever its length: it is text an AI wrote and may quote anything.
    // The preparation asked for before is no longer wanted.
    stopPreparing_.request_stop();
    stopPreparing_ = std::stop_source();
    auto* watcher = new QFutureWatcher<std::shared_ptr<PreparedBriefTexts>>(this);
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this, [this, watcher](int begin, int end) {
        for (int index = begin; index < end; ++index) deliver(watcher->resultAt(index));
    });
    connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    preparation_ = runOn(
        preparationPool(),
        [id = brief.id, request = request_, brief = shared_, ids = shownIDs, sources = sources_,
         font = kit::kitFont(14), quoteFont = EvidenceBox::quoteFont(), stop = stopPreparing_.get_token(),
         width = BriefTextWidth(textWidth_)](QPromise<std::shared_ptr<PreparedBriefTexts>>& promise) {
            prepareBriefTexts(
                id, request, sectionTexts(*sources, *brief, ids), font, stop,
                [&](std::shared_ptr<PreparedBriefTexts> batch) {
                    // The excerpts' texts come with the last batch, which shows them.
                    if (batch->complete && brief->excerpts)
                        batch->quotes = prepareQuotes(*brief->excerpts, quoteFont, width->load(std::memory_order_relaxed), stop);
                    promise.addResult(std::move(batch));
                },
                width);
        });
    watcher->setFuture(preparation_);
}

void BriefView::deliver(std::shared_ptr<PreparedBriefTexts> prepared) {
    // Texts asked for by an earlier request (another version, or texts changed since) are dropped, and so is a
    // batch that does not follow the pieces already here.
    if (!prepared || !preparingActive_ || prepared->request != request_ || !shownID_ ||
        prepared->briefID != *shownID_)
        return;
    const std::size_t have = filling_ ? filling_->pieces.size() : 0;
    if (prepared->first != have || (filling_ && filling_->complete)) return;
    const bool waiting = !filling_ || filled_ == have;
    if (!filling_) {
        filling_ = std::move(prepared);
        filled_ = 0;
    } else {
        std::move(prepared->pieces.begin(), prepared->pieces.end(), std::back_inserter(filling_->pieces));
        std::move(prepared->documents.begin(), prepared->documents.end(), std::back_inserter(filling_->documents));
        filling_->quotes = std::move(prepared->quotes);
        filling_->complete = prepared->complete;
    }
    // A fill step already on its way takes the new pieces too.
    if (waiting) fillStep();
}

void BriefView::fillStep() {
    if (!filling_) return;
    // A bounded amount per turn of the event loop: the window stays responsive while a long brief fills in.
    // Each text is laid out at the card's width as it is shown, within the step, so the layout that follows
    // finds it measured.
    const int width = cardStack_->contentsRect().width();
    QElapsedTimer clock;
    clock.start();
    // A piece is begun only when one as long as the longest this step took would still fit in it.
    qint64 longest = 0;
    // Showing a text in a shown group lays out the group and every layout around it at once, which costs as
    // much as the section has groups; the groups the step adds to are laid out once, after it, instead.
    std::vector<QPointer<QWidget>> held;
    for (bool first = true; filled_ < filling_->pieces.size(); first = false) {
        const qint64 begun = clock.elapsed();
        if (!first && begun + longest >= brief_view_detail::stepTime.count()) break;
        BriefTextPiece& piece = filling_->pieces[filled_];
        Section& section = *sections_[piece.section];
        MarkdownText* text = section.text(piece.chunk);
        section.box->show();
        QWidget* group = text->parentWidget();
        if (group->layout()->isEnabled()) {
            group->layout()->setEnabled(false);
            held.emplace_back(group);
        }
        text->show();
        if (!text->shows(piece.source)) {
            // At the width it will have before it takes the document, so the document is laid out once.
            if (width > 0 && text->width() != width) text->resize(width, text->height());
            text->adopt(std::move(filling_->documents[filled_]), piece.source);
            if (width > 0) text->heightForWidth(width);
        }
        ++filled_;
        longest = std::max(longest, clock.elapsed() - begun);
    }
    for (const QPointer<QWidget>& group : held) {
        if (!group) continue;
        group->layout()->setEnabled(true);
        group->layout()->activate();
    }
    if (filled_ < filling_->pieces.size()) {
        QTimer::singleShot(0, this, [this, request = request_] {
            if (request == request_) fillStep();
        });
        return;
    }
    // The rest is still being prepared: the next batch goes on from here.
    if (filling_->complete) finishTexts();
}

void BriefView::wrapLater(MarkdownText& text) {
    rewraps_.emplace_back(&text);
    scheduleSteps();
}

void BriefView::measureLater(kit::ColumnLayout& column) {
    settles_.emplace_back(column.parentWidget());
    scheduleSteps();
    // A column the layout pass that made it wait brings into sight is laid out before that is painted: the paint
    // comes after the events posted now.
    if (!std::exchange(sightCheckPending_, true)) {
        QMetaObject::invokeMethod(this, [this] {
            sightCheckPending_ = false;
            settleInSight();
        }, Qt::QueuedConnection);
    }
}

void BriefView::settleInSight() {
    for (const QPointer<QWidget>& column : settles_) {
        if (column && !kit::outOfSight(*column)) static_cast<kit::ColumnLayout*>(column->layout())->settle();
    }
}

void BriefView::scheduleSteps() {
    if (std::exchange(stepPending_, true)) return;
    QTimer::singleShot(0, this, &BriefView::rewrapStep);
}

void BriefView::rewrapStep() {
    stepPending_ = false;
    // Columns first, as they were handed over, then texts in the order they were given their widths: from the
    // top of the page down. A column laid out hands its texts (and columns) out of sight over in turn.
    QElapsedTimer clock;
    clock.start();
    while ((!settles_.empty() || !rewraps_.empty()) && clock.elapsed() < brief_view_detail::stepTime.count()) {
        if (!settles_.empty()) {
            const QPointer<QWidget> column = settles_.front();
            settles_.pop_front();
            if (column) static_cast<kit::ColumnLayout*>(column->layout())->settle();
            continue;
        }
        const QPointer<MarkdownText> text = rewraps_.front();
        rewraps_.pop_front();
        if (text) text->rewrap();
    }
    if (!settles_.empty() || !rewraps_.empty()) scheduleSteps();
}

void BriefView::finishTexts() {
    std::vector<std::size_t> counts(sections_.size(), 0);
    for (const BriefTextPiece& piece : filling_->pieces)
        counts[piece.section] = std::max(counts[piece.section], piece.chunk + 1);
    for (std::size_t index = 0; index < sections_.size(); ++index) {
        sections_[index]->keep(counts[index]);
        sections_[index]->box->setVisible(counts[index] > 0);
    }
    auto quotes = std::move(filling_->quotes);
    filling_.reset();
    filled_ = 0;
    preparingActive_ = false;
    preparing_->hide();
    if (const DesignBrief* brief = shown(lineageVersions())) showEvidence(*brief, foldExcerpts_, std::move(quotes));
    foldExcerpts_ = false;
}

void BriefView::showEvidence(const DesignBrief& brief, bool anotherBrief,
                             std::multimap<QString, std::unique_ptr<QTextDocument>> quotes) {
    auto setText = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    // Evidence: entries by position, then the excerpts while the brief's outside text is labelled.
    const bool hasExcerpts = brief.excerpts && !brief.excerpts->empty();
    evidenceBlock_->setVisible(!brief.evidence.empty() || hasExcerpts);
    while (evidenceEntries_->count() > int(brief.evidence.size())) {
        QLayoutItem* item = evidenceEntries_->takeAt(evidenceEntries_->count() - 1);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (std::size_t i = 0; i < brief.evidence.size(); ++i) {
        const BriefEvidence& evidence = brief.evidence[i];
        QWidget* entry = nullptr;
        if (int(i) < evidenceEntries_->count()) {
            entry = evidenceEntries_->itemAt(int(i))->widget();
        } else {
            entry = new QWidget(evidenceBlock_);
            entry->setObjectName(QStringLiteral("evidenceEntry"));
            auto* entryStack = new QVBoxLayout(entry);
            entryStack->setContentsMargins(0, 0, 0, 0);
            entryStack->setSpacing(3);
            QLabel* title = kit::plainLabel(QString(), kit::kitFont(13.5), Palette::textSecondary(), entry);
            title->setObjectName(QStringLiteral("evidenceTitle"));
            title->setWordWrap(true);
            entryStack->addWidget(title);
            entryStack->addWidget(new SourceLinks({}, QString(), entry));
            evidenceEntries_->addWidget(entry);
        }
        setText(entry->findChild<QLabel*>(QStringLiteral("evidenceTitle")), qs(evidence.title));
        kit::childOfClass<SourceLinks>(*entry)->setSources(evidence.sources, qs(evidence.title));
    }
    const bool listExcerpts = hasExcerpts && brief.labelling == EvidenceLabelling::on;
    excerpts_->setVisible(listExcerpts);
    // The list spans the card's texts; one not laid out yet (its block hidden so far) takes that width now, so
    // its boxes are laid out at the width their quotes were prepared for.
    if (const int width = textWidth_->load(std::memory_order_relaxed); width > 0 && !evidenceBlock_->isVisible())
        excerpts_->resize(width, excerpts_->height());
    excerpts_->setExcerpts(listExcerpts ? *brief.excerpts : std::vector<EvidenceExcerpt>{}, anotherBrief,
                           std::move(quotes));
}

void BriefView::scrollToExcerpt(const QString& excerptID) {
    EvidenceBox* box = excerpts_->isVisible() ? excerpts_->boxFor(excerptID) : nullptr;
    QScrollArea* area = scaffold_->scrollArea();
    if (!box || !area || !area->widget()) return;
    QScrollBar* bar = area->verticalScrollBar();
    const int centre = box->mapTo(area->widget(), box->rect().center()).y();
    const int target = std::clamp(centre - area->viewport()->height() / 2, bar->minimum(), bar->maximum());
    if (!scrolling_) {
        scrolling_ = new QPropertyAnimation(bar, "value", this);
        scrolling_->setDuration(250);
        scrolling_->setEasingCurve(QEasingCurve::InOutCubic);
    }
    scrolling_->stop();
    scrolling_->setStartValue(bar->value());
    scrolling_->setEndValue(target);
    scrolling_->start();
}

bool BriefView::exportMarkdown(const QString& path) {
    const std::optional<DesignBrief> brief = shownBrief();
    if (!brief) return false;
    QSaveFile file(path);
    const QByteArray bytes = QByteArray::fromStdString(brief->markdown());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        model_.setErrorMessage("The brief couldn't be saved. " + file.errorString().toStdString());
        return false;
    }
    return true;
}

void BriefView::startExport() {
    const std::optional<DesignBrief> brief = shownBrief();
    if (!brief) return;
    QFileDialog* panel = makeChooser(window(), ChooserKind::save, QStringLiteral("Export"));
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setNameFilter(QStringLiteral("Markdown (*.md)"));
    panel->setDefaultSuffix(QStringLiteral("md"));
    panel->selectFile(briefExportName(*brief));
    QPointer<BriefView> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self && !path.isEmpty()) self->exportMarkdown(path);
    });
    panel->open();
}

void registerBriefScreens(ScreenRegistry& screens) {
    screens.addScreen(Route::Kind::brief, [](AppModel& m, const Route& route, QWidget* p) -> QWidget* {
        return route.id() ? new BriefView(m, *route.id(), p) : nullptr;
    });
    screens.setEvidenceCheckSheet([](AppModel& m, const EvidenceCheck& check, QWidget* window) -> QDialog* {
        return new EvidenceCheckSheet(m, check, window);
    });
}

} // namespace bw
