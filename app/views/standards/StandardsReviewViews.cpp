/*
 * Shows how products stand against the owner's build standards and hands the unmet ones to a
 * coding tool. Plain text functions turn a status, drift or review into sentences; the panel, the
 * product list and the sheet place those sentences in widgets. The model holds the facts: its
 * change signals run a refresh that reads the status afresh, and clicks start model operations or
 * set its editor or route instead of changing a result here. Rows are keyed by the id of their
 * standard, product or review, so a refresh updates the rows that stay. The sheet works in one
 * direction, from choosing folders to a result page built once from the reviews that were sent.
 */
#include "app/views/standards/StandardsReviewViews.h"

#include "agents-cli/CodingTool.h"
#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/LineLimit.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/UserDefaults.h"
#include "app/views/handoff/HandoffKit.h"
#include "app/views/standards/EUComplianceViews.h"
#include "base/DateFormat.h"
#include "base/Text.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/EUCompliancePack.h"
#include "core/EUMarket.h"

#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace bw {

using kit::qs;
using kit::setTextIfChanged;
namespace Palette = kit::Palette;

// ---------------------------------------------------------------------------------------------------------
// Texts

QString standardHeadline(const std::string& text) {
    // The headline is the first non-empty line of the trimmed text, so "\n\nUse HTTPS\nOn every
    // page" gives "Use HTTPS". Text that is nothing but white space comes back as it stands, since
    // it has no line to pick.
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    QString line;
    if (trimmed.empty()) {
        line = qs(text);
    } else {
        const QStringList pieces = qs(trimmed).split(u'\n', Qt::SkipEmptyParts);
        // front() on an empty list is undefined, so the whole text stands in should the split
        // leave nothing.
        line = pieces.isEmpty() ? qs(text) : pieces.front();
    }
    // Counted in user-perceived characters.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    // toNextBoundary() steps from one grapheme to the next and gives -1 at the end, so the loop
    // runs once per visible character. An emoji built from several code units counts as one.
    int characters = 0;
    // The offset in UTF-16 units just after the 87th character, kept because left() counts units
    // and not characters. Cutting at a boundary never splits an emoji or a letter from its accent.
    int cut87 = -1;
    while (finder.toNextBoundary() != -1) {
        ++characters;
        if (characters == 87) cut87 = finder.position();
    }
    // A line of 90 characters stays whole, while one of 91 becomes its first 87 and an ellipsis,
    // 88 in all. A line that passes this test has more than 87 characters, so the cut below has
    // been set.
    if (characters <= 90) return line;
    return line.left(cut87) + QChar(0x2026);
}

// The fields are year, short month and day. Their order and the month's name follow the
// application's default locale, while the day is reckoned in the calendar passed in.
QString standardsShortDate(Date date, const Calendar& calendar) {
    return qs(formatDate(date, calendar, "yMMMd", QLocale().name().toStdString()));
}

namespace standards_views_detail {

// A check without gaps says "No gaps found" only when some standard was found met or not to apply: a check
// that could tell nothing has found nothing. The summary and the tag both ask here.
bool foundNoGaps(const StandardsStatus& status) {
    // With no gaps, nothing met, nothing found not to apply and 4 unclear results this is false.
    // The summary then leaves the phrase out and the tag falls through to "Can't tell".
    return !status.hasGaps() && (!status.meets().empty() || !status.notApplicable().empty());
}

} // namespace standards_views_detail

// The parts that have something to say are joined with commas before the date of the check. With 2
// gaps, 1 unclear result and 3 unchecked standards it reads "Doesn't meet 2 standards, 1 can't be
// told from its docs and pages, 3 new or changed since the check. Checked …".
QString standardsSummary(const StandardsStatus& status, const Calendar& calendar) {
    // Without a check there is no date to show, and the last line reads the check's date without
    // asking again, so this case has to leave first. One standard gives "standard", any other
    // count "standards".
    if (!status.check) {
        const std::size_t count = status.totalCount();
        return QStringLiteral("Not checked yet against your ") + QString::number(count) + QStringLiteral(" standard") +
               (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(".");
    }
    QStringList parts;
    const std::size_t gaps = status.gaps().size();
    if (gaps > 0) {
        parts << QStringLiteral("Doesn't meet ") + QString::number(gaps) + QStringLiteral(" standard") +
                     (gaps == 1 ? QString() : QStringLiteral("s"));
    } else if (standards_views_detail::foundNoGaps(status)) {
        parts << QStringLiteral("No gaps found");
    }
    if (const std::size_t unclear = status.unclear().size(); unclear > 0)
        parts << QString::number(unclear) + QStringLiteral(" can't be told from its docs and pages");
    if (!status.unchecked.empty())
        parts << QString::number(status.unchecked.size()) + QStringLiteral(" new or changed since the check");
    return parts.join(QStringLiteral(", ")) + QStringLiteral(". Checked ") +
           standardsShortDate(status.check->checkedAt, calendar) + QStringLiteral(".");
}

namespace standards_views_detail {

// One function shared by the whole process, made on first use and returned by reference, so
// setFileRevealer replaces the very object that revealFileInFinder reads.
std::function<void(const QString&)>& revealer() {
    static std::function<void(const QString&)> shared;
    return shared;
}

} // namespace standards_views_detail

// Replaces the way files are revealed for every later call. An empty function brings back the
// desktop's own way, because revealFileInFinder tests it before calling.
void setFileRevealer(std::function<void(const QString&)> revealer) {
    standards_views_detail::revealer() = std::move(revealer);
}

// Tries three ways in order and stops at the first that applies: the function set with
// setFileRevealer, the desktop's file manager over D-Bus, which can select the file, and last the
// opening of the folder.
void revealFileInFinder(const QString& path) {
    if (const auto& revealer = standards_views_detail::revealer()) {
        revealer(path);
        return;
    }
    const QUrl item = QUrl::fromLocalFile(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // The order of the tests matters, because a bus that isn't connected has no interface to ask.
    // A file manager that isn't running at this moment counts as absent, and the folder is opened
    // instead.
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service)) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           service, QStringLiteral("ShowItems"));
        // ShowItems takes a list of file URIs and a startup id, in that order and of those types,
        // so the empty string has to be passed even though no id is used.
        call << QStringList{item.toString()} << QString();
        // The call returns at once and its reply isn't read, so the interface never waits for the
        // file manager.
        bus.asyncCall(call);
        return;
    }
    // No file manager answers the call: its folder opens instead (the folder itself for a folder path).
    const QString folder = path.endsWith(u'/') ? path : QFileInfo(path).absolutePath();
    // For "/a/b/notes.md" this opens "/a/b"; for "/a/b/", which ends with a slash, it opens that
    // folder and not its parent.
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Titles keep the order of the list, and an empty list gives an empty text.
QString surfacesText(const std::vector<SurfaceKind>& surfaces) {
    QStringList names;
    for (SurfaceKind kind : surfaces) names << kit::platformTitle(kind);
    return names.join(QStringLiteral(", "));
}

// Has three outcomes: never sent, sent before some standards changed, and sent with nothing
// changed since. With 2 changed standards it reads "Last sent to a coding tool …, before 2
// standards changed."
QString lastSentLine(const StandardsDrift& drift, const Calendar& calendar) {
    // Leaves before the date is read, since without an earlier review there is none.
    if (!drift.lastReviewed) return QStringLiteral("Not sent to a coding tool yet.");
    const QString date = standardsShortDate(*drift.lastReviewed, calendar);
    if (drift.needsReview()) {
        const std::size_t count = drift.count();
        return QStringLiteral("Last sent to a coding tool ") + date + QStringLiteral(", before ") +
               QString::number(count) + QStringLiteral(" standard") + (count == 1 ? QString() : QStringLiteral("s")) +
               QStringLiteral(" changed.");
    }
    return QStringLiteral("Last sent to a coding tool ") + date + QStringLiteral(".");
}

// A product with gaps lists the headline of each unmet standard, parted by dots, in place of the
// counts. Without gaps the line is the same summary the product's own panel shows.
QString standardsRowLine(const StandardsStatus& status, const Calendar& calendar) {
    const auto gaps = status.gaps();
    if (gaps.empty()) return standardsSummary(status, calendar);
    QStringList headlines;
    for (const auto& pair : gaps) headlines << standardHeadline(pair.standard.text);
    return headlines.join(QStringLiteral(" \u00B7 "));
}

namespace standards_views_detail {

QLabel* textLabel(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    return wrappingText(text, size, weight, colour, parent);
}

// A plain text button in the light accent colour, at its ideal size.
QPushButton* linkButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(kit::kitFont(12, QFont::Medium));
    // Fixed in both directions, so a layout with spare room leaves it beside its neighbours and
    // doesn't stretch the clickable area.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The colour is written into the style sheet when the button is made. name() gives it as
    // #RRGGBB, so an alpha value would not come through.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0 2px; color: %1; }")
                              .arg(Palette::accentLight().name()));
    return button;
}

// Works on the ordinary clipboard. On systems with a separate mouse selection, that selection
// stays as it was.
void copyToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qs(text));
}

} // namespace standards_views_detail

using namespace standards_views_detail;

// ---------------------------------------------------------------------------------------------------------
// Status tag, result row, busy button

StatusTag::StatusTag(QWidget* parent) : QWidget(parent) {
    // The tag and the "Checking" group share one row, and setStatus shows one of them at a time. A
    // layout gives no room to a hidden widget, so the row is as wide as the one that shows.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    tag_ = new kit::Tag({}, this);
    row->addWidget(tag_);
    checking_ = new QWidget(this);
    auto* busy = new QHBoxLayout(checking_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(6);
    spinner_ = new kit::Spinner(10, checking_);
    busy->addWidget(spinner_);
    busy->addWidget(kit::plainLabel(QStringLiteral("Checking"), kit::kitFont(11, QFont::Normal, kit::FontStyle::mono),
                                    Palette::textTertiary(), checking_));
    row->addWidget(checking_);
    checking_->setVisible(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The order of the branches is the order of importance, because several can be true at once. A
// product with 1 gap and 2 changed standards shows "Doesn't meet 1" and not "Standards changed".
// Likewise "No gaps found" is reached only when no check is due.
void StatusTag::setStatus(const StandardsStatus& status, bool isChecking) {
    checking_->setVisible(isChecking);
    tag_->setVisible(!isChecking);
    // While a check runs the tag keeps its earlier text and colours out of sight, so spec() still
    // gives the last settled status during that time.
    if (isChecking) return;
    kit::TagSpec spec;
    if (status.hasGaps()) {
        spec = {QStringLiteral("Doesn't meet ") + QString::number(status.gaps().size()), Palette::attention(),
                Palette::withOpacity(Palette::attention(), 0.16)};
    } else if (status.isUnchecked()) {
        spec = {QStringLiteral("Not checked"), Palette::textTertiary(), Palette::surfaceRaised()};
    } else if (status.needsCheck()) {
        spec = {QStringLiteral("Standards changed"), Palette::building(), Palette::withOpacity(Palette::building(), 0.16)};
    } else if (foundNoGaps(status)) {
        spec = {QStringLiteral("No gaps found"), Palette::positive(), Palette::withOpacity(Palette::positive(), 0.16)};
    } else {
        // Every result unclear: nothing was found either way.
        spec = {QStringLiteral("Can't tell"), Palette::textTertiary(), Palette::surfaceRaised()};
    }
    // An equal spec is skipped, since refreshes come with every change in the model and most of
    // them need not touch the tag.
    if (!(tag_->spec() == spec)) tag_->setSpec(spec);
}

// isVisibleTo asks whether the group would show along with this widget, so the answer is right
// even before the window is on screen, where isVisible would be false.
QString StatusTag::text() const { return checking_->isVisibleTo(this) ? QStringLiteral("Checking") : tag_->text(); }

const kit::TagSpec& StatusTag::spec() const { return tag_->spec(); }

ResultRow::ResultRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("resultRow"));
    auto* stack = new QVBoxLayout(this);
    // The left margin is the 3 px bar that paintEvent draws plus a gap of 10. A wider bar needs
    // the first number changed as well, or it runs closer to the text.
    stack->setContentsMargins(3 + 10, 0, 0, 0);
    stack->setSpacing(3);
    headline_ = textLabel(QString(), 13, QFont::Medium, Palette::textPrimary(), this);
    headline_->setObjectName(QStringLiteral("headline"));
    stack->addWidget(headline_);
    evidence_ = textLabel(QString(), 12.5, QFont::Normal, Palette::textSecondary(), this);
    evidence_->setObjectName(QStringLiteral("evidence"));
    // Evidence and fix start hidden so that a row without a result leaves no blank lines;
    // setResult shows each one that has text.
    evidence_->hide();
    stack->addWidget(evidence_);
    fix_ = textLabel(QString(), 12.5, QFont::Normal, Palette::textPrimary(), this);
    fix_->setObjectName(QStringLiteral("fix"));
    fix_->hide();
    stack->addWidget(fix_);
}

ResultRow::ResultRow(const BuildStandard& standard, const StandardResult& result, const QColor& colour, QWidget* parent)
    : ResultRow(parent) {
    setResult(standard, result, colour);
}

// Can be called again and again on the same row, which is how a refresh reuses it. Each optional
// line is both filled and shown or hidden here, so text from an earlier result can't stay behind
// when the new one has none.
void ResultRow::setResult(const BuildStandard& standard, const StandardResult& result, const QColor& colour) {
    setTextIfChanged(headline_, standardHeadline(standard.text));
    setTextIfChanged(evidence_, qs(result.evidence));
    evidence_->setVisible(!result.evidence.empty());
    setTextIfChanged(fix_, result.fix.empty() ? QString() : QStringLiteral("Fix: ") + qs(result.fix));
    fix_->setVisible(!result.fix.empty());
    // The bar is painted by hand and no child notices its colour, so a change has to ask for a
    // repaint itself. The labels look after their own texts.
    if (colour_ != colour) {
        colour_ = colour;
        update();
    }
}

// Draws the bar along the left edge over the row's full height, so it grows with wrapped text. A
// radius of 1.5 is half its width of 3, which rounds the ends fully.
void ResultRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);
}

BusyButton::BusyButton(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The two styles are two buttons in one row, of which setAccent shows one. Text, help and
    // enabled state are therefore set on both, so that changing the style needs nothing set again.
    accentButton_ = new kit::KitButton(QString(), kit::KitButton::Style::accent, this);
    quietButton_ = new kit::KitButton(QString(), kit::KitButton::Style::quiet, this);
    row->addWidget(accentButton_);
    row->addWidget(quietButton_);
    for (kit::KitButton* button : {accentButton_, quietButton_}) {
        // Both buttons lead to the same callback, which is read at the moment of the click. It may
        // be set after construction or replaced later, and a click without one does nothing.
        connect(button, &QPushButton::clicked, this, [this] {
            if (clicked) clicked();
        });
    }
    spinner_ = new kit::Spinner(12, this);
    // The spinner lies on top of the button, and without this it would swallow the clicks and
    // hovers that fall on it.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->setVisible(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Has to come after the spinner is made, because setAccent ends in place(), which uses the
    // spinner.
    setAccent(true);
}

// The button on show at this moment; after a change of accent an earlier result is the hidden one.
kit::KitButton* BusyButton::button() const { return accent_ ? accentButton_ : quietButton_; }

// Sets the resting title, the busy title and which of them shows. It doesn't disable anything: a
// caller that wants no clicks during the work also calls setButtonEnabled.
void BusyButton::setLabel(const QString& title, const QString& busyTitle, bool isBusy) {
    title_ = title;
    busyTitle_ = busyTitle;
    busy_ = isBusy;
    // The spinner sits in the room of the leading spaces.
    const QString shown = isBusy ? QStringLiteral("     ") + busyTitle : title;
    for (kit::KitButton* button : {accentButton_, quietButton_}) {
        if (button->text() != shown) button->setText(shown);
        // The accessible name goes without the leading spaces, which are there for the spinner and
        // mean nothing to a screen reader.
        button->setAccessibleName(isBusy ? busyTitle : title);
    }
    place();
}

// Gives the title as it was set, without the spaces put before a busy title.
QString BusyButton::text() const { return busy_ ? busyTitle_ : title_; }

void BusyButton::setAccent(bool accent) {
    accent_ = accent;
    accentButton_->setVisible(accent);
    quietButton_->setVisible(!accent);
    // The other button may sit or measure differently, so the spinner is placed anew over the one
    // now showing.
    place();
}

void BusyButton::setButtonEnabled(bool enabled) {
    accentButton_->setEnabled(enabled);
    quietButton_->setEnabled(enabled);
}

void BusyButton::setHelp(const QString& help) {
    accentButton_->setToolTip(help);
    quietButton_->setToolTip(help);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The spinner isn't in the layout and nothing else moves it when the button's size changes.
    place();
}

// Puts the spinner over the start of the centred text, which is where the leading spaces are. In a
// button 120 px wide at x 0 with text 80 px wide it goes to x 20; a spinner 12 px high in a button
// 28 px high goes 8 px down.
void BusyButton::place() {
    spinner_->setVisible(busy_);
    // An idle button has no leading spaces and its spinner is hidden, so there is no position to
    // work out.
    if (!busy_) return;
    kit::KitButton* shown = button();
    const QFontMetrics metrics(shown->font());
    const int textWidth = metrics.horizontalAdvance(shown->text());
    const int left = shown->x() + (shown->width() - textWidth) / 2;
    spinner_->move(left, shown->y() + (shown->height() - spinner_->height()) / 2);
    spinner_->raise();
}

// ---------------------------------------------------------------------------------------------------------
// Standards review panel

namespace standards_views_detail {

// "offered in the EU", "undecided about the EU" or "covered by your pack setting".
QString packReason(std::optional<EUMarket> market) {
    // An unset market equals neither value, so it ends at the last line together with a plain no.
    // In those cases it is the pack setting, and not the product's answer, that brings the pack
    // in.
    if (market == EUMarket::yes) return QStringLiteral("offered in the EU");
    if (market == EUMarket::undecided) return QStringLiteral("undecided about the EU");
    return QStringLiteral("covered by your pack setting");
}

// Made without text, because refresh writes the title with its count.
QLabel* groupLabel(QWidget* parent) {
    return kit::plainLabel(QString(), kit::kitFont(12.5, QFont::Medium), Palette::textSecondary(), parent);
}

} // namespace standards_views_detail

StandardsReviewPanel::StandardsReviewPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("standardsReviewPanel"));
    // This layout is set here although it stays empty for now, because makeCard adds the card to
    // layout() and would find none otherwise.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    for (auto signal : {&AppModel::entriesChanged, &AppModel::buildStandardsChanged, &AppModel::euPackSettingChanged,
                        &AppModel::standardsChecksChanged, &AppModel::standardsReviewsChanged,
                        &AppModel::checkingStandardsChanged}) {
        // Every signal leads to the same full refresh, so the panel need not know which part
        // changed. Before an entry is set refresh returns at once, and early signals do no harm.
        connect(&model_, signal, this, &StandardsReviewPanel::refresh);
    }
    // Stays hidden until refresh finds standards to show for the entry.
    setVisible(false);
}

// Builds the card once, on the first refresh that has something to show; a product without
// standards never pays for it. The order in which parts join the stack is their order from top to
// bottom. Texts and visibility are left to refresh, which runs on straight after this call.
void StandardsReviewPanel::makeCard() {
    card_ = new kit::Card(this);
    layout()->addWidget(card_);
    auto* stack = new QVBoxLayout(card_);
    stack->setContentsMargins(14, 12, 14, 12);
    stack->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new kit::MonoLabel(QStringLiteral("Build Standards"), card_));
    tag_ = new StatusTag(card_);
    header->addWidget(tag_);
    header->addStretch(1);
    const QString fixHelp = QStringLiteral("Write a checklist into the project for Claude Code or Codex to confirm "
                                           "against the code and fix");
    // Two buttons with the same title and action, one per style. refresh shows the accent one for
    // gaps, the quiet one when there are just unclear results, and neither when there is nothing
    // to hand over or no code location.
    fixAccent_ = new kit::KitButton(QStringLiteral("Fix With Coding Tool"), kit::KitButton::Style::accent, card_);
    fixQuiet_ = new kit::KitButton(QStringLiteral("Fix With Coding Tool"), kit::KitButton::Style::quiet, card_);
    for (kit::KitButton* fix : {fixAccent_, fixQuiet_}) {
        fix->setObjectName(QStringLiteral("fixWithCodingTool"));
        fix->setToolTip(fixHelp);
        // The entry is read when clicked and not when connected, so the editor opens with the one
        // from the latest refresh.
        connect(fix, &QPushButton::clicked, this, [this] {
            if (entry_) model_.setEditor(Editor::standardsReview(*entry_));
        });
        header->addWidget(fix);
    }
    check_ = new BusyButton(card_);
    check_->setObjectName(QStringLiteral("checkStandards"));
    check_->setHelp(QStringLiteral("Checks this product's docs and public pages against your switched-on standards "
                                   "with AI. Source code isn't sent."));
    check_->clicked = [this] {
        if (entry_) kit::startOperation(this, model_.checkStandards(*entry_));
    };
    header->addWidget(check_);
    stack->addLayout(header);

    summary_ = textLabel(QString(), 13, QFont::Normal, Palette::textSecondary(), card_);
    summary_->setObjectName(QStringLiteral("standardsSummary"));
    stack->addWidget(summary_);
    euNote_ = new EUDisclaimer(QString(), card_);
    stack->addWidget(euNote_);
    checkSummary_ = textLabel(QString(), 13, QFont::Normal, Palette::textPrimary(), card_);
    checkSummary_->setObjectName(QStringLiteral("checkSummary"));
    stack->addWidget(checkSummary_);
    gaps_ = new QWidget(card_);
    gapRows_ = new QVBoxLayout(gaps_);
    gapRows_->setContentsMargins(0, 0, 0, 0);
    gapRows_->setSpacing(10);
    stack->addWidget(gaps_);
    moreGapsLabel_ = groupLabel(card_);
    moreGaps_ = new DisclosureGroup(moreGapsLabel_, nullptr, card_);
    moreGaps_->setObjectName(QStringLiteral("moreGapsGroup"));
    // This group holds no rows of its own. The further gaps sit in the list above it, so that all
    // gaps form one keyed list, and the group serves as the switch that shows or hides them.
    moreGaps_->content()->hide();
    // Opening or closing changes nothing in the model, so no signal would arrive; the refresh is
    // run from here and sets which gap rows show.
    moreGaps_->toggled = [this](bool) { refresh(); };
    stack->addWidget(moreGaps_);

    unclearLabel_ = groupLabel(card_);
    unclear_ = new DisclosureGroup(unclearLabel_, nullptr, card_);
    unclear_->setObjectName(QStringLiteral("unclearGroup"));
    unclear_->contentLayout()->setContentsMargins(0, 6, 0, 0);
    unclear_->contentLayout()->setSpacing(8);
    stack->addWidget(unclear_);
    passedLabel_ = groupLabel(card_);
    passed_ = new DisclosureGroup(passedLabel_, nullptr, card_);
    passed_->setObjectName(QStringLiteral("passedGroup"));
    passed_->contentLayout()->setContentsMargins(0, 6, 0, 0);
    passed_->contentLayout()->setSpacing(8);
    stack->addWidget(passed_);

    // A long list of unchecked standards shows its first lines; the whole list is a hover away.
    notChecked_ = new kit::LineLimitedLabel(3, kit::kitFont(12.5), Palette::textTertiary(), card_);
    notChecked_->setObjectName(QStringLiteral("notCheckedYet"));
    stack->addWidget(notChecked_);
    locationHint_ = textLabel(QStringLiteral("Add a code location to hand these to your coding tool."), 12.5,
                              QFont::Normal, Palette::textTertiary(), card_);
    locationHint_->setObjectName(QStringLiteral("locationHint"));
    stack->addWidget(locationHint_);
    reviews_ = new QWidget(card_);
    reviewRows_ = new QVBoxLayout(reviews_);
    reviewRows_->setContentsMargins(0, 0, 0, 0);
    reviewRows_->setSpacing(10);
    stack->addWidget(reviews_);

    // Keyed by the standard's id and not by its text, so a reworded standard or a new result
    // updates the row it had.
    const auto standardOf = [](const StandardsStatus::Pair& pair) { return pair.standard.id; };
    // Rows are made as children of the box whose layout will hold them. The box is captured as a
    // pointer, so these functions rely on the card's widgets staying in place.
    const auto resultRowIn = [](QWidget* holder) {
        return [holder](const StandardsStatus::Pair&) { return new ResultRow(holder); };
    };
    // Returns a function that outlives this call, so the colour is captured by value; a reference
    // would point to a parameter that is gone by the time a row is filled.
    const auto showResult = [](const QColor& colour) {
        return [colour](ResultRow& row, const StandardsStatus::Pair& pair) {
            row.setResult(pair.standard, pair.result, colour);
        };
    };
    gapKeyed_ = std::make_unique<kit::KeyedRows<ResultRow, StandardsStatus::Pair>>(standardOf, resultRowIn(gaps_),
                                                                                  showResult(Palette::attention()));
    unclearKeyed_ = std::make_unique<kit::KeyedRows<ResultRow, StandardsStatus::Pair>>(
        standardOf, resultRowIn(unclear_->content()), showResult(Palette::textTertiary()));
    // The passed group holds the met standards and those that don't apply, each in its colour.
    passedKeyed_ = std::make_unique<kit::KeyedRows<ResultRow, StandardsStatus::Pair>>(
        standardOf, resultRowIn(passed_->content()), [](ResultRow& row, const StandardsStatus::Pair& pair) {
            row.setResult(pair.standard, pair.result,
                          pair.result.verdict == StandardVerdict::meets ? Palette::positive() : Palette::textTertiary());
        });
    // A review row is made empty and filled by the second function, which also runs for rows that
    // stay. This is how "With your coding tool" turns to "Coding tool finished" in place.
    reviewKeyed_ = std::make_unique<kit::KeyedRows<StandardsReviewRow, StandardsReview>>(
        [](const StandardsReview& review) { return review.id; },
        [this](const StandardsReview&) { return new StandardsReviewRow(model_, reviews_); },
        [this](StandardsReviewRow& row, const StandardsReview& review) {
            row.setReview(review, model_.services().calendar);
        });
}

// The entry passed in serves mainly to name the product: refresh swaps it for the model's current
// one when the model still has it.
void StandardsReviewPanel::setEntry(const PortfolioEntry& entry) {
    entry_ = entry;
    refresh();
}

// Null before the card is made and whenever neither style shows. isVisibleTo leaves aside whether
// the panel itself is on screen, so the answer holds before the page is shown.
kit::KitButton* StandardsReviewPanel::fixButton() const {
    if (!card_) return nullptr;
    if (fixAccent_->isVisibleTo(this)) return fixAccent_;
    if (fixQuiet_->isVisibleTo(this)) return fixQuiet_;
    return nullptr;
}

QLabel* StandardsReviewPanel::notCheckedLine() const { return notChecked_; }

// Holds the row of every gap, including those hidden until the "more gaps" group is opened. Before
// the card is made there are no rows and the list is empty, as in the three accessors below.
std::vector<ResultRow*> StandardsReviewPanel::gapRows() const {
    return gapKeyed_ ? gapKeyed_->widgets() : std::vector<ResultRow*>{};
}

std::vector<ResultRow*> StandardsReviewPanel::unclearRows() const {
    return unclearKeyed_ ? unclearKeyed_->widgets() : std::vector<ResultRow*>{};
}

std::vector<ResultRow*> StandardsReviewPanel::passedRows() const {
    return passedKeyed_ ? passedKeyed_->widgets() : std::vector<ResultRow*>{};
}

std::vector<StandardsReviewRow*> StandardsReviewPanel::reviewRows() const {
    return reviewKeyed_ ? reviewKeyed_->widgets() : std::vector<StandardsReviewRow*>{};
}

// Asks the model again and applies the condition refresh uses for the outline, so it can answer
// even before the card exists.
bool StandardsReviewPanel::showsBorderOfGaps() const {
    return entry_ && model_.standardsStatus(entry_->id()).hasGaps();
}

// Brings the whole panel in line with the model. It may run at any time and as often as signals
// arrive, because each part is set from the current status and none depends on what it showed
// before.
void StandardsReviewPanel::refresh() {
    if (!entry_) return;
    // The copy held here goes stale when the product is edited. If the model no longer has the
    // product, the last known copy stays in use.
    if (const std::optional<PortfolioEntry> fresh = model_.entry(entry_->id())) entry_ = *fresh;
    const Uuid id = entry_->id();
    const std::vector<BuildStandard> applicable = BuildStandards::ownerStandards(model_.standardsForProduct(id));
    // Samples and products to which no owner standard applies show no panel. This comes before the
    // card is made; a card made earlier keeps its old contents out of sight until standards apply
    // again.
    if (applicable.empty() || entry_->product.isSample) {
        setVisible(false);
        return;
    }
    if (!card_) makeCard();
    const StandardsStatus status = model_.standardsStatus(id);
    const bool checking = model_.checkingStandards().contains(id);
    const Calendar& calendar = model_.services().calendar;
    const bool hasLocations = !entry_->locations.empty();
    const auto gaps = status.gaps();
    const auto unclear = status.unclear();
    const auto meets = status.meets();
    const auto notApplicable = status.notApplicable();

    card_->setOutline(status.hasGaps() ? Palette::withOpacity(Palette::attention(), 0.5) : Palette::hairline());
    // The tag is told that no check is running even when one is, because the check button beside
    // it already shows the spinner. The product list does use the tag's checking state.
    tag_->setStatus(status, false);
    // Unclear results are worth handing over too, as the coding tool can look in the code. With a
    // location, 0 gaps and 2 unclear results show the quiet button and 1 gap shows the accent one;
    // without a location neither shows.
    const bool fixShown = hasLocations && (status.hasGaps() || !unclear.empty());
    fixAccent_->setVisible(fixShown && status.hasGaps());
    fixQuiet_->setVisible(fixShown && !status.hasGaps());
    check_->setLabel(status.isUnchecked() ? QStringLiteral("Check Now") : QStringLiteral("Check Again"),
                     QStringLiteral("Checking\u2026"), checking);
    // The accent style needs a product without gaps, while the accent fix button needs gaps, so
    // the header never shows two accent buttons at once.
    check_->setAccent(status.needsCheck() && !status.hasGaps());
    // Keeps a second check of the same product from being started here while the first one runs.
    check_->setButtonEnabled(!checking);

    setTextIfChanged(summary_, standardsSummary(status, calendar));
    // Whether the pack applies is judged by asking it for its standards with this market and
    // setting. The note therefore follows the pack's own rule, with no second copy of that rule to
    // keep in step.
    const bool packApplies = !EUCompliancePack::standards(entry_->product.euMarket, model_.euPackSetting()).empty();
    euNote_->setVisible(packApplies);
    if (packApplies) {
        euNote_->setText(QStringLiteral("Includes the EU compliance pack v") + QString::number(EUCompliancePack::version) +
                         QStringLiteral(", because this product is ") + packReason(entry_->product.euMarket) +
                         QStringLiteral(". ") + qs(std::string(EUCompliancePack::disclaimer)));
    }
    // A check may carry no summary of its own. The label is then hidden, and its old text doesn't
    // matter until a new summary replaces it.
    const bool hasCheckSummary = status.check && !status.check->summary.empty();
    checkSummary_->setVisible(hasCheckSummary);
    if (hasCheckSummary) setTextIfChanged(checkSummary_, qs(status.check->summary));

    // Rows of standards that stay keep their widgets; only their texts follow the results.
    // Every gap keeps its row; those past the first few show while the group below them is open.
    const std::vector<ResultRow*>& gapRows = gapKeyed_->show(gaps, gapRows_);
    // Visibility is set for every row on each refresh, because a gap that closes moves the ones
    // after it up, and a row hidden before may now belong to the first few.
    for (std::size_t index = 0; index < gapRows.size(); ++index) {
        gapRows[index]->setVisible(index < gapsShownAtFirst || moreGaps_->isExpanded());
    }
    // The sizes are unsigned, so a plain subtraction with fewer gaps than the limit would wrap to
    // a huge number. Comparing first gives 0, which also hides the group.
    const std::size_t more = gaps.size() > gapsShownAtFirst ? gaps.size() - gapsShownAtFirst : 0;
    moreGaps_->setVisible(more > 0);
    setTextIfChanged(moreGapsLabel_, QString::number(more) + (more == 1 ? QStringLiteral(" more gap")
                                                                        : QStringLiteral(" more gaps")));
    unclearKeyed_->show(unclear, unclear_->contentLayout());
    // Met standards come first and those that don't apply after them. They form one keyed list, so
    // a standard that passes from one verdict to the other keeps its row and changes its colour.
    std::vector<StandardsStatus::Pair> passed = meets;
    passed.insert(passed.end(), notApplicable.begin(), notApplicable.end());
    passedKeyed_->show(passed, passed_->contentLayout());
    gaps_->setVisible(!gaps.empty());
    unclear_->setVisible(!unclear.empty());
    setTextIfChanged(unclearLabel_, QStringLiteral("Can't tell from its docs and pages (") +
                                        QString::number(unclear.size()) + QStringLiteral(")"));
    passed_->setVisible(!meets.empty() || !notApplicable.empty());
    setTextIfChanged(passedLabel_, QStringLiteral("Meets ") + QString::number(meets.size()) +
                                       QStringLiteral(" \u00B7 Doesn't apply ") + QString::number(notApplicable.size()));
    // Each group's header is named by the title it shows.
    for (auto [group, label] : {std::pair{moreGaps_, moreGapsLabel_}, std::pair{unclear_, unclearLabel_},
                                std::pair{passed_, passedLabel_}}) {
        // The title is a separate label inside the header, so the header button has to be given
        // the same words, counts included, for a screen reader.
        if (group->header()->accessibleName() != label->text()) group->header()->setAccessibleName(label->text());
    }

    // Without any check the summary line already says that nothing has been checked, and a list of
    // every standard would repeat it. The line is for standards added or changed after a check.
    const bool showUnchecked = status.check && !status.unchecked.empty();
    notChecked_->setVisible(showUnchecked);
    if (showUnchecked) {
        QStringList headlines;
        for (const BuildStandard& standard : status.unchecked) headlines << standardHeadline(standard.text);
        notChecked_->setFullText(QStringLiteral("Not checked yet: ") + headlines.join(QStringLiteral("; ")));
    }
    // Takes the place of the fix button when there are gaps but no folder to send them to. Unclear
    // results alone don't bring it up.
    locationHint_->setVisible(!hasLocations && status.hasGaps());

    const std::vector<StandardsReview> reviews = model_.latestStandardsReviews(id);
    reviewKeyed_->show(reviews, reviewRows_);
    reviews_->setVisible(!reviews.empty());
    setVisible(true);
}

// ---------------------------------------------------------------------------------------------------------
// Review rows

StandardsReviewRow::StandardsReviewRow(AppModel& model, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reviewRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    tag_ = new kit::Tag({}, this);
    tag_->setObjectName(QStringLiteral("reviewStatus"));
    line->addWidget(tag_);
    sent_ = kit::plainLabel(QString(), kit::kitFont(12.5), Palette::textSecondary(), this);
    sent_->setObjectName(QStringLiteral("reviewSent"));
    line->addWidget(sent_);
    line->addStretch(1);
    // Made without a path or prompt, as the row has no review yet; setReview gives it the target.
    start_ = new StartAgentButton(model, {}, {}, false, {}, this);
    line->addWidget(start_);
    copy_ = linkButton(QStringLiteral("Copy Prompt"), this);
    copy_->setObjectName(QStringLiteral("copyPrompt"));
    // Reads the row's review at the moment of the click, as the file button below does. One
    // connection therefore serves whatever review the row holds by then.
    connect(copy_, &QPushButton::clicked, this, [this] { copyToClipboard(review_.prompt); });
    line->addWidget(copy_);
    showFile_ = linkButton(QStringLiteral("Show File"), this);
    showFile_->setObjectName(QStringLiteral("showFile"));
    connect(showFile_, &QPushButton::clicked, this, [this] { revealFileInFinder(qs(review_.filePath)); });
    line->addWidget(showFile_);
    column->addLayout(line);
    notes_ = textLabel(QString(), 12.5, QFont::Normal, Palette::textSecondary(), this);
    notes_->setObjectName(QStringLiteral("completionNotes"));
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes_->hide();
    column->addWidget(notes_);
}

void StandardsReviewRow::setReview(const StandardsReview& review, const Calendar& calendar) {
    // Has to be worked out before the new review is stored on the next line, since afterwards both
    // sides would be the same and the start button would keep its old target.
    const bool targetChanged = review.locationPath != review_.locationPath || review.prompt != review_.prompt;
    review_ = review;
    const QColor colour = review.isDone ? Palette::positive() : Palette::building();
    const kit::TagSpec spec{review.isDone ? QStringLiteral("Coding tool finished") : QStringLiteral("With your coding tool"),
                            colour, Palette::withOpacity(colour, 0.16)};
    if (tag_->spec() != spec) tag_->setSpec(spec);
    setTextIfChanged(sent_, surfacesText(review.surfaces) + QStringLiteral(" \u00B7 sent ") +
                                standardsShortDate(review.sentAt, calendar));
    // A review that merely became done or gained notes leaves the target alone, so the start
    // button isn't set up again for the same folder and prompt.
    if (targetChanged) start_->setTarget(review.locationPath, review.prompt, {});
    // A finished review has nothing to start; otherwise the button shows when a tool is installed.
    if (review.isDone) start_->hide();
    else start_->refresh();
    // The notes are shown as soon as there are any, whether or not the review is marked done.
    setTextIfChanged(notes_, qs(review.completionNotes));
    notes_->setVisible(!review.completionNotes.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Products section

StandardsProductRow::StandardsProductRow(AppModel& model, QWidget* parent) : QAbstractButton(parent), model_(model) {
    setObjectName(QStringLiteral("standardsProductRow"));
    setCursor(Qt::PointingHandCursor);
    // As narrow as its place: a long product name is cut, never the row made wider than the page (a button
    // takes its ideal width for its least).
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(11);
    icon_ = new kit::ProductIcon(36, this);
    row->addWidget(icon_);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // A long name gives way to the tag and is cut with its whole text a hover away.
    name_ = new kit::ElidedLabel(QString(), kit::kitFont(13.5, QFont::DemiBold), Palette::textPrimary(), this);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    top->addWidget(name_);
    tag_ = new StatusTag(this);
    top->addWidget(tag_);
    top->addStretch(1);
    column->addLayout(top);
    line_ = new kit::LineLimitedLabel(2, kit::kitFont(12.5), Palette::textTertiary(), this);
    line_->setObjectName(QStringLiteral("rowLine"));
    column->addWidget(line_);
    row->addLayout(column, 1);
    row->addSpacing(8);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(kit::symbolPixmap(QStringLiteral("chevron.right"), 11, Palette::textTertiary(), devicePixelRatioF()));
    row->addWidget(chevron);
    // The whole row is one button, so clicks and hovers must pass through the labels and the icon
    // to it. The search reaches nested children too, such as the tag's spinner, but a child added
    // after this line would catch the mouse.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Uses the entry the row holds when clicked, as setEntry may have replaced it since the row
    // was made.
    connect(this, &QAbstractButton::clicked, this, [this] { model_.setRoute(Route::product(entry_.id())); });
}

// Fills the row on creation and on every refresh after it. The checking state is kept as well,
// because the context menu needs it when it opens.
void StandardsProductRow::setEntry(const PortfolioEntry& entry, const StandardsStatus& status, bool isChecking) {
    entry_ = entry;
    checking_ = isChecking;
    const auto icon = model_.icons().find(entry.id());
    // A product without an icon in the model gets a null image, so an icon shown for an earlier
    // state of the row doesn't stay.
    icon_->setProduct(entry.product, icon != model_.icons().end() ? icon->second : QImage());
    setTextIfChanged(name_, qs(entry.product.name));
    setAccessibleName(qs(entry.product.name));
    tag_->setStatus(status, isChecking);
    line_->setFullText(standardsRowLine(status, model_.services().calendar));
    // The outline is painted by hand from this flag, so the row repaints when it changes and not
    // on every refresh.
    if (gaps_ != status.hasGaps()) {
        gaps_ = status.hasGaps();
        update();
    }
}

QSize StandardsProductRow::sizeHint() const { return layout()->sizeHint(); }
QSize StandardsProductRow::minimumSizeHint() const { return layout()->minimumSize(); }
// The line under the name takes one or two lines depending on the room, so the height can't be
// told without the width.
int StandardsProductRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void StandardsProductRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path and half of it falls outside. Half a pixel of inset keeps
    // the outline within the widget: in a row 300 px wide the path runs from 0.5 to 299.5 and the
    // stroke from 0 to 300.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(gaps_ ? Palette::withOpacity(Palette::attention(), 0.5) : Palette::hairline(), 1));
    painter.setBrush(Palette::surface());
    painter.drawRoundedRect(plate, 10, 10);
}

void StandardsProductRow::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    // popup() returns while the menu is still open, so the menu can't be a local object; it
    // deletes itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* again = menu->addAction(QStringLiteral("Check Again"));
    // Set once as the menu opens, from the state of the last refresh; a check that starts while
    // the menu is open doesn't change it.
    again->setEnabled(!checking_);
    // A copy, because signals keep arriving while the menu is open and may refill the row. The
    // choice applies to the product as it was when the menu opened.
    const PortfolioEntry entry = entry_;
    connect(again, &QAction::triggered, this, [this, entry] { kit::startOperation(this, model_.checkStandards(entry)); });
    menu->popup(event->globalPos());
}

StandardsProductsSection::StandardsProductsSection(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("standardsProducts"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(new kit::MonoLabel(QStringLiteral("Your products"), this));
    header->addStretch(1);
    batch_ = new BusyButton(this);
    batch_->setObjectName(QStringLiteral("checkAll"));
    batch_->clicked = [this] { kit::startOperation(this, model_.checkAllStandards()); };
    header->addWidget(batch_);
    stack->addLayout(header);
    summary_ = textLabel(QString(), 12.5, QFont::Normal, Palette::textTertiary(), this);
    summary_->setObjectName(QStringLiteral("productsSummary"));
    stack->addWidget(summary_);
    // The product rows share the stack with the header and the summary, which are its items 0 and
    // 1. That is why refresh passes 2 to show(); another item placed above the rows has to raise
    // that number.
    rows_ = stack;
    keyed_ = std::make_unique<kit::KeyedRows<StandardsProductRow, PortfolioEntry>>(
        [](const PortfolioEntry& entry) { return entry.id(); },
        [this](const PortfolioEntry&) { return new StandardsProductRow(model_, this); },
        [this](StandardsProductRow& row, const PortfolioEntry& entry) {
            // The status and the checking state are asked for each product as its row is filled,
            // so they belong to the same moment as the rest of the refresh.
            row.setEntry(entry, model_.standardsStatus(entry.id()), model_.checkingStandards().contains(entry.id()));
        });
    // The icon signal is among these because a row takes its icon from the model when it is
    // filled, and icons can change apart from the entries.
    for (auto signal : {&AppModel::entriesChanged, &AppModel::buildStandardsChanged, &AppModel::euPackSettingChanged,
                        &AppModel::standardsChecksChanged, &AppModel::checkingStandardsChanged,
                        &AppModel::standardsBatchChanged, &AppModel::iconsChanged}) {
        connect(&model_, signal, this, &StandardsProductsSection::refresh);
    }
    // Unlike the product panel, the section needs no entry to be set first, so it fills itself at
    // once.
    refresh();
}

std::vector<StandardsProductRow*> StandardsProductsSection::rows() const { return keyed_->widgets(); }

StandardsProductRow* StandardsProductsSection::row(const Uuid& productID) const { return keyed_->find(productID); }

// Works out the batch button, the summary and the rows from the model. Sample products take no
// part, neither in the rows nor in the count behind the button's title.
void StandardsProductsSection::refresh() {
    const std::vector<PortfolioEntry> entries = model_.nonSampleEntries();
    if (!model_.hasActiveStandards() || entries.empty()) {
        // The rows are let go and not just hidden, so rows() lists no products while the section
        // is out of use.
        keyed_->show({}, rows_, 2);
        setVisible(false);
        return;
    }
    std::size_t unchecked = 0;
    for (const PortfolioEntry& entry : entries) unchecked += model_.standardsStatus(entry.id()).needsCheck() ? 1 : 0;
    const std::size_t failing = model_.productsFailingStandards().size();
    const auto& batch = model_.standardsBatch();
    // Three cases: a batch in progress, products that need a check, and nothing to do. The running
    // batch comes first, because products it hasn't reached yet still count as needing a check.
    if (batch) {
        // done counts the finished products, so the one being checked is the next: with 2 of 5
        // done it reads "Checking 3 of 5…". The resting title can be empty because the busy one
        // shows.
        batch_->setLabel(QString(),
                         QStringLiteral("Checking ") + QString::number(batch->done + 1) + QStringLiteral(" of ") +
                             QString::number(batch->total) + QStringLiteral("\u2026"),
                         true);
        batch_->setButtonEnabled(false);
        batch_->setVisible(true);
    } else if (unchecked > 0) {
        // A single check started from a row or a product page also counts, so the batch can't be
        // started beside it.
        const bool anyChecking = !model_.checkingStandards().empty();
        // With 5 products that all need a check the title is "Check All"; when 2 of the 5 do, it
        // is "Check 2 Unchecked".
        batch_->setLabel(QStringLiteral("Check ") + (unchecked == entries.size()
                                                         ? QStringLiteral("All")
                                                         : QString::number(unchecked) + QStringLiteral(" Unchecked")),
                         QStringLiteral("Checking\u2026"), anyChecking);
        batch_->setButtonEnabled(!anyChecking);
        batch_->setVisible(true);
    } else {
        batch_->setVisible(false);
    }
    // The label is reused, so both branches set the colour as well as the text; otherwise the
    // warning colour would stay after the last gap was closed.
    if (failing == 0) {
        setTextIfChanged(summary_, QStringLiteral("Brackenwright checks each product's docs and public pages against "
                                                  "your switched-on standards with AI, and checks again when they "
                                                  "change. Source code isn't sent."));
        kit::setLabelColour(summary_, Palette::textTertiary());
    } else {
        setTextIfChanged(summary_, QString::number(failing) + QStringLiteral(" product") +
                                       (failing == 1 ? QStringLiteral(" doesn't") : QStringLiteral("s don't")) +
                                       QStringLiteral(" meet your current standards. Open one to see what's missing "
                                                      "and hand the fixes to your coding tool."));
        kit::setLabelColour(summary_, Palette::attention());
    }
    keyed_->show(entries, rows_, 2);
    setVisible(true);
}

// ---------------------------------------------------------------------------------------------------------
// Standards review sheet

StandardsReviewSheet::StandardsReviewSheet(AppModel& model, PortfolioEntry entry, QWidget* parent)
    : QDialog(parent), model_(model), entry_(std::move(entry)) {
    setObjectName(QStringLiteral("standardsReviewSheet"));
    setWindowTitle(QStringLiteral("Fix With Coding Tool"));
    setFixedSize(600, 500);
    setStyleSheet(kit::formStyleSheet() + kit::checkBoxStyleSheet());
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, Palette::background());
    setPalette(look);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    // The stack starts with the choosing page alone. The result page is made by showResult, once
    // there are reviews to show.
    outer->addWidget(pages_);

    // Choosing: the gaps and the folders over the footer.
    auto* choosing = new QWidget(pages_);
    auto* choosingStack = new QVBoxLayout(choosing);
    choosingStack->setContentsMargins(0, 0, 0, 0);
    choosingStack->setSpacing(0);
    auto* scroll = new QScrollArea(choosing);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* formStack = new QVBoxLayout(form);
    formStack->setContentsMargins(20, 20, 20, 8);
    formStack->setSpacing(18);
    scroll->setWidget(form);
    choosingStack->addWidget(scroll, 1);

    auto* about = new kit::FormSection(QStringLiteral("Hand ") + qs(entry_.product.name) +
                                           QStringLiteral("'s standards to your coding tool"),
                                       form);
    about->addWidget(textLabel(QStringLiteral("Your coding tool confirms Brackenwright's findings against the real code, "
                                              "proposes fixes for anything missing, and asks before changing anything."),
                               13, QFont::Normal, Palette::textSecondary(), about));
    auto* gapBox = new QWidget(about);
    gaps_ = new QVBoxLayout(gapBox);
    gaps_->setContentsMargins(0, 0, 0, 0);
    gaps_->setSpacing(6);
    about->addWidget(gapBox);
    // Each line is a plain widget holding a fixed word and a headline. The headline is the part
    // that changes, so it carries an object name by which the fill function below and gapLines()
    // find it.
    gapLines_ = std::make_unique<kit::KeyedRows<QWidget, StandardsStatus::Pair>>(
        [](const StandardsStatus::Pair& pair) { return pair.standard.id; },
        [gapBox](const StandardsStatus::Pair&) {
            auto* line = new QWidget(gapBox);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            QLabel* missing = kit::plainLabel(QStringLiteral("Missing"),
                                              kit::kitFont(11, QFont::Normal, kit::FontStyle::mono), Palette::attention(), line);
            // The same width on every line makes the headlines start in one column.
            missing->setFixedWidth(56);
            row->addWidget(missing, 0, Qt::AlignTop);
            QLabel* headline = textLabel(QString(), 13, QFont::Normal, Palette::textSecondary(), line);
            headline->setObjectName(QStringLiteral("gapHeadline"));
            // Leaves room for two lines of text and 2 px to spare: with a line spacing of 16 px
            // the limit is 34. Longer headlines are cut off there and don't push the folders down.
            headline->setMaximumHeight(2 * QFontMetrics(headline->font()).lineSpacing() + 2);
            row->addWidget(headline, 1);
            return line;
        },
        [](QWidget& line, const StandardsStatus::Pair& pair) {
            if (auto* headline = line.findChild<QLabel*>(QStringLiteral("gapHeadline")))
                setTextIfChanged(headline, standardHeadline(pair.standard.text));
        });
    lastSent_ = textLabel(QString(), 13, QFont::Normal, Palette::textTertiary(), about);
    lastSent_->setObjectName(QStringLiteral("lastSent"));
    about->addWidget(lastSent_);
    formStack->addWidget(about);

    auto* which = new kit::FormSection(QStringLiteral("Which folders?"), form);
    // The folder rows are made once, from the entry the sheet was opened with, and aren't rebuilt
    // when the model's entries change. Sending reads the same entry, so each switch keeps matching
    // a folder that can be sent.
    for (const CodeLocation& location : entry_.locations) {
        auto* row = new QWidget(which);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* toggle = new QCheckBox(row);
        toggle->setObjectName(QStringLiteral("folderToggle"));
        toggle->setAccessibleName(qs(location.path));
        const Uuid id = location.id;
        // Keeps the set of chosen folders in step with the switches and then looks again at
        // whether the checklist may be written. The id is captured by value because the loop's
        // location is a reference.
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on) chosen_.insert(id);
            else chosen_.erase(id);
            refreshChoosing();
        });
        line->addWidget(toggle, 0, Qt::AlignTop);
        auto* labels = new QVBoxLayout;
        labels->setSpacing(2);
        labels->addWidget(kit::plainLabel(qs(location.platformsText()), kit::kitFont(13), Palette::textPrimary(), row));
        auto* path = new QLabel(row);
        path->setTextFormat(Qt::PlainText);
        path->setFont(kit::kitFont(11, QFont::Normal, kit::FontStyle::mono));
        kit::setLabelColour(path, Palette::textTertiary());
        // Cut in the middle at 480 px, so that both the start of the path and the folder's own
        // name stay readable; the tooltip has it whole.
        path->setText(QFontMetrics(path->font()).elidedText(qs(location.path), Qt::ElideMiddle, 480));
        path->setToolTip(kit::plainToolTip(qs(location.path)));
        labels->addWidget(path);
        line->addLayout(labels, 1);
        which->addWidget(row);
        folders_[location.id] = toggle;
    }
    formStack->addWidget(which);
    formStack->addStretch(1);

    auto* footer = new QWidget(choosing);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->setSpacing(10);
    footerText_ = textLabel(QString(), 12, QFont::Normal, Palette::textTertiary(), footer);
    footerText_->setObjectName(QStringLiteral("checklistNote"));
    footerRow->addWidget(footerText_, 1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Buttons in a dialog react to Enter when focused unless told otherwise. With this off, Enter
    // goes to the default button, Write Checklist, even while Cancel has the focus.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    footerRow->addWidget(cancel_);
    write_ = new QPushButton(QStringLiteral("Write Checklist"), footer);
    write_->setObjectName(QStringLiteral("writeChecklist"));
    write_->setDefault(true);
    connect(write_, &QPushButton::clicked, this, &StandardsReviewSheet::send);
    footerRow->addWidget(write_);
    choosingStack->addWidget(footer);
    pages_->addWidget(choosing);

    for (auto signal : {&AppModel::buildStandardsChanged, &AppModel::euPackSettingChanged,
                        &AppModel::standardsChecksChanged, &AppModel::standardsReviewsChanged,
                        &AppModel::entriesChanged}) {
        // Gaps, counts and drift can change while the sheet is open, so it follows the model until
        // the reviews are sent.
        connect(&model_, signal, this, &StandardsReviewSheet::refreshChoosing);
    }
    // No folder is chosen at this point, so the write button starts disabled; showEvent enables it
    // by switching the folders on.
    refreshChoosing();
}

void StandardsReviewSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again. Switching the folders on just once
    // leaves the owner's later choices alone.
    if (seeded_) return;
    seeded_ = true;
    // Every folder starts switched on.
    for (const auto& [id, toggle] : folders_) toggle->setChecked(true);
}

QCheckBox* StandardsReviewSheet::folderToggle(const Uuid& locationID) const {
    const auto found = folders_.find(locationID);
    return found == folders_.end() ? nullptr : found->second;
}

std::vector<QLabel*> StandardsReviewSheet::gapLines() const {
    std::vector<QLabel*> lines;
    // The rows kept, not every child: a row let go stays a hidden child until it is deleted.
    for (QWidget* line : gapLines_->widgets())
        if (auto* label = line->findChild<QLabel*>(QStringLiteral("gapHeadline"))) lines.push_back(label);
    return lines;
}

bool StandardsReviewSheet::showsResult() const { return sent_.has_value(); }

// Updates everything on the choosing page that depends on the model or on the chosen folders.
void StandardsReviewSheet::refreshChoosing() {
    // After sending, the page is out of sight and its facts no longer matter, so later signals are
    // ignored.
    if (sent_) return;
    const std::vector<BuildStandard> forProduct = model_.standardsForProduct(entry_.id());
    // The footer's number counts the owner standards, while the drift below is worked out from the
    // full list for the product.
    const std::size_t switchedOn = BuildStandards::ownerStandards(forProduct).size();
    const StandardsDrift drift = StandardsDrift::sinceLastReview(forProduct, model_.standardsReviews(), entry_.id());
    const Calendar& calendar = model_.services().calendar;
    gapLines_->show(model_.standardsStatus(entry_.id()).gaps(), gaps_);
    // On a first review there is nothing to say about an earlier one, and the line makes way.
    lastSent_->setVisible(!drift.isFirstReview());
    setTextIfChanged(lastSent_, bw::lastSentLine(drift, calendar));
    setTextIfChanged(footerText_, QStringLiteral("Adds a checklist of all ") + QString::number(switchedOn) +
                                      QStringLiteral(" switched-on standards, with Brackenwright's findings, to each "
                                                     "project under docs/standards-reviews."));
    // Needs at least one standard and one folder: with 12 standards and every folder switched off
    // the button is disabled, and so it is with a folder chosen but no standards.
    write_->setEnabled(switchedOn > 0 && !chosen_.empty());
}

void StandardsReviewSheet::send() {
    // Tests the button's state again so that send() keeps the same conditions however it is
    // called, and does nothing once a result is there.
    if (sent_ || !write_->isEnabled()) return;
    std::vector<CodeLocation> locations;
    // Walks the entry's folders and not the chosen set, so they are sent in the order in which the
    // sheet lists them, with their full details.
    for (const CodeLocation& location : entry_.locations) {
        if (chosen_.contains(location.id)) locations.push_back(location);
    }
    kit::startOperation(this, model_.sendStandardsReview(entry_, std::move(locations)),
                        [this](std::optional<std::vector<StandardsReview>> reviews) {
                            // Without a result the choosing page stays as it was, and the owner
                            // can try again. A second result is dropped, so the result page is
                            // built once.
                            if (!reviews || sent_) return;
                            sent_ = std::move(reviews);
                            showResult();
                        });
}

// Runs after the reviews have been stored, which it reads without asking. Choosing has ended by
// then: the page replaces the other one and offers no way back.
void StandardsReviewSheet::showResult() {
    result_ = new QWidget(pages_);
    result_->setAutoFillBackground(true);
    QPalette look = result_->palette();
    look.setColor(QPalette::Window, Palette::background());
    result_->setPalette(look);
    auto* stack = new QVBoxLayout(result_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* scroll = new QScrollArea(result_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(kit::plainLabel(QStringLiteral("Ready for your coding tool"), kit::kitFont(20, QFont::DemiBold),
                                      Palette::textPrimary(), content));
    // Asked once while the page is built, and it decides two things together: the wording of the
    // guidance, and whether copying the prompt is the main action.
    const bool anyTool = !model_.availableCodingTools().empty();
    QLabel* guidance = textLabel(
        (anyTool ? QStringLiteral("Start each one in the terminal, or copy the prompt into your own coding chat.")
                 : QStringLiteral("Paste each prompt into that project's Claude Code or Codex chat.")) +
            QStringLiteral(" Your coding tool fills in the checklist and asks before changing anything. Brackenwright "
                           "shows the result here when it's done."),
        13, QFont::Normal, Palette::textSecondary(), content);
    guidance->setObjectName(QStringLiteral("guidance"));
    column->addWidget(guidance);
    for (const StandardsReview& review : *sent_) {
        auto* card = new kit::Card(content);
        card->setObjectName(QStringLiteral("reviewCard"));
        auto* cardStack = new QVBoxLayout(card);
        cardStack->setContentsMargins(12, 12, 12, 12);
        cardStack->setSpacing(8);
        cardStack->addWidget(kit::plainLabel(surfacesText(review.surfaces), kit::kitFont(14, QFont::DemiBold),
                                             Palette::textPrimary(), card));
        // A review names its folder by id, so the note is looked up in the entry. A folder without
        // a note adds no line.
        for (const CodeLocation& location : entry_.locations) {
            if (location.id == review.locationID && !location.note.empty()) {
                cardStack->addWidget(textLabel(qs(location.note), 12, QFont::Normal, Palette::accentLight(), card));
            }
        }
        auto* prompt = new QLabel(card);
        prompt->setObjectName(QStringLiteral("prompt"));
        // Shown as plain text, so that angle brackets or other markup in a prompt appear as
        // written and match what is copied.
        prompt->setTextFormat(Qt::PlainText);
        prompt->setWordWrap(true);
        prompt->setFont(kit::kitFont(12, QFont::Normal, kit::FontStyle::mono));
        kit::setLabelColour(prompt, Palette::textSecondary());
        prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
        prompt->setText(qs(review.prompt));
        cardStack->addWidget(prompt);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(new StartAgentButton(model_, review.locationPath, review.prompt, true, {}, card));
        // With a tool installed the start button leads and copying is quiet; with none, copying
        // takes the accent.
        auto* copyPrompt = new kit::KitButton(QStringLiteral("Copy Prompt"),
                                              anyTool ? kit::KitButton::Style::quiet : kit::KitButton::Style::accent, card);
        copyPrompt->setObjectName(QStringLiteral("copyPrompt"));
        copyPrompt->setAutoDefault(false);
        // These are the two titles that copy() switches between, so a title changed there has to
        // be changed here as well.
        copyPrompt->keepWidthFor({QStringLiteral("Copy Prompt"), QStringLiteral("Copied")});
        // The review is captured by value, so the click works on its own copy and doesn't hold a
        // reference to the loop's element.
        connect(copyPrompt, &QPushButton::clicked, this, [this, review] { copy(review); });
        buttons->addWidget(copyPrompt);
        auto* show = new kit::KitButton(QStringLiteral("Show File"), kit::KitButton::Style::quiet, card);
        show->setObjectName(QStringLiteral("showFile"));
        show->setAutoDefault(false);
        const QString file = qs(review.filePath);
        connect(show, &QPushButton::clicked, this, [file] { revealFileInFinder(file); });
        buttons->addWidget(show);
        buttons->addStretch(1);
        cardStack->addLayout(buttons);
        column->addWidget(card);
        // Kept by review id so that copy() can change the titles of all cards. The pair holds the
        // copy button first and the file button second; the card owns both.
        cards_[review.id] = {copyPrompt, show};
    }
    column->addStretch(1);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);
    auto* footer = new QWidget(result_);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), footer);
    done_->setObjectName(QStringLiteral("done"));
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    footerRow->addWidget(done_);
    stack->addWidget(footer);
    pages_->addWidget(result_);
    pages_->setCurrentWidget(result_);
    // Moves the focus off the page that just went out of sight, so that Enter now closes the
    // sheet.
    done_->setFocus();
}

// Copies the prompt and then sets the title on every card, so at most one says "Copied": copying a
// second prompt turns the first card's button back. Nothing resets it after a time, as it tells
// which prompt is the latest one copied here.
void StandardsReviewSheet::copy(const StandardsReview& review) {
    copyToClipboard(review.prompt);
    copied_ = review.id;
    for (const auto& [id, buttons] : cards_) {
        buttons.first->setText(id == copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy Prompt"));
    }
}

// Null before the result page is built and for an id that wasn't among the reviews sent; the same
// holds for the file button below.
QPushButton* StandardsReviewSheet::copyButton(const Uuid& reviewID) const {
    const auto found = cards_.find(reviewID);
    return found == cards_.end() ? nullptr : found->second.first;
}

QPushButton* StandardsReviewSheet::showFileButton(const Uuid& reviewID) const {
    const auto found = cards_.find(reviewID);
    return found == cards_.end() ? nullptr : found->second.second;
}

} // namespace bw
