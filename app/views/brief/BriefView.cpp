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
#include <QLibrary>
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

// Texts are gathered (items of a list, blocks of a text) until a piece holds about this many characters...
constexpr qsizetype pieceCharacters = 2500;
// ...and a piece is cut where it must so it holds no more than this: its layout, on the GUI thread, takes time
// that grows faster than its length when the text changes format often.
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

bool isBlank(QStringView line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

// A run of three or more backticks or tildes after at most three spaces, as a code fence begins and ends.
struct FenceRun {
    QChar mark;
    qsizetype length = 0;
    QStringView rest; // what follows the run on the line
};

std::optional<FenceRun> fenceRun(QStringView line) {
    qsizetype at = 0;
    while (at < line.size() && line[at] == u' ') ++at;
    if (at > 3 || at >= line.size() || (line[at] != u'`' && line[at] != u'~')) return std::nullopt;
    qsizetype end = at;
    while (end < line.size() && line[end] == line[at]) ++end;
    if (end - at < 3) return std::nullopt;
    return FenceRun{line[at], end - at, line.mid(end)};
}

// Whether the line opens fenced code: a backtick fence's info string holds no backtick (such a line is
// inline code in a paragraph).
bool opensFence(QStringView line) {
    const auto run = fenceRun(line);
    return run && (run->mark == u'~' || !run->rest.contains(u'`'));
}

bool isTabOrSpace(QChar c) { return c == u' ' || c == u'\t'; }

// Whether the line closes the fenced code that `opening` opened: the same mark, at least as many, and after
// them only spaces (the brief's Markdown reader takes a tab there for code, and anything else too).
bool closesFence(QStringView line, QStringView opening) {
    const auto run = fenceRun(line);
    const auto opened = fenceRun(opening);
    return run && opened && run->mark == opened->mark && run->length >= opened->length &&
           std::all_of(run->rest.begin(), run->rest.end(), [](QChar c) { return c == u' '; });
}

// The columns the white space at the start of a line takes (a tab goes on to the next multiple of four), and
// how many characters that is.
struct Indent {
    qsizetype columns = 0;
    qsizetype characters = 0;
};

Indent indentOf(QStringView line) {
    Indent indent;
    while (indent.characters < line.size() && isTabOrSpace(line[indent.characters])) {
        indent.columns = line[indent.characters] == u'\t' ? (indent.columns / 4 + 1) * 4 : indent.columns + 1;
        ++indent.characters;
    }
    return indent;
}

// The line without the white space that takes its first `columns` columns.
QStringView dedented(QStringView line, qsizetype columns) {
    qsizetype column = 0;
    qsizetype at = 0;
    while (at < line.size() && column < columns && isTabOrSpace(line[at])) {
        const qsizetype next = line[at] == u'\t' ? (column / 4 + 1) * 4 : column + 1;
        if (next > columns) break;
        column = next;
        ++at;
    }
    return line.mid(at);
}

// A list item's marker at the start of `text` ("-", "*", "+", or up to nine digits and "." or ")") and the
// white space after it: how many characters they take, or 0 when the text begins with none.
struct ListMarker {
    qsizetype width = 0;   // the marker and the white space after it (one column when the item is empty)
    QChar mark;            // the bullet, or the character after the number: items of one list share it
    bool ordered = false;
    bool one = false;      // an ordered marker numbered 1
    bool empty = false;    // nothing follows the marker on the line
};

std::optional<ListMarker> listMarker(QStringView text) {
    qsizetype at = 0;
    ListMarker marker;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'*' || text[0] == u'+')) {
        at = 1;
        marker.mark = text[0];
    } else {
        while (at < text.size() && at < 9 && text[at].isDigit() && text[at].unicode() < 128) ++at;
        if (at == 0 || at >= text.size() || (text[at] != u'.' && text[at] != u')')) return std::nullopt;
        marker.mark = text[at];
        marker.ordered = true;
        marker.one = text.first(at).toInt() == 1;
        ++at;
    }
    if (at == text.size()) {
        marker.empty = true;
        marker.width = at + 1;
        return marker;
    }
    if (!isTabOrSpace(text[at])) return std::nullopt;
    const Indent after = indentOf(text.mid(at));
    if (after.characters == text.size() - at) {
        marker.empty = true;
        marker.width = at + 1;
        return marker;
    }
    // Five columns or more after the marker begin indented code in the item: the content starts one after it.
    marker.width = after.columns > 4 ? at + 1 : at + after.characters;
    return marker;
}

bool isThematicBreak(QStringView text) {
    if (text.isEmpty() || (text[0] != u'-' && text[0] != u'*' && text[0] != u'_')) return false;
    qsizetype marks = 0;
    for (QChar c : text) {
        if (c == text[0]) ++marks;
        else if (!isTabOrSpace(c)) return false;
    }
    return marks >= 3;
}

// Whether a line under a paragraph makes it a heading: only `mark` after at most three spaces, then white space.
bool isSetextUnderline(QStringView line, QChar mark) {
    const Indent indent = indentOf(line);
    if (indent.columns > 3) return false;
    QStringView text = line.mid(indent.characters);
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [mark](QChar c) { return c == mark; });
}

// A line of the text from `begin` to `end`, without the carriage return of a line break written as two.
QStringView lineBetween(const QString& text, qsizetype begin, qsizetype end) {
    QStringView line = QStringView(text).mid(begin, end - begin);
    if (line.endsWith(u'\r')) line.chop(1);
    return line;
}

bool isHeading(QStringView text) {
    qsizetype hashes = 0;
    while (hashes < text.size() && text[hashes] == u'#') ++hashes;
    return hashes >= 1 && hashes <= 6 && (hashes == text.size() || isTabOrSpace(text[hashes]));
}

// Whether a line, as the first line of a text, begins a block other than a paragraph (a fence, a heading, a
// list, a quote, a rule or indented code); and whether it also does so after a line of a paragraph, where a
// numbered list that does not begin at 1, an empty item and indented code do not.
bool beginsBlock(QStringView line) {
    const Indent indent = indentOf(line);
    if (indent.characters == line.size()) return false;
    if (indent.columns >= 4) return true;
    const QStringView text = line.mid(indent.characters);
    return opensFence(text) || isHeading(text) || text[0] == u'>' || isThematicBreak(text) || listMarker(text);
}

bool interruptsParagraph(QStringView line) {
    const Indent indent = indentOf(line);
    if (indent.characters == line.size() || indent.columns >= 4) return false;
    const QStringView text = line.mid(indent.characters);
    if (opensFence(text) || isHeading(text) || text[0] == u'>' || isThematicBreak(text)) return true;
    const auto marker = listMarker(text);
    return marker && !marker->empty && (!marker->ordered || marker->one);
}

// A line a piece may begin with after a blank line: at the margin (not a continuation or indented code) and
// not an item of a numbered list (whose numbers would start again).
bool beginsPiece(QStringView line) {
    if (line.isEmpty() || line[0].isSpace()) return false;
    qsizetype digits = 0;
    while (digits < line.size() && line[digits].isDigit()) ++digits;
    return !(digits > 0 && digits < line.size() && (line[digits] == u'.' || line[digits] == u')'));
}

// Reads Markdown line by line as far as cutting it needs: the list items each line sits in (the column their
// content begins at), fenced code (also indented under an item), and whether a paragraph goes on.
class BlockScan {
public:
    // What a line is, read before it changes the state.
    struct Line {
        qsizetype container = 0; // the content column of the item the line's block sits in (0: none)
        bool code = false;       // a line of fenced code, between its fences
        bool closing = false;    // the line that closes the fenced code
        bool continuation = false; // a line that goes on with a paragraph
        QString fence;           // the opening line of the fence the line is code in, as it reads in its item
        bool prose = false;      // the line begins a paragraph or is a heading: running text begins on it
        bool heading = false;
        bool tableHead = false;  // the row under a table's header that makes it one
        QString table;           // for a row of a table's body: a head of empty cells to open it again
        // For a line that begins an item of a numbered list (its first marker, in the item it sits in): the item's
        // number as the reader numbers it (its place in its list); else 0.
        qsizetype number = 0;
    };

    Line read(QStringView line) {
        Line info;
        const Indent indent = indentOf(line);
        const bool blank = indent.characters == line.size();
        if (fenceOpen_) {
            const bool itemEnds = !blank && indent.columns < fenceContainer_;
            if (!itemEnds) {
                info.container = fenceContainer_;
                const QStringView inItem = dedented(line, fenceContainer_);
                if (closesFence(inItem, fence_)) {
                    info.closing = true;
                    fenceOpen_ = false;
                } else {
                    info.code = true;
                    info.fence = fence_;
                }
                return info;
            }
            fenceOpen_ = false; // the item, and the fenced code in it, end here
        }
        // A table goes on over every line up to a blank one, one that leaves its item or one that begins a block.
        if (tableOpen_) {
            if (!blank && indent.columns >= tableContainer_ && !interruptsParagraph(dedented(line, tableContainer_))) {
                info.container = tableContainer_;
                info.table = tableHead_;
                return info;
            }
            tableOpen_ = false;
        }
        if (blank) {
            info.container = items_.empty() ? 0 : items_.back();
            paragraph_ = false;
            return info;
        }
        // A paragraph goes on over a line that begins no block of its own, however little it is indented; a
        // line less indented than the item that begins an item ends the item instead.
        const qsizetype open = items_.empty() ? 0 : items_.back();
        const bool lazy = paragraph_ && !interruptsParagraph(dedented(line, open)) &&
                          !(indent.columns < open && listMarker(line.mid(indent.characters)));
        if (!lazy) {
            while (!items_.empty() && indent.columns < items_.back()) items_.pop_back();
        }
        const qsizetype container = items_.empty() ? 0 : items_.back();
        info.container = container;
        // The row under a paragraph's one line that makes it a table's header.
        const qsizetype cells = lazy && paragraphLines_ == 1 ? delimiterCells(dedented(line, container)) : 0;
        if (cells > 0 && cells == cellCount(header_)) {
            tableOpen_ = true;
            tableContainer_ = container;
            tableHead_ = u'|' + QStringLiteral(" |").repeated(cells) + u'\n' + dedented(line, container).toString();
            info.tableHead = true;
            paragraph_ = false;
            return info;
        }
        info.continuation = lazy;
        if (lazy) {
            ++paragraphLines_;
            return info;
        }
        // The line's blocks, an item's marker after another. An item goes on with the list of the item before it
        // at its depth when they share their mark; any other block there ends that list.
        qsizetype column = container;
        QStringView rest = dedented(line, container);
        for (bool first = true;; first = false) {
            const Indent inner = indentOf(rest);
            if (inner.columns >= 4) { // indented code
                lists_.resize(items_.size());
                paragraph_ = false;
                return info;
            }
            const QStringView text = rest.mid(inner.characters);
            if (isThematicBreak(text)) break;
            const auto marker = listMarker(text);
            if (!marker) break;
            const std::size_t depth = items_.size();
            if (lists_.size() > depth && lists_[depth].mark == marker->mark) {
                ++lists_[depth].items;
                lists_.resize(depth + 1);
            } else {
                lists_.resize(depth);
                lists_.push_back({marker->mark, 1});
            }
            if (first && marker->ordered) info.number = lists_[depth].items;
            column += inner.columns + marker->width;
            items_.push_back(column);
            if (marker->empty) {
                paragraph_ = false;
                return info;
            }
            rest = text.mid(marker->width);
        }
        lists_.resize(items_.size());
        const QStringView text = rest.mid(indentOf(rest).characters);
        if (opensFence(text)) {
            fenceOpen_ = true;
            fence_ = rest.toString();
            fenceContainer_ = column;
            paragraph_ = false;
        } else {
            info.heading = isHeading(text);
            info.prose = !isThematicBreak(text);
            paragraph_ = info.prose && !info.heading;
            paragraphLines_ = 1;
            header_ = text.toString();
        }
        return info;
    }

private:
    // The cells of a table's row: its text between pipes that no backslash escapes, without a pipe at either
    // end.
    static qsizetype cellCount(QStringView row) {
        row = row.trimmed();
        qsizetype pipes = 0;
        for (qsizetype at = 0; at < row.size(); ++at) {
            if (row[at] == u'\\') ++at;
            else if (row[at] == u'|') ++pipes;
        }
        if (pipes == 0) return 0;
        return pipes + 1 - (row.startsWith(u'|') ? 1 : 0) - (row.endsWith(u'|') && row.size() > 1 ? 1 : 0);
    }
    // The cells of a row that marks the one above it as a table's header (dashes, colons for the alignment),
    // or 0 when it is none.
    static qsizetype delimiterCells(QStringView row) {
        const QStringView text = row.trimmed();
        if (text.isEmpty() || !text.contains(u'-') || listMarker(text)) return 0;
        for (QChar c : text) {
            if (c != u'|' && c != u'-' && c != u':' && !isTabOrSpace(c)) return 0;
        }
        for (QStringView cell : text.split(u'|')) {
            cell = cell.trimmed();
            if (!cell.isEmpty() && !cell.contains(u'-')) return 0;
        }
        return text.contains(u'|') ? cellCount(text) : 1;
    }


    std::vector<qsizetype> items_;
    // The lists open at each depth of items (the items of `items_`, and the list of the item that may follow the
    // innermost): the mark their items share and how many they have had.
    struct List {
        QChar mark;
        qsizetype items = 0;
    };
    std::vector<List> lists_;
    bool fenceOpen_ = false;
    QString fence_;
    qsizetype fenceContainer_ = 0;
    bool paragraph_ = false;
    qsizetype paragraphLines_ = 0;
    QString header_; // the paragraph's first line
    bool tableOpen_ = false;
    QString tableHead_;
    qsizetype tableContainer_ = 0;
};

// The spans of running text as the brief's Markdown reader shows them, read by the library that reader uses
// (the same reading, so the pieces are cut where it reads them): code, emphasis, strong emphasis, struck-out,
// underlined text and links.
enum class SpanKind { emphasis, strong, link, image, code, struck, other, underline };

struct InlineSpan {
    SpanKind kind = SpanKind::other;
    qsizetype begin = 0; // where the text shown before it ends: its opening delimiters follow
    qsizetype first = 0; // its first character shown
    qsizetype end = 0;   // where its last character shown ends: its closing delimiters follow
};

// How the reader shows each character of a text: in emphasis (1), strong emphasis (2), code (4, whatever it
// sits in), struck out (8), underlined (16) or a link (32), and whether it shows at all (64); and the spans.
struct ShownText {
    std::vector<quint8> looks;
    std::vector<int> blocks;       // for each character shown, the block it is shown in (one number each)
    std::vector<InlineSpan> spans; // in the order they open: an outer span before those inside it
};

namespace markdown_reader {

// The reader's own interface, as its library declares it.
struct Parser {
    unsigned abiVersion;
    unsigned flags;
    int (*enterBlock)(int, void*, void*);
    int (*leaveBlock)(int, void*, void*);
    int (*enterSpan)(int, void*, void*);
    int (*leaveSpan)(int, void*, void*);
    int (*text)(int, const char*, unsigned, void*);
    void (*debugLog)(const char*, void*);
    void (*syntax)();
};
using Parse = int (*)(const char*, unsigned, const Parser*, void*);
constexpr int textNormal = 0;
constexpr int textEntity = 4;
constexpr int textCode = 5;

Parse parseFunction() {
    static const Parse parse = [] {
        QLibrary library(QStringLiteral("md4c"), 0);
        return reinterpret_cast<Parse>(library.resolve("md_parse"));
    }();
    return parse;
}

struct Reading {
    const char* bytes = nullptr;
    std::vector<qsizetype> offsets; // the text's offset of each byte, and of the end
    ShownText shown;
    std::vector<std::size_t> open; // spans entered and not left
    qsizetype shownEnd = 0;
    int block = 0; // counts the blocks entered and left
    quint8 look() const {
        quint8 look = 64;
        for (std::size_t index : open) {
            switch (shown.spans[index].kind) {
            case SpanKind::emphasis: look |= 1; break;
            case SpanKind::strong: look |= 2; break;
            case SpanKind::code: look |= 4; break;
            case SpanKind::struck: look |= 8; break;
            case SpanKind::underline: look |= 16; break;
            case SpanKind::link:
            case SpanKind::image: look |= 32; break;
            case SpanKind::other: break;
            }
        }
        return look & 4 ? quint8(64 | 4) : look;
    }
};

int enterSpan(int kind, void*, void* data) {
    auto& reading = *static_cast<Reading*>(data);
    SpanKind span = SpanKind::other;
    if (kind >= 0 && kind <= 5) span = SpanKind(kind);
    else if (kind == 9) span = SpanKind::underline;
    reading.shown.spans.push_back({span, reading.shownEnd, -1, -1});
    reading.open.push_back(reading.shown.spans.size() - 1);
    return 0;
}

int leaveSpan(int, void*, void* data) {
    auto& reading = *static_cast<Reading*>(data);
    if (reading.open.empty()) return 0;
    reading.shown.spans[reading.open.back()].end = reading.shownEnd;
    reading.open.pop_back();
    return 0;
}

int text(int type, const char* text, unsigned size, void* data) {
    auto& reading = *static_cast<Reading*>(data);
    const qsizetype bytes = qsizetype(reading.offsets.size()) - 1;
    if (type != textNormal && type != textCode && type != textEntity) return 0;
    const std::less<const char*> before;
    if (size == 0 || before(text, reading.bytes) || before(reading.bytes + bytes, text + size)) return 0; // not its own
    const qsizetype from = reading.offsets[std::size_t(text - reading.bytes)];
    const qsizetype to = reading.offsets[std::size_t(text - reading.bytes + size)];
    const quint8 look = reading.look();
    for (qsizetype at = from; at < to; ++at) {
        reading.shown.looks[std::size_t(at)] = look;
        reading.shown.blocks[std::size_t(at)] = reading.block;
    }
    for (std::size_t index : reading.open) {
        if (reading.shown.spans[index].first < 0) reading.shown.spans[index].first = from;
    }
    reading.shownEnd = to;
    return 0;
}

int block(int, void*, void* data) {
    ++static_cast<Reading*>(data)->block;
    return 0;
}

// The text's offset of each byte of its UTF-8 form, and of the end; nothing when they do not match.
std::optional<std::vector<qsizetype>> utf8Offsets(const QString& markdown, const QByteArray& utf8) {
    std::vector<qsizetype> offsets;
    offsets.reserve(std::size_t(utf8.size()) + 1);
    for (qsizetype at = 0; at < markdown.size(); ++at) {
        const char16_t c = markdown[at].unicode();
        const int count = c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isHighSurrogate(c) ? 4 : QChar::isLowSurrogate(c) ? 0 : 3;
        for (int i = 0; i < count; ++i) offsets.push_back(at);
    }
    offsets.push_back(markdown.size());
    if (qsizetype(offsets.size()) != utf8.size() + 1) return std::nullopt;
    return offsets;
}

// Where the first item of each numbered list outside any other list begins to show.
struct ListReading {
    const char* bytes = nullptr;
    std::vector<qsizetype> offsets;
    int lists = 0;       // lists open
    bool wanted = false; // a numbered list outside any other opened, and nothing of it has shown yet
    std::vector<qsizetype> firsts;
};
constexpr int blockBulleted = 2;
constexpr int blockNumbered = 3;

int enterList(int type, void*, void* data) {
    auto& reading = *static_cast<ListReading*>(data);
    if (type != blockBulleted && type != blockNumbered) return 0;
    if (type == blockNumbered && reading.lists == 0) reading.wanted = true;
    ++reading.lists;
    return 0;
}

int leaveList(int type, void*, void* data) {
    if (type == blockBulleted || type == blockNumbered) --static_cast<ListReading*>(data)->lists;
    return 0;
}

int noSpan(int, void*, void*) { return 0; }

int listText(int, const char* text, unsigned size, void* data) {
    auto& reading = *static_cast<ListReading*>(data);
    const std::less<const char*> before;
    const qsizetype bytes = qsizetype(reading.offsets.size()) - 1;
    if (!reading.wanted || size == 0 || before(text, reading.bytes) || before(reading.bytes + bytes, text + size)) return 0;
    reading.firsts.push_back(reading.offsets[std::size_t(text - reading.bytes)]);
    reading.wanted = false;
    return 0;
}

} // namespace markdown_reader

// Where the brief's Markdown reader shows the first character of each numbered list outside any other list, in
// order: the lists the reader numbers apart, each from 1.
std::vector<qsizetype> numberedListStarts(const QString& markdown) {
    using namespace markdown_reader;
    const Parse parse = parseFunction();
    if (!parse) return {};
    const QByteArray utf8 = markdown.toUtf8();
    std::optional<std::vector<qsizetype>> offsets = utf8Offsets(markdown, utf8);
    if (!offsets) return {};
    ListReading reading{utf8.constData(), std::move(*offsets), 0, false, {}};
    const Parser parser{0,
                        unsigned(QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                                 QTextDocument::MarkdownNoHTML),
                        enterList, leaveList, noSpan, noSpan, listText, nullptr, nullptr};
    if (parse(utf8.constData(), unsigned(utf8.size()), &parser, &reading) != 0) return {};
    return std::move(reading.firsts);
}

// How the brief's Markdown reader shows `markdown`; nothing when its library is not there to ask.
std::optional<ShownText> readShown(const QString& markdown) {
    using namespace markdown_reader;
    const Parse parse = parseFunction();
    if (!parse) return std::nullopt;
    const QByteArray utf8 = markdown.toUtf8();
    Reading reading;
    reading.bytes = utf8.constData();
    std::optional<std::vector<qsizetype>> offsets = utf8Offsets(markdown, utf8);
    if (!offsets) return std::nullopt;
    reading.offsets = std::move(*offsets);
    reading.shown.looks.assign(std::size_t(markdown.size()), 0);
    reading.shown.blocks.assign(std::size_t(markdown.size()), -1);
    const Parser parser{0,
                        unsigned(QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                                 QTextDocument::MarkdownNoHTML),
                        block, block, enterSpan, leaveSpan, markdown_reader::text, nullptr, nullptr};
    if (parse(utf8.constData(), unsigned(utf8.size()), &parser, &reading) != 0) return std::nullopt;
    for (InlineSpan& span : reading.shown.spans) {
        if (span.first < 0) span.first = span.end = span.begin;
    }
    return std::move(reading.shown);
}

// A text as its reader reads it, with marks of emphasis made plainer where it may be cut inside its spans (each
// block of running text with a line longer than a given length): a run of marks that pairs with nothing (the
// reader shows it as it stands) gets a backslash before each mark, and a span of emphasis, strong emphasis or
// underline inside another of its kind loses its delimiters (it shows nothing the outer one does not). The
// parts such a block is cut into then hold only marks that pair as they pair in the whole text, one pair for
// each look, which their reader cannot pair otherwise. Where the reader would read a block so changed otherwise
// than the block as it was, the block is left as it was.
struct PlainerText {
    QString markdown;
    ShownText shown;
};

std::optional<PlainerText> plainerMarks(const QString& markdown, const ShownText& shown, qsizetype longLine) {
    const qsizetype size = markdown.size();
    int blockCount = 0;
    for (int block : shown.blocks) blockCount = std::max(blockCount, block + 1);
    // The blocks with spans (only they may be cut inside one), and of them those with a long line.
    std::vector<bool> withSpans(std::size_t(blockCount), false);
    for (const InlineSpan& span : shown.spans) {
        if (span.end > span.first && shown.blocks[std::size_t(span.first)] >= 0)
            withSpans[std::size_t(shown.blocks[std::size_t(span.first)])] = true;
    }
    std::vector<bool> longBlock(std::size_t(blockCount), false);
    bool any = false;
    for (qsizetype pos = 0; pos < size;) {
        qsizetype end = markdown.indexOf(u'\n', pos);
        if (end < 0) end = size;
        if (end - pos > longLine) {
            for (qsizetype at = pos; at < end; ++at) {
                const int block = shown.blocks[std::size_t(at)];
                if (block >= 0 && withSpans[std::size_t(block)]) any = longBlock[std::size_t(block)] = true;
            }
        }
        pos = end + 1;
    }
    if (!any) return std::nullopt;
    enum Edit : quint8 { keep, escape, drop };
    std::vector<quint8> edits(std::size_t(size), keep);
    // The changes made together (a run escaped, a span's delimiters dropped), each with its block.
    struct Change {
        int block = -1;
        std::vector<qsizetype> characters;
    };
    // The characters shown otherwise nearest a change: a few beside those it changes.
    constexpr qsizetype nearby = 3;
    std::vector<Change> changes;
    const auto inLongBlock = [&](qsizetype at) {
        const int block = shown.blocks[std::size_t(at)];
        return block >= 0 && longBlock[std::size_t(block)];
    };
    // Runs of marks shown as they stand, each as a whole: escaping part of one would change how the reader
    // pairs the rest.
    for (qsizetype at = 0; at < size;) {
        const QChar c = markdown[at];
        qsizetype end = at + 1;
        if (c != u'*' && c != u'_' && c != u'~' && c != u'`') {
            at = end;
            continue;
        }
        while (end < size && markdown[end] == c) ++end;
        bool lone = !(at > 0 && markdown[at - 1] == u'\\' && shown.looks[std::size_t(at - 1)] == 0);
        for (qsizetype i = at; i < end && lone; ++i) {
            const quint8 look = shown.looks[std::size_t(i)];
            lone = look != 0 && !(look & 4) && inLongBlock(i);
        }
        if (lone) {
            Change change{shown.blocks[std::size_t(at)], {}};
            for (qsizetype i = at; i < end; ++i) {
                edits[std::size_t(i)] = escape;
                change.characters.push_back(i);
            }
            changes.push_back(std::move(change));
        }
        at = end;
    }
    // Spans inside another of their kind. The delimiters of spans that begin (or end) at one character lie
    // beside it, the innermost span's nearest; a span whose delimiters cannot be told apart so is kept.
    const auto markOf = [](SpanKind kind) -> std::optional<std::pair<QChar, qsizetype>> {
        switch (kind) {
        case SpanKind::emphasis: return std::pair{QChar(u'*'), qsizetype(1)};
        case SpanKind::strong: return std::pair{QChar(u'*'), qsizetype(2)};
        case SpanKind::underline: return std::pair{QChar(u'_'), qsizetype(1)};
        default: return std::nullopt;
        }
    };
    std::vector<std::size_t> stack; // the spans open around the one read, outermost first
    const auto& spans = shown.spans;
    for (std::size_t index = 0; index < spans.size(); ++index) {
        const InlineSpan& span = spans[index];
        if (span.end <= span.first) continue;
        while (!stack.empty() && !(span.first >= spans[stack.back()].first && span.end <= spans[stack.back()].end))
            stack.pop_back();
        const bool inner = std::any_of(stack.begin(), stack.end(),
                                       [&](std::size_t outer) { return spans[outer].kind == span.kind; });
        stack.push_back(index);
        if (!inner || !markOf(span.kind) || !inLongBlock(span.first)) continue;
        // Where its delimiters lie: past those of the spans inside it that begin (end) where it does.
        const auto delimiters = [&](bool opening) -> std::optional<qsizetype> {
            qsizetype offset = 0;
            for (std::size_t other = index + 1; other < spans.size() && spans[other].first < span.end; ++other) {
                const InlineSpan& next = spans[other];
                if (opening ? next.first != span.first : next.end != span.end) continue;
                if (next.end <= next.first || next.first < span.first || next.end > span.end) continue;
                if (const auto mark = markOf(next.kind)) {
                    offset += mark->second;
                    continue;
                }
                if (next.kind != SpanKind::code) return std::nullopt;
                // Code: its run of backticks, and the space inside it the reader does not show.
                const int step = opening ? -1 : 1;
                qsizetype at = opening ? next.first - 1 : next.end;
                if (at >= 0 && at < size && markdown[at] == u' ' && shown.looks[std::size_t(at)] == 0) at += step;
                const qsizetype run = at;
                while (at >= 0 && at < size && markdown[at] == u'`') at += step;
                if (at == run) return std::nullopt;
                offset += opening ? next.first - 1 - at : at - next.end;
            }
            return offset;
        };
        const auto opening = delimiters(true);
        const auto closing = delimiters(false);
        const auto mark = markOf(span.kind);
        if (!opening || !closing) continue;
        const qsizetype openAt = span.first - *opening - mark->second;
        const qsizetype closeAt = span.end + *closing;
        const auto hiddenMarks = [&](qsizetype from) {
            if (from < 0 || from + mark->second > size) return false;
            for (qsizetype i = from; i < from + mark->second; ++i) {
                if (markdown[i] != mark->first || shown.looks[std::size_t(i)] != 0 || edits[std::size_t(i)] != keep)
                    return false;
            }
            return true;
        };
        if (!hiddenMarks(openAt) || !hiddenMarks(closeAt)) continue;
        Change change{shown.blocks[std::size_t(span.first)], {}};
        for (qsizetype i = 0; i < mark->second; ++i) {
            edits[std::size_t(openAt + i)] = edits[std::size_t(closeAt + i)] = drop;
            change.characters.push_back(openAt + i);
            change.characters.push_back(closeAt + i);
        }
        changes.push_back(std::move(change));
    }
    // The text so changed, and for each of its characters the one it was (-1 for an added backslash).
    const auto changed = [&](std::vector<qsizetype>& origin) {
        QString text;
        text.reserve(size + size / 8);
        origin.clear();
        for (qsizetype at = 0; at < size; ++at) {
            if (edits[std::size_t(at)] == drop) continue;
            if (edits[std::size_t(at)] == escape) {
                text += u'\\';
                origin.push_back(-1);
            }
            text += markdown[at];
            origin.push_back(at);
        }
        return text;
    };
    // The blocks in which the changed text shows a character otherwise than the text did, and those characters.
    const auto differing = [&](const ShownText& read, const std::vector<qsizetype>& origin) {
        std::map<int, std::vector<qsizetype>> blocks;
        for (std::size_t i = 0; i < origin.size(); ++i) {
            const qsizetype at = origin[i];
            const quint8 look = read.looks[i];
            if (at < 0 ? look == 0 : look == shown.looks[std::size_t(at)]) continue;
            const int block = at >= 0 && shown.blocks[std::size_t(at)] >= 0 ? shown.blocks[std::size_t(at)] : read.blocks[i];
            blocks[block].push_back(at >= 0 ? at : origin[i + 1]);
        }
        return blocks;
    };
    const auto undo = [&](const Change& change, quint8 undone) {
        for (qsizetype at : change.characters) {
            quint8& edit = edits[std::size_t(at)];
            if (undone == keep || edit == undone) edit = keep;
        }
    };
    // A block that reads otherwise first keeps the changes beside the characters it shows otherwise, a few
    // times; then the delimiters of all its spans, then its lone marks unescaped too.
    constexpr int nearbyRounds = 4;
    for (int round = 0; round < nearbyRounds + 3; ++round) {
        if (std::all_of(edits.begin(), edits.end(), [](quint8 edit) { return edit == keep; })) return std::nullopt;
        std::vector<qsizetype> origin;
        QString text = changed(origin);
        std::optional<ShownText> read = readShown(text);
        if (!read) return std::nullopt;
        const auto blocks = differing(*read, origin);
        if (blocks.empty()) return PlainerText{std::move(text), std::move(*read)};
        if (blocks.contains(-1) || round == nearbyRounds + 2) return std::nullopt;
        for (Change& change : changes) {
            const auto block = blocks.find(change.block);
            if (block == blocks.end()) continue;
            if (round >= nearbyRounds) {
                undo(change, round == nearbyRounds ? quint8(drop) : quint8(keep));
                continue;
            }
            const std::vector<qsizetype>& otherwise = block->second; // in order
            const bool beside = std::any_of(change.characters.begin(), change.characters.end(), [&](qsizetype at) {
                const auto next = std::lower_bound(otherwise.begin(), otherwise.end(), at - nearby);
                return next != otherwise.end() && *next <= at + nearby;
            });
            if (beside) undo(change, keep);
        }
    }
    return std::nullopt;
}

// The label in the brackets that open at `at`, as the reader matches it (white space run together, capitals
// folded), and where its closing bracket ends.
std::optional<std::pair<QString, qsizetype>> labelAt(QStringView text, qsizetype at) {
    constexpr qsizetype longest = 999;
    for (qsizetype end = at + 1; end < text.size() && end - at <= longest + 1; ++end) {
        if (text[end] == u'\\') {
            ++end;
            continue;
        }
        if (text[end] == u'[') return std::nullopt;
        if (text[end] != u']') continue;
        QString label = text.mid(at + 1, end - at - 1).toString().simplified();
        if (label.isEmpty()) return std::nullopt;
        return std::pair{label.toCaseFolded(), end + 1};
    }
    return std::nullopt;
}

// Whether a text begins as a link reference definition does: a part beginning so would hide it.
bool beginsDefinition(QStringView text) {
    const auto label = text.startsWith(u'[') ? labelAt(text, 0) : std::nullopt;
    return label && label->second < text.size() && text[label->second] == u':';
}

// The link reference definitions of a text as its reader reads them (a line that shows nothing and begins with
// "[label]:", and the lines of its title after it), so that each part can carry those it uses: a reference
// whose definition stands in another part would show its brackets. A definition shows nothing wherever it
// stands, and each part begins with the definitions it uses and a blank line, where they change nothing of how
// the part reads. A label is matched as the reader matches it, whatever its capitals and however its white
// space runs; of two definitions of one label the first counts.
class LinkDefinitions {
public:
    LinkDefinitions() = default;
    LinkDefinitions(const QString& markdown, const ShownText& shown) {
        const qsizetype size = markdown.size();
        const auto showsNothing = [&](qsizetype from, qsizetype to) {
            for (qsizetype at = from; at < to; ++at) {
                if (shown.looks[std::size_t(at)] != 0) return false;
            }
            return true;
        };
        for (qsizetype pos = 0; pos < size;) {
            qsizetype end = markdown.indexOf(u'\n', pos);
            if (end < 0) end = size;
            const qsizetype bracket = markdown.indexOf(u'[', pos);
            const auto label = bracket >= 0 && bracket < end ? labelAt(markdown, bracket) : std::nullopt;
            if (!label || label->second >= end || markdown[label->second] != u':' || !showsNothing(pos, end)) {
                pos = end + 1;
                continue;
            }
            // The lines that go on with it (a title on a line of its own): they too show nothing.
            Definition definition{bracket, end, markdown.mid(bracket, end - bracket)};
            for (qsizetype next = end + 1; next < size;) {
                qsizetype nextEnd = markdown.indexOf(u'\n', next);
                if (nextEnd < 0) nextEnd = size;
                const QStringView line = QStringView(markdown).mid(next, nextEnd - next);
                qsizetype text = 0;
                while (text < line.size() && (line[text].isSpace() || line[text] == u'>')) ++text;
                if (text == line.size() || line[text] == u'[' || beginsBlock(line.mid(text)) ||
                    !showsNothing(next, nextEnd))
                    break;
                definition.text += u'\n';
                definition.text += line.mid(text);
                definition.end = nextEnd;
                next = nextEnd + 1;
            }
            pos = definition.end + 1;
            extents_.emplace_back(definition.begin, definition.end); // in order
            if (!definitions_.contains(label->first)) definitions_.emplace(label->first, std::move(definition));
        }
    }

    bool empty() const { return definitions_.empty(); }

    // Whether a definition begins at `at`.
    bool beginsAt(qsizetype at) const {
        const auto found = std::lower_bound(extents_.begin(), extents_.end(), std::pair{at, qsizetype(0)});
        return found != extents_.end() && found->first == at;
    }

    // Whether a cut at `at` would fall inside a definition.
    bool inside(qsizetype at) const {
        const auto after = std::upper_bound(extents_.begin(), extents_.end(), std::pair{at, std::numeric_limits<qsizetype>::max()});
        return after != extents_.begin() && at > std::prev(after)->first && at <= std::prev(after)->second;
    }

    // The definitions the text uses that it does not hold itself, each on its line, and a blank line; nothing when
    // it needs none.
    QString carriedBy(QStringView text) const {
        if (definitions_.empty()) return {};
        std::map<qsizetype, const Definition*> used; // in the order they stand
        for (qsizetype at = text.indexOf(u'['); at >= 0; at = text.indexOf(u'[', at + 1)) {
            if (at > 0 && text[at - 1] == u'\\') continue;
            const auto label = labelAt(text, at);
            if (!label) continue;
            const auto definition = definitions_.find(label->first);
            if (definition != definitions_.end()) used.emplace(definition->second.begin, &definition->second);
        }
        QString carried;
        for (const auto& [begin, definition] : used) {
            if (text.contains(definition->text)) continue;
            carried += definition->text + u'\n';
        }
        return carried.isEmpty() ? carried : carried + u'\n';
    }

private:
    struct Definition {
        qsizetype begin = 0;
        qsizetype end = 0;
        QString text;
    };

    std::map<QString, Definition> definitions_;
    std::vector<std::pair<qsizetype, qsizetype>> extents_;
};

// A part's text: the fence or table it begins inside opened again, then its lines without the indentation of
// the item it begins in (so they read at the margin as they read in the item), from its first whole line on; a
// line that leaves the item, and each after it, without as much as that line has. A line less indented that goes
// on with a paragraph (`goesOn`, by its offset in `text`) stays in the item: it loses its indentation, and the
// lines after it keep the item's. With it, where each of its lines begins and where that line stands in `text`.
struct PartText {
    QString markdown;
    std::vector<std::pair<qsizetype, qsizetype>> lines;
};

template <typename GoesOn>
PartText partText(QStringView text, const QString& reopen, qsizetype dedent, bool midLine, const GoesOn& goesOn) {
    PartText part{reopen, {}};
    QString& out = part.markdown;
    if (dedent == 0) {
        for (qsizetype pos = 0; pos < text.size();) {
            part.lines.emplace_back(reopen.size() + pos, pos);
            const qsizetype end = text.indexOf(u'\n', pos);
            pos = end < 0 ? text.size() : end + 1;
        }
        out.append(text);
        return part;
    }
    out.reserve(reopen.size() + text.size());
    const qsizetype item = dedent;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(u'\n', pos);
        end = end < 0 ? text.size() : end + 1;
        const QStringView line = text.mid(pos, end - pos);
        const Indent indent = indentOf(line);
        part.lines.emplace_back(out.size(), pos);
        if (pos == 0 && midLine) {
            out += line;
        } else if (indent.columns < dedent && (pos == 0 || goesOn(pos))) {
            out += line.mid(indent.characters); // a line going on with the item's paragraph, however indented
        } else {
            const bool blank = isBlank(line);
            // A line less indented than the item (the next item of its list or of a list around it) reads at the
            // part's margin as it reads in the whole, and so do the lines after it. A block it begins after the
            // item's paragraph (it leaves the item) that could not interrupt a paragraph (an item numbered other
            // than 1) would, where no item is open, go on with the paragraph.
            const QStringView text = line.mid(indent.characters);
            if (!blank && indent.columns < item && beginsBlock(text) && !interruptsParagraph(text) &&
                out.endsWith(u'\n') && !out.endsWith(QStringLiteral("\n\n"))) {
                out += u'\n';
                part.lines.back().first = out.size();
            }
            if (!blank) dedent = std::min(dedent, indent.columns);
            out += dedented(line, dedent);
        }
        pos = end;
    }
    return part;
}

} // namespace brief_view_detail

QStringList cutMarkdown(const QString& markdown, qsizetype target, qsizetype limit, std::stop_token stop) {
    return cutMarkdownParts(markdown, target, limit, stop).texts;
}

MarkdownParts cutMarkdownParts(const QString& original, qsizetype target, qsizetype limit, std::stop_token stop) {
    using namespace brief_view_detail;
    limit = std::max<qsizetype>(limit, 8);
    target = std::clamp<qsizetype>(target, 2, limit);
    if (original.size() <= target) return {{original}, {{}}};
    // How the whole text reads: its spans of running text (code, emphasis, links) and how it shows each
    // character. Nothing cuts inside a span where it can cut elsewhere. A text that may be cut inside its spans
    // is cut with its lone marks escaped, when it reads the same so.
    std::optional<ShownText> whole = readShown(original);
    QString markdown = original;
    if (whole) {
        if (std::optional<PlainerText> plainer = plainerMarks(original, *whole, target)) {
            markdown = std::move(plainer->markdown);
            whole = std::move(plainer->shown);
        }
    }
    const LinkDefinitions definitions = whole ? LinkDefinitions(markdown, *whole) : LinkDefinitions();
    // A part, with the link reference definitions it uses that stand elsewhere.
    MarkdownParts parts;
    // The starts of the lines read so far that begin an item of a numbered list, in order, with the item's number.
    std::vector<std::pair<qsizetype, qsizetype>> numbered;
    // A part of the text from `from` to `to`. The reader numbers each of its numbered lists from 1: one whose first
    // item there is an item numbered on in the whole text goes on from that item's number.
    const auto addPart = [&](const PartText& part, qsizetype from, qsizetype to) {
        parts.texts << definitions.carriedBy(part.markdown) + part.markdown;
        std::vector<qsizetype> numbering;
        const auto inPart = std::lower_bound(numbered.begin(), numbered.end(), std::pair{from, qsizetype(0)});
        if (std::any_of(inPart, numbered.end(), [&](const auto& item) { return item.first < to && item.second > 1; })) {
            for (const qsizetype first : numberedListStarts(part.markdown)) {
                const auto line = std::upper_bound(part.lines.begin(), part.lines.end(), first,
                                                   [](qsizetype offset, const auto& line) { return offset < line.first; });
                qsizetype number = 1;
                if (line != part.lines.begin()) {
                    const qsizetype source = from + std::prev(line)->second;
                    const auto item = std::lower_bound(numbered.begin(), numbered.end(), std::pair{source, qsizetype(0)});
                    if (item != numbered.end() && item->first == source) number = item->second;
                }
                numbering.push_back(number);
            }
            while (!numbering.empty() && numbering.back() == 1) numbering.pop_back();
        }
        parts.numbering.push_back(std::move(numbering));
    };
    qsizetype start = 0;      // where the part being gathered begins
    QString reopen;           // the fence line the part begins inside, opened again before it
    QString reopenSpans;      // the delimiters of the spans of running text it begins inside, opened again
    qsizetype dedent = 0;     // the indentation of the item the part begins in, taken off its lines
    bool midLine = false;     // whether the part begins inside a line
    qsizetype boundary = -1;  // the last block start (after a blank line, outside fences) in the part
    qsizetype lineStart = -1; // the last line start in the part where it may begin...
    QString lineFence;        // ...the fence open there...
    qsizetype lineDedent = 0; // ...and the indentation of the item it sits in
    BlockScan scan;
    bool afterBlank = false;
    // The starts of the lines read so far that go on with a paragraph, in order; and for a part from `from` on,
    // whether the line at an offset in it is one.
    std::vector<qsizetype> continuations;
    const auto goesOnFrom = [&](qsizetype from) {
        return [&continuations, from](qsizetype offset) {
            return std::binary_search(continuations.begin(), continuations.end(), from + offset);
        };
    };

    std::vector<InlineSpan> spans = whole ? whole->spans : std::vector<InlineSpan>{};
    for (InlineSpan& span : spans) {
        // Its opening delimiters (and those of the spans it sits in that open with it), before its first
        // character.
        qsizetype at = span.first;
        const auto opening = [](QChar c) { return c == u'*' || c == u'_' || c == u'~' || c == u'`' || c == u'[' || c == u'!'; };
        if (span.kind == SpanKind::code && at > 0 && markdown[at - 1] == u' ') --at;
        while (at > 0 && opening(markdown[at - 1])) --at;
        span.begin = std::min(at, span.first);
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const InlineSpan& first, const InlineSpan& second) { return first.begin < second.begin; });
    std::vector<std::pair<qsizetype, qsizetype>> outer; // the outermost spans, each from after its start on
    for (const InlineSpan& span : spans) {
        if (span.end <= span.begin) continue;
        // Code that begins and ends with a space shows neither: the last one lies between what it shows and its
        // closing delimiters, where a cut would leave them to the next part.
        const qsizetype end = span.kind == SpanKind::code && span.end < markdown.size() && markdown[span.end] == u' '
                                  ? span.end + 1
                                  : span.end;
        if (outer.empty() || span.begin >= outer.back().second) outer.emplace_back(span.begin, end);
        else outer.back().second = std::max(outer.back().second, end);
    }
    // The running text read last (a paragraph or a heading), and where the line under it that makes it a heading
    // ends (-1: none), which a cut would leave to a part of its own.
    qsizetype textBegin = 0;
    qsizetype textEnd = 0;
    qsizetype headingEnd = -1;
    // A heading longer than a part is cut where it must, and each of its parts reads as a heading of its level: one
    // written over a line of "=" or "-" (which begins at `underlineStart`) ends each part it is cut in with such a
    // line (`underline`, at the indentation of its item), and one written with "#" marks (`headingMarks`) has them
    // opened again at the start of each part after its first (`reopenHeading`).
    qsizetype underlineStart = -1;
    QString underline;
    QString headingMarks;
    QString reopenHeading;
    qsizetype headingLine = -1; // the last line start inside a heading's text in the part...
    qsizetype headingLineDedent = 0; // ...and the indentation of the item it sits in
    const auto added = [&] { return reopen.size() + reopenHeading.size() + reopenSpans.size(); };
    // What a cut at `at` adds to end the part, and to open the next.
    const auto headingClose = [&](qsizetype at) {
        return at > textBegin && at < underlineStart ? underline + u'\n' : QString();
    };
    const auto headingOpen = [&](qsizetype at) {
        return !headingMarks.isEmpty() && at > textBegin && at < textEnd ? headingMarks : QString();
    };
    // Where a part ends inside spans of running text: their closing delimiters go before the white space the
    // part ends with, and the next part begins with their opening ones.
    struct SpanCut {
        qsizetype at = 0;
        qsizetype closeAt = 0;
        QString close;
        QString open;
    };
    const auto cut = [&](qsizetype at, const QString& openFence, qsizetype nextDedent, bool nextMidLine,
                         const SpanCut* spanCut = nullptr) {
        QString text = markdown.mid(start, at - start);
        if (spanCut) text.insert(spanCut->closeAt - start, spanCut->close);
        if (const QString close = headingClose(at); !close.isEmpty()) {
            if (!text.endsWith(u'\n')) text += u'\n';
            text += close;
        }
        addPart(partText(text, reopen + reopenHeading + reopenSpans, dedent, midLine, goesOnFrom(start)), start, at);
        start = at;
        reopen = openFence.isEmpty() ? QString() : openFence + u'\n';
        reopenHeading = headingOpen(at);
        reopenSpans = spanCut ? spanCut->open : QString();
        dedent = nextDedent;
        midLine = nextMidLine;
        // A line that begins after the cut is still a place to cut, with the fence open there; nothing
        // before the cut is.
        boundary = -1;
        if (lineStart <= at) lineStart = -1;
        if (headingLine <= at) headingLine = -1;
    };
    // The outermost span a cut at `at` would fall inside.
    const auto around = [&](qsizetype at) -> const std::pair<qsizetype, qsizetype>* {
        const auto after = std::upper_bound(outer.begin(), outer.end(), at,
                                            [](qsizetype offset, const auto& span) { return offset <= span.first; });
        return after != outer.begin() && at <= std::prev(after)->second ? &*std::prev(after) : nullptr;
    };
    const auto crosses = [&](qsizetype at) { return around(at) != nullptr || definitions.inside(at); };
    // A cut at `at` inside spans of the running text read last, closed before it and opened again after it,
    // when both parts then show each character as the whole text does; `atSpace`: at a space, else inside a
    // word.
    const auto spanCut = [&](qsizetype at, bool atSpace) -> std::optional<SpanCut> {
        if (at <= std::max(start, textBegin) || at >= textEnd || markdown[at].isSpace()) return std::nullopt;
        if (markdown[at - 1].isSpace() != atSpace) return std::nullopt;
        qsizetype closeAt = at;
        while (closeAt > start && markdown[closeAt - 1].isSpace()) --closeAt;
        // Delimiters or a backslash beside the added ones would join them.
        const auto joins = [](QChar c) { return c == u'*' || c == u'_' || c == u'`' || c == u'~' || c == u'\\'; };
        if (closeAt <= start || joins(markdown[closeAt - 1]) || joins(markdown[at])) return std::nullopt;
        const auto* outermost = around(at);
        if (!outermost) return std::nullopt;
        // The delimiters of each span open at the cut, outermost first, with where its run of them begins.
        struct Delimiters {
            qsizetype run = 0;
            QString opening;
            QString closing;
        };
        std::vector<Delimiters> opened;
        const auto first = std::lower_bound(spans.begin(), spans.end(), outermost->first,
                                            [](const InlineSpan& span, qsizetype offset) { return span.begin < offset; });
        for (auto span = first; span != spans.end() && span->begin < at; ++span) {
            if (span->end < at) continue;
            if (closeAt <= span->first) return std::nullopt; // it would hold nothing before the cut
            switch (span->kind) {
            case SpanKind::emphasis: opened.push_back({span->begin, QStringLiteral("*"), QStringLiteral("*")}); break;
            case SpanKind::strong: opened.push_back({span->begin, QStringLiteral("**"), QStringLiteral("**")}); break;
            case SpanKind::underline: opened.push_back({span->begin, QStringLiteral("_"), QStringLiteral("_")}); break;
            case SpanKind::code:
            case SpanKind::struck: {
                const QChar mark = span->kind == SpanKind::code ? u'`' : u'~';
                qsizetype run = span->first;
                // Code whose first space the reader drops (it begins and ends with one) keeps a space inside
                // each delimiter, so each part's code drops it too.
                const bool padded = mark == u'`' && run > 0 && markdown[run - 1] == u' ';
                if (padded) --run;
                qsizetype from = run;
                while (from > 0 && markdown[from - 1] == mark) --from;
                if (from == run) return std::nullopt;
                const QString delimiter(run - from, mark);
                opened.push_back({span->begin, padded ? delimiter + u' ' : delimiter, padded ? u' ' + delimiter : delimiter});
                break;
            }
            default: return std::nullopt; // a link's address cannot be given twice
            }
        }
        if (opened.empty()) return std::nullopt;
        // The delimiters added, in one of three forms. Delimiters of one mark beside each other join into one
        // run, which the reader may pair otherwise than the runs the whole text has (two emphases opened
        // again would open strong emphasis): an empty link, which shows nothing, keeps them apart, between
        // spans that opened in runs of their own or between every two.
        enum class Apart { never, betweenRuns, always };
        const auto form = [&](Apart apart, bool opening) {
            QString text;
            for (std::size_t index = 0; index < opened.size(); ++index) {
                const Delimiters& span = opened[opening ? index : opened.size() - 1 - index];
                const QString& delimiters = opening ? span.opening : span.closing;
                const Delimiters* beside = index == 0 ? nullptr : &opened[opening ? index - 1 : opened.size() - index];
                if (beside && !text.isEmpty() && text.back() == delimiters.front() &&
                    (apart == Apart::always || (apart == Apart::betweenRuns && beside->run != span.run)))
                    text += QStringLiteral("[]()");
                text += delimiters;
            }
            return text;
        };
        // Whether the text from `begin` to `end`, between what is added before and after it, shows each of its
        // characters as the whole text does and nothing of what is added.
        const auto readsAsWhole = [&](const QString& added, qsizetype begin, qsizetype end, const QString& after) {
            const QString text = added + markdown.mid(begin, end - begin) + after;
            const QString before = definitions.carriedBy(text) + added;
            const std::optional<ShownText> shown = readShown(before + text.mid(added.size()));
            if (!shown) return false;
            for (qsizetype i = 0; i < qsizetype(shown->looks.size()); ++i) {
                const qsizetype original = i - before.size();
                const quint8 look = shown->looks[std::size_t(i)];
                if (original < 0 || original >= end - begin) {
                    if (look != 0) return false;
                } else if (look != whole->looks[std::size_t(begin + original)] && !markdown[begin + original].isSpace()) {
                    return false; // (white space at the part's edge may show in code where the whole drops it)
                }
            }
            return true;
        };
        // The first form of each side that reads as the whole: the closing delimiters for the part before the
        // cut, the opening ones for the text after it.
        const auto firstForm = [&](bool opening, const auto& reads) -> std::optional<QString> {
            QString tried;
            for (const Apart apart : {Apart::never, Apart::betweenRuns, Apart::always}) {
                QString delimiters = form(apart, opening);
                if (delimiters == tried) continue;
                if (reads(delimiters)) return delimiters;
                tried = std::move(delimiters);
            }
            return std::nullopt;
        };
        const qsizetype from = std::max(start, textBegin);
        const auto close = firstForm(false, [&](const QString& delimiters) {
            return (at - start) + added() + headingClose(at).size() + delimiters.size() <= limit &&
                   readsAsWhole(start > textBegin ? reopenSpans : QString(), from, closeAt, delimiters);
        });
        if (!close) return std::nullopt;
        const auto open =
            firstForm(true, [&](const QString& delimiters) { return readsAsWhole(delimiters, at, textEnd, {}); });
        if (!open) return std::nullopt;
        return SpanCut{at, closeAt, *close, *open};
    };
    const qsizetype size = markdown.size();
    for (qsizetype pos = 0; pos < size;) {
        if (stop.stop_requested()) return parts;
        qsizetype end = markdown.indexOf(u'\n', pos);
        if (end < 0) end = size;
        const QStringView line = lineBetween(markdown, pos, end);
        const BlockScan::Line info = scan.read(line);
        if (info.continuation) continuations.push_back(pos);
        if (info.number > 0) numbered.emplace_back(pos, info.number);
        // Running text begins: its paragraph goes on over the lines that continue it.
        if (info.prose) {
            textBegin = pos;
            textEnd = end;
            headingEnd = -1;
            underlineStart = -1;
            headingMarks.clear();
            if (info.heading) {
                const QStringView text = dedented(line, info.container).trimmed();
                qsizetype marks = 0;
                while (marks < text.size() && text[marks] == u'#') ++marks;
                if (marks > 0) headingMarks = QString(marks, u'#') + u' '; // (none for a heading in an item's first line)
            } else {
                BlockScan ahead = scan;
                for (qsizetype next = end + 1; next < size;) {
                    qsizetype nextEnd = markdown.indexOf(u'\n', next);
                    if (nextEnd < 0) nextEnd = size;
                    const QStringView nextLine = lineBetween(markdown, next, nextEnd);
                    const auto underlined = [&](QChar mark) {
                        headingEnd = nextEnd;
                        underlineStart = next;
                        underline = QString(info.container, u' ') + QString(3, mark);
                    };
                    if (!ahead.read(nextLine).continuation) {
                        // A paragraph over a line of "-" is a heading.
                        if (isSetextUnderline(dedented(nextLine, info.container), u'-')) underlined(u'-');
                        break;
                    }
                    if (isSetextUnderline(dedented(nextLine, info.container), u'=')) {
                        underlined(u'='); // and the paragraph ends, a heading
                        break;
                    }
                    textEnd = nextEnd;
                    next = nextEnd + 1;
                }
            }
        }
        const bool outsideFence = !info.code && !info.closing;
        if (pos > start && outsideFence && afterBlank && info.container == 0 && beginsPiece(line)) {
            if (pos - start + added() >= target) cut(pos, {}, 0, false);
            else boundary = pos;
        }
        // A line may begin a part where it reads there as it reads here: not the line that closes fenced code
        // (the part would open it), nor a line that goes on with a paragraph but would begin another block (or
        // a link reference definition), nor one inside a span of running text or a definition, nor the row that
        // makes a table's header, nor a line of a heading written over a line of "=" or "-".
        const QStringView inItem = dedented(line, info.container);
        const bool readsAlikeInText =
            !info.closing && !info.tableHead &&
            !(info.continuation && (beginsBlock(inItem) || (beginsDefinition(inItem) &&
                                                            !definitions.beginsAt(pos + line.size() - inItem.size())))) &&
            !crosses(pos);
        const bool inHeading = pos > textBegin && pos <= headingEnd;
        if (pos > start && readsAlikeInText && !inHeading) {
            lineStart = pos;
            lineFence = info.code ? info.fence : info.table;
            lineDedent = info.container;
        }
        // Inside a heading's text, where a heading longer than a part must be cut.
        if (pos > start && readsAlikeInText && inHeading && pos < underlineStart) {
            headingLine = pos;
            headingLineDedent = info.container;
        }
        // The part would pass the limit within this line (with its line break): it ends before, at the best
        // place there is.
        const qsizetype through = end < size ? end + 1 : end;
        bool longLine = false; // the part holds only this line, longer than the limit
        // What ends a part cut within this line inside a heading's text.
        const qsizetype closing = headingClose(end).size();
        while (through - start + added() > (longLine ? target : limit)) {
            if (stop.stop_requested()) return parts;
            if (boundary > start) {
                cut(boundary, {}, 0, false);
                continue;
            }
            if (lineStart > start) {
                cut(lineStart, lineFence, lineDedent, false);
                continue;
            }
            if (headingLine > start && headingLine - start + added() + headingClose(headingLine).size() <= limit) {
                cut(headingLine, {}, headingLineDedent, false);
                continue;
            }
            // One line longer than the limit is cut into parts of about the target, at a space where there
            // is one: one long word that changes format often takes longest to lay out. Failing a space
            // within the target, at the last one before the limit. What follows the cut must not begin a
            // block of its own (a fence, a list, a heading) where the line reads on as one paragraph, nor a
            // link reference definition, which would hide it.
            longLine = true;
            const auto beginsOwn = [](QStringView rest) { return beginsBlock(rest) || beginsDefinition(rest); };
            const qsizetype room = std::max<qsizetype>(1, limit - added() - closing);
            const qsizetype aim = std::max<qsizetype>(1, target - added() - closing);
            const auto lastSpace = [&](qsizetype before) {
                for (; before > start; --before) {
                    if (!markdown[before - 1].isSpace() || crosses(before)) continue;
                    if (info.code || !beginsOwn(QStringView(markdown).mid(before, end - before))) return before;
                }
                return start;
            };
            qsizetype at = lastSpace(start + aim);
            if (at == start) at = lastSpace(std::min(start + room, end));
            if (at > start) {
                cut(at, info.code ? info.fence : QString(), info.container, true);
                continue;
            }
            // Every space within the limit is inside a span of running text (code, emphasis): at the last
            // space where the span can be closed and opened again, and failing one, inside a word.
            std::optional<SpanCut> inSpan;
            const auto lastSpanCut = [&](qsizetype before, bool atSpace) {
                for (int tries = 0; before > start && tries < 64 && !inSpan; --before) {
                    if (before >= size || (atSpace && !markdown[before - 1].isSpace())) continue;
                    if (beginsOwn(QStringView(markdown).mid(before, end - before))) continue;
                    ++tries;
                    inSpan = spanCut(before, atSpace);
                }
            };
            if (!info.code) {
                lastSpanCut(start + aim, true);
                if (!inSpan) lastSpanCut(std::min(start + room, end), true);
                if (!inSpan) lastSpanCut(start + aim, false);
            }
            if (inSpan) {
                cut(inSpan->at, {}, info.container, true, &*inSpan);
                continue;
            }
            at = start + aim;
            for (int back = 0; back < 8 && at - 1 > start && !info.code &&
                               beginsOwn(QStringView(markdown).mid(at, end - at));
                 ++back) {
                --at;
            }
            if (markdown[at].isLowSurrogate()) --at;
            cut(at, info.code ? info.fence : QString(), info.container, true);
        }
        afterBlank = isBlank(line);
        pos = end + 1;
    }
    if (start < size || parts.texts.isEmpty())
        addPart(partText(QStringView(markdown).mid(start), reopen + reopenHeading + reopenSpans, dedent, midLine,
                         goesOnFrom(start)),
                start, size);
    return parts;
}

std::vector<BriefTextPiece> briefTextPieces(const std::vector<BriefSectionText>& sections, std::stop_token stop) {
    using brief_view_detail::pieceCharacters;
    using brief_view_detail::pieceLimit;
    std::vector<BriefTextPiece> out;
    for (const BriefSectionText& section : sections) {
        if (stop.stop_requested()) return out;
        if (section.items.empty()) continue;
        std::size_t chunk = 0;
        if (!section.list) {
            const MarkdownParts parts = cutMarkdownParts(qs(section.items.front()), pieceCharacters, pieceLimit, stop);
            for (qsizetype part = 0; part < parts.texts.size(); ++part) {
                out.push_back({section.section, chunk++, false, false, parts.texts[part], {}, section.ids,
                               parts.numbering[std::size_t(part)]});
            }
            continue;
        }
        // Items are gathered into a piece until it holds about pieceCharacters; an item too long for a piece
        // of its own goes on in the pieces after it.
        BriefTextPiece piece{section.section, 0, true, false, {}, {}, section.ids, {}};
        qsizetype size = 0;
        for (const std::string& item : section.items) {
            if (stop.stop_requested()) return out;
            const MarkdownParts cut = cutMarkdownParts(qs(item), pieceLimit, pieceLimit, stop);
            const QStringList& parts = cut.texts;
            for (qsizetype part = 0; part < parts.size(); ++part) {
                if (!piece.items.isEmpty() && (part > 0 || size >= pieceCharacters)) {
                    out.push_back(piece);
                    piece.items.clear();
                    piece.chunk = ++chunk;
                    piece.continued = part > 0;
                    piece.numbering = piece.continued ? cut.numbering[std::size_t(part)] : std::vector<qsizetype>{};
                    size = 0;
                }
                piece.items << parts[part];
                size += parts.size() == 1 ? qsizetype(item.size()) : parts[part].size();
            }
        }
        out.push_back(piece);
    }
    return out;
}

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
    std::vector<BriefTextPiece> pieces;
    if (!stop.stop_requested()) pieces = briefTextPieces(sections, stop);
    std::shared_ptr<PreparedBriefTexts> current = fresh(0);
    QElapsedTimer clock;
    clock.start();
    qsizetype shaped = 0;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (stop.stop_requested()) break;
        const BriefTextPiece& piece = pieces[index];
        std::unique_ptr<QTextDocument> document =
            piece.list ? MarkdownText::buildItemsDocument(piece.items, piece.ids, font, piece.continued, piece.numbering)
                       : MarkdownText::buildDocument(piece.markdown, piece.ids, font, piece.numbering);
        if (shaped < brief_view_detail::shapedAhead) {
            ShapedTexts::keepGlyphs(*document);
            shaped += document->characterCount();
        }
        // Laid out here at the width the page shows its texts at now, so the page has only to show it.
        if (width) MarkdownText::layOut(*document, width->load(std::memory_order_relaxed));
        // Released from this thread: the page pulls it into its own, and dropping it is safe anywhere.
        document->moveToThread(nullptr);
        current->pieces.push_back(std::move(pieces[index]));
        current->documents.push_back(std::move(document));
        if (index + 1 == pieces.size()) {
            current->complete = true;
        } else if (index == 0 || clock.elapsed() >= brief_view_detail::batchTime.count()) {
            // The first piece goes at once; after it, a batch for every while of work.
            batch(std::exchange(current, fresh(index + 1)));
            clock.restart();
        }
    }
    if (pieces.empty() && !stop.stop_requested()) current->complete = true;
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
        if (!text->shows(piece.list, piece.markdown, piece.items, piece.ids, piece.continued, piece.numbering)) {
            // At the width it will have before it takes the document, so the document is laid out once.
            if (width > 0 && text->width() != width) text->resize(width, text->height());
            text->adopt(std::move(filling_->documents[filled_]), piece.list, piece.markdown, piece.items, piece.ids,
                        piece.continued, piece.numbering);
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
