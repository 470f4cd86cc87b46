#include "app/views/brief/ShapedTexts.h"

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace bw {

ShapedTexts::ShapedTexts(qsizetype characters) : bound_(characters) {}

ShapedTexts& ShapedTexts::shared() {
    // About 50 bytes a character: some 12 MB, several screens of text on the largest screens.
    static ShapedTexts texts(256 * 1024);
    return texts;
}

void ShapedTexts::use(QTextDocument& document) {
    if (const auto found = where_.find(&document); found != where_.end()) {
        order_.splice(order_.begin(), order_, found->second);
        return;
    }
    keepGlyphs(document);
    const qsizetype characters = document.characterCount();
    order_.push_front({&document, characters});
    where_.emplace(&document, order_.begin());
    characters_ += characters;
    // The one just used stays, however long.
    while (characters_ > bound_ && order_.size() > 1) evict();
}

void ShapedTexts::forget(const QTextDocument& document) {
    const auto found = where_.find(&document);
    if (found == where_.end()) return;
    characters_ -= found->second->characters;
    order_.erase(found->second);
    where_.erase(found);
}

void ShapedTexts::evict() {
    const Kept last = order_.back();
    order_.pop_back();
    where_.erase(last.document);
    characters_ -= last.characters;
    releaseGlyphs(*last.document);
}

void ShapedTexts::keepGlyphs(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (QTextLayout* layout = block.layout()) layout->setCacheEnabled(true);
    }
}

bool ShapedTexts::keepsGlyphs(const QTextDocument& document) {
    const QTextBlock first = document.begin();
    return first.isValid() && first.layout() && first.layout()->cacheEnabled();
}

void ShapedTexts::releaseGlyphs(QTextDocument& document) {
    // A layout that keeps no glyphs frees them as it finishes drawing; drawn clipped to a strip above its first
    // line, it draws nothing and keeps its lines.
    QImage target(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        if (!layout || !layout->cacheEnabled()) continue;
        layout->setCacheEnabled(false);
        if (layout->lineCount() == 0) continue;
        const QPointF position = layout->position();
        layout->draw(&painter, {}, {}, QRectF(0, position.y() - 2, 1, 1));
    }
}

} // namespace bw
