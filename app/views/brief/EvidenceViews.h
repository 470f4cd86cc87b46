#pragma once

// Outside evidence on the brief screens: evidence markers ("[E2]") made into links the host follows itself,
// a read-only Markdown text that runs none of the HTML it holds and loads nothing, one fenced excerpt, the
// list of a brief's excerpts with the left-out ones folded away, the note on unlabelled briefs, and the sheet
// that asks the owner about flagged excerpts before a brief is written.

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

// moc reads only the classes; the standard library's C++20 headers are beyond its parser.
#ifndef Q_MOC_RUN
#include "app/kit/KeyedRows.h"
#include "app/model/PendingWork.h"
#include "core/UntrustedEvidence.h"

#include <array>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>
#endif

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AppModel;

// The address a marker links to: "bw-evidence:" and the excerpt id.
inline constexpr std::string_view evidenceScheme = "bw-evidence";
QString evidenceAddress(const QString& excerptID);
// The excerpt id of an evidence address; empty for any other address.
QString evidenceTarget(const QUrl& address);

// Makes every marker of the document whose id is in `ids` a link to its evidence address, coloured like
// building work. Characters never change; markers of other ids and all other text keep their formats.
void linkEvidenceMarkers(QTextDocument& document, const std::set<std::string>& ids);

// A document that loads no resource: images and style sheets named by the text (remote, file or any other
// address) stay empty.
class InertDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// Where a shown Markdown text comes from: a text, or the items of a list, read whole with the evidence ids linked
// in it, and the part of the document read from it that is shown: positions [from, to), all of it when `to` is
// below 0. A long text is read once and shown as several parts of that one reading (cutDocument).
struct MarkdownSource {
    bool list = false;
    QString markdown{};
    QStringList items{};
    std::set<std::string> ids{};
    int from = 0;
    int to = -1;
    // A digest of the text or the items, set for a text shown in parts: two sources are told apart by it
    // rather than by comparing whole texts for each part.
    QByteArray digest{};

    // The same text or items (by their digests, where both have one), ids and part.
    bool operator==(const MarkdownSource& other) const;
};

// A digest of the text or items of the source, for MarkdownSource::digest.
QByteArray markdownDigest(bool list, const QString& markdown, const QStringList& items);

// A document built by MarkdownText's builders cut into parts that read as the whole reads there, each a document of
// its own with the whole's formats, built as the cutting goes and handed to `part` with the positions of the whole
// it holds, in order. A part's size is its characters with each run of one format counted as one more (what its
// layout costs). Parts are cut where a paragraph, heading, list item, code block or table begins once one holds
// `target` or more, and before any that would take it over `limit`. A paragraph or code block larger than that is
// cut inside into parts of about `target`: at a line break, else at a space, else at the target (never between the
// halves of a character); a table larger than a part at its rows, a table within it never. A part that goes on
// with a numbered list numbers it on as the whole does (items before its first that show nothing and take no room,
// which copies leave out); the rest of a list item cut inside shows under it without its marker. A document no
// larger than `target` characters is the one part, as it is. A stop request ends the cutting at the next part.
void cutDocument(std::unique_ptr<QTextDocument> whole, qsizetype target, qsizetype limit, std::stop_token stop,
                 const std::function<void(std::unique_ptr<QTextDocument> part, int from, int to)>& part);

// Owner's or AI's Markdown, shown read-only and selectable: raw HTML in it shows as text, nothing is loaded,
// and no link is followed by the widget itself; `linkActivated` hears every clicked address (or one chosen with
// the keyboard and Return). The widget is as tall as its text at the width it is given. It is one plain widget
// that lays out and paints its document itself, with no viewport, scroll bars or style sheet of its own: a long
// brief shows thousands of these, and each of those costs in every resize, paint and close.
class MarkdownText final : public QWidget {
    Q_OBJECT

public:
    explicit MarkdownText(QWidget* parent = nullptr);
    ~MarkdownText() override;
    // Skips an equal text and id set.
    void setMarkdown(const QString& markdown, const std::set<std::string>& evidenceIDs);
    // Each item's Markdown as one bulleted entry of a single text; skips equal items and id set.
    void setMarkdownItems(const QStringList& items, const std::set<std::string>& evidenceIDs);
    // A plain text (a quote) shown as it is: no Markdown, no links. Skips an equal text.
    void setPlainText(const QString& text);
    // The whole text (or items) the widget shows, or shows a part of.
    const QString& markdown() const { return source_.markdown; }
    const QStringList& items() const { return source_.items; }
    const MarkdownSource& source() const { return source_; }
    std::function<void(const QUrl&)> linkActivated;

    // The document shown: owned by the widget unless a host took it.
    QTextDocument* document() const { return document_; }
    // The cursor (position and selection) the owner moves with the mouse and keyboard.
    const QTextCursor& textCursor() const { return cursor_; }
    void setTextCursor(const QTextCursor& cursor);
    // The rectangle of the cursor's position, in the widget.
    QRect cursorRect(const QTextCursor& cursor) const;
    // The link address at the point in the widget; empty where there is none.
    QString anchorAt(const QPoint& point) const;
    void selectAll();
    // Puts the selected text on the clipboard; nothing without a selection.
    void copy() const;

    // The document the setters show, built apart from any widget: safe to call on any thread. The document
    // has no parent; `font` is the widget's.
    static std::unique_ptr<QTextDocument> buildDocument(const QString& markdown, const std::set<std::string>& ids,
                                                        const QFont& font);
    static std::unique_ptr<QTextDocument> buildItemsDocument(const QStringList& items,
                                                             const std::set<std::string>& ids, const QFont& font);
    // The document setPlainText shows for the text; safe on any thread like the builders above.
    static std::unique_ptr<QTextDocument> buildPlainDocument(const QString& text, const QFont& font);
    // Lays a document built by one of the builders out at the width the widget will have, on any thread: the
    // widget that adopts it at that width shows it without laying it out again. The document keeps nothing of
    // the thread's own font engines, so another thread may take it and draw it.
    static void layOut(QTextDocument& document, int width);
    // Whether the document's layout runs timers on this thread: after a new width it lays the rest out in steps
    // and reports its new size from the event loop. An object moved to another thread with timers running
    // leaves them to an event that a document freed before it reaches an event loop never gets (and what that
    // event holds is lost), so a document that runs timers is freed on its own thread.
    static bool runsTimers(const QTextDocument& document);
    // Lets go of the font engines the document's paragraphs keep from their last layout or drawing. A thread's
    // font engines are its own: a document laid out or drawn on one thread and handed to another (to be shown,
    // or freed) lets go of them first, on the thread they belong to.
    static void releaseFontEngines(QTextDocument& document);
    // True when the widget shows what the source names.
    bool shows(const MarkdownSource& source) const;
    // Shows a document built by one of the builders above (or a part cutDocument cut from one) for the source; a
    // document built on another thread must have been released there (moved to no thread).
    void adopt(std::unique_ptr<QTextDocument> document, MarkdownSource source);
    // The same for a plain text and a document built by buildPlainDocument for it.
    bool showsPlain(const QString& text) const { return shown_ && plain_ && source_.markdown == text; }
    void adoptPlain(std::unique_ptr<QTextDocument> document, const QString& text);

    // Set by a host that lays its texts out again a few at a time: a text out of sight that is asked its height
    // at another width keeps the layout it has, answers with an estimate, and is handed here once; the host
    // calls rewrap() for it later, which lays it out at its width and has its layouts take its real height. A
    // text in sight is laid out at once (and as it is painted).
    std::function<void(MarkdownText&)> wrapLater;
    // True while the text waits to be laid out at its width.
    bool waitsForWrap() const { return waiting_; }
    // Lays the text out at its width if it waits for that.
    void rewrap();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void wrapAtShownWidth();
    // True when the text is laid out, and out of sight, and its host lays texts out later.
    bool mayWaitForWrap() const;
    // The height at a width the text is not laid out at, from the layout it has.
    int estimatedHeight(int width) const;
    void waitForWrap() const;
    // The document position at the point, laid out at the widget's width first.
    int positionAt(const QPointF& point);
    // Selects the next (or previous) link after the cursor as the keyboard's focus; false when there is none.
    bool focusLink(bool next);
    void moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode);

    QTextDocument* document_ = nullptr;
    QTextCursor cursor_;
    // The selection marks a link the keyboard moved to, not text the owner selected.
    bool linkFocus_ = false;
    // The link pressed on, followed when the button is let go over it without selecting text.
    QString pressedLink_;
    bool selecting_ = false;
    MarkdownSource source_;
    bool shown_ = false;
    bool plain_ = false;
    // Heights at the last few widths asked for: laying a long text out again is the costly part.
    mutable std::array<std::pair<int, int>, 4> heights_{};
    mutable std::size_t nextHeight_ = 0;
    mutable bool waiting_ = false;
    // The width and estimate answered last while waiting.
    mutable std::pair<int, int> estimate_{};
};

// Follows a clicked brief link: an evidence address goes to `scrollTo`; an http or https address with a host
// opens in the browser; anything else (javascript:, file:, no scheme) opens nothing.
void followBriefLink(const QUrl& address, const std::function<void(const QString& excerptID)>& scrollTo);

// The text an excerpt's box shows: the excerpt's text with anything that could pass for our own fencing made
// harmless.
QString quoteText(const EvidenceExcerpt& excerpt);

// Documents of excerpts' texts built ahead, off the GUI thread, by MarkdownText::buildPlainDocument for a
// quoteText(), and laid out at the width of the quotes they will show in, keyed by that text: a box about to show
// a text takes one made for it from here rather than building and laying out its own.
using PreparedQuotes = std::multimap<QString, std::unique_ptr<QTextDocument>>;
// Builds the documents of the excerpts' quotes in `font` (EvidenceBox::quoteFont(), read on the GUI thread), one
// for every excerpt, laid out for a list `listWidth` wide when that is above 0; a stop request ends it early.
// Safe on any thread; the documents belong to no thread.
PreparedQuotes prepareQuotes(const std::vector<EvidenceExcerpt>& excerpts, const QFont& font, int listWidth,
                             std::stop_token stop = {});

// One excerpt, fenced as outside text.
class EvidenceBox final : public QWidget {
public:
    // `quote`: a document prepared for the excerpt's quoteText(), or none to build one here.
    explicit EvidenceBox(const EvidenceExcerpt& excerpt, QWidget* parent = nullptr,
                         std::unique_ptr<QTextDocument> quote = {});
    const EvidenceExcerpt& excerpt() const { return excerpt_; }
    // Shows another state of the excerpt in place; skips an equal one. `quote` as above.
    void setExcerpt(const EvidenceExcerpt& excerpt, std::unique_ptr<QTextDocument> quote = {});
    // The excerpt's text, selectable.
    MarkdownText* quote() const { return quote_; }
    // The width of the quote in a box of this width, and its font.
    static int quoteWidth(int boxWidth) { return boxWidth - 2 * margin; }
    static QFont quoteFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int margin = 10;
    void showExcerpt(const EvidenceExcerpt& excerpt, std::unique_ptr<QTextDocument> quote);

    EvidenceExcerpt excerpt_;
    QLabel* origin_;
    QLabel* name_;
    MarkdownText* quote_;
    QLabel* reasons_;
};

// The excerpts of a brief: a box per included excerpt, then the count of left-out ones with "Show"/"Hide".
class EvidenceExcerptList final : public QWidget {
public:
    explicit EvidenceExcerptList(QWidget* parent = nullptr);
    // Skips equal excerpts; `foldAgain` folds the left-out excerpts away (another brief is shown). `quotes`:
    // documents prepared for the excerpts' texts, kept for boxes made later (a left-out excerpt shown).
    void setExcerpts(const std::vector<EvidenceExcerpt>& excerpts, bool foldAgain, PreparedQuotes quotes = {});
    // Handed to every quote: a host that lays texts out again a few at a time (see MarkdownText::wrapLater).
    void setWrapLater(std::function<void(MarkdownText&)> wrapLater);
    // The box an evidence link scrolls to: only included excerpts have one.
    EvidenceBox* boxFor(const QString& excerptID) const;
    bool showsLeftOut() const { return showLeftOut_; }
    QPushButton* toggle() const { return toggle_; }
    QList<EvidenceBox*> boxes() const;

private:
    // Brings the boxes to the excerpts and the fold: boxes of excerpts that stay are kept and updated.
    void place();
    // A box for the excerpt, at the list's width before it is shown; a left-out one is dimmed.
    EvidenceBox* makeBox(const EvidenceExcerpt& excerpt, const QString& name, bool dimmed);
    // Shows a changed excerpt in its box.
    void updateBox(EvidenceBox& box, const EvidenceExcerpt& excerpt);
    // A prepared document for the excerpt's text, if one is left.
    std::unique_ptr<QTextDocument> takeQuote(const EvidenceExcerpt& excerpt);

    std::vector<EvidenceExcerpt> excerpts_;
    PreparedQuotes quotes_;
    std::function<void(MarkdownText&)> wrapLater_;
    bool showLeftOut_ = false;
    QVBoxLayout* included_;
    QWidget* countRow_;
    QLabel* count_;
    QPushButton* toggle_;
    QVBoxLayout* leftOut_;
    kit::KeyedRows<EvidenceBox, EvidenceExcerpt, std::string> includedBoxes_;
    kit::KeyedRows<EvidenceBox, EvidenceExcerpt, std::string> leftOutBoxes_;
};

// The text of the labelling note; empty when the brief's outside text was labelled.
QString labellingNoteText(std::optional<EvidenceLabelling> labelling);

class EvidenceLabellingNote final : public QWidget {
public:
    explicit EvidenceLabellingNote(QWidget* parent = nullptr);
    void setLabelling(std::optional<EvidenceLabelling> labelling);
    QLabel* label() const { return text_; }

private:
    QLabel* text_;
};

// "N excerpt reads / excerpts read like instructions to an AI. ..."
QString evidenceCheckMessage(std::size_t count);
// The decisions "Write Brief" hands on: `earlier`, with one entry per excerpt of the check from `keep`
// (kept when the owner made no choice).
std::map<std::string, bool> evidenceDecisions(const EvidenceCheck& check, const std::map<std::string, bool>& keep);

// Asks keep-or-leave-out for each flagged excerpt of a check; "Write Brief" clears the model's pending check,
// closes, then hands the decisions to the check's continuation; "Cancel" clears it and closes.
class EvidenceCheckSheet final : public QDialog {
public:
    EvidenceCheckSheet(AppModel& model, EvidenceCheck check, QWidget* parent = nullptr);
    const EvidenceCheck& check() const { return check_; }
    void writeBrief();
    void cancel();
    // The segment buttons of the excerpt with the id.
    QPushButton* keepButton(const std::string& excerptID) const;
    QPushButton* leaveOutButton(const std::string& excerptID) const;

private:
    AppModel& model_;
    EvidenceCheck check_;
    std::map<std::string, bool> keep_;
};

} // namespace bw
