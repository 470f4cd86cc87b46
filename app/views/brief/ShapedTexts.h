#pragma once

// Texts that keep their shaped glyphs. Qt drops a paragraph's glyphs after laying it out and again after
// drawing it, so every paint shapes each paragraph it touches anew; shaping is most of what drawing a text
// costs, and text whose format changes at every letter costs tens of milliseconds a screen. The texts drawn
// last keep theirs, within a bound on their characters.

#include <QtGlobal>

#include <list>
#include <unordered_map>

class QTextDocument;

namespace bw {

class ShapedTexts {
public:
    // Keeps the glyphs of texts holding up to `characters` characters in all.
    explicit ShapedTexts(qsizetype characters);
    ShapedTexts(const ShapedTexts&) = delete;
    ShapedTexts& operator=(const ShapedTexts&) = delete;

    // The one the GUI thread's texts share.
    static ShapedTexts& shared();

    // The document keeps the glyphs its paragraphs have or are shaped with from now on, as the one used last;
    // those used longest ago let theirs go while the characters kept are over the bound. A document is counted
    // at the length it has when it is first used.
    void use(QTextDocument& document);
    // Forgets the document without touching it: it is being deleted, or handed to another thread.
    void forget(const QTextDocument& document);
    bool keeps(const QTextDocument& document) const { return where_.count(&document) != 0; }
    qsizetype characters() const { return characters_; }

    // Has the document's paragraphs keep the glyphs their next layout shapes; safe on any thread that owns the
    // document. A document laid out so on a worker is drawn elsewhere without being shaped again.
    static void keepGlyphs(QTextDocument& document);
    // Whether the document's paragraphs keep their glyphs.
    static bool keepsGlyphs(const QTextDocument& document);
    // Frees the glyphs the document's paragraphs keep, and has them keep none from now on; the lines stay.
    static void releaseGlyphs(QTextDocument& document);

private:
    struct Kept {
        QTextDocument* document;
        qsizetype characters;
    };
    void evict();

    qsizetype bound_;
    qsizetype characters_ = 0;
    // The one used last first.
    std::list<Kept> order_;
    std::unordered_map<const QTextDocument*, std::list<Kept>::iterator> where_;
};

} // namespace bw
