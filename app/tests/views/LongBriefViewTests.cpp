// The brief page with long briefs: texts prepared on a worker and shown once the event loop delivers them,
// results for a version no longer shown dropped, nothing done for a page that is gone and its preparation
// stopped; long texts and items cut into bounded pieces; and the Evidence block's entries with their source
// links. Offscreen, over a temporary store.

#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/model/BackgroundPools.h"
#include "app/tests/LongBrief.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/ScreenTestSupport.h"
#include "app/views/brief/BriefView.h"
#include "app/views/brief/EvidenceViews.h"
#include "app/views/research/ResearchTab.h"
#include "core/DesignBrief.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextDocument>
#include <QTextTable>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace bw::testsupport {
namespace {

struct LongBriefFixture {
    ModelHarness harness;
    AppModel* model = nullptr;
    Uuid productID;
    Uuid lineage = Uuid::random();
    std::vector<DesignBrief> versions; // version 1 first
    std::vector<QString> opened;

    // Three versions long enough to be prepared apart, small enough for a sanitized build.
    explicit LongBriefFixture(int versionCount = 3) {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        kit::setWebOpener([this](const QString& address) { opened.push_back(address); });
        productID = addProductWithRecords(*harness.store, "Tidewater", testNow);
        for (int version = 1; version <= versionCount; ++version) {
            versions.push_back(longBrief(lineage, version, productID, testNow - std::chrono::minutes(10 - version),
                                         LongBriefShape{.listItems = 40, .excerpts = 12}));
            harness.store->saveBrief(versions.back());
        }
        model = &harness.makeModel();
        await(model->reload());
    }
    ~LongBriefFixture() {
        preparationPool().waitForDone();
        QCoreApplication::processEvents();
        settle(*model);
        kit::setWebOpener({});
    }
};

MarkdownText* goalText(BriefView& page) {
    auto* box = page.findChild<QWidget*>(QStringLiteral("Goal"));
    EXPECT_NE(box, nullptr) << "no Goal section";
    return box ? box->findChild<MarkdownText*>() : nullptr;
}

bool waitUntilShown(BriefView& page) { return QTest::qWaitFor([&] { return !page.isPreparing(); }, 60000); }

// The items of a list section, as every text it is shown in shows a part of them; nothing when its texts
// show parts of different items.
QStringList shownItems(BriefView& page, const QString& section) {
    std::optional<QStringList> items;
    auto* box = page.findChild<QWidget*>(section);
    if (!box) return {QStringLiteral("<no section>")};
    for (MarkdownText* text : box->findChildren<MarkdownText*>()) {
        if (!text->isVisibleTo(box)) continue;
        if (items && *items != text->items()) return {QStringLiteral("<texts of different items>")};
        items = text->items();
    }
    return items.value_or(QStringList());
}

QStringList qsList(const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& item : items) list << QString::fromStdString(item);
    return list;
}

// Words up to `size` characters: `perLine` words a line, a blank line after every `perParagraph` lines.
QString words(qsizetype size, int perLine, int perParagraph) {
    static const char* const pool[] = {"sync", "offline", "trail", "maps", "battery", "queue", "retry", "notes"};
    QString text;
    for (int i = 0; text.size() < size; ++i) {
        text += QString::fromUtf8(pool[i % 8]);
        const int word = i + 1;
        if (word % (perLine * perParagraph) == 0) text += QStringLiteral("\n\n");
        else if (word % perLine == 0) text += u'\n';
        else text += u' ';
    }
    return text;
}

// `count` lines, each the pattern with the line's index in place of %1.
QString numberedLines(int count, const char* pattern) {
    QString text;
    for (int i = 0; i < count; ++i) text += QString::fromUtf8(pattern).arg(i) + u'\n';
    return text;
}

// A text read whole as the page reads it and cut into pieces as the page cuts it (at `target` and `limit`), with
// the positions of the whole each piece holds.
struct Pieces {
    std::vector<std::unique_ptr<QTextDocument>> documents;
    std::vector<std::pair<int, int>> ranges;
    int wholeSize = 0;
};

Pieces cutText(const QString& markdown, qsizetype target, qsizetype limit, std::stop_token stop = {}) {
    Pieces pieces;
    std::unique_ptr<QTextDocument> whole = MarkdownText::buildDocument(markdown, {}, kit::kitFont(14));
    pieces.wholeSize = whole->characterCount();
    cutDocument(std::move(whole), target, limit, std::move(stop),
                [&](std::unique_ptr<QTextDocument> part, int from, int to) {
                    pieces.documents.push_back(std::move(part));
                    pieces.ranges.emplace_back(from, to);
                });
    return pieces;
}

// The characters a document shows, in order, without what separates its blocks.
QString shownCharacters(const QTextDocument& document) {
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.isVisible()) text += block.text();
    }
    return text;
}
QString shownCharacters(const Pieces& pieces) {
    QString text;
    for (const auto& document : pieces.documents) text += shownCharacters(*document);
    return text;
}
QString readCharacters(const QString& markdown) {
    return shownCharacters(*MarkdownText::buildDocument(markdown, {}, kit::kitFont(14)));
}

// The pieces hold the whole in order, each its own positions of it, none more than `limit` of them.
void expectBoundedPiecesOfTheWhole(const Pieces& pieces, qsizetype limit) {
    int next = 0;
    for (const auto& [from, to] : pieces.ranges) {
        EXPECT_EQ(from, next);
        EXPECT_GT(to, from);
        EXPECT_LE(to - from, limit);
        next = to;
    }
    EXPECT_EQ(next, pieces.wholeSize);
}

TEST(BriefTexts, ALongTextIsCutIntoBoundedPiecesThatKeepEveryCharacter) {
    const QString fenced = QStringLiteral("Intro.\n```cpp\n") + words(900, 6, 1000) + QStringLiteral("\n```\n\nAfter.");
    // Two numbered lists with a paragraph between them.
    const QString numbered = [] {
        QString text = words(200, 6, 2) + QStringLiteral("\n\n");
        for (int i = 1; i <= 60; ++i) {
            if (i == 31) text += QStringLiteral("Between the lists.\n\n");
            text += QString::number(i) + QStringLiteral(". item ") + words(20, 9, 9) + QStringLiteral("\n\n");
        }
        return text;
    }();
    const QString emoji = QString(2000, u'x').replace(u'x', QStringLiteral("\U0001F600"));
    struct Case {
        const char* name;
        QString markdown;
        qsizetype target;
        qsizetype limit;
        int parts; // -1: more than one
    };
    const Case cases[] = {
        {"short text stays whole", QStringLiteral("A *short* text.\n\n- one\n- two"), 100, 200, 1},
        {"paragraphs", words(5000, 8, 4), 1000, 1600, -1},
        {"one giant line", words(5000, 100000, 1), 1000, 1600, -1},
        {"one giant word", QString(5000, u'a'), 1000, 1600, 5},
        {"fenced code", fenced, 200, 400, -1},
        {"numbered lists", numbered, 300, 1000, -1},
        {"emoji", emoji, 1000, 1006, -1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Pieces pieces = cutText(test.markdown, test.target, test.limit);
        if (test.parts > 0) EXPECT_EQ(pieces.documents.size(), std::size_t(test.parts));
        else EXPECT_GT(pieces.documents.size(), 1u);
        expectBoundedPiecesOfTheWhole(pieces, test.limit);
        for (const auto& document : pieces.documents) {
            const QString shown = shownCharacters(*document);
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_FALSE(shown.front().isLowSurrogate());
        }
        EXPECT_EQ(shownCharacters(pieces), readCharacters(test.markdown));
    }
    // Paragraphs are cut where a block begins; pieces weigh no less than the target but for the last (what a piece
    // weighs: its characters and its runs of one format, one a paragraph here).
    const QString text = words(5000, 8, 4);
    const Pieces paragraphs = cutText(text, 1000, 1600);
    const std::unique_ptr<QTextDocument> whole = MarkdownText::buildDocument(text, {}, kit::kitFont(14));
    for (std::size_t i = 0; i < paragraphs.documents.size(); ++i) {
        const int from = paragraphs.ranges[i].first;
        EXPECT_EQ(whole->findBlock(from).position(), from) << i;
        if (i + 1 < paragraphs.documents.size()) {
            EXPECT_GE(paragraphs.ranges[i].second - from + paragraphs.documents[i]->blockCount(), 1000) << i;
        }
    }
    // A giant line is cut at spaces into pieces of about the target, the last within the limit; after a paragraph,
    // where the line begins.
    const QString paragraph = QStringLiteral("A paragraph before it.");
    const Pieces line = cutText(paragraph + QStringLiteral("\n\n") + words(5000, 100000, 1), 1000, 1600);
    ASSERT_GT(line.documents.size(), 2u);
    EXPECT_EQ(line.documents.front()->toPlainText(), paragraph);
    for (std::size_t i = 1; i < line.documents.size(); ++i) {
        const qsizetype size = line.ranges[i].second - line.ranges[i].first;
        if (i + 1 == line.documents.size()) break;
        EXPECT_LE(size, 1000) << i;
        EXPECT_GE(size, 900) << i;
        EXPECT_TRUE(line.documents[i]->toPlainText().endsWith(u' ')) << i;
    }
    // Fenced code cut in the middle goes on as code.
    const Pieces code = cutText(fenced, 200, 400);
    for (std::size_t i = 1; i + 1 < code.documents.size(); ++i)
        EXPECT_TRUE(code.documents[i]->begin().blockFormat().hasProperty(QTextFormat::BlockCodeFence)) << i;
    EXPECT_TRUE(code.documents.back()->toPlainText().endsWith(QStringLiteral("After.")));
}

// Which lines of each piece the brief's page shows as code, by their first word: the code's lines begin with
// "code", every other line with another word.
std::vector<std::pair<QString, bool>> linesAsShown(const Pieces& pieces) {
    std::vector<std::pair<QString, bool>> lines;
    for (const auto& document : pieces.documents) {
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const bool code = block.blockFormat().hasProperty(QTextFormat::BlockCodeFence);
            QString text = block.text();
            text.replace(QChar::LineSeparator, u'\n');
            for (const QString& line : text.split(u'\n')) {
                const QString word = line.trimmed().section(u' ', 0, 0);
                if (!word.isEmpty()) lines.emplace_back(word, code);
            }
        }
    }
    return lines;
}

// A paragraph, a code block of 2.4 KB or more and a paragraph of 4.5 KB on one line: the code stays code and
// the paragraphs stay prose, whether or not a blank line follows the code. (A block longer than the target
// after the last place to cut was once cut inside, after it had closed.)
TEST(BriefTexts, CutsNeverTurnCodeIntoProseOrProseIntoCode) {
    QString paragraph = QStringLiteral("After");
    while (paragraph.size() < 4500) paragraph += QStringLiteral(" the paragraph goes on");
    for (const int introSize : {30, 1000}) {
        for (const int codeSize : {2400, 2600, 3200}) {
            for (const bool blankAfter : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "intro " << introSize << ", code " << codeSize
                                                  << (blankAfter ? ", a blank line after it" : ""));
                QString intro = QStringLiteral("Intro");
                while (intro.size() < introSize) intro += QStringLiteral(" words before the code");
                QString code;
                for (int i = 0; code.size() < codeSize; ++i) {
                    code += QStringLiteral("code let value%1 = compute(%1); // keep it\n").arg(i);
                }
                const QString markdown = intro + QStringLiteral("\n\n```swift\n") + code + QStringLiteral("```\n") +
                                         (blankAfter ? QStringLiteral("\n") : QString()) + paragraph + u'\n';
                const Pieces pieces = cutText(markdown, 2500, 4000);
                ASSERT_GT(pieces.documents.size(), 2u);
                expectBoundedPiecesOfTheWhole(pieces, 4000);
                const auto lines = linesAsShown(pieces);
                ASSERT_FALSE(lines.empty());
                for (const auto& [word, shownAsCode] : lines) EXPECT_EQ(shownAsCode, word == u"code") << word.toStdString();
                EXPECT_EQ(shownCharacters(pieces), readCharacters(markdown));
            }
        }
    }
}

// How the brief's Markdown reader shows each character of running text: plain, or in emphasis, strong
// emphasis, code, struck out or underlined (as it shows `_`), as a letter of its own.
QChar shownFormat(const QTextCharFormat& format) {
    const int bits = (format.fontItalic() ? 1 : 0) | (format.fontWeight() >= QFont::DemiBold ? 2 : 0) |
                     (format.fontFixedPitch() ? 4 : 0) | (format.fontStrikeOut() ? 8 : 0) |
                     (format.fontUnderline() ? 16 : 0) | (format.isAnchor() ? 32 : 0);
    return QChar(u'a' + bits);
}

// What a reader sees of a document: the words of prose and headings (with their level), each with the look of each
// of its characters (emphasis, strong, code), each line of code as it stands, and the number of each item of a
// numbered list, in order; blocks that show nothing (items that only number a list on) are left out.
void addSeen(const QTextDocument& document, std::vector<QString>& tokens) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const QTextBlockFormat format = block.blockFormat();
        const bool code = format.hasProperty(QTextFormat::BlockCodeFence) || format.nonBreakableLines();
        QString text = block.text();
        text.replace(QChar::LineSeparator, u'\n');
        if (const QTextList* list = block.textList(); list && list->format().style() == QTextListFormat::ListDecimal)
            tokens.push_back(QStringLiteral("number|") + list->itemText(block));
        if (code) {
            for (const QString& line : text.split(u'\n')) {
                if (!line.trimmed().isEmpty()) tokens.push_back(QStringLiteral("code|") + line);
            }
            continue;
        }
        QString looks(text.size(), u'a');
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            const qsizetype at = piece.position() - block.position();
            const QChar look = shownFormat(piece.charFormat());
            for (qsizetype i = 0; i < piece.length() && at + i < looks.size(); ++i) looks[at + i] = look;
        }
        const QString kind = format.headingLevel() > 0 ? QStringLiteral("heading%1|").arg(format.headingLevel())
                                                       : QStringLiteral("prose|");
        for (qsizetype at = 0; at < text.size();) {
            if (text[at].isSpace()) {
                ++at;
                continue;
            }
            qsizetype end = at;
            while (end < text.size() && !text[end].isSpace()) ++end;
            const QString look = looks.mid(at, end - at);
            tokens.push_back(kind + text.mid(at, end - at) + (look.count(u'a') == look.size() ? QString() : u'|' + look));
            at = end;
        }
    }
}

// What a reader sees of the pieces, one after another. A word cut at the seam of two pieces (only a word longer
// than a piece is) reads as two.
std::vector<QString> seen(const Pieces& pieces) {
    std::vector<QString> tokens;
    for (const auto& document : pieces.documents) addSeen(*document, tokens);
    return tokens;
}

// What a reader sees of the whole text as Qt's Markdown reader reads it.
std::vector<QString> seen(const QString& markdown) {
    QTextDocument document;
    // Read inside one edit, as the page reads it: outside one, each piece of text the reader writes lays out its
    // paragraph again, which took most of the time of the tests that read many briefs.
    QTextCursor edit(&document);
    edit.beginEditBlock();
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                                       QTextDocument::MarkdownNoHTML);
    edit.endEditBlock();
    std::vector<QString> tokens;
    addSeen(document, tokens);
    return tokens;
}

// Running text as briefs hold it: words among marks of blocks (fences, list and heading marks), with code
// spans and emphasis: backtick runs and `*`, `_`, `**`, `__` before and after words, most pairing up over a
// few words or many (across lines and across the places a long line is cut), some nested, some that pair with
// nothing, some that cannot open (inside words, alone between spaces, after a backslash).
class RunningText {
public:
    // `spans`: with code spans and emphasis; without, words and marks of blocks only.
    RunningText(std::mt19937& random, bool spans) : random_(random), spans_(spans) {
        // How densely a brief holds them: sparse ones make spans longer than a piece.
        const int densities[] = {6, 25, 120, 1000};
        density_ = densities[pick(0, 3)];
    }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    QString word() {
        static const char* const plain[] = {"sync", "offline", "trail", "maps", "battery", "queue", "retry",
                                            "notes", "Plan", "owner"};
        // Marks of blocks inside running text.
        static const char* const marks[] = {"~~~", "~~~kotlin", "-", "#", "1.", "2)", ">", "+", "*", "~~~~", "<div>"};
        // Delimiters that cannot open or close here, and backslash escapes.
        static const char* const inert[] = {"snake_case_name", "2*3", "a**b", "x__y__z", "\\*", "\\_", "\\`",
                                            "*", "_", "**", "__", "(`)", "don't"};
        QString text = QString::fromUtf8(pick(0, 5) == 0 ? marks[pick(0, 10)] : plain[pick(0, 9)]);
        if (!spans_) return text;
        if (pick(0, density_ * 2) == 0) text = QString::fromUtf8(inert[pick(0, 12)]);
        return decorate(text);
    }
    // A word after which a line may begin (no mark of a block).
    QString first() {
        static const char* const plain[] = {"sync", "offline", "trail", "maps", "battery"};
        const QString text = QString::fromUtf8(plain[pick(0, 4)]);
        return spans_ ? decorate(text) : text;
    }

private:
    QString decorate(QString text) {
        static const char* const before[] = {"`", "``", "*", "_", "**", "__", "***", "*`", "_**", "**_", "(*"};
        static const char* const after[] = {"`", "``", "*", "_", "**", "__", "***", "`*", "**_", "_**", "*)", "*."};
        if (pick(0, density_) == 0) text = QString::fromUtf8(before[pick(0, 10)]) + text;
        if (pick(0, density_) == 0) text += QString::fromUtf8(after[pick(0, 11)]);
        return text;
    }

    std::mt19937& random_;
    bool spans_ = true;
    int density_ = 25;
};

// A brief's text made of the blocks briefs hold: paragraphs of running text, paragraphs on one long line,
// fenced code (with a line that only looks like a closing fence), lists whose items hold paragraphs and fenced
// code indented under them, numbered lists and headings.
QString randomBrief(std::mt19937& random, bool spans) {
    RunningText running(random, spans);
    const auto pick = [&](int low, int high) { return running.pick(low, high); };
    const auto line = [&](int count) {
        QString text = running.first();
        for (int i = 1; i < count; ++i) text += u' ' + running.word();
        return text;
    };
    const auto fenced = [&](const QString& indent) {
        const QString mark = pick(0, 1) ? QStringLiteral("```") : QStringLiteral("~~~");
        QString text = indent + mark + (pick(0, 1) ? QStringLiteral("kotlin") : QString()) + u'\n';
        for (int i = pick(2, 40); i > 0; --i) {
            text += indent + (pick(0, 3) ? QStringLiteral("  let value = compute(%1)").arg(i) : QStringLiteral("code %1").arg(i));
            if (pick(0, 20) == 0) text += u'\n' + indent + mark + QStringLiteral("\f");
            text += u'\n';
        }
        return text + indent + mark + (pick(0, 2) == 0 ? QStringLiteral("  ") : QString());
    };
    QStringList blocks;
    for (int block = pick(1, 30); block > 0; --block) {
        switch (pick(0, 6)) {
        case 0: {
            QStringList lines;
            for (int i = pick(1, 6); i > 0; --i) lines << line(pick(3, 15));
            blocks << lines.join(u'\n');
            break;
        }
        case 1: blocks << line(pick(60, 1200)); break;
        case 2: blocks << fenced(QString()); break;
        case 3: {
            QStringList items;
            for (int i = pick(1, 5); i > 0; --i) {
                QString item = QStringLiteral("- ") + line(pick(2, 12));
                if (pick(0, 2) == 0) item += QStringLiteral("\n\n  ") + line(pick(3, 40));
                if (pick(0, 1) == 0) item += QStringLiteral("\n\n") + fenced(QStringLiteral("  "));
                items << item;
            }
            blocks << items.join(QStringLiteral("\n\n"));
            break;
        }
        case 4: {
            QStringList items;
            for (int i = 1; i <= pick(1, 6); ++i) items << QString::number(i) + QStringLiteral(". ") + line(pick(2, 20));
            blocks << items.join(u'\n');
            break;
        }
        case 5: blocks << QStringLiteral("## ") + line(pick(1, 6)); break;
        default: blocks << line(pick(20, 120)) + u'\n' + line(pick(20, 120)); break;
        }
    }
    return blocks.join(QStringLiteral("\n\n"));
}

struct NamedText {
    const char* name;
    QString markdown;
};

// The text cut at `target` and `limit` into pieces: more than one, each showing no more than the limit, which read
// as Qt's Markdown reader reads the whole text.
Pieces expectPiecesReadAsWhole(const QString& markdown, qsizetype target = 600, qsizetype limit = 1000);

// Code spans and emphasis across the places a long paragraph is cut: each piece shows them as the whole text
// does, also a span longer than a piece, nests of them and marks that pair with nothing.
TEST(BriefTexts, SpansOfRunningTextReadInThePiecesAsInTheWhole) {
    const QString plain = words(2400, 100000, 1).trimmed();
    const QString shortSpans = [] {
        QString text;
        for (int i = 0; text.size() < 3000; ++i)
            text += QStringLiteral("words before `a code span %1` and *some emphasis %1 here* then **strong %1** ").arg(i);
        return text;
    }();
    const NamedText cases[] = {
        {"short spans", shortSpans},
        {"a long code span", QStringLiteral("Intro `") + plain + QStringLiteral("` after.")},
        {"a long padded code span", QStringLiteral("Intro `` ") + plain + QStringLiteral(" `` after.")},
        {"long emphasis", QStringLiteral("Intro *") + plain + QStringLiteral("* after.")},
        {"long strong emphasis over code", QStringLiteral("Intro **a `") + plain + QStringLiteral("` b** after.")},
        {"long underline", QStringLiteral("Intro _") + plain + QStringLiteral("_ after.")},
        {"a long code span over lines", QStringLiteral("Intro `") + words(2400, 12, 1000) + QStringLiteral("` after.")},
        // Two runs of "*" opened apart and closed by one.
        {"two emphases opened apart and closed by one run",
         QStringLiteral("Intro *a *b ") + plain + QStringLiteral(" c** after.")},
        {"two emphases opened apart around long code and closed by one run",
         QStringLiteral("Intro *a *b `") + plain + QStringLiteral("` c** after.")},
        {"marks that pair with nothing inside long emphasis",
         QStringLiteral("Intro *") + plain.first(900) + QStringLiteral(" 2*3 * a**b __ ~ ") + plain.mid(900) +
             QStringLiteral("* after.")},
        // Code that begins and ends with a space, its closing delimiters where the target falls.
        {"a cut at the last space of padded code",
         QStringLiteral("Lead ") + QStringLiteral("w ").repeated(288) + QStringLiteral("`` code words here ``") +
             QStringLiteral(" tail").repeated(200)},
    };
    for (const NamedText& test : cases) {
        SCOPED_TRACE(test.name);
        expectPiecesReadAsWhole(test.markdown);
    }
}

// Where the pieces first read otherwise than the whole text, with the words around it in each.
std::string firstDifference(const std::vector<QString>& inWhole, const std::vector<QString>& inParts) {
    std::size_t at = 0;
    while (at < inParts.size() && at < inWhole.size() && inParts[at] == inWhole[at]) ++at;
    const auto around = [&](const std::vector<QString>& tokens) {
        std::string text;
        for (std::size_t i = at > 3 ? at - 3 : 0; i < std::min(tokens.size(), at + 3); ++i)
            text += (i == at ? " >>" : " ") + tokens[i].toStdString();
        return text;
    };
    return "at " + std::to_string(at) + ": whole reads" + around(inWhole) + ", the pieces" + around(inParts);
}

// How many of `rounds` random briefs of the seed read differently in their pieces than whole, with the first
// of them; no piece may be longer than the limit.
int briefsReadingDifferently(std::uint32_t seed, int rounds, bool spans, std::string& firstDiffering) {
    std::mt19937 random(seed);
    struct Sizes {
        qsizetype target;
        qsizetype limit;
    };
    // The sizes the brief page cuts its texts to, and smaller ones that cut these briefs more often.
    const Sizes sizes[] = {{2500, 4000}, {600, 1000}, {900, 1400}};
    int differing = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString brief = randomBrief(random, spans);
        const Sizes size = sizes[round % 3];
        const Pieces pieces = cutText(brief, size.target, size.limit);
        expectBoundedPiecesOfTheWhole(pieces, size.limit);
        const std::vector<QString> inParts = seen(pieces);
        const std::vector<QString> inWhole = seen(brief);
        if (inParts == inWhole) continue;
        if (differing++ > 0) continue;
        firstDiffering = "round " + std::to_string(round) + " " + firstDifference(inWhole, inParts) + " in\n" +
                         brief.toStdString();
    }
    return differing;
}

// Over many random briefs, each piece reads as Qt's Markdown reader reads the whole text there: the same words as
// prose, with the same emphasis and code in them, the same lines as code, the same numbers of list items, in the
// same order; and no piece is longer than the limit.
TEST(BriefTexts, PiecesReadAsTheWholeTextReadsThere) {
    std::string firstDiffering;
    EXPECT_EQ(briefsReadingDifferently(20261228, 900, false, firstDiffering), 0) << "first: " << firstDiffering;
}

// The same with code spans and emphasis: dense nests of them, spans longer than a piece, marks that pair with
// nothing.
TEST(BriefTexts, PiecesWithSpansReadAsTheWholeTextReadsThere) {
    std::string firstDiffering;
    EXPECT_EQ(briefsReadingDifferently(20261228, 600, true, firstDiffering), 0) << "first: " << firstDiffering;
}

// The same over briefs of another seed, which the cutting was never tuned on.
TEST(BriefTexts, PiecesOfOtherBriefsReadAsTheWholeTextReadsThere) {
    std::string firstDiffering;
    EXPECT_EQ(briefsReadingDifferently(77003, 300, true, firstDiffering), 0) << "first: " << firstDiffering;
}

// A Markdown file's text, uncompressed when it is gzip-compressed; nothing when it cannot be read.
std::optional<QString> readMarkdownFile(const QString& path) {
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file) return std::nullopt;
    QByteArray bytes;
    std::vector<char> buffer(1 << 16);
    int read = 0;
    while ((read = gzread(file, buffer.data(), unsigned(buffer.size()))) > 0) bytes.append(buffer.data(), read);
    gzclose(file);
    if (read < 0) return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Files of Markdown nobody here wrote, each (its first `characters`) cut at the page's sizes and at smaller ones:
// how many files and cuts have a piece that reads otherwise than the whole file, with the first difference. No
// piece shows more than the limit.
struct CorpusReading {
    int files = 0;
    int cuts = 0;
    int filesOtherwise = 0;
    int cutsOtherwise = 0;
    int filesOtherwiseInWords = 0; // whose pieces read otherwise in more than the numbers of lists' items
    std::string first;
    QStringList unread;
};

struct CutSizes {
    qsizetype target;
    qsizetype limit;
};
// The sizes the brief page cuts a text and a list's item to, and a smaller one that cuts more often.
constexpr CutSizes pageSizes[] = {{2500, 4000}, {4000, 4000}, {600, 1000}};

// The tokens without the numbers of lists' items.
std::vector<QString> withoutNumbers(std::vector<QString> tokens) {
    std::erase_if(tokens, [](const QString& token) { return token.startsWith(QStringLiteral("number|")); });
    return tokens;
}

CorpusReading readCorpus(const QStringList& paths, qsizetype characters) {
    CorpusReading reading;
    for (const QString& path : paths) {
        const std::optional<QString> file = readMarkdownFile(path);
        if (!file) {
            reading.unread << path;
            continue;
        }
        const QString text = file->first(std::min(file->size(), characters));
        const std::vector<QString> inWhole = seen(text);
        ++reading.files;
        bool otherwise = false;
        bool inWords = false;
        for (const CutSizes size : pageSizes) {
            if (text.size() <= size.target) continue;
            ++reading.cuts;
            const Pieces pieces = cutText(text, size.target, size.limit);
            expectBoundedPiecesOfTheWhole(pieces, size.limit);
            const std::vector<QString> inParts = seen(pieces);
            if (inParts == inWhole) continue;
            ++reading.cutsOtherwise;
            inWords = inWords || withoutNumbers(inParts) != withoutNumbers(inWhole);
            if (!otherwise && reading.first.empty())
                reading.first = path.toStdString() + " at " + std::to_string(size.limit) + " " + firstDifference(inWhole, inParts);
            otherwise = true;
        }
        if (otherwise) ++reading.filesOtherwise;
        if (inWords) ++reading.filesOtherwiseInWords;
    }
    return reading;
}

// Debian's API documents of Node.js (package nodejs-doc 18, which the test command unpacks into .corpora/ of the
// checkout with scripts/fetch-corpora.sh): Markdown nobody here wrote, with reference links, tables, long lists and
// code. Each is cut at the page's sizes and each piece must read as the whole document reads there. The folder may
// be given in BW_NODEJS_DOC_API.
TEST(BriefTexts, PiecesOfPublishedMarkdownReadAsTheWholeDocumentReadsThere) {
    const QString folder = qEnvironmentVariableIsSet("BW_NODEJS_DOC_API")
                               ? qEnvironmentVariable("BW_NODEJS_DOC_API")
                               : qEnvironmentVariable("BW_SOURCE_DIR") +
                                     QStringLiteral("/.corpora/nodejs-doc/usr/share/doc/nodejs/api");
    const QDir documents(folder);
    QStringList paths;
    for (const QString& name : documents.entryList({QStringLiteral("*.md.gz"), QStringLiteral("*.md")}, QDir::Files,
                                                   QDir::Name))
        paths << documents.filePath(name);
    const auto compressed = std::count_if(paths.begin(), paths.end(), [](const QString& path) { return path.endsWith(u".gz"); });
    ASSERT_GE(compressed, 60) << "No API documents of Node.js in " << folder.toStdString()
                              << ": run scripts/fetch-corpora.sh, or set BW_NODEJS_DOC_API to the usr/share/doc/nodejs/api "
                                 "folder unpacked from Debian's package nodejs-doc";
    const CorpusReading reading = readCorpus(paths, 40000);
    EXPECT_TRUE(reading.unread.isEmpty()) << reading.unread.join(u' ').toStdString();
    EXPECT_EQ(reading.files, paths.size());
    EXPECT_EQ(reading.filesOtherwise, 0) << "first: " << reading.first;
    EXPECT_EQ(reading.filesOtherwiseInWords, 0) << "first: " << reading.first;
    EXPECT_EQ(reading.cutsOtherwise, 0) << "first: " << reading.first;
    std::printf("nodejs-doc: %d files, %d cuts, %d cuts read otherwise\n", reading.files, reading.cuts, reading.cutsOtherwise);
}

Pieces expectPiecesReadAsWhole(const QString& markdown, qsizetype target, qsizetype limit) {
    Pieces pieces = cutText(markdown, target, limit);
    EXPECT_GT(pieces.documents.size(), 1u);
    expectBoundedPiecesOfTheWhole(pieces, limit);
    const std::vector<QString> whole = seen(markdown);
    const std::vector<QString> inParts = seen(pieces);
    EXPECT_EQ(inParts, whole) << firstDifference(whole, inParts);
    return pieces;
}

// Which lines open fenced code, and which close it, as CommonMark reads them: the pieces show as code exactly
// the lines the whole shows as code.
TEST(BriefTexts, LinesReadAsCodeInThePiecesOnlyWhereTheWholeReadsThemSo) {
    QString body;
    for (int i = 0; i < 12; ++i) body += QStringLiteral("line %1 of the text in between, long enough\n").arg(i);
    const char* const openings[] = {
        "```", "~~~", "```cpp", "````", "   ```", "~~~ info `with` ticks", "    ```", "\t```", "``", "~~", "``` a`b",
        "```inline``` code", "text ```", "~~~\f",
    };
    for (const char* opening : openings) {
        SCOPED_TRACE(opening);
        expectPiecesReadAsWhole(QString::fromUtf8(opening) + u'\n' + body, 200, 400);
    }
    // Lines that close the fence "````" opened before them, or not.
    const char* const closings[] = {"````", "`````", "   ````", "````   ", "```", "~~~~", "    ````", "```` x", "text ````", "\t````"};
    for (const char* closing : closings) {
        SCOPED_TRACE(closing);
        expectPiecesReadAsWhole(QStringLiteral("````\ncode\n") + QString::fromUtf8(closing) + u'\n' + body, 200, 400);
    }
}

// A reference link reads as a link in every piece, whichever piece its definition stands in: each piece begins
// with the definitions it uses, which show nothing and count nothing against the limit. Labels match whatever
// their capitals and white space; a definition inside code defines nothing; a line that only looks like a
// definition (it goes on with a paragraph) never begins a piece, where it would hide.
TEST(BriefTexts, ReferenceLinksReadAsLinksInEveryPiece) {
    const QString filler = words(2400, 12, 3);
    struct Case {
        const char* name;
        QString markdown;
        int linkWords; // words the whole text shows as links
    };
    const Case cases[] = {
        {"full, collapsed and shortcut references defined at the end",
         QStringLiteral("See [the guide][guide], [Guide][] and [guide].\n\n") + filler +
             QStringLiteral("\n\n[guide]: https://example.com/guide \"The guide\"\n"),
         4},
        {"a definition before its use",
         QStringLiteral("[guide]: https://example.com/guide\n\n") + filler + QStringLiteral("\n\nSee [the guide][guide].\n"), 2},
        {"capitals and white space",
         QStringLiteral("See [the guide][Some   Guide\nHere].\n\n") + filler +
             QStringLiteral("\n\n[some guide here]: https://example.com/guide\n"),
         2},
        {"the first of two definitions counts",
         QStringLiteral("See [guide].\n\n[guide]: https://example.com/first\n\n") + filler +
             QStringLiteral("\n\n[guide]: https://example.com/second\n\nAgain [guide].\n"),
         2},
        {"a title on a line of its own",
         QStringLiteral("See [guide].\n\n") + filler + QStringLiteral("\n\n[guide]: https://example.com/guide\n  \"The guide\"\n"), 1},
        {"a definition in a list item", QStringLiteral("- See [guide].\n\n") + filler + QStringLiteral("\n\n- [guide]: https://example.com\n"), 1},
        {"a definition in code defines nothing",
         QStringLiteral("See [guide].\n\n") + filler + QStringLiteral("\n\n```\n[guide]: https://example.com\n```\n"), 0},
        {"a run of definitions longer than a piece",
         QStringLiteral("See [label 3] and [label 140].\n\n") + filler + QStringLiteral("\n\n") + [] {
             QString text;
             for (int i = 0; i < 150; ++i) text += QStringLiteral("[label %1]: https://example.com/%1\n").arg(i);
             return text;
         }(),
         4},
        {"a line that only looks like a definition",
         QStringLiteral("See [guide].\n\n") + words(560, 100000, 1) + QStringLiteral("\n[guide]: this line goes on with the paragraph ") +
             words(800, 100000, 1) + QStringLiteral("\n\n[guide]: https://example.com\n"),
         2},
        {"a long line whose text looks like a definition where it would be cut",
         QStringLiteral("See [guide]. ") + words(590, 100000, 1) + QStringLiteral(" [guide]: still running text ") +
             words(1200, 100000, 1) + QStringLiteral("\n\n[guide]: https://example.com\n"),
         2},
    };
    const auto linkWords = [](const std::vector<QString>& tokens) {
        return std::count_if(tokens.begin(), tokens.end(), [](const QString& token) {
            return token.contains(u'|') && token.section(u'|', 2).contains(QChar(u'a' + 32));
        });
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(linkWords(seen(test.markdown)), test.linkWords);
        expectPiecesReadAsWhole(test.markdown);
    }
}

// Lines read in the pieces as in the whole text whatever ends them: a fence closed on a line ending in a carriage
// return and a line feed stays closed, and a paragraph that a line of "=" or "-" under it makes a heading is not
// cut between its lines (its first lines would read as running text).
TEST(BriefTexts, LinesReadInThePiecesAsInTheWholeWhateverEndsThem) {
    const QString heading = [] {
        QString text;
        for (int i = 0; i < 10; ++i) text += QStringLiteral("  heading words of line %1 here\n").arg(i);
        return text;
    }();
    const NamedText cases[] = {
        {"lines ending in a carriage return",
         QString(QStringLiteral("Intro words.\n\n```\n") + QStringLiteral("let value = compute()\n").repeated(60) +
                 QStringLiteral("```\n\n") + words(3000, 12, 2))
             .replace(u'\n', QStringLiteral("\r\n"))},
        {"a heading over a line of =",
         QStringLiteral("- ") + words(800, 100000, 1) + QStringLiteral("\n\n") + heading + QStringLiteral("  ===\n\n  ") +
             words(300, 100000, 1)},
        {"a heading over a line of -",
         QStringLiteral("- ") + words(800, 100000, 1) + QStringLiteral("\n\n") + heading + QStringLiteral("  ---\n\n  ") +
             words(300, 100000, 1)},
    };
    for (const NamedText& test : cases) {
        SCOPED_TRACE(test.name);
        expectPiecesReadAsWhole(test.markdown);
    }
}

// A heading longer than a piece reads as a heading of its level in every piece it runs over: a heading written
// over a line of "=" or "-" gets that line at the end of each piece it is cut in, one written with "#" its marks at
// the start of each piece after the first.
TEST(BriefTexts, AHeadingLongerThanAPieceReadsAsAHeadingInEachPiece) {
    const QString lines = numberedLines(60, "heading words of line %1 here");
    const NamedText cases[] = {
        {"over a line of =", QStringLiteral("Intro words.\n\n") + lines + QStringLiteral("===\n\nAfter words.\n")},
        {"over a line of -", QStringLiteral("Intro words.\n\n") + lines + QStringLiteral("---\n\nAfter words.\n")},
        {"on one long line over a line of =",
         QStringLiteral("Intro words.\n\n") + words(2400, 100000, 1) + QStringLiteral("\n=====\n\nAfter words.\n")},
        {"in a list item, over a line of =",
         QStringLiteral("- Item\n\n") + QString(lines).replace(QStringLiteral("heading"), QStringLiteral("  heading")) +
             QStringLiteral("  ===\n\n- Next item.\n")},
        {"written with #", QStringLiteral("Intro words.\n\n### ") + words(2400, 100000, 1) + QStringLiteral("\n\nAfter words.\n")},
        {"written with # and closing marks",
         QStringLiteral("Intro words.\n\n## ") + words(2400, 100000, 1) + QStringLiteral(" ##\n\nAfter words.\n")},
    };
    for (const NamedText& test : cases) {
        SCOPED_TRACE(test.name);
        expectPiecesReadAsWhole(test.markdown);
    }
}

// Qt's reader numbers every list from 1; a piece that goes on with a numbered list of the whole numbers it on, as
// the whole numbers it there: the items of a long list, of one numbered "1." throughout, after the rest of an item
// the piece begins in, and after a nested list the piece begins in. The page shows the numbers so, and a copy of
// the piece holds only its text.
TEST(BriefTexts, APieceThatGoesOnWithANumberedListNumbersItOn) {
    const auto list = [](const QString& marker, const QString& nested) {
        QString text = QStringLiteral("Steps:\n\n");
        for (int i = 1; i <= 60; ++i) {
            text += (marker.isEmpty() ? QString::number(i) + u'.' : marker) +
                    QStringLiteral(" Step %1 of the sync with a few words\n").arg(i);
            if (i % 9 == 0) text += nested;
        }
        return text + QStringLiteral("\nAfter the steps.\n");
    };
    const QString lines = QStringLiteral("   more words that go on with this step, one line after another\n").repeated(20);
    const QString nested = QStringLiteral("   * a nested point about the step above it\n").repeated(20);
    const NamedText cases[] = {
        {"a long numbered list", list({}, {})},
        {"items all numbered 1.", list(QStringLiteral("1."), {})},
        {"after the rest of an item", list({}, lines)},
        {"after a nested list", list({}, nested)},
    };
    for (const NamedText& test : cases) {
        SCOPED_TRACE(test.name);
        expectPiecesReadAsWhole(test.markdown);
    }
    // A piece that begins inside the list shows its first item's number as the whole does and, copied, only its text.
    const QString markdown = list({}, {});
    Pieces pieces = cutText(markdown, 600, 1000);
    ASSERT_GT(pieces.documents.size(), 1u);
    const std::unique_ptr<QTextDocument> whole = MarkdownText::buildDocument(markdown, {}, kit::kitFont(14));
    const QTextBlock begins = whole->findBlock(pieces.ranges[1].first);
    ASSERT_EQ(begins.position(), pieces.ranges[1].first);
    ASSERT_NE(begins.textList(), nullptr);
    const QString number = begins.textList()->itemText(begins);
    EXPECT_NE(number, QStringLiteral("1."));
    MarkdownText text;
    text.adopt(std::move(pieces.documents[1]), MarkdownSource{.markdown = markdown, .from = pieces.ranges[1].first,
                                                             .to = pieces.ranges[1].second});
    QTextBlock first = text.document()->begin();
    while (first.isValid() && !first.isVisible()) first = first.next();
    ASSERT_NE(first.textList(), nullptr);
    EXPECT_EQ(first.textList()->itemText(first), number);
    text.selectAll();
    text.copy();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(begins.text())) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->html().contains(begins.text()));
}

// Whether a document shows a table.
bool showsTable(const QTextDocument& document) {
    const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
    return std::any_of(frames.begin(), frames.end(), [](QTextFrame* frame) { return qobject_cast<QTextTable*>(frame); });
}

// A table within a piece's limit is never cut; one longer than a piece goes on in the next as a table of the rows
// that follow (with the columns' alignment, and no head of its own), also in a list item.
TEST(BriefTexts, ATableLongerThanAPieceGoesOnAsATable) {
    // Every third row with an empty cell, which Qt's reader joins to the cell before it.
    const auto table = [](int rows, const QString& indent) {
        QString text = indent + QStringLiteral("| Surface | Status | Owner |\n") + indent + QStringLiteral("|:--|:-:|--:|\n");
        for (int row = 0; row < rows; ++row) {
            text += indent + (row % 3 == 2 ? QStringLiteral("| iPhone %1 | | *Dana* \\| Lee |\n")
                                           : QStringLiteral("| iPhone %1 | `shipped` | *Dana* \\| Lee |\n"))
                                 .arg(row);
        }
        return text;
    };
    struct Case {
        const char* name;
        QString markdown;
        bool cutInside;
    };
    const Case cases[] = {
        {"a long table", QStringLiteral("Intro words.\n\n") + table(80, {}) + QStringLiteral("\nAfter."), true},
        {"a long table in a list item", QStringLiteral("- Item\n\n") + table(80, QStringLiteral("  ")) + QStringLiteral("\n- Next."), true},
        {"a short table after a long paragraph", words(560, 100000, 1) + QStringLiteral("\n\n") + table(12, {}) + QStringLiteral("\nAfter."), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Pieces pieces = expectPiecesReadAsWhole(test.markdown);
        const std::unique_ptr<QTextDocument> whole = MarkdownText::buildDocument(test.markdown, {}, kit::kitFont(14));
        ASSERT_TRUE(showsTable(*whole));
        const auto* wholeTable = qobject_cast<QTextTable*>(whole->rootFrame()->childFrames().front());
        int withTable = 0;
        for (const auto& document : pieces.documents) {
            if (!showsTable(*document)) continue;
            ++withTable;
            const auto* table = qobject_cast<QTextTable*>(document->rootFrame()->childFrames().front());
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->columns(), 3);
            EXPECT_FALSE(table->cellAt(0, 0).firstCursorPosition().block().text().isEmpty());
            // The rows keep their cells' alignment.
            const QString firstCell = table->cellAt(0, 0).firstCursorPosition().block().text();
            int row = 0;
            while (row < wholeTable->rows() && wholeTable->cellAt(row, 0).firstCursorPosition().block().text() != firstCell) ++row;
            ASSERT_LT(row, wholeTable->rows());
            for (int column = 0; column < 3; ++column) {
                EXPECT_EQ(table->cellAt(0, column).firstCursorPosition().blockFormat().alignment(),
                          wholeTable->cellAt(row, column).firstCursorPosition().blockFormat().alignment());
            }
        }
        EXPECT_EQ(withTable > 1, test.cutInside);
        EXPECT_GE(withTable, 1);
    }
}

// A piece that begins inside a list item reads as the item reads: a line going on with the item's paragraph,
// however little indented, stays running text, and the items after it (of its list, of a list around it) stay
// items, also an item numbered other than 1, which at the start of a text could not interrupt a paragraph.
TEST(BriefTexts, APieceThatBeginsInsideAListItemReadsAsTheItem) {
    const QString lines = numberedLines(40, "   plain words of the third step number %1");
    const NamedText cases[] = {
        {"the next numbered item", QStringLiteral("1. One.\n2. Two.\n3. Three\n") + lines + QStringLiteral("4. Check the *fourth* step.\n5. Five.\n")},
        {"lines going on with a nested item, less indented",
         QStringLiteral("* Outer\n    * Inner item\n") + QString(lines).replace(QStringLiteral("   plain"), QStringLiteral("    plain")) +
             QStringLiteral("    * Next inner item\n* Next outer item\n")},
        {"a paragraph going on without its indentation",
         QStringLiteral("- Item\n") + QString(lines).replace(QStringLiteral("   plain"), QStringLiteral("plain")) + QStringLiteral("- Next item\n")},
        // Lines going on with the paragraph without its indentation stay in the item: what follows them is still
        // the item's, at its indentation.
        {"fenced code in the item after lines going on without its indentation",
         QStringLiteral("3. Step\n") + QString(lines).replace(QStringLiteral("   plain"), QStringLiteral("plain")) +
             QStringLiteral("\n    ```\n    let value = compute()\n    ```\n\n4. Next step.\n")},
        {"a nested item after lines going on without its indentation",
         QStringLiteral("2. Step\n\n    * Nested item\n") + QString(lines).replace(QStringLiteral("   plain"), QStringLiteral("plain")) +
             QStringLiteral("    * Second nested item\n    * Third nested item\n\n3. Next step.\n")},
        // Items that interrupt a paragraph need no blank line before them, which the limit would not count.
        {"the items of a tight list after a line going on with an item",
         [] {
             QString text;
             for (int i = 0; i < 200; ++i)
                 text += QStringLiteral("* [n%1](u%1) -\n  **Person %1**%2\n").arg(i).arg(QStringLiteral(" w").repeated(i % 5));
             return text;
         }()},
    };
    for (const NamedText& test : cases) {
        SCOPED_TRACE(test.name);
        expectPiecesReadAsWhole(test.markdown);
    }
}

// A list section's items are gathered into pieces; an item too long for one goes on in the pieces after it, its
// rest under it without a bullet.
TEST(BriefTexts, AnItemTooLongForOnePieceGoesOnInThePiecesAfterIt) {
    const std::string giant = words(10000, 100000, 1).toStdString();
    const std::vector<BriefSectionText> sections{
        {3, true, {"First item.", giant, "Last item."}, {"E1"}},
        {0, false, {"A short problem."}, {}},
    };
    const auto prepared = prepareBriefTexts(Uuid::random(), 1, sections, kit::kitFont(14));
    ASSERT_TRUE(prepared->complete);
    const std::vector<BriefTextPiece>& pieces = prepared->pieces;
    ASSERT_GE(pieces.size(), 4u);
    ASSERT_EQ(prepared->documents.size(), pieces.size());
    QString shown;
    int rests = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].section, 3u);
        EXPECT_EQ(pieces[i].chunk, i);
        EXPECT_EQ(pieces[i].source.ids, std::set<std::string>{"E1"});
        EXPECT_EQ(pieces[i].source.items, qsList(sections.front().items));
        EXPECT_LE(pieces[i].source.to - pieces[i].source.from, 4000);
        const QTextDocument& document = *prepared->documents[i];
        const QTextBlock first = document.begin();
        const QString begins = QString::fromStdString(giant).first(20);
        if (i == 0) {
            EXPECT_EQ(first.text(), QStringLiteral("First item."));
        }
        if (i == 0 || first.text() == QStringLiteral("Last item.") || first.text().startsWith(begins)) {
            // An item begins the piece.
            EXPECT_NE(first.textList(), nullptr);
        } else {
            // The rest of an item shows under it, without a bullet.
            EXPECT_EQ(first.textList(), nullptr);
            EXPECT_EQ(first.blockFormat().indent(), 1);
            ++rests;
        }
        shown += shownCharacters(document);
    }
    EXPECT_GT(rests, 1);
    EXPECT_EQ(shown, QStringLiteral("First item.") + QString::fromStdString(giant).trimmed() + QStringLiteral("Last item."));
    const QTextBlock last = prepared->documents[pieces.size() - 2]->lastBlock();
    EXPECT_EQ(last.text(), QStringLiteral("Last item."));
    EXPECT_NE(last.textList(), nullptr);
    EXPECT_EQ(pieces.back().section, 0u);
    EXPECT_EQ(pieces.back().source.markdown, QStringLiteral("A short problem."));
}

TEST(BriefTexts, AStoppedPreparationBuildsNothing) {
    std::stop_source stop;
    stop.request_stop();
    const auto prepared = prepareBriefTexts(Uuid::random(), 1, {{0, false, {"Some *text*."}, {}}}, kit::kitFont(14),
                                            stop.get_token());
    EXPECT_FALSE(prepared->complete);
    EXPECT_TRUE(prepared->documents.empty());
    const auto whole = prepareBriefTexts(Uuid::random(), 1, {{0, false, {"Some *text*."}, {}}}, kit::kitFont(14));
    EXPECT_TRUE(whole->complete);
    EXPECT_EQ(whole->documents.size(), 1u);
}

TEST(LongBriefView, ALongBriefIsPreparedApartAndShownWhenTheEventLoopDeliversIt) {
    LongBriefFixture fixture;
    const DesignBrief& latest = fixture.versions.back();
    ASSERT_GT(latest.markdown().size(), 40000u);
    BriefView page(*fixture.model, fixture.lineage);
    page.resize(1100, 800);
    page.show();
    // Nothing of the sections yet: the card says the brief is being prepared.
    EXPECT_TRUE(page.isPreparing());
    auto* preparing = page.findChild<QLabel*>(QStringLiteral("preparingBrief"));
    ASSERT_NE(preparing, nullptr);
    EXPECT_TRUE(preparing->isVisibleTo(&page));
    EXPECT_EQ(preparing->text(), QStringLiteral("Preparing the brief…"));
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("Goal"))->isVisibleTo(&page));
    // The header is there at once.
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("title"))->text(), QString::fromStdString(latest.content.title));

    ASSERT_TRUE(waitUntilShown(page));
    EXPECT_FALSE(preparing->isVisibleTo(&page));
    MarkdownText* goal = goalText(page);
    ASSERT_NE(goal, nullptr);
    EXPECT_TRUE(goal->isVisibleTo(&page));
    EXPECT_EQ(goal->markdown(), QString::fromStdString(latest.content.goal));
    // A long list is shown whole and in order, across several texts.
    EXPECT_GT(page.findChild<QWidget*>(QStringLiteral("Functional requirements"))->findChildren<MarkdownText*>().size(), 1);
    EXPECT_EQ(shownItems(page, QStringLiteral("Functional requirements")), qsList(latest.content.requirements));
    EXPECT_EQ(shownItems(page, QStringLiteral("Scope")), qsList(latest.content.scope));
    // Markers of included excerpts link; the excerpt boxes are there to scroll to, left-out ones folded away.
    bool linked = false;
    for (QTextBlock block = goal->document()->begin(); block.isValid() && !linked; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorHref().startsWith(QStringLiteral("bw-evidence:E"))) linked = true;
        }
    }
    EXPECT_TRUE(linked);
    EXPECT_NE(page.excerptList()->boxFor(QStringLiteral("E1")), nullptr);
    EXPECT_EQ(page.excerptList()->boxFor(QStringLiteral("E7")), nullptr); // left out
    snapshot(QStringLiteral("long-brief-top"));
    page.scrollToExcerpt(QStringLiteral("E3"));
    if (page.scrollAnimation()) page.scrollAnimation()->setCurrentTime(page.scrollAnimation()->duration());
    snapshot(QStringLiteral("long-brief-excerpts"));

    // A reload that changes nothing keeps every text as it is and prepares nothing.
    const QTextDocument* document = goal->document();
    emit fixture.model->briefsChanged();
    EXPECT_FALSE(page.isPreparing());
    EXPECT_EQ(goal->document(), document);
}

TEST(LongBriefView, TextsPreparedForAVersionNoLongerShownAreDropped) {
    LongBriefFixture fixture;
    BriefView page(*fixture.model, fixture.lineage);
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(waitUntilShown(page));
    const DesignBrief& third = fixture.versions[2];
    // Texts of version 3 as its request asked for them, held back.
    const std::shared_ptr<PreparedBriefTexts> stale =
        prepareBriefTexts(third.id, page.currentRequest(), page.wantedTexts(), kit::kitFont(14));

    // The owner picks version 1; the late texts of version 3 arrive first and are dropped.
    page.versionPicker()->setCurrentIndex(2);
    emit page.versionPicker()->activated(2);
    EXPECT_TRUE(page.isPreparing());
    page.deliver(stale);
    EXPECT_TRUE(page.isPreparing());
    ASSERT_TRUE(waitUntilShown(page));
    MarkdownText* goal = goalText(page);
    ASSERT_NE(goal, nullptr);
    EXPECT_EQ(goal->markdown(), QString::fromStdString(fixture.versions[0].content.goal));
    EXPECT_EQ(page.shownBrief()->version, 1);

    // And once version 1 is shown, too.
    page.deliver(stale);
    EXPECT_EQ(goal->markdown(), QString::fromStdString(fixture.versions[0].content.goal));
    // Texts with the current request's number but made for another brief are dropped as well.
    page.deliver(prepareBriefTexts(third.id, page.currentRequest(), page.wantedTexts(), kit::kitFont(14)));
    EXPECT_EQ(goal->markdown(), QString::fromStdString(fixture.versions[0].content.goal));
    EXPECT_EQ(shownItems(page, QStringLiteral("Scope")), qsList(fixture.versions[0].content.scope));
}

TEST(LongBriefView, APageThatIsGoneDoesNoMoreWork) {
    LongBriefFixture fixture;
    // Gone while its texts are prepared.
    {
        BriefView page(*fixture.model, fixture.lineage);
        page.show();
        EXPECT_TRUE(page.isPreparing());
    }
    preparationPool().waitForDone();
    QCoreApplication::processEvents();

    // Gone while its texts are being filled in.
    QPointer<BriefView> page = new BriefView(*fixture.model, fixture.lineage);
    page->resize(1100, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* box = page->findChild<QWidget*>(QStringLiteral("Problem or opportunity"));
            return !page->isPreparing() || (box && box->isVisibleTo(page));
        },
        60000));
    delete page.data();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}

// A brief of hostile text: the Problem section holds `text`.
DesignBrief hostileBrief(LongBriefFixture& fixture, std::string text) {
    DesignBrief brief = fixture.versions.front();
    brief.id = Uuid::random();
    brief.version = std::int64_t(fixture.versions.size()) + 1;
    brief.content = BriefContent{};
    brief.content.title = "Hostile";
    brief.content.problem = std::move(text);
    brief.excerpts.reset();
    fixture.harness.store->saveBrief(brief);
    await(fixture.model->reload());
    return brief;
}

std::string repeated(const std::string& unit, std::size_t size) {
    std::string text;
    while (text.size() < size) text += unit;
    return text;
}

TEST(LongBriefView, EvenAShortBriefIsPreparedApartAndALongTextIsShownInBoundedPieces) {
    LongBriefFixture fixture(1);
    // Under 16,000 characters of code-span runs: nothing is read on the GUI thread.
    const DesignBrief brief = hostileBrief(fixture, repeated("`a ", 15900));
    BriefView page(*fixture.model, fixture.lineage);
    page.resize(1100, 800);
    page.show();
    EXPECT_TRUE(page.isPreparing());
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("Problem or opportunity"))->isVisibleTo(&page));
    ASSERT_TRUE(waitUntilShown(page));
    // The text is shown in several pieces, none longer than a bound, that hold it all.
    QString shown;
    int pieces = 0;
    for (MarkdownText* text :
         page.findChild<QWidget*>(QStringLiteral("Problem or opportunity"))->findChildren<MarkdownText*>()) {
        if (!text->isVisibleTo(&page)) continue;
        ++pieces;
        EXPECT_EQ(text->markdown().toStdString(), brief.content.problem);
        EXPECT_LE(text->source().to - text->source().from, 4000);
        shown += shownCharacters(*text->document());
    }
    EXPECT_GT(pieces, 3);
    EXPECT_EQ(shown, readCharacters(QString::fromStdString(brief.content.problem)));
}

TEST(LongBriefView, DestroyingThePageStopsItsPreparation) {
    LongBriefFixture fixture(1);
    hostileBrief(fixture, repeated("Plain words of a very long problem. ", 3'000'000));
    auto* page = new BriefView(*fixture.model, fixture.lineage);
    page->show();
    ASSERT_TRUE(page->isPreparing());
    QFuture<std::shared_ptr<PreparedBriefTexts>> preparation = page->preparation();
    const std::size_t pieces = prepareBriefTexts(Uuid::random(), 1, page->wantedTexts(), kit::kitFont(14))->pieces.size();
    delete page;
    preparation.waitForFinished();
    // Stopped before it began, or after the piece it had in hand: its last batch says it is not complete, and
    // it built fewer documents than there are pieces.
    ASSERT_GE(preparation.resultCount(), 1);
    EXPECT_FALSE(preparation.results().back()->complete);
    std::size_t built = 0;
    for (const auto& batch : preparation.results()) built += batch->documents.size();
    EXPECT_LT(built, pieces);
}

TEST(LongBriefView, TheEvidenceBlockListsEachEntryWithItsSourceLinks) {
    LongBriefFixture fixture(1);
    DesignBrief brief = fixture.versions.front();
    brief.id = Uuid::random();
    brief.version = 2;
    brief.content = BriefContent{};
    brief.content.title = "Short";
    brief.content.goal = "Sync [E1]";
    brief.evidence = {BriefEvidence{"Reviews ask for offline maps",
                                    {FindingSource{"Store reviews", "https://example.com/reviews", std::nullopt}}},
                      BriefEvidence{"A rival shipped offline packs", {}}};
    fixture.harness.store->saveBrief(brief);
    await(fixture.model->reload());
    BriefView page(*fixture.model, fixture.lineage);
    page.show();
    ASSERT_TRUE(waitUntilShown(page));
    const QList<QWidget*> entries = page.findChildren<QWidget*>(QStringLiteral("evidenceEntry"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->findChild<QLabel*>(QStringLiteral("evidenceTitle"))->text(),
              QStringLiteral("Reviews ask for offline maps"));
    auto* links = static_cast<SourceLinks*>(entries[0]->findChild<QWidget*>(QStringLiteral("sourceLinks")));
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->links().size(), 1);
    links->links().front()->click();
    EXPECT_EQ(fixture.opened, std::vector<QString>{QStringLiteral("https://example.com/reviews")});
    EXPECT_EQ(entries[1]->findChild<QLabel*>(QStringLiteral("evidenceTitle"))->text(),
              QStringLiteral("A rival shipped offline packs"));
}

TEST(BriefTexts, APreparationHandsItsFirstPieceAtOnceAndTheRestInOrder) {
    const std::vector<BriefSectionText> sections{{0, false, {repeated("Plain words of a long problem. ", 120000)}, {}},
                                                 {3, true, {"One.", "Two."}, {}}};
    std::vector<std::shared_ptr<PreparedBriefTexts>> batches;
    prepareBriefTexts(Uuid::random(), 7, sections, kit::kitFont(14), {},
                      [&](std::shared_ptr<PreparedBriefTexts> batch) { batches.push_back(std::move(batch)); });
    ASSERT_GE(batches.size(), 2u);
    EXPECT_EQ(batches.front()->pieces.size(), 1u);
    std::size_t next = 0;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batches[i]->request, 7u);
        EXPECT_EQ(batches[i]->first, next);
        EXPECT_EQ(batches[i]->documents.size(), batches[i]->pieces.size());
        EXPECT_EQ(batches[i]->complete, i + 1 == batches.size());
        next += batches[i]->pieces.size();
    }
    EXPECT_EQ(next, prepareBriefTexts(Uuid::random(), 7, sections, kit::kitFont(14))->pieces.size());
}

// The texts a section shows, in order.
std::vector<MarkdownText*> shownTexts(BriefView& page, const QString& section) {
    std::vector<MarkdownText*> shown;
    auto* box = page.findChild<QWidget*>(section);
    if (!box) return shown;
    for (MarkdownText* text : box->findChildren<MarkdownText*>()) {
        if (text->isVisibleTo(&page)) shown.push_back(text);
    }
    return shown;
}

// Shows the page in a wide window until its texts are in and laid out, and returns the Problem section's texts
// (none when the page did not finish in time).
std::vector<MarkdownText*> shownProblemTexts(BriefView& page, QSize window = {1100, 800}) {
    page.resize(window);
    page.show();
    if (!waitUntilShown(page)) {
        ADD_FAILURE() << "the brief was not shown";
        return {};
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return shownTexts(page, QStringLiteral("Problem or opportunity"));
}

TEST(LongBriefView, ALongTextStartsToShowFromItsFirstBatch) {
    LongBriefFixture fixture(1);
    const std::string problemText = repeated("Plain words of a long problem. ", 400000);
    hostileBrief(fixture, problemText);
    BriefView page(*fixture.model, fixture.lineage);
    page.resize(1100, 800);
    page.show();
    ASSERT_TRUE(page.isPreparing());
    // The page's own preparation reaches it through the event loop; these batches, made for its request, are
    // handed to it first.
    std::vector<std::shared_ptr<PreparedBriefTexts>> batches;
    prepareBriefTexts(page.shownBrief()->id, page.currentRequest(), page.wantedTexts(), kit::kitFont(14), {},
                      [&](std::shared_ptr<PreparedBriefTexts> batch) { batches.push_back(std::move(batch)); });
    ASSERT_GE(batches.size(), 2u);
    const QString problem = QStringLiteral("Problem or opportunity");
    page.deliver(batches.front());
    // The first piece is on the page at once; the card still says the brief is being prepared.
    EXPECT_EQ(shownTexts(page, problem).size(), 1u);
    EXPECT_TRUE(page.isPreparing());
    EXPECT_TRUE(page.findChild<QLabel*>(QStringLiteral("preparingBrief"))->isVisibleTo(&page));
    // A batch that does not follow the pieces already here is dropped.
    page.deliver(prepareBriefTexts(page.shownBrief()->id, page.currentRequest(), page.wantedTexts(), kit::kitFont(14)));
    EXPECT_EQ(shownTexts(page, problem).size(), 1u);
    for (std::size_t i = 1; i < batches.size(); ++i) page.deliver(batches[i]);
    ASSERT_TRUE(waitUntilShown(page));
    EXPECT_FALSE(page.findChild<QLabel*>(QStringLiteral("preparingBrief"))->isVisibleTo(&page));
    const std::vector<BriefTextPiece> pieces =
        prepareBriefTexts(Uuid::random(), 1, page.wantedTexts(), kit::kitFont(14))->pieces;
    EXPECT_EQ(shownTexts(page, problem).size(),
              std::size_t(std::count_if(pieces.begin(), pieces.end(), [](const BriefTextPiece& piece) { return piece.section == 0; })));
    QString shown;
    for (MarkdownText* text : shownTexts(page, problem)) shown += shownCharacters(*text->document());
    EXPECT_EQ(shown, readCharacters(QString::fromStdString(problemText)));
}

TEST(LongBriefView, AResizeLaysOutTheTextsInSightAtOnceAndTheRestInSteps) {
    LongBriefFixture fixture(1);
    hostileBrief(fixture, repeated("Plain words of a long problem. ", 200000));
    BriefView page(*fixture.model, fixture.lineage);
    const std::vector<MarkdownText*> texts = shownProblemTexts(page);
    ASSERT_GT(texts.size(), 20u);
    const int before = texts.front()->width();

    // Narrower than the card: every text gets a new width in one layout pass.
    page.resize(640, 800);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_LT(texts.front()->width(), before);
    // The text at the top is in sight and laid out at its width; texts further down wait their turn.
    EXPECT_FALSE(texts.front()->waitsForWrap());
    EXPECT_NEAR(texts.front()->document()->textWidth(), texts.front()->width(), 0.5);
    const auto waiting = std::count_if(texts.begin(), texts.end(), [](MarkdownText* text) { return text->waitsForWrap(); });
    EXPECT_GT(waiting, 10);
    EXPECT_TRUE(page.isPreparing());

    // Some turns of the event loop later (more on a busy machine, where each turn lays out fewer) every text is
    // laid out at its width and is as tall as its text.
    ASSERT_TRUE(waitUntilShown(page));
    const auto settled = [&texts] {
        return std::all_of(texts.begin(), texts.end(), [](MarkdownText* text) {
            return !text->waitsForWrap() && std::abs(text->height() - text->document()->size().height()) <= 1.0;
        });
    };
    if (!QTest::qWaitFor(settled, 10000)) ADD_FAILURE() << "the texts did not settle at their new width";
    for (MarkdownText* text : texts) {
        EXPECT_FALSE(text->waitsForWrap());
        EXPECT_NEAR(text->document()->textWidth(), text->width(), 0.5);
        // Within the pixel that rounding the text's height may take.
        EXPECT_NEAR(text->height(), text->document()->size().height(), 1.0);
    }
}

TEST(LongBriefView, AResizeThatMakesThePageTallerThanTheWindowLaysEachTextInSightOutOnce) {
    LongBriefFixture fixture(1);
    // Text that changes format at every letter, the slowest to lay out, all of it in sight in a tall window, in
    // a few pieces.
    hostileBrief(fixture, repeated("*a", 8000));
    BriefView page(*fixture.model, fixture.lineage);
    const std::vector<MarkdownText*> texts = shownProblemTexts(page, {1100, 1600});
    ASSERT_GE(texts.size(), 3u);
    QScrollBar* bar = page.findChild<QScrollArea*>()->verticalScrollBar();
    const int wideRange = bar->maximum();

    // Each time a text is laid out again its layout reports the part to draw again.
    std::map<MarkdownText*, int> layouts;
    for (MarkdownText* text : texts) {
        QObject::connect(text->document()->documentLayout(), &QAbstractTextDocumentLayout::update, text,
                         [&layouts, text] { ++layouts[text]; });
    }
    page.resize(420, 1600);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    // Narrow, the page is taller than the window; its texts were laid out at their new width and no other.
    EXPECT_GT(bar->maximum(), wideRange);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        MarkdownText* text = texts[i];
        if (kit::outOfSight(*text)) continue;
        EXPECT_NEAR(text->document()->textWidth(), text->width(), 0.5) << i;
        EXPECT_EQ(layouts[text], 1) << i;
    }
}

TEST(LongBriefView, ATextOutOfSightThatAnswersAnEstimateIsLaidOutAndItsLayoutTakesItsRealHeight) {
    kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
    QWidget window;
    window.resize(600, 300);
    auto* group = new QWidget(&window);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new MarkdownText(group);
    layout->addWidget(text);
    std::vector<QPointer<MarkdownText>> handed;
    text->wrapLater = [&handed](MarkdownText& waiting) { handed.emplace_back(&waiting); };
    text->setMarkdown(words(3000, 1000, 1000), {});
    group->setGeometry(0, 0, 480, text->heightForWidth(480));
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_NEAR(text->document()->textWidth(), 480, 0.5);
    ASSERT_TRUE(handed.empty());

    // Below the window. A layout may ask the height at another width and keep the estimate it gets without
    // resizing the text (it may already have that size): the text is handed to its host all the same.
    group->move(0, 1000);
    const int estimate = text->heightForWidth(300);
    EXPECT_NEAR(text->document()->textWidth(), 480, 0.5);
    EXPECT_TRUE(text->waitsForWrap());
    ASSERT_EQ(handed.size(), 1u);

    // Given that width, the layout places it at the estimate; laid out by its host, its layout takes its real
    // height at its width.
    group->resize(300, estimate);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_EQ(text->size(), QSize(300, estimate));
    for (const QPointer<MarkdownText>& waiting : handed)
        if (waiting) waiting->rewrap();
    EXPECT_FALSE(text->waitsForWrap());
    EXPECT_NEAR(text->document()->textWidth(), 300, 0.5);
    const int real = int(std::ceil(text->document()->size().height()));
    group->resize(300, text->heightForWidth(300));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(text->height(), real);
}

// Every text is as wide as the first, as tall as its text, and below the one before it in the box, once the
// layouts it sits in have followed one another (each a turn of the event loop).
void expectStackedAtOneWidth(const std::vector<MarkdownText*>& texts, const QWidget* box) {
    const auto settled = [&texts, box] {
        int bottom = -1;
        return std::all_of(texts.begin(), texts.end(), [&](MarkdownText* text) {
            const int top = text->mapTo(box, QPoint(0, 0)).y();
            const bool placed = top > bottom;
            bottom = top + text->height() - 1;
            return placed && text->width() == texts.front()->width() &&
                   std::abs(text->height() - text->heightForWidth(text->width())) <= 1;
        }) && bottom < box->height();
    };
    if (!QTest::qWaitFor(settled, 10000)) ADD_FAILURE() << "the texts did not settle at the card's width";
    int bottom = -1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        MarkdownText* text = texts[i];
        EXPECT_EQ(text->width(), texts.front()->width());
        EXPECT_NEAR(text->height(), text->heightForWidth(text->width()), 1.0);
        const int top = text->mapTo(box, QPoint(0, 0)).y();
        EXPECT_GT(top, bottom);
        bottom = top + text->height() - 1;
    }
    // The box holds them all: none is cut off below it.
    EXPECT_LT(bottom, box->height());
}

TEST(LongBriefView, TextsFilledInAFewAtATimeSitOneBelowAnotherAtTheCardsWidth) {
    LongBriefFixture fixture(1);
    hostileBrief(fixture, repeated("Plain words of a long problem. ", 300000));
    BriefView page(*fixture.model, fixture.lineage);
    const std::vector<MarkdownText*> texts = shownProblemTexts(page);
    ASSERT_GT(texts.size(), 64u);
    // Each text is laid out in its group as the group was filled.
    expectStackedAtOneWidth(texts, page.findChild<QWidget*>(QStringLiteral("Problem or opportunity")));
}

// As a long section fills in a few texts at a time, the column a text goes into grows before the columns
// holding it do, a turn of the event loop each. A column given less room than its texts take for that moment
// leaves them as they are: the texts in sight are not resized (and drawn again) at every step.
TEST(LongBriefView, TheTextsInSightKeepTheirSizeWhileTheRestFillsIn) {
    LongBriefFixture fixture(1);
    hostileBrief(fixture, words(600'000, 8, 2).toStdString());
    BriefView page(*fixture.model, fixture.lineage);
    page.resize(1100, 800);
    page.show();
    const QString problem = QStringLiteral("Problem or opportunity");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTexts(page, problem).size() >= 2; }, 60000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(page.isPreparing());

    struct ResizeCount final : QObject {
        std::map<QObject*, int> resizes;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize) ++resizes[watched];
            return false;
        }
    } count;
    std::vector<MarkdownText*> inSight;
    for (MarkdownText* text : shownTexts(page, problem)) {
        if (kit::outOfSight(*text)) continue;
        text->installEventFilter(&count);
        inSight.push_back(text);
    }
    ASSERT_FALSE(inSight.empty());
    ASSERT_TRUE(waitUntilShown(page));
    ASSERT_GT(shownTexts(page, problem).size(), 200u); // several columns of columns
    for (std::size_t i = 0; i < inSight.size(); ++i) EXPECT_EQ(count.resizes[inSight[i]], 0) << i;
    expectStackedAtOneWidth(shownTexts(page, problem), page.findChild<QWidget*>(problem));
}

// A page taller than Qt's layout limit (524,287 pixels: a few megabytes of text, less in a narrow window) shows
// all of it: the card holds every section to the last, and the page ends where the card does.
TEST(LongBriefView, APageTallerThanTheLayoutLimitShowsItsEnd) {
    LongBriefFixture fixture(1);
    hostileBrief(fixture, words(1'400'000, 100000, 1).toStdString());
    BriefView page(*fixture.model, fixture.lineage);
    const std::vector<MarkdownText*> texts = shownProblemTexts(page, {420, 800});
    QWidget* box = page.findChild<QWidget*>(QStringLiteral("Problem or opportunity"));
    expectStackedAtOneWidth(texts, box);
    QWidget* inner = page.scaffold()->scrollArea()->widget();
    QWidget* card = box->parentWidget();
    // The card follows its box a turn of the event loop later, and how many turns the steps take depends on
    // how much of a frame each got.
    EXPECT_TRUE(QTest::qWaitFor(
        [card] { return card->height() == card->layout()->totalHeightForWidth(card->width()); }, 10000));
    const int cardBottom = card->mapTo(inner, QPoint(0, card->height())).y();
    ASSERT_GT(cardBottom, 524'287);
    EXPECT_EQ(card->height(), card->layout()->totalHeightForWidth(card->width()));
    EXPECT_LE(box->mapTo(card, QPoint(0, box->height())).y(), card->height());
    // Below the card only the footer's button and the margins.
    EXPECT_LT(inner->height() - cardBottom, 200);
}

// A long section's columns out of sight are not laid out in the resize's layout pass: they answer an estimate
// and wait, their texts untouched. Scrolled into sight, a column is laid out before it is drawn; the rest follow
// in steps, and then every text is at the new width, stacked in order.
TEST(LongBriefView, AResizeLeavesColumnsOutOfSightToStepsAndLaysOutThoseScrolledTo) {
    LongBriefFixture fixture(1);
    hostileBrief(fixture, words(400'000, 8, 2).toStdString());
    BriefView page(*fixture.model, fixture.lineage);
    const QString problem = QStringLiteral("Problem or opportunity");
    const std::vector<MarkdownText*> texts = shownProblemTexts(page);
    ASSERT_GT(texts.size(), 96u); // more than three columns of texts
    const int before = texts.front()->width();

    page.resize(640, 800);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_LT(texts.front()->width(), before);
    MarkdownText* last = texts.back();
    auto* column = dynamic_cast<kit::ColumnLayout*>(last->parentWidget()->layout());
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->waitsToSettle());
    EXPECT_EQ(last->width(), before);
    EXPECT_FALSE(last->waitsForWrap());
    EXPECT_TRUE(page.isPreparing());

    QScrollBar* bar = page.scaffold()->scrollArea()->verticalScrollBar();
    // To the middle of the last text's column.
    QWidget* group = last->parentWidget();
    bar->setValue(group->mapTo(page.scaffold()->scrollArea()->widget(), QPoint(0, group->height() / 2)).y());
    ASSERT_FALSE(kit::outOfSight(*last->parentWidget()));
    EXPECT_FALSE(column->waitsToSettle());
    EXPECT_LT(last->width(), before);
    snapshot(QStringLiteral("long-brief-narrowed-and-scrolled"));

    ASSERT_TRUE(waitUntilShown(page));
    expectStackedAtOneWidth(texts, page.findChild<QWidget*>(problem));
    EXPECT_EQ(last->width(), texts.front()->width());
}

// Reading the middle of a long brief, the window narrowed and widened again: the text at the top of the view
// keeps its place there while the texts above it, out of sight, are laid out at the new width in steps and the
// page's height changes under it; those columns end at their texts' heights (none stretched to an estimate it
// gave), and then the page does no more work. At the very top, the page stays at its top.
TEST(LongBriefView, TheTextBeingReadKeepsItsPlaceWhileTheTextsAboveItAreLaidOutAgain) {
    LongBriefFixture fixture(1);
    hostileBrief(fixture, words(400'000, 8, 2).toStdString());
    BriefView page(*fixture.model, fixture.lineage);
    const QString problem = QStringLiteral("Problem or opportunity");
    const std::vector<MarkdownText*> texts = shownProblemTexts(page);
    ASSERT_GT(texts.size(), 96u);
    QScrollArea* area = page.scaffold()->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    MarkdownText* read = texts[texts.size() / 2];
    const auto place = [&] { return read->mapTo(area->viewport(), QPoint(0, 0)).y(); };
    bar->setValue(read->mapTo(area->widget(), QPoint(0, 0)).y() - 40);
    ASSERT_EQ(place(), 40);

    for (const QSize window : {QSize(640, 800), QSize(1100, 600), QSize(900, 900)}) {
        SCOPED_TRACE(window.width());
        page.resize(window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(place(), 40);
        ASSERT_TRUE(waitUntilShown(page));
        expectStackedAtOneWidth(texts, page.findChild<QWidget*>(problem));
        EXPECT_EQ(place(), 40);
    }
    int busy = 0;
    for (int turn = 0; turn < 20; ++turn) {
        QTest::qWait(5);
        busy += page.isPreparing() ? 1 : 0;
    }
    EXPECT_EQ(busy, 0);

    bar->setValue(0);
    page.resize(640, 800);
    ASSERT_TRUE(waitUntilShown(page));
    expectStackedAtOneWidth(texts, page.findChild<QWidget*>(problem));
    EXPECT_EQ(bar->value(), 0);
}

TEST(LongBriefView, ASectionOfHundredsOfTextsNestsThemInSmallColumnsThatStillStackInOrder) {
    LongBriefFixture fixture(1);
    // Paragraphs, so the text is cut into pieces of about 2,500 characters: more than 512 of them.
    hostileBrief(fixture, words(1'600'000, 8, 2).toStdString());
    BriefView page(*fixture.model, fixture.lineage);
    const QString problem = QStringLiteral("Problem or opportunity");
    const std::vector<MarkdownText*> texts = shownProblemTexts(page);
    ASSERT_GT(texts.size(), 520u);
    // No layout on the way from a text up to the section holds more than a few dozen entries, so filling in
    // one text lays out a few dozen widgets however long the section is.
    auto* box = page.findChild<QWidget*>(problem);
    for (std::size_t i = 0; i < texts.size(); i += 97) {
        SCOPED_TRACE(i);
        for (QWidget* widget = texts[i]->parentWidget(); widget != box->parentWidget(); widget = widget->parentWidget())
            EXPECT_LE(widget->layout()->count(), 33);
    }
    expectStackedAtOneWidth(texts, box);
}

// Also the documents still laid out in steps when the page goes: a document given a new width lays itself out
// again with timers of its thread (the rest of the layout in steps, the report of its new size), and one handed
// to another thread with such timers running leaves behind what would register them there, lost when the
// document is freed first (the leak checker sees it). Those are freed where they run, the others on a worker;
// a worker's layout leaves none running.
TEST(LongBriefView, ThePageGoneItsTextsDocumentsAreFreedToo) {
    {
        QTextDocument document;
        document.setMarkdown(QString::fromStdString(repeated("Plain words of a long problem.\n\n", 30000)));
        // Laid out as a worker lays it out: nothing of it is left to the event loop.
        MarkdownText::layOut(document, 400);
        EXPECT_FALSE(MarkdownText::runsTimers(document));
        document.setTextWidth(500);
        EXPECT_TRUE(MarkdownText::runsTimers(document));
    }
    LongBriefFixture fixture(1);
    hostileBrief(fixture, repeated("Plain words of a long problem. ", 100000));
    auto* page = new BriefView(*fixture.model, fixture.lineage);
    page->resize(1100, 800);
    page->show();
    ASSERT_TRUE(waitUntilShown(*page));
    std::vector<QPointer<QTextDocument>> documents;
    std::vector<QPointer<MarkdownText>> texts;
    for (MarkdownText* text : page->findChildren<MarkdownText*>()) {
        documents.emplace_back(text->document());
        texts.emplace_back(text);
    }
    ASSERT_GT(documents.size(), 10u);
    // A few texts' documents are long enough to be laid out in steps, and take a new width; the page closes in
    // the same turn.
    const QString longer = QString::fromStdString(repeated("Plain words of a long problem.\n\n", 30000));
    for (std::size_t index = 0; index < documents.size(); index += 7) {
        QTextCursor(documents[index].data()).insertText(longer);
        (void)documents[index]->size();
        documents[index]->setTextWidth(333);
        ASSERT_TRUE(MarkdownText::runsTimers(*documents[index]));
    }
    delete page;
    // The texts are deleted a few at a time after the page; none of them shows meanwhile.
    EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [](const auto& text) { return text && text->isVisible(); }));
    EXPECT_TRUE(QTest::qWaitFor([] { return pendingBriefTextDisposals() == 0; }, 10000));
    EXPECT_TRUE(std::all_of(texts.begin(), texts.end(), [](const auto& text) { return text.isNull(); }));
    preparationPool().waitForDone();
    EXPECT_TRUE(std::all_of(documents.begin(), documents.end(), [](const auto& document) { return document.isNull(); }));
}

TEST(LongBriefView, APageOpenedWhileAClosedPagesTextsAreStillBeingDeletedShowsOnlyItsOwnBrief) {
    LongBriefFixture fixture(1);
    hostileBrief(fixture, repeated("Plain words of a long problem. ", 100000));
    DesignBrief second = fixture.versions.front();
    second.id = Uuid::random();
    second.lineageID = Uuid::random();
    second.content.problem = "The second brief's own problem.";
    fixture.harness.store->saveBrief(second);
    await(fixture.model->reload());

    QWidget window;
    window.resize(1100, 800);
    auto* stack = new QVBoxLayout(&window);
    auto* first = new BriefView(*fixture.model, fixture.lineage, &window);
    stack->addWidget(first);
    window.show();
    ASSERT_TRUE(waitUntilShown(*first));
    std::vector<QPointer<MarkdownText>> closed;
    for (MarkdownText* text : first->findChildren<MarkdownText*>()) closed.emplace_back(text);
    ASSERT_GT(closed.size(), 10u);

    // The page is closed and the other brief opened in its place at once.
    delete first;
    auto* next = new BriefView(*fixture.model, second.lineageID, &window);
    stack->addWidget(next);
    // The closed page's texts are deleted a few at a time after it, and none of them shows meanwhile.
    EXPECT_GT(pendingBriefTextDisposals(), 0);
    EXPECT_TRUE(std::any_of(closed.begin(), closed.end(), [](const auto& text) { return !text.isNull(); }));
    const auto noneShows = [&closed] {
        return std::none_of(closed.begin(), closed.end(), [](const auto& text) { return text && text->isVisible(); });
    };
    EXPECT_TRUE(noneShows());
    ASSERT_TRUE(waitUntilShown(*next));
    EXPECT_TRUE(noneShows());
    const std::vector<MarkdownText*> problem = shownTexts(*next, QStringLiteral("Problem or opportunity"));
    ASSERT_EQ(problem.size(), 1u);
    EXPECT_EQ(problem.front()->markdown(), QStringLiteral("The second brief's own problem."));
    for (MarkdownText* text : next->findChildren<MarkdownText*>())
        EXPECT_TRUE(std::none_of(closed.begin(), closed.end(), [text](const auto& old) { return old == text; }));

    // The deletion finishes: every text of the closed page and every document it showed is freed.
    EXPECT_TRUE(QTest::qWaitFor([] { return pendingBriefTextDisposals() == 0; }, 10000));
    EXPECT_TRUE(std::all_of(closed.begin(), closed.end(), [](const auto& text) { return text.isNull(); }));
}

TEST(BriefTexts, AStopRequestEndsTheCuttingOfALongText) {
    const QString text = QString::fromStdString(repeated("Plain words of a long problem. ", 200000));
    std::stop_source stop;
    // Nothing more is cut once the preparation is no longer wanted: a page that is going waits for nothing.
    int parts = 0;
    std::unique_ptr<QTextDocument> whole = MarkdownText::buildDocument(text, {}, kit::kitFont(14));
    cutDocument(std::move(whole), 2500, 4000, stop.get_token(), [&](std::unique_ptr<QTextDocument>, int, int) {
        ++parts;
        stop.request_stop();
    });
    EXPECT_EQ(parts, 1);
    const auto prepared = prepareBriefTexts(Uuid::random(), 1, {{0, false, {text.toStdString()}, {}}, {3, true, {"One.", "Two."}, {}}},
                                            kit::kitFont(14), stop.get_token());
    EXPECT_TRUE(prepared->pieces.empty());
    EXPECT_FALSE(prepared->complete);
    // Unstopped, the same text is cut whole.
    EXPECT_EQ(shownCharacters(cutText(text, 2500, 4000)), readCharacters(text));
}

} // namespace
} // namespace bw::testsupport
