#pragma once

// The sources of a finding as links: the research tab, the inspector and the brief page list them alike.

#include "base/Url.h"
#include "core/Finding.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace bw {


// The text a source's link shows: its title, else the address's host, else the whole address.
QString sourceLinkText(const FindingSource& source);
// The name a screen reader gives a link that shows `text`: the text, where it leads (the address without its
// scheme, cut after about 60 characters) and what it backs ("Release notes, example.com/notes, for Offline
// packs"), so that links of the same text, in one list or in the lists of two rows, are told apart.
QString linkName(const QString& text, const Url& address, const QString& subject);
// Whether the finding's warning shows: it has sources and every one is explicitly not official.
bool showsUnofficialNote(const std::vector<FindingSource>& sources);

// One source's link: the arrow symbol and the text on one line, cut with "…" when it does not fit.
class SourceLinkButton final : public QAbstractButton {
public:
    SourceLinkButton(const QString& text, const QString& address, QWidget* parent = nullptr);
    const QString& address() const { return address_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString address_;
};

// The sources of a finding: a link per usable web address and, when no source is official, the warning.
// `subject` names what the sources back (the finding's or the competitor's name): each link's name says it.
class SourceLinks final : public QWidget {
public:
    SourceLinks(const std::vector<FindingSource>& sources, const QString& subject, QWidget* parent = nullptr);
    void setSources(const std::vector<FindingSource>& sources, const QString& subject);
    QList<SourceLinkButton*> links() const;
    // The warning label; none while it is hidden.
    QLabel* note() const;

private:
    QVBoxLayout* stack_;
    QLabel* note_;
    std::optional<std::vector<FindingSource>> shown_;
    QString subject_;
};

} // namespace bw
