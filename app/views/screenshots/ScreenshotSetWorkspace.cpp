/*
 * Edits the screenshot sets of one surface of a product, with a live preview, saving and export.
 * set_ is the open set. Edits change it in memory and end in changed(), which schedules a delayed
 * save, asks for a new drawing if the preview's inputs differ, and brings the widgets in line with
 * the state. Longer work runs as operations whose callbacks write their results back into the
 * workspace. Loading comes first: until loaded_ is true the content is disabled and neither
 * autosave nor the destructor stores anything. Drafting and exporting hold busy_ and exporting_,
 * which disable the content in the same way.
 */
#include "app/views/screenshots/ScreenshotSetWorkspace.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/KeyedRows.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/ScreenshotSetWork.h"
#include "app/views/experience/ScreenImageView.h"
#include "app/views/screenshots/WorkspaceParts.h"
#include "evolution/ScreenshotExport.h"
#include "evolution/ScreenshotExportCheck.h"
#include "store/ScreenLibrary.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;
using namespace screenshot_workspace;

namespace screenshot_set_workspace_detail {

// The file manager shows the folder selected; without one on the session bus, the folder's parent opens.
void revealInFileManager(const std::filesystem::path& folder) {
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    // The call blocks for at most 2000 ms. A missing service, a lost bus connection and a timeout
    // come back as an ErrorMessage alike, so one test below covers them.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (answer.type() != QDBusMessage::ErrorMessage) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.parent_path().string())));
}

// Puts each line on its own row, without a newline after the last, so a single problem or note
// stays a one-line message.
QString joined(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << qs(line);
    return list.join(QLatin1Char('\n'));
}

// Takes the list by value so that callers can move it in. The remaining sets keep their order,
// which load() depends on when it opens the first one.
std::vector<ScreenshotSet> setsOfSurface(std::vector<ScreenshotSet> sets, const Uuid& surfaceID) {
    std::erase_if(sets, [&](const ScreenshotSet& set) { return set.surfaceID != surfaceID; });
    return sets;
}

// Gives no id for a set without slides, so assigning the result to selectedSlide_ also clears a
// selection left from another set.
std::optional<Uuid> firstSlide(const ScreenshotSet& set) {
    if (set.slides.empty()) return std::nullopt;
    return set.slides.front().id;
}

// The switch has no default, so a compiler that checks enum switches can point out a new
// enumerator. The empty text after it is for a value outside the enum.
QString requirementTitle(ScreenshotRequirement requirement) {
    switch (requirement) {
    case ScreenshotRequirement::required: return QStringLiteral("Required");
    case ScreenshotRequirement::recommended: return QStringLiteral("Recommended");
    case ScreenshotRequirement::optional: return QStringLiteral("Optional");
    }
    return {};
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(11), Palette::textSecondary(), parent);
    label->setWordWrap(true);
    return label;
}

} // namespace screenshot_set_workspace_detail

using namespace screenshot_set_workspace_detail;

// Binds the workspace to the real choosers, file manager and event loop timers. A caller that
// passes its own Desktop must fill in chooseFolder, chooseScreenshots and timers, which are called
// without a test; reveal may stay empty, as exportTo() checks it.
ScreenshotSetWorkspace::Desktop ScreenshotSetWorkspace::systemDesktop() {
    Desktop desktop;
    desktop.chooseFolder = [](QWidget* parent, QString message) { return AIServices::chooseFolder(parent, std::move(message)); };
    desktop.chooseScreenshots = [](QWidget* parent) { return AIServices::chooseScreenshots(parent); };
    desktop.reveal = &revealInFileManager;
    desktop.timers = &makeEventLoopTimer;
    return desktop;
}

ScreenshotSetWorkspace::ScreenshotSetWorkspace(AppModel& model, const PortfolioEntry& entry, const Surface& surface,
                                               QWidget* parent)
    : ScreenshotSetWorkspace(model, entry, surface, systemDesktop(), parent) {}

// set_ starts as a new set with a random id, so the widgets have something to show before the
// stored sets arrive. load() then replaces it with a stored set or fills it with recommended
// values.
ScreenshotSetWorkspace::ScreenshotSetWorkspace(AppModel& model, const PortfolioEntry& entry, const Surface& surface,
                                               Desktop desktop, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry), surface_(surface), desktop_(std::move(desktop)),
      set_(ScreenshotSet::make(Uuid::random(), entry.id(), surface.id, model.now())) {
    setObjectName(QStringLiteral("screenshotSetWorkspace"));
    autosaveTimer_ = desktop_.timers();
    autosaveTimer_->onTimeout = [this] { autosave(); };
    previewTimer_ = desktop_.timers();
    previewTimer_->onTimeout = [this] { refreshPreview(); };
    renderer_ = new PreviewRenderer(this);
    // refresh() dereferences the widgets made by build(), so build() has to run first. loaded_ is
    // still false here, so this first refresh() leaves the content disabled.
    build();
    refresh();
    // The usable screens are part of the preview key as well as of the rows and boxes, so a change
    // to them needs both calls. A new review alters just the notes and needs refresh() alone.
    connect(&model_, &AppModel::screensChanged, this, [this] {
        refresh();
        keyChanged();
    });
    connect(&model_, &AppModel::storefrontReviewsChanged, this, [this] { refresh(); });
    // The icon line is kept out of refresh() because it reads a file. It is brought up to date
    // here on a change of icons and once below at the start.
    connect(&model_, &AppModel::iconsChanged, this, [this] { refreshIconLine(); });
    refreshIconLine();
}

// Showing the widget again after hiding it must not load a second time, as that would put the
// stored set in place of the one being edited. appeared_ keeps the start to the first showing.
void ScreenshotSetWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    // The first time the workspace comes on screen it loads its sets and starts its preview.
    appeared_ = true;
    load();
    // Records a key for the set as it stands now. When the load finishes, changed() compares again
    // and asks for a new drawing if the loaded set differs.
    keyChanged();
}

// Stores the open set a last time, so an edit made within the autosave delay is kept too. Without
// a finished load, set_ is still the constructor's starting set, and saving it would add a set
// nobody made.
ScreenshotSetWorkspace::~ScreenshotSetWorkspace() {
    // Both callbacks capture this, so they are taken off before the members they use are
    // destroyed.
    previewTimer_->onTimeout = nullptr;
    autosaveTimer_->onTimeout = nullptr;
    // The operation runs on after the workspace has gone.
    if (loaded_) kit::startOperation(&model_, model_.saveScreenshotSet(set_));
}

// Takes over a changed entry and, by id, the matching surface. If the entry no longer lists that
// surface, the earlier copy stays, so surface_ is valid at all times. The open set and its
// selection are not touched.
void ScreenshotSetWorkspace::setEntry(const PortfolioEntry& entry) {
    entry_ = entry;
    for (const Surface& surface : entry.surfaces) {
        if (surface.id == surface_.id) surface_ = surface;
    }
    refresh();
}

// ---------------------------------------------------------------------------------------------------------
// Derived values

std::vector<ScreenCapture> ScreenshotSetWorkspace::screens() const {
    // The one source of screens for counts, device boxes, drafting, preview and export, so all of
    // them work from the same filtered list.
    return usableScreens(model_.screensForProduct(entry_.id()));
}

// The rules depend on the surface's kind, the set and the model's clock, so they are worked out on
// each call and not held. This list fills the destination rows, where the user picks from it.
std::vector<ScreenshotRule> ScreenshotSetWorkspace::storeRules() const {
    return screenshot_workspace::storeRules(surface_.kind, set_, model_.now());
}

// The picked part of the rules. It decides which device boxes appear, which rule is previewed and
// what is exported.
std::vector<ScreenshotRule> ScreenshotSetWorkspace::chosenRules() const {
    return screenshot_workspace::chosenRules(surface_.kind, set_, model_.now());
}

std::vector<ScreenshotDevice> ScreenshotSetWorkspace::devices() const { return devicesOf(chosenRules()); }

// Can be empty; refreshDestinations() then shows the rule as optional.
std::optional<ScreenshotRequirement> ScreenshotSetWorkspace::requirement(const ScreenshotRule& rule) const {
    return requirementFor(rule, surface_.kind, set_, model_.now());
}

// The selection is kept as a slide id and turned into a position here, so it stays on the same
// slide when moveSlide() changes the order.
std::optional<std::size_t> ScreenshotSetWorkspace::selectedIndex() const {
    return screenshot_workspace::selectedIndex(set_, selectedSlide_);
}

// previewRuleID_ is empty until refreshPreview() has run once; that method then writes back the id
// of the rule found here.
std::optional<ScreenshotRule> ScreenshotSetWorkspace::previewRule() const {
    return screenshot_workspace::previewRule(chosenRules(), previewRuleID_);
}

std::optional<StorefrontReview> ScreenshotSetWorkspace::latestStorefrontReview() const {
    return latestReview(model_.storefrontReviewsForProduct(entry_.id()), surface_.id);
}

// Holds the set, the selected slide, the preview rule and the usable screens by value.
// keyChanged() compares it with the last one, so a change to something outside this key does not
// cause a drawing by itself.
PreviewKey ScreenshotSetWorkspace::previewKey() const { return {set_, selectedSlide_, previewRuleID_, screens()}; }

// ---------------------------------------------------------------------------------------------------------
// Loading, switching and saving

void ScreenshotSetWorkspace::load() {
    // One guard covers both a load under way and one already done, since a second result would
    // overwrite edits made since the first.
    if (loaded_ || loading_) return;
    loading_ = true;
    kit::startOperation(this, model_.screenshotSets(entry_.id()), [this](std::vector<ScreenshotSet> sets) {
        saved_ = setsOfSurface(std::move(sets), surface_.id);
        if (!saved_.empty()) {
            // The first set of the list is opened; the others can be reached through the Saved
            // Sets menu.
            set_ = saved_.front();
        } else {
            // With nothing stored, the constructor's set is kept and given the recommended rules
            // and a background taken from the product's icon.
            chooseRecommendedRules();
            applyIconBackground();
        }
        selectedSlide_ = firstSlide(set_);
        loading_ = false;
        // loaded_ has to be true before changed() is called, because changed() starts the autosave
        // timer only then, and its refresh() enables the content by the same flag. Opening a set
        // therefore also schedules a save of it.
        loaded_ = true;
        changed();
    });
}

// Stores the open set first and then reads the list back, so the menu holds its latest state
// before `then` runs. The store result is not looked at: `then` runs either way, which
// draftStory() needs to end its busy state.
void ScreenshotSetWorkspace::reloadSaved(std::function<void()> then) {
    // Copied before the operations start, because setEntry() can replace entry_ between the save
    // and the reading of the list.
    const Uuid productID = entry_.id();
    kit::startOperation(this, model_.saveScreenshotSet(set_), [this, productID, then = std::move(then)](bool) {
        kit::startOperation(this, model_.screenshotSets(productID), [this, then](std::vector<ScreenshotSet> sets) {
            saved_ = setsOfSurface(std::move(sets), surface_.id);
            refreshHeader();
            if (then) then();
        });
    });
}

// Takes the set by value: openSavedSet() may pass set_ itself, and the copy keeps the move below
// from moving an object into itself.
void ScreenshotSetWorkspace::switchTo(ScreenshotSet set) {
    // The status line tells of the open set (its save, its export); another set starts without it.
    if (set.id != set_.id) setMessage({});
    set_ = std::move(set);
    selectedSlide_ = firstSlide(set_);
    // Schedules a save of the set just opened, so a new set reaches the store even if the user
    // changes nothing in it.
    changed();
}

// The new set is made inside the callback, after the open one has been stored, because switchTo()
// overwrites set_.
void ScreenshotSetWorkspace::newSet() {
    reloadSaved([this] {
        ScreenshotSet fresh = ScreenshotSet::make(Uuid::random(), entry_.id(), surface_.id, model_.now());
        // The recommendation is worked out from the new set and not from set_, whose devices and
        // choices may differ.
        fresh.chosenSets = recommendedRuleIDs(surface_.kind, fresh, model_.now());
        switchTo(std::move(fresh));
    });
}

// `chosen` is captured by copy. The reload can make refreshHeader() clear the menu, which deletes
// the action whose callback owns the set this reference points to.
void ScreenshotSetWorkspace::openSavedSet(const ScreenshotSet& chosen) {
    reloadSaved([this, chosen] {
        // The open set itself is kept as it is in memory: the menu's copy can be older than what was just
        // stored.
        switchTo(chosen.id != set_.id ? chosen : set_);
    });
}

// Runs when the autosave timer fires. It leaves the status line and the menu alone, unlike
// saveChanges().
void ScreenshotSetWorkspace::autosave() {
    if (!loaded_) return;
    kit::startOperation(this, model_.saveScreenshotSet(set_));
}

// Goes through the same two steps as reloadSaved(), but carries the store result along, so that
// "Saved." appears after the menu has been brought up to date and only if the set was stored.
void ScreenshotSetWorkspace::saveChanges() {
    const Uuid productID = entry_.id();
    kit::startOperation(this, model_.saveScreenshotSet(set_), [this, productID](bool stored) {
        kit::startOperation(this, model_.screenshotSets(productID), [this, stored](std::vector<ScreenshotSet> sets) {
            saved_ = setsOfSurface(std::move(sets), surface_.id);
            refreshHeader();
            // A failed save shows the model's alert; the line claims nothing then.
            if (stored) setMessage(QStringLiteral("Saved."));
        });
    });
}

// Replaces the chosen rules as a whole instead of adding to them, so it suits a set without
// choices of its own, which is how load() uses it.
void ScreenshotSetWorkspace::chooseRecommendedRules() {
    set_.chosenSets = recommendedRuleIDs(surface_.kind, set_, model_.now());
}

// An icon that yields no colour leaves the style's background as the set was made with.
void ScreenshotSetWorkspace::applyIconBackground() {
    const QImage icon(QString::fromStdString(model_.library().iconURL(entry_.id()).string()));
    if (const std::optional<std::string> background = iconBackground(icon)) set_.style.background = *background;
}

// The common end of edits to set_. Changes that are not stored with the set, such as the selected
// slide or the preview rule, call keyChanged() and refresh() directly and so cause no save.
void ScreenshotSetWorkspace::changed() {
    if (loaded_) autosaveTimer_->start(autosaveDelay);
    keyChanged();
    refresh();
}

// An unchanged key returns early, so a refresh that alters nothing in the picture does not
// interrupt a drawing under way. The first call finds no last key and goes on.
void ScreenshotSetWorkspace::keyChanged() {
    PreviewKey key = previewKey();
    if (lastKey_ && *lastKey_ == key) return;
    lastKey_ = std::move(key);
    // A drawing for the earlier key is stopped; its results never arrive.
    renderer_->stop();
    // The drawing waits for previewDelay, so it does not start at the very moment of the edit;
    // refreshPreview() then reads the state as it is when the timer fires.
    previewTimer_->start(previewDelay);
}

// ---------------------------------------------------------------------------------------------------------
// Drafting and export

void ScreenshotSetWorkspace::makeOrRefresh() {
    // Without slides there are no edits to keep, so drafting starts at once. With slides the user
    // is asked first.
    if (set_.slides.empty()) {
        draftStory();
        return;
    }
    // The question from an earlier press is still open, so a second one is not put on top of it.
    if (refreshDialog_) return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("refreshHeadlinesDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Refresh headlines?"));
    dialog->setStyleSheet(formStyleSheet());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(plainLabel(QStringLiteral("Refresh headlines?"), kitFont(15, QFont::DemiBold), Palette::textPrimary(), dialog));
    QLabel* text = plainLabel(QStringLiteral("Your edited slides, order, colours and screen choices will be kept."),
                              kitFont(13), Palette::textSecondary(), dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* refresh = buttons->addButton(QStringLiteral("Refresh Unedited Headlines"), QDialogButtonBox::AcceptRole);
    refresh->setObjectName(QStringLiteral("refreshUneditedHeadlines"));
    refresh->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Drafting hangs on the accepted signal; Cancel, Escape and closing the window leave the set
    // as it is.
    connect(dialog, &QDialog::accepted, this, [this] { draftStory(); });
    refreshDialog_ = dialog;
    // open() returns at once and runs no event loop of its own, so the answer arrives through the
    // signal connected above.
    dialog->open();
}

QWidget* ScreenshotSetWorkspace::refreshDialog() const { return refreshDialog_.data(); }
QWidget* ScreenshotSetWorkspace::exportCheckDialog() const { return exportDialog_.data(); }

// The draft is made from the set as it is now and replaces set_ whole when it arrives. Being busy
// disables the content for that time, so the user can't make an edit that the result would
// overwrite.
void ScreenshotSetWorkspace::draftStory() {
    setBusy(true);
    kit::startOperation(this, model_.draftScreenshotStory(entry_.id(), set_), [this](std::optional<ScreenshotSet> drafted) {
        // No draft means that set_ and the selection stay as they were; only the busy state ends.
        if (!drafted) {
            setBusy(false);
            return;
        }
        set_ = std::move(*drafted);
        selectedSlide_ = firstSlide(set_);
        changed();
        // The workspace stays busy through the save and the reload, and is given back once the
        // menu lists the drafted set.
        reloadSaved([this] { setBusy(false); });
    });
}

void ScreenshotSetWorkspace::exportSet() {
    // exporting_ stays true from this check through the dialog and the folder chooser to the end
    // of the export. Each way out has to call setExporting(false), otherwise the content stays
    // disabled.
    if (exporting_) return;
    setExporting(true);
    // The check gets the same kinds of input as the export itself: set, chosen rules, usable
    // screens and the JPEG option. What the user reads in the report thus describes what
    // exportTo() is about to write.
    kit::startOperation(this, model_.checkScreenshotExport(set_, chosenRules(), screens(), jpeg_),
                        [this](ScreenshotExportCheck check) { showExportCheck(check); });
}

// Shows the report and lets the user go on or stop. It returns as soon as the dialog is open; the
// export continues from the dialog's finished signal.
void ScreenshotSetWorkspace::showExportCheck(const ScreenshotExportCheck& check) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("exportCheckDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Export check"));
    dialog->setStyleSheet(formStyleSheet());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(QStringLiteral("Export check"), kitFont(15, QFont::DemiBold), Palette::textPrimary(), dialog));
    // The report is read, and can be selected and copied, but it is no field to type in: plain text on the
    // dialog's own background, scrolling when it is long.
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("exportCheckScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The label follows the width of the viewport and wraps its text there, which is why no
    // horizontal scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    QLabel* report = plainLabel(qs(ScreenshotExportCheck::reportText(check)), kitFont(13), Palette::textPrimary(), scroll);
    report->setObjectName(QStringLiteral("exportCheckReport"));
    report->setWordWrap(true);
    report->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    report->setContentsMargins(0, 0, 8, 0);
    report->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable text would show the text cursor; the plain arrow fits a report that can't be
    // typed in.
    report->setCursor(Qt::ArrowCursor);
    scroll->setWidget(report);
    scroll->setFixedSize(620, 420);
    layout->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Picks one of three sets of buttons. With nothing ready there is a single way back; with open
    // requirements the ready part can still be exported; otherwise the choice is Continue or
    // Cancel. The first title is the default and accepting button in each case.
    const bool nothingReady = ScreenshotExportCheck::nothingReady(check);
    QStringList titles;
    if (nothingReady) titles << QStringLiteral("Back to Editor");
    else if (!check.requirements.empty()) titles << QStringLiteral("Export Ready Sets") << QStringLiteral("Cancel");
    else titles << QStringLiteral("Continue") << QStringLiteral("Cancel");
    // Buttons read in the platform's order: the default one last.
    for (qsizetype index = titles.size() - 1; index >= 0; --index) {
        // With "Continue" and "Cancel" the loop adds index 1 and then index 0, so the row reads
        // Cancel, Continue. The index is signed because the loop ends at -1.
        auto* button = new QPushButton(titles[index], dialog);
        button->setObjectName(QStringLiteral("exportCheckButton"));
        // The buttons share one object name, and this property tells the default one apart from
        // the other.
        button->setProperty("first", index == 0);
        if (index == 0) {
            button->setDefault(true);
            connect(button, &QPushButton::clicked, dialog, &QDialog::accept);
        } else {
            connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
        }
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // finished arrives for acceptance, for rejection and for a closed window, so exporting_ is
    // released on each of them. nothingReady is captured by value because `check` is a reference
    // that need not outlive this call.
    connect(dialog, &QDialog::finished, this, [this, nothingReady](int result) {
        // "Back to Editor" accepts the dialog as well, so the result alone does not tell whether
        // an export was wanted.
        if (result != QDialog::Accepted || nothingReady) {
            setExporting(false);
            return;
        }
        // The chooser gets the workspace as its parent, because the dialog deletes itself once it
        // has closed.
        kit::startOperation(this, desktop_.chooseFolder(this, QStringLiteral("Choose where to save the screenshot set.")),
                            [this](std::optional<std::filesystem::path> folder) {
                                if (!folder) {
                                    setExporting(false);
                                    return;
                                }
                                exportTo(*folder);
                            });
    });
    exportDialog_ = dialog;
    dialog->open();
}

// Last step of the export. The rules and screens are asked for again here and are not carried over
// from the check.
void ScreenshotSetWorkspace::exportTo(const std::filesystem::path& folder) {
    kit::startOperation(this, model_.exportScreenshotSet(set_, chosenRules(), screens(), folder, jpeg_),
                        [this](ScreenshotExportOutcome outcome) {
                            // A report means the export ran, and its notes go on lines of their
                            // own below the count: three sets and two notes give "Exported 3
                            // sets." and two more lines. Without a report the failure text is
                            // shown instead.
                            if (outcome.report) {
                                QString text = QStringLiteral("Exported %1 sets.").arg(outcome.report->exported.size());
                                if (!outcome.report->notes.empty()) text += QLatin1Char('\n') + joined(outcome.report->notes);
                                setMessage(text);
                                if (desktop_.reveal) desktop_.reveal(outcome.report->folder);
                            } else {
                                setMessage(qs(outcome.failure));
                            }
                            // Reached after success and failure alike, and only once the message
                            // is set, so the content becomes usable again together with the
                            // result.
                            setExporting(false);
                        });
}

// ---------------------------------------------------------------------------------------------------------
// Screens per device

void ScreenshotSetWorkspace::addScreens(ScreenshotDevice device) {
    kit::startOperation(this, desktop_.chooseScreenshots(this), [this, device](std::vector<std::filesystem::path> files) {
        // A cancelled chooser adds nothing and says nothing.
        if (!files.empty()) importScreens(std::move(files), device);
    });
}

void ScreenshotSetWorkspace::importScreens(std::vector<std::filesystem::path> files, ScreenshotDevice device) {
    // importNext() would take an empty list as finished and report "Screens added."
    if (files.empty()) return;
    // The two lists are shared between the callbacks of the whole chain, which keeps them alive
    // until the last file is done and lets the problems add up.
    importNext(std::make_shared<std::vector<std::filesystem::path>>(std::move(files)), 0, device,
               std::make_shared<std::vector<std::string>>());
}

// Imports one file at a time: each callback starts the next, so two files run as next 0 and next
// 1, and the call with next 2 reports. A file with a problem does not stop those after it.
void ScreenshotSetWorkspace::importNext(std::shared_ptr<std::vector<std::filesystem::path>> files, std::size_t next,
                                        ScreenshotDevice device, std::shared_ptr<std::vector<std::string>> problems) {
    if (next >= files->size()) {
        // If there were problems, just those are listed: when one of three files fails, the
        // message is that file's line and the two good ones are not mentioned.
        setMessage(problems->empty() ? QStringLiteral("Screens added.") : joined(*problems));
        return;
    }
    kit::startOperation(this, model_.importScreenshotScreen((*files)[next], surface_, device),
                        [this, files, next, device, problems](std::optional<std::string> line) {
                            // The operation answers with a line of text for a problem and with
                            // nothing for a file that went in.
                            if (line) problems->push_back(*line);
                            importNext(files, next + 1, device, problems);
                        });
}

void ScreenshotSetWorkspace::useSavedScreen(const ScreenCapture& screen, ScreenshotDevice device) {
    // The screen is captured by copy, since the caller's reference may be gone by the time the
    // answer arrives and the message still needs its label.
    kit::startOperation(this, model_.setScreenDeviceClass(screen, device), [this, screen, device](bool stored) {
        // A refused shape is shown by the model's alert.
        if (stored) setMessage(screenLabel(screen, false) + QStringLiteral(" now counts as ") + qs(title(device)) + QLatin1Char('.'));
    });
}

// Keeps one icon per screen id together with the file name it was drawn from. Another file name
// for the same screen makes it draw again and replace the entry.
QIcon ScreenshotSetWorkspace::thumbnail(const ScreenCapture& screen) {
    const auto found = thumbnails_.find(screen.id);
    if (found != thumbnails_.end() && found->second.first == screen.fileName) return found->second.second;
    QIcon icon;
    if (const std::optional<std::filesystem::path> file = model_.library().fileURL(screen.fileName)) {
        const qreal ratio = devicePixelRatioF();
        // The square is measured in device pixels, so that the picture stays sharp on a scaled
        // display.
        const QSize bound(qRound(thumbnailSize * ratio), qRound(thumbnailSize * ratio));
        QImage image = decodeScreenImage(*file, bound);
        if (!image.isNull()) {
            // Centred on a square, so every entry's text starts at the same place.
            QImage square(bound, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined content, so the strips beside a narrow picture have to be
            // cleared.
            square.fill(Qt::transparent);
            QPainter painter(&square);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Fits the picture into the square without distorting it. A 100 x 200 image in a 40 x
            // 40 square becomes 20 x 40 and is drawn at x = (40 - 20) / 2 = 10, y = 0.
            const QSize fitted = image.size().scaled(bound, Qt::KeepAspectRatio);
            painter.drawImage(QRect(QPoint((bound.width() - fitted.width()) / 2, (bound.height() - fitted.height()) / 2), fitted), image);
            // Painting has to be finished before the image is turned into a pixmap.
            painter.end();
            QPixmap pixmap = QPixmap::fromImage(square);
            // Tells Qt that the pixels are device pixels, so the icon takes up thumbnailSize in
            // the layout whatever the scale.
            pixmap.setDevicePixelRatio(ratio);
            icon = QIcon(pixmap);
        }
    }
    // An empty icon is stored too, so a file that can't be found or decoded is not tried again on
    // each request while its name stays the same.
    thumbnails_[screen.id] = {screen.fileName, icon};
    return icon;
}

// ---------------------------------------------------------------------------------------------------------
// Set edits

void ScreenshotSetWorkspace::setJpeg(bool jpeg) {
    // The format is an option of the export and no part of the set, so it causes neither a save
    // nor a new preview.
    jpeg_ = jpeg;
    refreshActions();
}

// enabledDevices holds each device once, so switching on a device that is already there changes
// nothing in it. The same goes for setDeviceEnabled().
void ScreenshotSetWorkspace::setSupportsIPad(bool on) {
    if (on) set_.enabledDevices.insert(ScreenshotDevice::iPad);
    else set_.enabledDevices.erase(ScreenshotDevice::iPad);
    set_.edited = true;
    changed();
}

void ScreenshotSetWorkspace::setDuoSDK(bool on) {
    set_.duoSDK = on;
    changed();
}

void ScreenshotSetWorkspace::setDeviceEnabled(ScreenshotDevice device, bool on) {
    if (on) set_.enabledDevices.insert(device);
    else set_.enabledDevices.erase(device);
    set_.edited = true;
    changed();
}

// The choice is kept by rule id. Required rules appear ticked in refreshDestinations() whether or
// not their id is in chosenSets.
void ScreenshotSetWorkspace::setRuleChosen(const std::string& ruleID, bool on) {
    if (on) set_.chosenSets.insert(ruleID);
    else set_.chosenSets.erase(ruleID);
    set_.edited = true;
    changed();
}

// The selection is not stored with the set, so this does not go through changed() and schedules no
// save.
void ScreenshotSetWorkspace::selectSlide(const Uuid& slideID) {
    selectedSlide_ = slideID;
    keyChanged();
    refresh();
}

void ScreenshotSetWorkspace::setSlideText(TextField field, const std::string& text, std::size_t position) {
    if (position >= set_.slides.size()) return;
    ScreenshotSlide& slide = set_.slides[position];
    (field == TextField::headline ? slide.headline : slide.subline) = text;
    slide.textOrigin = editedOrigin(slide.textOrigin);
    // The refresh question promises that edited slides are kept, so the methods here that change
    // or add a slide set this mark on it.
    slide.edited = true;
    set_.edited = true;
    changed();
}

void ScreenshotSetWorkspace::moveSlide(std::size_t position, int by) {
    // The target is worked out with signed numbers. Position 0 moved by -1 gives -1 and is refused
    // below, where an unsigned value would wrap round to a huge index; with three slides, position
    // 2 moved by 1 gives 3 and is refused too.
    const auto target = static_cast<std::ptrdiff_t>(position) + by;
    if (position >= set_.slides.size() || target < 0 || target >= static_cast<std::ptrdiff_t>(set_.slides.size())) return;
    // The two slides change places. For a step of one that is a move; a larger step would exchange
    // the two ends and leave the slides between them where they are.
    std::swap(set_.slides[position], set_.slides[static_cast<std::size_t>(target)]);
    set_.slides[position].edited = true;
    set_.slides[static_cast<std::size_t>(target)].edited = true;
    set_.edited = true;
    changed();
}

void ScreenshotSetWorkspace::removeSlide(std::size_t position) {
    if (position >= set_.slides.size()) return;
    set_.slides.erase(set_.slides.begin() + static_cast<std::ptrdiff_t>(position));
    // The selection goes to the first slide whichever one was removed. After the last slide is
    // gone it is empty, and refresh() hides the editor.
    selectedSlide_ = firstSlide(set_);
    set_.edited = true;
    changed();
}

void ScreenshotSetWorkspace::addSlide(const ScreenshotRule& rule) {
    const std::vector<ScreenCapture> available = screens();
    const auto screen = std::find_if(available.begin(), available.end(),
                                     [&](const ScreenCapture& capture) { return capture.device() == rule.device; });
    // A slide needs a screen, so without a usable one for the rule's device nothing is added.
    // Otherwise the first match in the order of screens() is taken.
    if (screen == available.end()) return;
    ScreenshotSlide slide = ScreenshotSlide::make(Uuid::random(), "", "", screen->id, "");
    slide.edited = true;
    set_.slides.push_back(slide);
    selectedSlide_ = slide.id;
    set_.edited = true;
    changed();
}

void ScreenshotSetWorkspace::chooseScreen(const std::optional<Uuid>& captureID, std::size_t position,
                                          const ScreenshotRule& rule) {
    // No capture, or a position past the end, leaves the slide as it is.
    if (!captureID || position >= set_.slides.size()) return;
    ScreenshotSlide& slide = set_.slides[position];
    // The choice is stored under the device and not under the rule, so it counts for each rule of
    // the same device and replaces an earlier choice for it.
    slide.screens[std::string(storedValue(rule.device))] = *captureID;
    slide.edited = true;
    set_.edited = true;
    changed();
}

void ScreenshotSetWorkspace::setLocale(const std::string& text) {
    // An empty field means no locale of its own and is stored as no value, so it compares equal to
    // a set that never had one and causes no save.
    std::optional<std::string> locale = text.empty() ? std::nullopt : std::optional<std::string>(text);
    if (set_.locale == locale) return;
    set_.locale = std::move(locale);
    changed();
}

void ScreenshotSetWorkspace::setGradient(bool on) {
    // Switching on a gradient that is already on must not reset its end colour, so an unchanged
    // state returns here. Switching it off drops the colour, and switching it on again starts from
    // the default.
    if (on == set_.style.gradientEnd.has_value()) return;
    set_.style.gradientEnd = on ? std::optional<std::string>("#345A7C") : std::nullopt;
    changed();
}

QColor ScreenshotSetWorkspace::styleColour(Channel channel) const {
    switch (channel) {
    case Channel::background: return colourFromText(set_.style.background);
    case Channel::foreground: return colourFromText(set_.style.foreground);
    // Without a gradient this gives the same default that setGradient() would store, so the colour
    // shown does not jump when the gradient is switched on.
    case Channel::gradientEnd: return colourFromText(set_.style.gradientEnd.value_or("#345A7C"));
    }
    return Qt::black;
}

void ScreenshotSetWorkspace::setStyleColour(Channel channel, const QColor& colour) {
    const std::optional<std::string> text = textFromColour(colour);
    // A colour that has no text form is dropped, and the style keeps its former value.
    if (!text) return;
    switch (channel) {
    case Channel::background: set_.style.background = *text; break;
    case Channel::foreground: set_.style.foreground = *text; break;
    // A stored end colour is what makes the gradient count as on, so setting this channel also
    // switches it on.
    case Channel::gradientEnd: set_.style.gradientEnd = *text; break;
    }
    set_.edited = true;
    changed();
}

void ScreenshotSetWorkspace::setPreviewRuleID(const std::string& ruleID) {
    // Returning early on the same id keeps refreshPreview(), which calls this with the rule it
    // found, from asking for needless drawings.
    if (previewRuleID_ == ruleID) return;
    previewRuleID_ = ruleID;
    keyChanged();
    refresh();
}

// ---------------------------------------------------------------------------------------------------------
// The preview

void ScreenshotSetWorkspace::refreshPreview() {
    // The old picture is cleared before anything else, so the editor does not show it for a slide
    // or rule it no longer belongs to. If no slide is selected or no rule applies, it stays
    // cleared.
    preview_ = QImage();
    if (editor_) editor_->showPreview();
    const std::optional<std::size_t> index = selectedIndex();
    const std::optional<ScreenshotRule> rule = previewRule();
    if (!index || !rule) return;
    if (previewRuleID_.empty()) {
        // The key changes with it: the refresh for the new key draws.
        setPreviewRuleID(rule->id);
        return;
    }
    PreviewJob job{set_, *index, *rule, chosenRules(), screens(), model_.library(), model_.slideWording(entry_.id())};
    // The image and the warnings arrive through separate callbacks, and each updates its own part
    // of the editor without a full refresh().
    renderer_->start(
        std::move(job),
        [this](QImage image) {
            preview_ = std::move(image);
            if (editor_) editor_->showPreview();
        },
        [this](SlideWarnings warnings) {
            warnings_ = std::move(warnings);
            if (editor_) editor_->showWarnings();
        });
}

// ---------------------------------------------------------------------------------------------------------
// Building and refreshing

void ScreenshotSetWorkspace::setMessage(QString message) {
    message_ = std::move(message);
    messageLabel_->setText(message_);
    // An empty message hides the label, so it takes up no room in the layout.
    messageLabel_->setVisible(!message_.isEmpty());
}

// busy_ changes through this method so that the refresh() below disables or enables the content
// and shows the spinner in step with it. setExporting() does the same for exporting_.
void ScreenshotSetWorkspace::setBusy(bool busy) {
    busy_ = busy;
    refresh();
}

void ScreenshotSetWorkspace::setExporting(bool exporting) {
    exporting_ = exporting;
    refresh();
}

void ScreenshotSetWorkspace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(Palette::textPrimary(), 0.045));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

// Makes the widgets once; their changing state is filled in by refresh(). The platform title and
// the device toggles follow surface_.kind as it is now and are not made again later.
void ScreenshotSetWorkspace::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    // Everything the user can operate sits in this one widget, so refresh() can disable all of it
    // with a single call.
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("workspaceContent"));
    outer->addWidget(content_);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // Header
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(plainLabel(platformTitle(surface_.kind), kitFont(14, QFont::DemiBold), Palette::textPrimary(), content_));
    header->addStretch(1);
    savedSets_ = new QPushButton(QStringLiteral("Saved Sets"), content_);
    savedSets_->setObjectName(QStringLiteral("savedSets"));
    savedSets_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                       " padding: 5px 22px 5px 12px; font-size: 13px; }"
                       "QPushButton::menu-indicator { subcontrol-position: right center; right: 8px; }")
            .arg(Palette::surfaceRaised().name(), Palette::textPrimary().name(), Palette::border().name(QColor::HexArgb)));
    savedMenu_ = new QMenu(savedSets_);
    savedSets_->setMenu(savedMenu_);
    header->addWidget(savedSets_);
    KitButton* newSetButton = new KitButton(QStringLiteral("New Set"), KitButton::Style::quiet, content_);
    newSetButton->setObjectName(QStringLiteral("newSet"));
    newSetButton->setAccessibleName(rowControlName(QStringLiteral("New Set for"), qs(title(surface_.kind))));
    connect(newSetButton, &QPushButton::clicked, this, [this] { newSet(); });
    header->addWidget(newSetButton);
    layout->addLayout(header);

    // Device options
    auto* deviceOptions = new QVBoxLayout;
    deviceOptions->setSpacing(8);
    // iPad_ and duo_ are made for an iPhone surface alone, which is why refreshDevices() tests
    // them for null.
    if (surface_.kind == SurfaceKind::iPhone) {
        iPad_ = new Toggle(QStringLiteral("Supports iPad"), content_);
        iPad_->setObjectName(QStringLiteral("supportsIPad"));
        // Connected to clicked and not to toggled: refreshDevices() calls setChecked(), which
        // emits toggled, and that would come back here as an edit by the user.
        connect(iPad_, &QAbstractButton::clicked, this, [this](bool on) { setSupportsIPad(on); });
        deviceOptions->addWidget(iPad_);
        duo_ = new Toggle(QStringLiteral("Built with iOS 27.1 SDK or later"), content_);
        duo_->setObjectName(QStringLiteral("duoSDK"));
        connect(duo_, &QAbstractButton::clicked, this, [this](bool on) { setDuoSDK(on); });
        deviceOptions->addWidget(duo_);
    }
    otherDisclosure_ = new TextButton(QStringLiteral("Other devices"), QStringLiteral("chevron.right"), kitFont(13),
                                      Palette::textSecondary(), content_);
    otherDisclosure_->setObjectName(QStringLiteral("otherDevices"));
    otherDisclosure_->setAccessibleName(rowControlName(QStringLiteral("Other devices for"), qs(title(surface_.kind))));
    otherDisclosure_->setCheckable(true);
    deviceOptions->addWidget(otherDisclosure_, 0, Qt::AlignLeft);
    otherDevices_ = new QWidget(content_);
    auto* others = new QVBoxLayout(otherDevices_);
    others->setContentsMargins(18, 0, 0, 0);
    others->setSpacing(6);
    for (ScreenshotDevice device : otherDevices(surface_.kind)) {
        auto* toggle = new Toggle(qs(title(device)), otherDevices_);
        toggle->setObjectName(QStringLiteral("deviceToggle-") + QString::fromUtf8(storedValue(device).data()));
        connect(toggle, &QAbstractButton::clicked, this, [this, device](bool on) { setDeviceEnabled(device, on); });
        others->addWidget(toggle);
        deviceToggles_.emplace_back(device, toggle);
    }
    // toggled is emitted on a change only, so the closed state that goes with the unchecked
    // disclosure has to be set by hand.
    otherDevices_->setVisible(false);
    connect(otherDisclosure_, &QAbstractButton::toggled, this, [this](bool open) {
        otherDevices_->setVisible(open);
        otherDisclosure_->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    });
    deviceOptions->addWidget(otherDevices_);
    layout->addLayout(deviceOptions);

    // The Play Console icon
    iconLine_ = captionLabel({}, content_);
    iconLine_->setObjectName(QStringLiteral("iconLine"));
    iconLine_->setVisible(surface_.kind == SurfaceKind::android);
    layout->addWidget(iconLine_);

    // Destinations
    auto* destinations = new QWidget(content_);
    // Starts empty: refreshDestinations() adds the rows and refreshBoxes() fills the boxes layout
    // below in the same way. Both take the layout's parent widget as the parent of what they make.
    destinationsLayout_ = new QVBoxLayout(destinations);
    destinationsLayout_->setContentsMargins(0, 0, 0, 0);
    destinationsLayout_->setSpacing(6);
    layout->addWidget(destinations);

    // Device boxes
    auto* boxes = new QWidget(content_);
    boxesLayout_ = new QVBoxLayout(boxes);
    boxesLayout_->setContentsMargins(0, 0, 0, 0);
    boxesLayout_->setSpacing(14);
    layout->addWidget(boxes);

    storefrontNote_ = captionLabel(QStringLiteral("Headlines will be stronger after a Storefront review."), content_);
    storefrontNote_->setObjectName(QStringLiteral("storefrontNote"));
    layout->addWidget(storefrontNote_);

    // Actions
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    makeButton_ = new KitButton(QStringLiteral("Make Screenshot Set"), KitButton::Style::accent, content_);
    makeButton_->setObjectName(QStringLiteral("makeOrRefresh"));
    connect(makeButton_, &QPushButton::clicked, this, [this] { makeOrRefresh(); });
    actions->addWidget(makeButton_);
    busySpinner_ = new Spinner(14, content_);
    actions->addWidget(busySpinner_);
    saveButton_ = new KitButton(QStringLiteral("Save Changes"), KitButton::Style::quiet, content_);
    saveButton_->setObjectName(QStringLiteral("saveChanges"));
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveChanges(); });
    actions->addWidget(saveButton_);
    actions->addStretch(1);
    jpegBox_ = new QCheckBox(QStringLiteral("JPEG"), content_);
    jpegBox_->setObjectName(QStringLiteral("jpeg"));
    jpegBox_->setStyleSheet(checkBoxStyleSheet() + QStringLiteral("QCheckBox { color: %1; }").arg(Palette::textPrimary().name()));
    // toggled also fires when refreshActions() sets the box. That does no harm, as setJpeg() then
    // stores the value the box was given.
    connect(jpegBox_, &QCheckBox::toggled, this, [this](bool on) { setJpeg(on); });
    actions->addWidget(jpegBox_);
    exportButton_ = new KitButton(QStringLiteral("Export Screenshot Set"), KitButton::Style::quiet, content_);
    exportButton_->setObjectName(QStringLiteral("exportSet"));
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportSet(); });
    actions->addWidget(exportButton_);
    exportSpinner_ = new Spinner(14, content_);
    actions->addWidget(exportSpinner_);
    layout->addLayout(actions);

    newerReviewNote_ = captionLabel(
        QStringLiteral("A newer Storefront review is available. Refresh Headlines keeps your edited slides."), content_);
    newerReviewNote_->setObjectName(QStringLiteral("newerReviewNote"));
    setLabelColour(newerReviewNote_, Palette::textPrimary());
    layout->addWidget(newerReviewNote_);

    editor_ = new SlideEditor(*this, content_);
    layout->addWidget(editor_);

    messageLabel_ = captionLabel({}, content_);
    messageLabel_->setObjectName(QStringLiteral("workspaceMessage"));
    messageLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLabel_->setVisible(false);
    layout->addWidget(messageLabel_);
}

// Brings the widgets in line with the current state without altering set_, so it can be called
// after any change once build() has run.
void ScreenshotSetWorkspace::refresh() {
    content_->setEnabled(loaded_ && !busy_ && !exporting_);
    refreshHeader();
    refreshDevices();
    refreshDestinations();
    refreshBoxes();
    refreshActions();
    const std::optional<StorefrontReview> review = latestStorefrontReview();
    storefrontNote_->setVisible(!review);
    // Shown when the latest review is not the one noted in the set. The test compares ids and not
    // dates, and a set without slides has no headlines to refresh.
    newerReviewNote_->setVisible(review && !set_.slides.empty() && set_.reviewID != review->id);
    editor_->setVisible(!set_.slides.empty());
    editor_->refresh();
}

void ScreenshotSetWorkspace::refreshHeader() {
    savedSets_->setVisible(!saved_.empty());
    // The menu is rebuilt only when the list differs from the one it was built from, so the many
    // refreshes that follow edits don't clear it.
    if (saved_ != menuSets_) {
        menuSets_ = saved_;
        savedMenu_->clear();
        for (const ScreenshotSet& stored : saved_) {
            const QDateTime created = localDateTime(stored.createdAt, Calendar::local());
            const QString label = QLocale().toString(created.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                                  QLocale().toString(created.time(), QLocale::ShortFormat);
            QAction* action = savedMenu_->addAction(label);
            // Each action holds its own copy of the set, since saved_ is replaced on each reload.
            // The copy can age, which openSavedSet() allows for.
            connect(action, &QAction::triggered, this, [this, stored] { openSavedSet(stored); });
        }
    }
}

void ScreenshotSetWorkspace::refreshIconLine() {
    if (surface_.kind != SurfaceKind::android) return;
    QFile file(QString::fromStdString(model_.library().iconURL(entry_.id()).string()));
    // Stays without a value if the file is missing, can't be opened or is far too large. A file
    // only somewhat over the limit is still read, so that the check itself judges it.
    std::optional<std::vector<std::uint8_t>> bytes;
    // The icon is small; a file far too large for the store is not read (it fails the check as none does).
    if (file.size() <= 4 * ScreenshotRules::playIconMaxBytes && file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        bytes = std::vector<std::uint8_t>(data.begin(), data.end());
    }
    // The check answers with a problem or with nothing, and nothing means the icon is ready.
    const std::optional<std::string> problem = ScreenshotExportCheck::checkPlayIcon(bytes);
    iconLine_->setText(QStringLiteral("App icon: ") + (problem ? qs(*problem) : QStringLiteral("Ready for Google Play.")));
}

void ScreenshotSetWorkspace::refreshDevices() {
    if (iPad_) iPad_->setChecked(set_.enabledDevices.contains(ScreenshotDevice::iPad));
    if (duo_) duo_->setChecked(set_.duoSDK);
    for (const auto& [device, toggle] : deviceToggles_) toggle->setChecked(set_.enabledDevices.contains(device));
}

// Matches the rows to the rules by id, so a row that is still needed keeps its widget. With rows
// A, B, C and rules B, D, row B is reused, D is made, and A and C are deleted.
void ScreenshotSetWorkspace::refreshDestinations() {
    const std::vector<ScreenshotRule> rules = storeRules();
    const std::vector<ScreenCapture> available = screens();
    std::vector<DestinationRow*> rows;
    for (const ScreenshotRule& rule : rules) {
        auto found = std::find_if(destinationRows_.begin(), destinationRows_.end(),
                                  [&](DestinationRow* row) { return row->ruleID() == rule.id; });
        DestinationRow* row = nullptr;
        if (found != destinationRows_.end()) {
            row = *found;
            // Takes the pointer out of the old list and leaves the widget alone; what remains in
            // the list after the loop is no longer needed.
            destinationRows_.erase(found);
        } else {
            row = new DestinationRow(rule.id, [this](const std::string& id, bool on) { setRuleChosen(id, on); },
                                     destinationsLayout_->parentWidget());
        }
        const ScreenshotRequirement requirementOfRule = requirement(rule).value_or(ScreenshotRequirement::optional);
        const bool required = requirementOfRule == ScreenshotRequirement::required;
        const qlonglong count = std::count_if(available.begin(), available.end(),
                                              [&](const ScreenCapture& screen) { return screen.device() == rule.device; });
        // A required rule is shown as chosen even if the set does not list it, and the row is told
        // separately that it is required.
        row->show(qs(rule.name) + QStringLiteral(" (") + requirementTitle(requirementOfRule) + QLatin1Char(')'),
                  required || set_.chosenSets.contains(rule.id), required,
                  ScreenshotSetExporter::screenProblem(set_, rule, available), count);
        rows.push_back(row);
    }
    for (DestinationRow* gone : destinationRows_) delete gone;
    destinationRows_ = rows;
    std::vector<QWidget*> widgets(rows.begin(), rows.end());
    // Reused and new rows are mixed at this point, so they are put into the layout in the order of
    // the rules.
    placeInOrder(destinationsLayout_, widgets);
}

// Works like refreshDestinations(), matched by device: a box appears for each device of the chosen
// rules, and goes when the last rule for its device is no longer chosen.
void ScreenshotSetWorkspace::refreshBoxes() {
    const std::vector<ScreenshotDevice> needed = devices();
    const std::vector<ScreenCapture> available = screens();
    std::vector<DeviceBox*> boxes;
    for (ScreenshotDevice device : needed) {
        auto found = std::find_if(boxes_.begin(), boxes_.end(), [&](DeviceBox* box) { return box->device() == device; });
        DeviceBox* box = nullptr;
        if (found != boxes_.end()) {
            box = *found;
            boxes_.erase(found);
        } else {
            box = new DeviceBox(*this, device, boxesLayout_->parentWidget());
        }
        // Reused boxes get the new list as well. It is read once above, so all boxes show the same
        // state of the screens.
        box->show(available);
        boxes.push_back(box);
    }
    for (DeviceBox* gone : boxes_) delete gone;
    boxes_ = boxes;
    std::vector<QWidget*> widgets(boxes.begin(), boxes.end());
    placeInOrder(boxesLayout_, widgets);
}

void ScreenshotSetWorkspace::refreshActions() {
    const bool hasSlides = !set_.slides.empty();
    makeButton_->setText(hasSlides ? QStringLiteral("Refresh Headlines") : QStringLiteral("Make Screenshot Set"));
    makeButton_->setAccessibleName(rowControlName(makeButton_->text() + QStringLiteral(" for"), qs(title(surface_.kind))));
    // A draft needs at least one usable screen, so the button is off without any, also when it
    // offers to refresh headlines.
    makeButton_->setEnabled(!busy_ && !screens().empty());
    busySpinner_->setVisible(busy_);
    saveButton_->setVisible(hasSlides);
    jpegBox_->setVisible(hasSlides);
    // setChecked() on a changed box emits toggled, which leads through setJpeg() back to this
    // method; by then the two values agree and the second pass stops here.
    if (jpegBox_->isChecked() != jpeg_) jpegBox_->setChecked(jpeg_);
    exportButton_->setVisible(hasSlides);
    // With no rule chosen there is nothing to export to, so the button stays visible but disabled.
    exportButton_->setEnabled(!exporting_ && !chosenRules().empty());
    exportSpinner_->setVisible(exporting_);
}

} // namespace bw
