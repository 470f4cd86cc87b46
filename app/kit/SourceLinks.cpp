/*
 * Turns a finding's sources into a column of clickable links with a warning label under them.
 * SourceLinks::setSources does the work: it builds one line per source that has a usable web
 * address, and hides the whole widget when there is neither a link nor a warning. The free
 * functions choose a link's visible text, its accessible name and whether the warning shows. The
 * layout itself is the only list of links, and the warning must stay its last item, because a
 * rebuild clears what stands before it.
 */
#include "app/kit/SourceLinks.h"

#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "base/Url.h"
#include "core/Finding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

QString sourceLinkText(const FindingSource& source) {
    if (!source.title.empty()) return qs(source.title);
    const auto address = source.webURL();
    if (address && address->hasHost()) return qs(address->host);
    return address ? qs(address->original) : qs(source.url);
}

QString linkName(const QString& text, const Url& address, const QString& subject) {
    // The trailing slash goes, so host "example.com" with path "/" reads "example.com". Without a
    // host these parts say too little, and the whole address replaces them.
    QString where = qs(address.host) + qs(address.path);
    if (address.query) where += QStringLiteral("?") + qs(*address.query);
    if (where.endsWith(u'/')) where.chop(1);
    if (address.host.empty()) where = qs(address.original);
    // A link that shows its whole address is named by it, one that shows its host by where it leads.
    const QString shown = text.simplified();
    QString name = shown == qs(address.original)                ? shown
                   : shown.isEmpty() || shown == qs(address.host) ? rowControlName(QString(), where).trimmed()
                                                                   : rowControlName(shown + u',', where);
    if (!subject.simplified().isEmpty()) name += QStringLiteral(", ") + rowControlName(QStringLiteral("for"), subject);
    return name;
}

bool showsUnofficialNote(const std::vector<FindingSource>& sources) {
    // all_of holds for an empty list, so without the first test a finding with no sources would
    // get the warning.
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
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SourceLinkButton::sizeHint() const {
    // The arrow takes 12 pixels and the gap 5, which is why paintEvent starts the text at 17. A
    // text 100 wide asks for 119 and is painted in a box of 102.
    return {12 + 5 + fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() + 2};
}

// Room for the "…" and 24 pixels more: a narrow layout may shrink the link this far, and
// paintEvent then elides the text.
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
        // The focus line sits half a pixel above the bottom edge, so that a pen 1 wide covers one
        // row of pixels instead of blurring over two.
        painter.setPen(QPen(Palette::accentLight(), 1));
        painter.drawLine(QPointF(17, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}

// ---------------------------------------------------------------------------------------------------------

SourceLinks::SourceLinks(const std::vector<FindingSource>& sources, const QString& subject, QWidget* parent)
    : QWidget(parent), stack_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("sourceLinks"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(3);
    note_ = plainLabel(QStringLiteral("Reported in news or blogs. Not confirmed by an official source."),
                       kitFont(11.5), Palette::attention(), this);
    note_->setObjectName(QStringLiteral("unofficialNote"));
    note_->setWordWrap(true);
    stack_->addWidget(note_);
    // Comes last because it needs note_ in the stack. shown_ is still unset and equals no list, so
    // even an empty list passes through the full build, which sets the visibility.
    setSources(sources, subject);
}

void SourceLinks::setSources(const std::vector<FindingSource>& sources, const QString& subject) {
    // The same sources keep their links (and any focus in them), renamed when what they back has another
    // name; other sources replace the few links.
    if (shown_ == sources) {
        if (subject != subject_) {
            subject_ = subject;
            for (SourceLinkButton* link : links()) {
                if (const auto address = webURLOf(link->address().toStdString()))
                    link->setAccessibleName(linkName(link->text(), *address, subject_));
            }
        }
        return;
    }
    shown_ = sources;
    subject_ = subject;
    // Stops at one item, the warning.
    while (stack_->count() > 1) {
        QLayoutItem* item = stack_->takeAt(0);
        // takeAt hands over the layout item but not its widget. The widget is hidden at once and
        // deleted later, so a rebuild set off by a link's own click does not destroy that link
        // while it is still handling the click.
        if (QWidget* widget = item->widget()) widget->deleteLater(), widget->hide();
        delete item;
    }
    int position = 0;
    for (const FindingSource& source : sources) {
        const auto address = source.webURL();
        // A source without a usable address gets no line, but still counts for the warning.
        if (!address) continue;
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto* link = new SourceLinkButton(sourceLinkText(source), qs(address->original), line);
        link->setObjectName(QStringLiteral("sourceLink"));
        link->setAccessibleName(linkName(link->text(), *address, subject_));
        // The address is captured by value, since `address` ends with this pass of the loop.
        connect(link, &QAbstractButton::clicked, link, [url = *address] { openWebAddress(url); });
        row->addWidget(link, 0);
        if (source.isOfficial == true) {
            auto* official = plainLabel(QStringLiteral("OFFICIAL"), kitFont(9.5, QFont::Medium, FontStyle::mono),
                                        Palette::positive(), line);
            official->setObjectName(QStringLiteral("officialMark"));
            row->addWidget(official, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        // position counts lines made, not sources: with the second of three skipped, the lines
        // take 0 and 1 and the warning moves to 2.
        stack_->insertWidget(position++, line);
    }
    note_->setVisible(showsUnofficialNote(sources));
    // isVisibleTo asks whether the warning would show if this widget did; isVisible would be false
    // whenever this widget or a parent is hidden.
    setVisible(position > 0 || note_->isVisibleTo(this));
}

QList<SourceLinkButton*> SourceLinks::links() const {
    QList<SourceLinkButton*> result;
    for (int index = 0; index < stack_->count(); ++index) {
        if (QWidget* line = stack_->itemAt(index)->widget()) {
            // Found by object name, which setSources gives to links alone; that makes the cast
            // below valid. Lines awaiting deletion have left the stack and are not found.
            if (auto* link = line->findChild<QWidget*>(QStringLiteral("sourceLink"))) {
                result << static_cast<SourceLinkButton*>(link);
            }
        }
    }
    return result;
}

QLabel* SourceLinks::note() const { return note_->isVisibleTo(this) ? note_ : nullptr; }

} // namespace bw
