#pragma once

// The page of one design brief lineage: one version at a time (the highest unless the owner picks another),
// its actions (edit, copy, export as Markdown, send to a project, write a new version) and its sections, whose
// evidence markers scroll the page to the quoted excerpt.

#include "app/views/brief/EvidenceViews.h"
#include "base/Uuid.h"

#include <QFont>
#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTextDocument;
class QVBoxLayout;

namespace bw {

class AppModel;
class BriefProgressStatus;
class EUDesignSection;
class EvidenceExcerptList;
class EvidenceLabellingNote;
class HandoffPanel;
class OpenQuestionsPanel;
class StageControl;
class MarkdownText;
class RequiredQuestionsPanel;
class ScreenRegistry;
struct BriefSectionSource;
struct DesignBrief;

namespace kit {
class ColumnLayout;
class KitButton;
class MonoLabel;
class ProductIcon;
class ScreenScaffold;
} // namespace kit

// The brief screen and the evidence check sheet, for the shell.
void registerBriefScreens(ScreenRegistry& screens);

// "Design brief for <product>, from N recommendation(s)".
QString briefSubtitle(const DesignBrief& brief);
// The file name the Markdown export proposes: the title with "/" made "-", then ".md".
QString briefExportName(const DesignBrief& brief);

// One section's text as the brief holds it, for one version: a whole text, or the items of a list.
struct BriefSectionText {
    std::size_t section = 0;
    bool list = false;
    std::vector<std::string> items;
    std::set<std::string> ids;

    bool operator==(const BriefSectionText&) const = default;
};

// One text of the sections card: a text section, or its list of items shown as bulleted texts, read whole and
// then cut into parts (cutDocument), so that no one text takes long to lay out and each reads as the whole
// reads there.
struct BriefTextPiece {
    std::size_t section = 0;
    std::size_t chunk = 0;
    // The section's whole text or items, its ids, and the part of its document the piece shows.
    MarkdownSource source;

    bool operator==(const BriefTextPiece&) const = default;
};

// The texts of one version of a brief with the documents built for them, one per piece, or a batch of them:
// the pieces from `first` on, in order. Made off the GUI thread; the documents belong to no thread until a page
// adopts them. `complete` is true on the last batch of a preparation that built every document, and false on
// every other batch and when the preparation was stopped.
struct PreparedBriefTexts {
    Uuid briefID;
    std::uint64_t request = 0;
    std::size_t first = 0;
    bool complete = false;
    std::vector<BriefTextPiece> pieces;
    std::vector<std::unique_ptr<QTextDocument>> documents;
    // On the last batch: documents for the texts of the brief's excerpts (PreparedQuotes), laid out for the
    // card's width.
    std::multimap<QString, std::unique_ptr<QTextDocument>> quotes;

    PreparedBriefTexts();
    ~PreparedBriefTexts();
};
// The width the page shows its texts at, as it changes: the preparation lays each document out at the width it
// reads as it comes to it, so the page finds it laid out. None (0) leaves the documents to be laid out later.
using BriefTextWidth = std::shared_ptr<const std::atomic<int>>;

// Reads each section's text whole (MarkdownText's builders) and cuts it into pieces of about 2,500 characters
// and at most 4,000 (cutDocument); a stop request ends it after the piece in hand. Safe on any thread. Returns
// every piece in one.
std::shared_ptr<PreparedBriefTexts> prepareBriefTexts(const Uuid& briefID, std::uint64_t request,
                                                      const std::vector<BriefSectionText>& sections, const QFont& font,
                                                      std::stop_token stop = {}, const BriefTextWidth& width = {});
// The same, handing the pieces to `batch` as their documents are built, a few at a time and in order: the
// first piece at once, so a long brief starts to show while the rest is prepared. The last batch handed says
// whether the preparation was complete.
void prepareBriefTexts(const Uuid& briefID, std::uint64_t request, const std::vector<BriefSectionText>& sections,
                       const QFont& font, std::stop_token stop,
                       const std::function<void(std::shared_ptr<PreparedBriefTexts>)>& batch,
                       const BriefTextWidth& width = {});

// How many closed pages are still deleting their texts, a few per turn of the event loop.
int pendingBriefTextDisposals();

class BriefView final : public QWidget {
public:
    BriefView(AppModel& model, const Uuid& lineageID, QWidget* parent = nullptr);
    ~BriefView() override;

    const Uuid& lineageID() const { return lineageID_; }
    // The version shown now; none in the missing-brief state.
    std::optional<DesignBrief> shownBrief() const;
    // Writes the shown brief's Markdown to the path, whole or not at all; a failure goes to the model's error.
    bool exportMarkdown(const QString& path);
    // Opens the save panel of "Export" (window-modal, non-blocking).
    void startExport();
    // Brings the excerpt's box into view, centred, with an animation; nothing moves when no box has the id.
    void scrollToExcerpt(const QString& excerptID);

    QComboBox* versionPicker() const { return picker_; }
    EvidenceExcerptList* excerptList() const { return excerpts_; }
    QPropertyAnimation* scrollAnimation() const { return scrolling_; }
    // The texts of the sections card, in order, then the quotes of its excerpts (for the link handling and its
    // tests).
    QList<MarkdownText*> texts() const;
    kit::ScreenScaffold* scaffold() const { return scaffold_; }

    // True while the texts of the shown version are being prepared or filled in, or laid out again at a new
    // width. Every brief's texts are prepared on a worker; while another brief is prepared, the card says so in
    // place of its sections.
    bool isPreparing() const { return preparingActive_ || !rewraps_.empty() || !settles_.empty(); }
    // The request the page waits for: its number and the texts it asked for.
    std::uint64_t currentRequest() const { return request_; }
    std::vector<BriefSectionText> wantedTexts() const;
    // The preparation of the last request, its results the batches in order; the page stops it when it asks
    // for other texts or is destroyed.
    QFuture<std::shared_ptr<PreparedBriefTexts>> preparation() const { return preparation_; }
    // Hands prepared texts to the page, a whole preparation or its batches in order; texts of any request but
    // the current one (another version, or texts that changed since) are dropped, and so is a batch out of order.
    void deliver(std::shared_ptr<PreparedBriefTexts> prepared);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Section;
    // The lineage's versions as the model holds them, newest first, and the one shown among them.
    std::vector<const DesignBrief*> lineageVersions() const;
    const DesignBrief* shown(const std::vector<const DesignBrief*>& versions) const;
    void refresh();
    void showBrief(const DesignBrief& brief, bool anotherBrief);
    // The texts of the shared brief.
    void showTexts(const std::set<std::string>& shownIDs, bool anotherBrief);
    void fillStep();
    // Texts given a new width out of sight are laid out again a few per turn of the event loop.
    void wrapLater(MarkdownText& text);
    // Columns of texts given a new width out of sight are laid out again a few per turn too, before their texts,
    // and at once when they come into sight.
    void measureLater(kit::ColumnLayout& column);
    void settleInSight();
    void scheduleSteps();
    void rewrapStep();
    void finishTexts();
    // `quotes`: documents prepared for the excerpts' texts (PreparedQuotes), if any.
    void showEvidence(const DesignBrief& brief, bool anotherBrief,
                      std::multimap<QString, std::unique_ptr<QTextDocument>> quotes = {});

    AppModel& model_;
    Uuid lineageID_;
    std::optional<std::int64_t> selectedVersion_;
    // The shown brief as the panels that act on it share it.
    std::shared_ptr<const DesignBrief> shared_;
    std::optional<Uuid> shownID_;
    std::vector<std::int64_t> pickerVersions_;

    kit::ScreenScaffold* scaffold_;
    QWidget* missing_;
    QWidget* page_;
    kit::ProductIcon* icon_;
    QLabel* productName_;
    QLabel* title_;
    QLabel* subtitle_;
    QComboBox* picker_;
    StageControl* stage_;
    HandoffPanel* handoffs_;
    OpenQuestionsPanel* questions_;
    EvidenceLabellingNote* note_;
    RequiredQuestionsPanel* required_;
    QVBoxLayout* euDesignSlot_;
    EUDesignSection* euDesign_ = nullptr;
    std::vector<std::unique_ptr<Section>> sections_;
    QWidget* evidenceBlock_;
    QVBoxLayout* evidenceEntries_;
    EvidenceExcerptList* excerpts_;
    kit::KitButton* writeVersion_;
    BriefProgressStatus* progress_ = nullptr;
    QVBoxLayout* footer_;
    QPropertyAnimation* scrolling_ = nullptr;

    // Where each section's text comes from; shared with the preparations, which read the texts on a worker.
    std::shared_ptr<const std::vector<BriefSectionSource>> sources_;
    // The brief whose texts were asked for last with the excerpts linked in them, the request that asked, its
    // preparation, and the prepared texts being filled in.
    std::shared_ptr<const DesignBrief> wantedBrief_;
    std::set<std::string> wantedIDs_;
    std::uint64_t request_ = 0;
    std::stop_source stopPreparing_;
    QFuture<std::shared_ptr<PreparedBriefTexts>> preparation_;
    QVBoxLayout* cardStack_ = nullptr;
    QWidget* card_ = nullptr;
    // The width of the card's texts, read by the preparation.
    std::shared_ptr<std::atomic<int>> textWidth_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<PreparedBriefTexts> filling_;
    std::size_t filled_ = 0;
    bool foldExcerpts_ = false;
    QLabel* preparing_ = nullptr;
    bool preparingActive_ = false;
    std::deque<QPointer<MarkdownText>> rewraps_;
    // The widgets of the columns waiting, in the order they were handed over.
    std::deque<QPointer<QWidget>> settles_;
    bool stepPending_ = false;
    bool sightCheckPending_ = false;
};

} // namespace bw
