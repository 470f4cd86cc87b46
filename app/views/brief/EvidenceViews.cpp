#include "app/views/brief/EvidenceViews.h"

#include "app/views/brief/ShapedTexts.h"

#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/model/AppModel.h"
#include "base/Url.h"

#include <QAbstractEventDispatcher>
#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QStyleOption>
#include <QButtonGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QWheelEvent>
#include <QTextList>
#include <QTextTable>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

namespace bw {

using kit::qs;
namespace Palette = kit::Palette;

QString evidenceAddress(const QString& excerptID) { return QString::fromUtf8(evidenceScheme) + u':' + excerptID; }

QString evidenceTarget(const QUrl& address) {
    const QString text = address.toString();
    const QString prefix = QString::fromUtf8(evidenceScheme) + u':';
    if (address.scheme() != QString::fromUtf8(evidenceScheme) || !text.startsWith(prefix)) return {};
    return text.mid(prefix.size());
}

void linkEvidenceMarkers(QTextDocument& document, const std::set<std::string>& ids) {
    if (ids.empty()) return;
    static const QRegularExpression marker(QStringLiteral("\\[(E\\d+)\\]"));
    // Markers never span blocks; each block is searched on its own so positions map straight back.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        auto matches = marker.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const QString id = match.captured(1);
            if (!ids.contains(id.toStdString())) continue;
            QTextCursor cursor(&document);
            cursor.setPosition(block.position() + int(match.capturedStart(0)));
            cursor.setPosition(block.position() + int(match.capturedEnd(0)), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setAnchor(true);
            format.setAnchorHref(evidenceAddress(id));
            format.setForeground(Palette::building());
            cursor.mergeCharFormat(format);
        }
    }
}

QVariant InertDocument::loadResource(int, const QUrl&) { return {}; }

// ---------------------------------------------------------------------------------------------------------

namespace {

// What the screen reader hears of a Markdown text: its characters, the owner's selection and where each
// character is.
class MarkdownTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MarkdownTextAccessible(MarkdownText* text) : QAccessibleWidget(text, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return plain();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.selectableText = true;
        return state;
    }

    void selection(int index, int* start, int* end) const override {
        const QTextCursor& cursor = shown()->textCursor();
        *start = *end = 0;
        if (index != 0 || !cursor.hasSelection()) return;
        *start = cursor.selectionStart();
        *end = cursor.selectionEnd();
    }
    int selectionCount() const override { return shown()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0) return;
        QTextCursor cursor = shown()->textCursor();
        cursor.clearSelection();
        shown()->setTextCursor(cursor);
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        QTextCursor cursor(shown()->document());
        cursor.setPosition(std::clamp(start, 0, characterCount()));
        cursor.setPosition(std::clamp(end, 0, characterCount()), QTextCursor::KeepAnchor);
        shown()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return shown()->textCursor().position(); }
    void setCursorPosition(int position) override {
        QTextCursor cursor(shown()->document());
        cursor.setPosition(std::clamp(position, 0, characterCount()));
        shown()->setTextCursor(cursor);
    }
    QString text(int start, int end) const override { return plain().mid(start, end - start); }
    int characterCount() const override { return int(plain().size()); }
    QRect characterRect(int offset) const override {
        QTextCursor cursor(shown()->document());
        cursor.setPosition(std::clamp(offset, 0, characterCount()));
        const QRect at = shown()->cursorRect(cursor);
        return QRect(shown()->mapToGlobal(at.topLeft()), at.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return shown()->document()->documentLayout()->hitTest(shown()->mapFromGlobal(point), Qt::ExactHit);
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    MarkdownText* shown() const { return static_cast<MarkdownText*>(widget()); }
    QString plain() const { return shown()->document()->toPlainText(); }
};

QAccessibleInterface* markdownTextAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String(MarkdownText::staticMetaObject.className())) return nullptr;
    auto* text = qobject_cast<MarkdownText*>(object);
    return text ? new MarkdownTextAccessible(text) : nullptr;
}

} // namespace

MarkdownText::MarkdownText(QWidget* parent) : QWidget(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(markdownTextAccessible);
        return true;
    }();
    (void)accessible;
    auto* empty = new InertDocument(this);
    empty->setUndoRedoEnabled(false);
    empty->setDocumentMargin(0);
    document_ = empty;
    cursor_ = QTextCursor(document_);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFont(kit::kitFont(14));
    document_->setDefaultFont(font());
    QPalette colours = palette();
    colours.setColor(QPalette::Text, Palette::textSecondary());
    colours.setColor(QPalette::Link, Palette::accentLight());
    setPalette(colours);
}

namespace {

constexpr QTextDocument::MarkdownFeatures inertMarkdown =
    QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) | QTextDocument::MarkdownNoHTML;

} // namespace

void MarkdownText::setMarkdown(const QString& markdown, const std::set<std::string>& evidenceIDs) {
    MarkdownSource source{.markdown = markdown, .ids = evidenceIDs};
    if (shows(source)) return;
    adopt(buildDocument(markdown, evidenceIDs, font()), std::move(source));
}

void MarkdownText::setMarkdownItems(const QStringList& items, const std::set<std::string>& evidenceIDs) {
    MarkdownSource source{.list = true, .items = items, .ids = evidenceIDs};
    if (shows(source)) return;
    adopt(buildItemsDocument(items, evidenceIDs, font()), std::move(source));
}

void MarkdownText::setPlainText(const QString& text) {
    if (showsPlain(text)) return;
    adoptPlain(buildPlainDocument(text, font()), text);
}

namespace {

// Marks the items that only number a list on (see cutDocument).
constexpr int numberingItem = QTextFormat::UserProperty + 0x103;

// A copy of the fragment without the items that only number a list on (each empty); `first`: the fragment begins
// in one (its first block, copied, keeps no format of its own).
QTextDocumentFragment withoutNumberingItems(const QTextDocumentFragment& fragment, bool first) {
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(fragment);
    std::vector<int> items;
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
        const bool item = block.blockFormat().hasProperty(numberingItem) || (first && block == copy.begin());
        if (item && block.next().isValid()) items.push_back(block.blockNumber());
    }
    if (items.empty()) return fragment;
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        const QTextBlock block = copy.findBlockByNumber(*item);
        const QTextBlock next = block.next();
        const QTextBlockFormat format = next.blockFormat();
        const QTextCharFormat charFormat = next.charFormat();
        QTextCursor cursor(&copy);
        cursor.setPosition(block.position());
        cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(charFormat);
    }
    return QTextDocumentFragment(&copy);
}

// A document with the brief's text look, built apart from any widget, so no edit lays the text out again. It
// is read-only: it keeps no undo history.
std::unique_ptr<QTextDocument> briefDocument(const QFont& font) {
    auto text = std::make_unique<InertDocument>();
    text->setUndoRedoEnabled(false);
    text->setDefaultFont(font);
    text->setDocumentMargin(0);
    return text;
}

// Reads Markdown into the document. Outside an edit, every piece of text Qt's importer writes lays out the
// paragraph it goes into, so a paragraph of many spans (code, emphasis, escapes) took time in the square of
// its length; inside one edit the import takes time in proportion to the text.
void importMarkdown(QTextDocument& text, const QString& markdown) {
    QTextCursor edit(&text);
    edit.beginEditBlock();
    text.setMarkdown(markdown, inertMarkdown);
    edit.endEditBlock();
}

// Line spacing 3 on every block, then the evidence links.
void finishBriefDocument(QTextDocument& text, const std::set<std::string>& ids) {
    QTextCursor all(&text);
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);
    linkEvidenceMarkers(text, ids);
}

} // namespace

std::unique_ptr<QTextDocument> MarkdownText::buildDocument(const QString& markdown, const std::set<std::string>& ids,
                                                           const QFont& font) {
    // No HTML: raw tags in the text show as the characters they are.
    std::unique_ptr<QTextDocument> text = briefDocument(font);
    importMarkdown(*text, markdown);
    QTextCursor edit(text.get());
    edit.beginEditBlock();
    finishBriefDocument(*text, ids);
    edit.endEditBlock();
    return text;
}

std::unique_ptr<QTextDocument> MarkdownText::buildPlainDocument(const QString& text, const QFont& font) {
    std::unique_ptr<QTextDocument> document = briefDocument(font);
    document->setPlainText(text);
    return document;
}

std::unique_ptr<QTextDocument> MarkdownText::buildItemsDocument(const QStringList& items,
                                                                const std::set<std::string>& ids, const QFont& font) {
    std::unique_ptr<QTextDocument> text = briefDocument(font);
    QTextCursor cursor(text.get());
    cursor.beginEditBlock();
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    bullets.setIndent(1);
    QTextList* list = nullptr;
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (index > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const int start = cursor.position();
        InertDocument item;
        item.setUndoRedoEnabled(false);
        importMarkdown(item, items[index]);
        cursor.insertFragment(QTextDocumentFragment(&item));
        const QTextBlock first = text->findBlock(start);
        if (!list) list = QTextCursor(first).createList(bullets);
        else list->add(first);
        cursor.movePosition(QTextCursor::End);
    }
    finishBriefDocument(*text, ids);
    cursor.endEditBlock();
    return text;
}

namespace {

bool numbered(const QTextListFormat& format) { return format.style() <= QTextListFormat::ListDecimal; }

// Formats of the whole as a part takes them: without the objects of the whole (lists, tables) they name.
template <typename Format>
Format ownFormat(Format format) {
    format.clearProperty(QTextFormat::ObjectIndex);
    return format;
}

// Copies a document read whole into parts, block by block and fragment by fragment with their formats, in one
// pass over the whole: a block cut inside goes on from where the part before left it.
class PartWriter {
public:
    using Hand = std::function<void(std::unique_ptr<QTextDocument>, int, int)>;
    PartWriter(const QTextDocument& whole, qsizetype target, qsizetype limit, std::stop_token stop, const Hand& hand)
        : whole_(whole), target_(std::max<qsizetype>(target, 1)), limit_(std::max(limit, target_)),
          stop_(std::move(stop)), hand_(hand) {}

    void run() {
        begin(0);
        copyFrame(*whole_.rootFrame());
        if (!stopped_) finish(whole_.characterCount());
    }

private:
    void begin(int from) {
        part_ = briefDocument(whole_.defaultFont());
        cursor_ = QTextCursor(part_.get());
        cursor_.beginEditBlock();
        fresh_ = true;
        size_ = 0;
        from_ = from;
        lists_.clear();
    }
    void finish(int to) {
        cursor_.endEditBlock();
        cursor_ = QTextCursor();
        hand_(std::move(part_), from_, to);
        if (stop_.stop_requested()) stopped_ = true;
    }
    // Ends the part in hand at `at` when it holds the target, or when `length` more would take it over the limit;
    // true when it ended it.
    bool makeRoom(qsizetype length, int at) {
        if (size_ == 0 || (size_ < target_ && size_ + length <= limit_)) return false;
        finish(at);
        if (!stopped_) begin(at);
        return true;
    }

    void copyFrame(const QTextFrame& frame) {
        for (QTextFrame::iterator it = frame.begin(); !it.atEnd() && !stopped_; ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                if (auto* table = qobject_cast<QTextTable*>(child)) copyTable(*table);
                else copyFrame(*child);
            } else {
                copyBlock(it.currentBlock());
            }
        }
    }

    // A block of the part for `source`: the part's first unused block, else a new one. `rest`: the rest of a
    // block cut inside, which shows under the item it goes on with rather than as an item of its own.
    void startBlock(const QTextBlock& source, bool rest) {
        QTextBlockFormat format = ownFormat(source.blockFormat());
        QTextList* list = source.textList();
        if (rest && list) {
            format.setIndent(format.indent() + list->format().indent());
            list = nullptr;
        }
        const QTextCharFormat charFormat = ownFormat(source.charFormat());
        if (std::exchange(fresh_, false)) {
            cursor_.setBlockFormat(format);
            // A block that begins a table's cell, or follows a table, begins at the table's own mark, whose format
            // is the table's.
            if (cursor_.block().position() == 0) cursor_.setBlockCharFormat(charFormat);
        } else {
            cursor_.insertBlock(format, charFormat);
        }
        if (list) joinList(*list, source);
    }

    // Puts the block in hand into the part's list for `list`; a part that goes on with a numbered list numbers it
    // on: items before its first that show nothing and take no room.
    void joinList(QTextList& list, const QTextBlock& source) {
        if (const auto found = lists_.find(&list); found != lists_.end()) {
            found->second->add(cursor_.block());
            return;
        }
        QTextList* made = cursor_.createList(list.format());
        lists_.emplace(&list, made);
        const int before = numbered(list.format()) ? list.itemNumber(source) : 0;
        if (before <= 0) return;
        const QTextBlockFormat item = cursor_.blockFormat();
        QTextBlockFormat numbering = item;
        numbering.setProperty(numberingItem, true);
        const QTextCharFormat charFormat = cursor_.blockCharFormat();
        cursor_.setBlockFormat(numbering);
        for (int index = 1; index < before; ++index) cursor_.insertBlock(numbering, charFormat);
        cursor_.insertBlock(item, charFormat);
        for (QTextBlock block = made->item(0); block.isValid() && block.blockFormat().hasProperty(numberingItem);
             block = block.next())
            block.setVisible(false);
    }

    // The source block's text (`text`, all of it) from `from` to `to` with its formats; `fragments` is where the
    // copy before left off, moved on past the fragments copied whole. Only the characters copied are read: a
    // paragraph of megabytes in one format is copied in parts in time in proportion to its length.
    void copyText(const QTextBlock& block, const QString& text, QTextBlock::iterator& fragments, int from, int to) {
        for (; !fragments.atEnd(); ++fragments) {
            const QTextFragment fragment = fragments.fragment();
            const int begin = fragment.position() - block.position();
            const int end = begin + fragment.length();
            if (begin >= to) return;
            if (end > from) {
                const QString part = text.mid(std::max(from, begin), std::min(to, end) - std::max(from, begin));
                const QTextCharFormat format = ownFormat(fragment.charFormat());
                if (format.isImageFormat()) {
                    for (qsizetype i = 0; i < part.size(); ++i) cursor_.insertImage(format.toImageFormat());
                } else {
                    cursor_.insertText(part, format);
                }
            }
            if (end > to) return;
        }
    }

    // What laying a block out costs, as parts are measured: its characters and its runs of one format.
    static qsizetype weight(const QTextBlock& block) {
        qsizetype runs = 0;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) ++runs;
        return block.length() + runs;
    }

    // The offset in the block where what its text weighs from `from` on (from `fragments`, the fragment that holds
    // `from`) reaches `amount`; the end of its text when it weighs less.
    static qsizetype offsetAtWeight(const QTextBlock& block, QTextBlock::iterator fragments, qsizetype from,
                                    qsizetype amount) {
        for (; !fragments.atEnd(); ++fragments) {
            const QTextFragment fragment = fragments.fragment();
            const qsizetype begin = std::max<qsizetype>(fragment.position() - block.position(), from);
            const qsizetype end = fragment.position() - block.position() + fragment.length();
            if (end <= from) continue;
            // A run begun costs one more.
            --amount;
            if (end - begin >= amount) return begin + std::max<qsizetype>(amount, 0);
            amount -= end - begin;
        }
        return block.length() - 1;
    }

    // What the block weighs from `from` on (`fragments`: the fragment that holds it).
    static qsizetype weightFrom(const QTextBlock& block, QTextBlock::iterator fragments, qsizetype from) {
        qsizetype runs = 0;
        for (; !fragments.atEnd(); ++fragments) ++runs;
        return block.length() - from + runs;
    }

    // Where a part cut inside the block's text from `from` on ends: where it weighs about the target, at a line
    // break, else a space, before it (not too near the start) or after it within the limit; else at the target.
    qsizetype cutInside(const QTextBlock& block, const QString& text, const QTextBlock::iterator& fragments,
                        qsizetype from) const {
        const qsizetype aim = std::max(offsetAtWeight(block, fragments, from, target_), from + 1);
        const qsizetype nearest = from + (aim - from) / 2;
        const qsizetype farthest = offsetAtWeight(block, fragments, from, limit_);
        // Searched only within the part's bounds: a giant word is cut in time in proportion to its length.
        const QStringView view(text);
        for (const QChar mark : {QChar(QChar::LineSeparator), QChar(u' ')}) {
            const qsizetype before = view.sliced(nearest, std::max<qsizetype>(aim - nearest, 0)).lastIndexOf(mark);
            if (before >= 0) return nearest + before + 1;
            const qsizetype after =
                aim < farthest ? view.sliced(aim, farthest - aim).indexOf(mark) : qsizetype(-1);
            if (after >= 0) return aim + after + 1;
        }
        const qsizetype at = aim < text.size() && text[aim].isLowSurrogate() ? aim - 1 : aim;
        return std::max(at, from + 1);
    }

    void copyBlock(const QTextBlock& block) {
        const qsizetype cost = weight(block);
        makeRoom(cost, block.position());
        if (stopped_) return;
        QTextBlock::iterator fragments = block.begin();
        const QString text = block.text();
        if (size_ + cost <= limit_) {
            startBlock(block, false);
            copyText(block, text, fragments, 0, int(text.size()));
            size_ += cost;
            return;
        }
        // Heavier than a part: cut inside, in parts of about the target, until the rest fits in one.
        qsizetype offset = 0;
        while (offsetAtWeight(block, fragments, offset, limit_) < text.size()) {
            const qsizetype end = cutInside(block, text, fragments, offset);
            startBlock(block, offset > 0);
            copyText(block, text, fragments, int(offset), int(end));
            finish(block.position() + int(end));
            if (stopped_) return;
            begin(block.position() + int(end));
            offset = end;
        }
        startBlock(block, offset > 0);
        copyText(block, text, fragments, int(offset), int(text.size()));
        size_ = weightFrom(block, fragments, offset);
    }

    // What a row of the table weighs.
    static qsizetype rowWeight(const QTextTable& table, int row) {
        qsizetype cost = 1;
        for (int column = 0; column < table.columns(); ++column) {
            const QTextTableCell cell = table.cellAt(row, column);
            if (cell.row() != row || cell.column() != column) continue;
            for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
                if (it.currentBlock().isValid()) cost += weight(it.currentBlock());
            }
        }
        return cost;
    }

    // A table goes into the part in hand whole when it fits in a part, else row by row: a part full before a row
    // ends it there, and the rows go on in a table of the next part.
    void copyTable(const QTextTable& table) {
        std::vector<qsizetype> rows;
        for (int row = 0; row < table.rows(); ++row) rows.push_back(rowWeight(table, row));
        const qsizetype cost = std::accumulate(rows.begin(), rows.end(), qsizetype(1));
        const bool whole = cost <= limit_;
        if (whole) makeRoom(cost, table.firstPosition() - 1);
        QTextTable* made = nullptr;
        int madeRows = 0;
        for (int row = 0; row < table.rows() && !stopped_; ++row) {
            const int start = table.cellAt(row, 0).firstPosition() - 1;
            if (!whole && makeRoom(rows[std::size_t(row)], start)) made = nullptr;
            if (stopped_) return;
            if (!made) {
                QTextTableFormat format = ownFormat(table.format());
                if (row > 0) format.setHeaderRowCount(0);
                if (std::exchange(fresh_, false)) cursor_.setBlockFormat(QTextBlockFormat());
                made = cursor_.insertTable(1, table.columns(), format);
                madeRows = 0;
            } else {
                made->appendRows(1);
            }
            for (int column = 0; column < table.columns(); ++column) {
                // A cell that spans columns (Qt's reader joins an empty cell to the one before it) is copied once,
                // into cells joined as they are joined in the whole.
                const QTextTableCell cell = table.cellAt(row, column);
                if (cell.row() != row || cell.column() != column) continue;
                if (cell.columnSpan() > 1) made->mergeCells(madeRows, column, 1, cell.columnSpan());
                QTextTableCell into = made->cellAt(madeRows, column);
                into.setFormat(ownFormat(cell.format()));
                cursor_ = into.firstCursorPosition();
                fresh_ = true;
                for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
                    const QTextBlock block = it.currentBlock();
                    if (!block.isValid()) continue;
                    QTextBlock::iterator fragments = block.begin();
                    startBlock(block, false);
                    copyText(block, block.text(), fragments, 0, block.length() - 1);
                }
            }
            ++madeRows;
            size_ += rows[std::size_t(row)];
            cursor_.setPosition(made->lastPosition() + 1);
            fresh_ = true;
        }
    }

    const QTextDocument& whole_;
    const qsizetype target_;
    const qsizetype limit_;
    const std::stop_token stop_;
    const Hand& hand_;
    std::unique_ptr<QTextDocument> part_;
    QTextCursor cursor_;
    // The part's block in hand holds nothing yet: the first of a part, or the one after a table.
    bool fresh_ = true;
    qsizetype size_ = 0;
    int from_ = 0;
    bool stopped_ = false;
    std::map<const QTextList*, QTextList*> lists_;
};

} // namespace

void cutDocument(std::unique_ptr<QTextDocument> whole, qsizetype target, qsizetype limit, std::stop_token stop,
                 const std::function<void(std::unique_ptr<QTextDocument> part, int from, int to)>& part) {
    const int size = whole->characterCount();
    if (size <= target) {
        part(std::move(whole), 0, size);
        return;
    }
    PartWriter(*whole, target, limit, std::move(stop), part).run();
}

namespace {

// The document and every object in it (its layout, its lists and frames).
std::vector<QObject*> documentObjects(const QTextDocument& document) {
    std::vector<QObject*> objects{const_cast<QTextDocument*>(&document)};
    for (QObject* child : document.findChildren<QObject*>()) objects.push_back(child);
    return objects;
}

} // namespace

void MarkdownText::layOut(QTextDocument& document, int width) {
    if (width <= 0) return;
    document.setTextWidth(width);
    (void)document.size();
    // The layout is finished; only its report of the new size waits for this thread's event loop, which a
    // worker does not run. It is made now, so the document leaves this thread with no timer of it running.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        for (QObject* object : documentObjects(document)) {
            for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(object)) {
                QTimerEvent event(timer.timerId);
                QCoreApplication::sendEvent(object, &event);
            }
        }
    }
    releaseFontEngines(document);
}

bool MarkdownText::runsTimers(const QTextDocument& document) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return false;
    const std::vector<QObject*> objects = documentObjects(document);
    return std::any_of(objects.begin(), objects.end(),
                       [dispatcher](QObject* object) { return !dispatcher->registeredTimers(object).isEmpty(); });
}

void MarkdownText::releaseFontEngines(QTextDocument& document) {
    // Each paragraph's layout holds on to the font engine it used last; setting its font again lets that go
    // without discarding its lines.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (QTextLayout* layout = block.layout()) layout->setFont(layout->font());
    }
}

bool MarkdownSource::operator==(const MarkdownSource& other) const {
    if (list != other.list || from != other.from || to != other.to || ids != other.ids) return false;
    if (!digest.isEmpty() && !other.digest.isEmpty()) return digest == other.digest;
    return list ? items == other.items : markdown == other.markdown;
}

QByteArray markdownDigest(bool list, const QString& markdown, const QStringList& items) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto add = [&](const QString& text) {
        const qint64 size = text.size();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(sizeof(QChar))));
    };
    if (list) {
        for (const QString& item : items) add(item);
    } else {
        add(markdown);
    }
    return hash.result();
}

bool MarkdownText::shows(const MarkdownSource& source) const { return shown_ && !plain_ && source_ == source; }

void MarkdownText::adopt(std::unique_ptr<QTextDocument> document, MarkdownSource source) {
    shown_ = true;
    plain_ = false;
    source_ = std::move(source);
    if (!document->thread()) document->moveToThread(thread());
    document->setParent(this);
    QTextDocument* old = document_;
    if (old) ShapedTexts::shared().forget(*old);
    document_ = document.release();
    // A document laid out ahead keeps the glyphs it was shaped with: it is drawn without being shaped again.
    if (ShapedTexts::keepsGlyphs(*document_)) ShapedTexts::shared().use(*document_);
    cursor_ = QTextCursor(document_);
    linkFocus_ = false;
    pressedLink_.clear();
    selecting_ = false;
    // Nothing else refers to the document shown before: the cursor has moved to the new one.
    if (old && old->parent() == this) delete old;
    heights_ = {};
    waiting_ = false;
    updateGeometry();
    update();
}

void MarkdownText::adoptPlain(std::unique_ptr<QTextDocument> document, const QString& text) {
    adopt(std::move(document), MarkdownSource{.markdown = text});
    plain_ = true;
}

int MarkdownText::heightForWidth(int width) const {
    for (const auto& [known, height] : heights_) {
        if (known == width && known > 0) return height;
    }
    // A text waiting for its host answers the estimate it gave for the width again: a layout pass asks each
    // text more than once, and a long brief has thousands.
    if (waiting_ && estimate_.first == width) return estimate_.second;
    QTextDocument* text = document_;
    if (std::abs(text->textWidth() - width) > 0.5) {
        // Out of sight, an estimate, and the text goes to its host to be laid out: the layout that asked may keep
        // the estimate without resizing the text (it may already have that size), so the text's layouts learn
        // its real height from rewrap() whether or not a resize follows.
        if (mayWaitForWrap()) {
            waitForWrap();
            estimate_ = {width, estimatedHeight(width)};
            return estimate_.second;
        }
        text->setTextWidth(width);
    }
    const int height = int(std::ceil(text->size().height()));
    heights_[nextHeight_] = {width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

bool MarkdownText::mayWaitForWrap() const {
    return wrapLater && document_->textWidth() > 0 && isVisible() && kit::outOfSight(*this);
}

int MarkdownText::estimatedHeight(int width) const {
    // Wrapped paragraphs grow as the width shrinks; a text of short lines keeps a line per block at least.
    const QTextDocument* text = document_;
    const qreal laidWidth = std::max<qreal>(1, text->textWidth());
    // The height at the width it is laid out at, as measured last.
    qreal laidHeight = -1;
    for (const auto& [known, height] : heights_) {
        if (known > 0 && std::abs(known - laidWidth) < 0.5) laidHeight = height;
    }
    if (laidHeight < 0) laidHeight = text->size().height();
    const qreal proportional = laidHeight * laidWidth / std::max(1, width);
    const qreal lines = qreal(text->blockCount()) * fontMetrics().lineSpacing();
    return int(std::ceil(std::max(proportional, lines)));
}

void MarkdownText::waitForWrap() const {
    if (waiting_) return;
    waiting_ = true;
    wrapLater(const_cast<MarkdownText&>(*this));
}

void MarkdownText::rewrap() {
    if (!waiting_) return;
    wrapAtShownWidth();
    if (heightForWidth(width()) != height()) updateGeometry();
}

// Layouts ask for these before they know the width they will give; the height comes from heightForWidth at that
// width. Laying a long text out at a width it will never have would cost as much as showing it.
QSize MarkdownText::sizeHint() const {
    const auto& last = heights_[(nextHeight_ + heights_.size() - 1) % heights_.size()];
    if (last.first > 0) return {last.first, last.second};
    // A document laid out ahead (on a worker) is measured at the width it was laid out at.
    if (const int laid = int(document_->textWidth()); laid > 0) return {laid, heightForWidth(laid)};
    return {480, fontMetrics().lineSpacing()};
}

QSize MarkdownText::minimumSizeHint() const { return {60, fontMetrics().lineSpacing()}; }

void MarkdownText::resizeEvent(QResizeEvent*) {
    // The text is usually laid out at this width already: the layout asked for its height at it. A text out
    // of sight keeps its layout until its host or a paint lays it out again.
    const bool laidOut = std::abs(document_->textWidth() - width()) < 0.5;
    if (!laidOut) {
        if (mayWaitForWrap()) waitForWrap();
        else wrapAtShownWidth();
    }
    if (heightForWidth(width()) != height()) updateGeometry();
}

MarkdownText::~MarkdownText() {
    // The document may outlive the text (a host takes it to free elsewhere).
    ShapedTexts::shared().forget(*document_);
}

void MarkdownText::paintEvent(QPaintEvent* event) {
    // The text keeps its glyphs while it is among those drawn last, through its next layouts too.
    ShapedTexts::shared().use(*document_);
    // A layout may have measured the text at another width since the last resize, or left it to be laid out
    // when it comes into sight.
    const bool waited = waiting_;
    wrapAtShownWidth();
    QPainter painter(this);
    painter.setClipRect(event->rect());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = event->rect();
    if (hasFocus() && !linkFocus_) context.cursorPosition = cursor_.position();
    if (cursor_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor_;
        if (linkFocus_) {
            // A link chosen with the keyboard is marked as the style marks focus in text.
            QStyleOption option;
            option.initFrom(this);
            QStyleHintReturnVariant hint;
            style()->styleHint(QStyle::SH_TextControl_FocusIndicatorTextCharFormat, &option, this, &hint);
            selection.format = qvariant_cast<QTextFormat>(hint.variant).toCharFormat();
        } else {
            const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
            selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
            selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        }
        context.selections.append(selection);
    }
    document_->documentLayout()->draw(&painter, context);
    if (waited && heightForWidth(width()) != height()) updateGeometry();
}

void MarkdownText::wrapAtShownWidth() {
    waiting_ = false;
    if (std::abs(document_->textWidth() - width()) > 0.5) document_->setTextWidth(width());
}

void MarkdownText::setTextCursor(const QTextCursor& cursor) {
    if (cursor.document() != document_) return;
    cursor_ = cursor;
    linkFocus_ = false;
    update();
}

QRect MarkdownText::cursorRect(const QTextCursor& cursor) const {
    if (cursor.document() != document_) return {};
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = block.layout();
    if (!layout) return {};
    const int inBlock = cursor.position() - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid()) return {};
    const QPointF origin = document_->documentLayout()->blockBoundingRect(block).topLeft();
    const qreal x = line.cursorToX(inBlock);
    return QRectF(origin.x() + x, origin.y() + line.y(), 1, line.height()).toAlignedRect();
}

QString MarkdownText::anchorAt(const QPoint& point) const {
    return document_->documentLayout()->anchorAt(point);
}

void MarkdownText::selectAll() {
    cursor_.select(QTextCursor::Document);
    linkFocus_ = false;
    update();
}

void MarkdownText::copy() const {
    if (!cursor_.hasSelection()) return;
    const bool first = document_->findBlock(cursor_.selectionStart()).blockFormat().hasProperty(numberingItem);
    const QTextDocumentFragment fragment = withoutNumberingItems(QTextDocumentFragment(cursor_), first);
    auto* data = new QMimeData;
    data->setText(fragment.toPlainText());
    data->setHtml(fragment.toHtml());
    QGuiApplication::clipboard()->setMimeData(data);
}

int MarkdownText::positionAt(const QPointF& point) {
    wrapAtShownWidth();
    const int position = document_->documentLayout()->hitTest(point, Qt::FuzzyHit);
    return position < 0 ? 0 : position;
}

bool MarkdownText::event(QEvent* event) {
    // The keys the text answers to are its own while it has the focus, not the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void MarkdownText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressedLink_ = anchorAt(event->position().toPoint());
    const int position = positionAt(event->position());
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    if (linkFocus_) {
        cursor_.clearSelection();
        linkFocus_ = false;
    }
    cursor_.setPosition(position, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    selecting_ = true;
    update();
}

void MarkdownText::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        cursor_.setPosition(positionAt(event->position()), QTextCursor::KeepAnchor);
        update();
    }
    setCursor(anchorAt(point).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void MarkdownText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    selecting_ = false;
    const QString link = std::exchange(pressedLink_, QString());
    // A click on a link follows it; a drag that selected text from it does not.
    if (!link.isEmpty() && !cursor_.hasSelection() && anchorAt(event->position().toPoint()) == link &&
        linkActivated)
        linkActivated(QUrl(link));
}

void MarkdownText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    cursor_.setPosition(positionAt(event->position()));
    cursor_.select(QTextCursor::WordUnderCursor);
    linkFocus_ = false;
    selecting_ = false;
    pressedLink_.clear();
    update();
}

void MarkdownText::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
    wrapAtShownWidth();
    if (linkFocus_) {
        linkFocus_ = false;
        if (mode == QTextCursor::MoveAnchor) cursor_.clearSelection();
    }
    cursor_.movePosition(operation, mode);
    update();
}

void MarkdownText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && linkFocus_) {
        const QString link = cursor_.charFormat().anchorHref();
        if (!link.isEmpty() && linkActivated) linkActivated(QUrl(link));
        return;
    }
    static const std::pair<QKeySequence::StandardKey, std::pair<QTextCursor::MoveOperation, QTextCursor::MoveMode>>
        moves[] = {
            {QKeySequence::MoveToNextChar, {QTextCursor::Right, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToPreviousChar, {QTextCursor::Left, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToNextWord, {QTextCursor::NextWord, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToPreviousWord, {QTextCursor::PreviousWord, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToNextLine, {QTextCursor::Down, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToPreviousLine, {QTextCursor::Up, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToStartOfLine, {QTextCursor::StartOfLine, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToEndOfLine, {QTextCursor::EndOfLine, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToStartOfDocument, {QTextCursor::Start, QTextCursor::MoveAnchor}},
            {QKeySequence::MoveToEndOfDocument, {QTextCursor::End, QTextCursor::MoveAnchor}},
            {QKeySequence::SelectNextChar, {QTextCursor::Right, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectPreviousChar, {QTextCursor::Left, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectNextWord, {QTextCursor::NextWord, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectPreviousWord, {QTextCursor::PreviousWord, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectNextLine, {QTextCursor::Down, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectPreviousLine, {QTextCursor::Up, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectStartOfLine, {QTextCursor::StartOfLine, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectEndOfLine, {QTextCursor::EndOfLine, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectStartOfDocument, {QTextCursor::Start, QTextCursor::KeepAnchor}},
            {QKeySequence::SelectEndOfDocument, {QTextCursor::End, QTextCursor::KeepAnchor}},
        };
    for (const auto& [keys, move] : moves) {
        if (event->matches(keys)) {
            moveCursor(move.first, move.second);
            return;
        }
    }
    event->ignore();
}

void MarkdownText::focusInEvent(QFocusEvent* event) {
    // Tabbing into the text goes to its first link (backwards, its last), as from one link to the next.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        const bool next = event->reason() == Qt::TabFocusReason;
        cursor_ = QTextCursor(document_);
        if (!next) cursor_.movePosition(QTextCursor::End);
        linkFocus_ = false;
        focusLink(next);
    }
    update();
    QWidget::focusInEvent(event);
}

void MarkdownText::focusOutEvent(QFocusEvent* event) {
    // A link chosen with the keyboard is let go; text the owner selected stays selected.
    if (linkFocus_ && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        cursor_.clearSelection();
        linkFocus_ = false;
    }
    update();
    QWidget::focusOutEvent(event);
}

bool MarkdownText::focusNextPrevChild(bool next) {
    // Called for the Tab key the text itself was sent.
    if (focusLink(next)) return true;
    return QWidget::focusNextPrevChild(next);
}

bool MarkdownText::focusLink(bool next) {
    // Runs of characters that link to one address, in document order.
    const int from = cursor_.hasSelection() ? (next ? cursor_.selectionEnd() : cursor_.selectionStart())
                                            : cursor_.position();
    int foundStart = -1;
    int foundEnd = -1;
    QString href;
    const auto consider = [&](int start, int end, const QString& address) {
        if (next ? start < from : end > from) return false;
        if (next && foundStart >= 0) return true;
        foundStart = start;
        foundEnd = end;
        href = address;
        return next;
    };
    int runStart = -1;
    int runEnd = -1;
    QString runHref;
    bool done = false;
    for (QTextBlock block = document_->begin(); block.isValid() && !done; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd() && !done; ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString address = format.isAnchor() ? format.anchorHref() : QString();
            if (!address.isEmpty() && address == runHref && fragment.position() == runEnd) {
                runEnd = fragment.position() + fragment.length();
                continue;
            }
            if (runStart >= 0) done = consider(runStart, runEnd, runHref);
            runStart = address.isEmpty() ? -1 : fragment.position();
            runEnd = address.isEmpty() ? -1 : fragment.position() + fragment.length();
            runHref = address;
        }
    }
    if (!done && runStart >= 0) consider(runStart, runEnd, runHref);
    if (foundStart < 0) return false;
    cursor_.setPosition(foundStart);
    cursor_.setPosition(foundEnd, QTextCursor::KeepAnchor);
    linkFocus_ = true;
    update();
    return true;
}

void MarkdownText::contextMenuEvent(QContextMenuEvent* event) {
    const QString link = anchorAt(event->pos());
    QMenu menu(this);
    if (!link.isEmpty()) {
        menu.addAction(QStringLiteral("Copy Link Location"), this,
                       [link] { QGuiApplication::clipboard()->setText(link); });
    }
    QAction* copying = menu.addAction(QStringLiteral("Copy"), this, [this] { copy(); });
    copying->setEnabled(cursor_.hasSelection() && !linkFocus_);
    menu.addAction(QStringLiteral("Select All"), this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

void followBriefLink(const QUrl& address, const std::function<void(const QString&)>& scrollTo) {
    if (address.scheme() == QString::fromUtf8(evidenceScheme)) {
        if (scrollTo) scrollTo(evidenceTarget(address));
        return;
    }
    if (const auto web = Url::parse(address.toString().toStdString())) kit::openWebAddress(*web);
}

// ---------------------------------------------------------------------------------------------------------

namespace {

QString sourceLabel(UntrustedEvidence::Source source) {
    return QString::fromUtf8(UntrustedEvidence::name(source).data(), qsizetype(UntrustedEvidence::name(source).size()));
}

QString flagReasons(const std::vector<UntrustedEvidence::Flag>& flags) {
    QStringList reasons;
    for (const auto& flag : flags) reasons << qs(flag.reason);
    return reasons.join(QStringLiteral(" · "));
}

QLabel* wrappedPlain(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    label->setSizePolicy(kit::wrappedTextPolicy());
    return label;
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(kit::symbolPixmap(symbol, size, colour, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

QString quoteText(const EvidenceExcerpt& excerpt) { return qs(UntrustedEvidence::neutralizeText(excerpt.text)); }

QFont EvidenceBox::quoteFont() { return kit::kitFont(13); }

PreparedQuotes prepareQuotes(const std::vector<EvidenceExcerpt>& excerpts, const QFont& font, int listWidth,
                             std::stop_token stop) {
    PreparedQuotes quotes;
    const int width = EvidenceBox::quoteWidth(listWidth);
    for (const EvidenceExcerpt& excerpt : excerpts) {
        if (stop.stop_requested()) break;
        QString text = quoteText(excerpt);
        std::unique_ptr<QTextDocument> document = MarkdownText::buildPlainDocument(text, font);
        if (listWidth > 0 && width > 0) MarkdownText::layOut(*document, width);
        document->moveToThread(nullptr);
        quotes.emplace(std::move(text), std::move(document));
    }
    return quotes;
}

EvidenceBox::EvidenceBox(const EvidenceExcerpt& excerpt, QWidget* parent, std::unique_ptr<QTextDocument> quote)
    : QWidget(parent), excerpt_(excerpt) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(margin, margin, margin, margin);
    stack->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbolLabel(QStringLiteral("shield.lefthalf.filled"), 11, Palette::building(), this));
    origin_ = kit::plainLabel(QString(), kit::kitFont(11, QFont::DemiBold, kit::FontStyle::mono), Palette::building(), this);
    origin_->setObjectName(QStringLiteral("origin"));
    header->addWidget(origin_);
    name_ = new kit::ElidedLabel(QString(), kit::kitFont(11), Palette::building(), this);
    name_->setObjectName(QStringLiteral("name"));
    header->addWidget(name_, 1);
    stack->addLayout(header);
    // Selectable with the mouse, and copied from once clicked; Tab passes it by, as it has no links.
    quote_ = new MarkdownText(this);
    quote_->setObjectName(QStringLiteral("text"));
    quote_->setFont(quoteFont());
    quote_->setFocusPolicy(Qt::ClickFocus);
    stack->addWidget(quote_);
    reasons_ = wrappedPlain(QString(), kit::kitFont(11.5), Palette::attention(), this);
    reasons_->setObjectName(QStringLiteral("reasons"));
    stack->addWidget(reasons_);
    showExcerpt(excerpt, std::move(quote));
}

void EvidenceBox::setExcerpt(const EvidenceExcerpt& excerpt, std::unique_ptr<QTextDocument> quote) {
    if (excerpt == excerpt_) return;
    excerpt_ = excerpt;
    showExcerpt(excerpt, std::move(quote));
}

void EvidenceBox::showExcerpt(const EvidenceExcerpt& excerpt, std::unique_ptr<QTextDocument> quote) {
    auto setText = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    const QString origin = qs(excerpt.id) + QStringLiteral(" · Outside evidence: ") + sourceLabel(excerpt.source);
    setText(origin_, origin);
    setText(name_, qs(excerpt.name));
    name_->setVisible(!excerpt.name.empty());
    const QString text = quoteText(excerpt);
    if (!quote_->showsPlain(text)) {
        if (quote) quote_->adoptPlain(std::move(quote), text);
        else quote_->setPlainText(text);
    }
    setText(reasons_, flagReasons(excerpt.flags));
    reasons_->setVisible(excerpt.isFlagged());
    setAccessibleName(origin);
}

void EvidenceBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Palette::withOpacity(Palette::building(), 0.35), 1));
    painter.setBrush(Palette::withOpacity(Palette::building(), 0.08));
    painter.drawRoundedRect(plate, 6, 6);
}

EvidenceExcerptList::EvidenceExcerptList(QWidget* parent)
    : QWidget(parent),
      includedBoxes_([](const EvidenceExcerpt& excerpt) { return excerpt.id; },
                     [this](const EvidenceExcerpt& excerpt) {
                         return makeBox(excerpt, QStringLiteral("excerpt-") + qs(excerpt.id), false);
                     },
                     [this](EvidenceBox& box, const EvidenceExcerpt& excerpt) { updateBox(box, excerpt); }),
      leftOutBoxes_([](const EvidenceExcerpt& excerpt) { return excerpt.id; },
                    [this](const EvidenceExcerpt& excerpt) {
                        return makeBox(excerpt, QStringLiteral("leftOutExcerpt"), true);
                    },
                    [this](EvidenceBox& box, const EvidenceExcerpt& excerpt) { updateBox(box, excerpt); }) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    included_ = new QVBoxLayout;
    included_->setSpacing(8);
    stack->addLayout(included_);
    countRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(countRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    count_ = kit::plainLabel(QString(), kit::kitFont(12), Palette::textTertiary(), countRow_);
    count_->setObjectName(QStringLiteral("leftOutCount"));
    toggle_ = new QPushButton(QStringLiteral("Show"), countRow_);
    toggle_->setObjectName(QStringLiteral("showLeftOut"));
    toggle_->setFlat(true);
    toggle_->setCursor(Qt::PointingHandCursor);
    toggle_->setFont(kit::kitFont(12, QFont::Medium));
    toggle_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; color: %1; }")
                               .arg(Palette::accentLight().name()));
    row->addWidget(count_);
    row->addWidget(toggle_);
    row->addStretch(1);
    stack->addWidget(countRow_);
    leftOut_ = new QVBoxLayout;
    leftOut_->setSpacing(8);
    stack->addLayout(leftOut_);
    countRow_->hide();
    connect(toggle_, &QPushButton::clicked, this, [this] {
        showLeftOut_ = !showLeftOut_;
        place();
    });
}

void EvidenceExcerptList::setExcerpts(const std::vector<EvidenceExcerpt>& excerpts, bool foldAgain,
                                      PreparedQuotes quotes) {
    // Documents prepared for other excerpts are let go; those for these wait for their boxes.
    if (!quotes.empty()) quotes_ = std::move(quotes);
    if (excerpts == excerpts_ && !(foldAgain && showLeftOut_)) return;
    excerpts_ = excerpts;
    if (foldAgain) showLeftOut_ = false;
    place();
}

void EvidenceExcerptList::setWrapLater(std::function<void(MarkdownText&)> wrapLater) {
    wrapLater_ = std::move(wrapLater);
    for (const auto* rows : {&includedBoxes_, &leftOutBoxes_}) {
        for (EvidenceBox* box : rows->widgets()) box->quote()->wrapLater = wrapLater_;
    }
}

EvidenceBox* EvidenceExcerptList::makeBox(const EvidenceExcerpt& excerpt, const QString& name, bool dimmed) {
    auto* box = new EvidenceBox(excerpt, this, takeQuote(excerpt));
    box->setObjectName(name);
    box->quote()->wrapLater = wrapLater_;
    if (dimmed) {
        auto* dim = new QGraphicsOpacityEffect(box);
        dim->setOpacity(0.6);
        box->setGraphicsEffect(dim);
    }
    // A box is laid out when it is shown, at the size it has: at the list's width, its quote is measured at the
    // width it was prepared for, and not at a new widget's default width first.
    if (width() > 0) box->resize(width(), box->heightForWidth(width()));
    return box;
}

void EvidenceExcerptList::updateBox(EvidenceBox& box, const EvidenceExcerpt& excerpt) {
    if (!(box.excerpt() == excerpt)) box.setExcerpt(excerpt, takeQuote(excerpt));
}

std::unique_ptr<QTextDocument> EvidenceExcerptList::takeQuote(const EvidenceExcerpt& excerpt) {
    if (quotes_.empty()) return {};
    const auto found = quotes_.find(quoteText(excerpt));
    if (found == quotes_.end()) return {};
    std::unique_ptr<QTextDocument> document = std::move(found->second);
    quotes_.erase(found);
    return document;
}

void EvidenceExcerptList::place() {
    std::vector<EvidenceExcerpt> included;
    std::vector<EvidenceExcerpt> leftOut;
    for (const EvidenceExcerpt& excerpt : excerpts_) (excerpt.isIncluded() ? included : leftOut).push_back(excerpt);
    includedBoxes_.show(included, included_);
    countRow_->setVisible(!leftOut.empty());
    const QString count = QString::number(leftOut.size()) + QStringLiteral(" excerpt") +
                          (leftOut.size() == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" left out by you");
    if (count_->text() != count) count_->setText(count);
    const QString toggle = showLeftOut_ ? QStringLiteral("Hide") : QStringLiteral("Show");
    if (toggle_->text() != toggle) toggle_->setText(toggle);
    leftOutBoxes_.show(showLeftOut_ ? leftOut : std::vector<EvidenceExcerpt>{}, leftOut_);
}

EvidenceBox* EvidenceExcerptList::boxFor(const QString& excerptID) const {
    if (excerptID.isEmpty()) return nullptr;
    for (int i = 0; i < included_->count(); ++i) {
        auto* box = dynamic_cast<EvidenceBox*>(included_->itemAt(i)->widget());
        if (box && qs(box->excerpt().id) == excerptID) return box;
    }
    return nullptr;
}

QList<EvidenceBox*> EvidenceExcerptList::boxes() const {
    QList<EvidenceBox*> found;
    for (QVBoxLayout* layout : {included_, leftOut_}) {
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* box = dynamic_cast<EvidenceBox*>(layout->itemAt(i)->widget())) found << box;
        }
    }
    return found;
}

// ---------------------------------------------------------------------------------------------------------

QString labellingNoteText(std::optional<EvidenceLabelling> labelling) {
    if (!labelling) return QStringLiteral("Written before outside text was labelled. Write a new version to label it.");
    if (*labelling == EvidenceLabelling::off)
        return QStringLiteral("Written with outside-text labelling switched off in Build Standards.");
    return {};
}

EvidenceLabellingNote::EvidenceLabellingNote(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(symbolLabel(QStringLiteral("info.circle"), 12, Palette::textTertiary(), this));
    text_ = kit::plainLabel(QString(), kit::kitFont(12), Palette::textTertiary(), this);
    text_->setObjectName(QStringLiteral("labellingNote"));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    hide();
}

void EvidenceLabellingNote::setLabelling(std::optional<EvidenceLabelling> labelling) {
    const QString text = labellingNoteText(labelling);
    if (text_->text() != text) text_->setText(text);
    setVisible(!text.isEmpty());
}

// ---------------------------------------------------------------------------------------------------------

QString evidenceCheckMessage(std::size_t count) {
    return QString::number(count) + QStringLiteral(" excerpt") +
           (count == 1 ? QStringLiteral(" reads") : QStringLiteral("s read")) +
           QStringLiteral(" like instructions to an AI. They'll be fenced off either way; choose whether to include "
                          "them.");
}

std::map<std::string, bool> evidenceDecisions(const EvidenceCheck& check, const std::map<std::string, bool>& keep) {
    std::map<std::string, bool> decisions = check.earlier;
    for (const EvidenceExcerpt& excerpt : check.excerpts) {
        const auto choice = keep.find(excerpt.key);
        decisions[excerpt.key] = choice == keep.end() ? true : choice->second;
    }
    return decisions;
}

namespace {

// The cleaned excerpt text with the first occurrence of each flag's phrase marked, as rich text made only of
// escaped characters.
QString markedExcerptHtml(const EvidenceExcerpt& excerpt) {
    const QString shown = qs(UntrustedEvidence::neutralizeText(excerpt.text));
    // Which flag (by position) marks each character; the later flag wins where ranges overlap.
    std::vector<int> marks(std::size_t(shown.size()), -1);
    for (std::size_t index = 0; index < excerpt.flags.size(); ++index) {
        const QString phrase = qs(excerpt.flags[index].phrase);
        if (phrase.isEmpty()) continue;
        const qsizetype at = shown.indexOf(phrase, 0, Qt::CaseInsensitive);
        if (at < 0) continue;
        for (qsizetype i = at; i < at + phrase.size() && i < shown.size(); ++i) marks[std::size_t(i)] = int(index);
    }
    const QColor highlight = Palette::withOpacity(Palette::attention(), 0.16);
    const QString markOpen = QStringLiteral("<span style=\"color:%1; background-color:rgba(%2,%3,%4,%5)\">")
                                 .arg(Palette::attention().name())
                                 .arg(highlight.red())
                                 .arg(highlight.green())
                                 .arg(highlight.blue())
                                 .arg(highlight.alphaF(), 0, 'f', 2);
    QString html = QStringLiteral("<span style=\"color:%1; white-space:pre-wrap\">").arg(Palette::textSecondary().name());
    bool open = false;
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) { html += shown.mid(runStart, end - runStart).toHtmlEscaped(); };
    for (qsizetype i = 0; i <= shown.size(); ++i) {
        const bool marked = i < shown.size() && marks[std::size_t(i)] >= 0;
        if (i == shown.size() || marked != open) {
            flush(i);
            runStart = i;
            if (i == shown.size()) break;
            html += marked ? markOpen : QStringLiteral("</span>");
            open = marked;
        }
    }
    if (open) html += QStringLiteral("</span>");
    html += QStringLiteral("</span>");
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

class ExcerptRow final : public QWidget {
public:
    ExcerptRow(const EvidenceExcerpt& excerpt, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("row-") + qs(excerpt.id));
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(12, 12, 12, 12);
        stack->setSpacing(8);
        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        header->addWidget(symbolLabel(QStringLiteral("quote.opening"), 12, Palette::attention(), this));
        auto* origin = new kit::ElidedLabel(sourceLabel(excerpt.source) + QStringLiteral(" · ") + qs(excerpt.name),
                                            kit::kitFont(12, QFont::Medium), Palette::textSecondary(), this);
        origin->setObjectName(QStringLiteral("origin"));
        header->addWidget(origin, 1);
        stack->addLayout(header);
        // Escaped characters only: nothing in the outside text is read as markup.
        auto* text = new QLabel(markedExcerptHtml(excerpt), this);
        text->setObjectName(QStringLiteral("text"));
        text->setTextFormat(Qt::RichText);
        text->setFont(kit::kitFont(13));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setOpenExternalLinks(false);
        stack->addWidget(text);
        if (!excerpt.flags.empty()) {
            QLabel* reasons = wrappedPlain(flagReasons(excerpt.flags), kit::kitFont(12), Palette::attention(), this);
            reasons->setObjectName(QStringLiteral("reasons"));
            stack->addWidget(reasons);
        }
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        keep = new QPushButton(QStringLiteral("Keep as evidence"), this);
        keep->setObjectName(QStringLiteral("keep"));
        leaveOut = new QPushButton(QStringLiteral("Leave out"), this);
        leaveOut->setObjectName(QStringLiteral("leaveOut"));
        auto* group = new QButtonGroup(this);
        for (QPushButton* segment : {keep, leaveOut}) {
            segment->setCheckable(true);
            segment->setAutoDefault(false);
            segment->setAccessibleDescription(QStringLiteral("Include"));
            group->addButton(segment);
            segments->addWidget(segment);
        }
        keep->setStyleSheet(segmentStyle(true));
        leaveOut->setStyleSheet(segmentStyle(false));
        group->setExclusive(true);
        keep->setChecked(true);
        segments->addStretch(1);
        stack->addLayout(segments);
    }
    QPushButton* keep;
    QPushButton* leaveOut;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Palette::hairline(), 1));
        painter.setBrush(Palette::surface());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    static QString segmentStyle(bool leading) {
        const QString corners = leading ? QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                                        : QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;");
        return QStringLiteral("QPushButton { padding: 4px 12px; border: 1px solid %1; background: %2; color: %3; %4 }"
                              "QPushButton:checked { background: %5; color: %6; }")
            .arg(Palette::border().name(), Palette::surfaceRaised().name(), Palette::textSecondary().name(), corners,
                 Palette::surfaceHigh().name(), Palette::textPrimary().name());
    }
};

} // namespace

EvidenceCheckSheet::EvidenceCheckSheet(AppModel& model, EvidenceCheck check, QWidget* parent)
    : QDialog(parent), model_(model), check_(std::move(check)) {
    setObjectName(QStringLiteral("evidenceCheckSheet"));
    setWindowTitle(QStringLiteral("Check outside text before writing"));
    setFixedSize(600, 520);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Palette::background());
    setPalette(colours);
    setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(6);
    QLabel* title = kit::plainLabel(QStringLiteral("Check outside text before writing"),
                                    kit::kitFont(18, QFont::DemiBold), Palette::textPrimary(), this);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    QLabel* message = wrappedPlain(evidenceCheckMessage(check_.excerpts.size()), kit::kitFont(13),
                                   Palette::textSecondary(), this);
    message->setObjectName(QStringLiteral("message"));
    header->addWidget(message);
    stack->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* rows = new QWidget(scroll);
    rows->setAutoFillBackground(false);
    auto* rowStack = new QVBoxLayout(rows);
    rowStack->setContentsMargins(20, 0, 20, 12);
    rowStack->setSpacing(10);
    for (const EvidenceExcerpt& excerpt : check_.excerpts) {
        auto* row = new ExcerptRow(excerpt, rows);
        const std::string key = excerpt.key;
        connect(row->keep, &QPushButton::clicked, this, [this, key] { keep_[key] = true; });
        connect(row->leaveOut, &QPushButton::clicked, this, [this, key] { keep_[key] = false; });
        rowStack->addWidget(row);
    }
    rowStack->addStretch(1);
    scroll->setWidget(rows);
    scroll->viewport()->setAutoFillBackground(false);
    stack->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    cancelButton->setAutoDefault(false);
    auto* write = new kit::KitButton(QStringLiteral("Write Brief"), kit::KitButton::Style::accent, this);
    write->setObjectName(QStringLiteral("writeBrief"));
    write->setDefault(true);
    footer->addWidget(cancelButton);
    footer->addWidget(write);
    stack->addLayout(footer);
    connect(cancelButton, &QPushButton::clicked, this, &EvidenceCheckSheet::cancel);
    connect(write, &QPushButton::clicked, this, &EvidenceCheckSheet::writeBrief);
    // Escape closes through reject(): the same as "Cancel".
    connect(this, &QDialog::rejected, this, [this] {
        if (model_.pendingEvidenceCheck() && model_.pendingEvidenceCheck()->id == check_.id)
            model_.setPendingEvidenceCheck(std::nullopt);
    });
}

void EvidenceCheckSheet::writeBrief() {
    const std::map<std::string, bool> decisions = evidenceDecisions(check_, keep_);
    auto proceed = check_.proceed;
    if (model_.pendingEvidenceCheck() && model_.pendingEvidenceCheck()->id == check_.id)
        model_.setPendingEvidenceCheck(std::nullopt);
    accept();
    // The sheet is gone before the writing starts.
    if (proceed) QTimer::singleShot(0, &model_, [proceed, decisions] { proceed(decisions); });
}

void EvidenceCheckSheet::cancel() { reject(); }

QPushButton* EvidenceCheckSheet::keepButton(const std::string& excerptID) const {
    auto* row = findChild<QWidget*>(QStringLiteral("row-") + qs(excerptID));
    return row ? row->findChild<QPushButton*>(QStringLiteral("keep")) : nullptr;
}

QPushButton* EvidenceCheckSheet::leaveOutButton(const std::string& excerptID) const {
    auto* row = findChild<QWidget*>(QStringLiteral("row-") + qs(excerptID));
    return row ? row->findChild<QPushButton*>(QStringLiteral("leaveOut")) : nullptr;
}

} // namespace bw
