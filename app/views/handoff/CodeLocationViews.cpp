/*
 * Shows and edits the folders where a product's code lives. The panel lists the stored locations,
 * and its rows open the detection sheet or the location editor through the model. The detection
 * sheet scans a folder on a worker, turns the finds into rows to tick with detectedRows(), and on
 * save turns the ticked rows into locations with detectedLocation(). The sheets and rows work on
 * their own copies of the product entry, and nothing is stored until the model's save or remove
 * operation is started. Paths are compared with a closing slash, so both spellings of a folder
 * count as one.
 */
#include "app/views/handoff/CodeLocationViews.h"

#include "app/kit/Controls.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "app/model/BackgroundPools.h"
#include "app/model/Editor.h"
#include "app/views/handoff/HandoffKit.h"
#include "context/CodeLayoutDetector.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace bw {

using namespace kit;

namespace code_location_detail {

// The kinds keep the order of the product's surfaces, repeats included; inProductOrder() is where
// repeats are dropped.
std::vector<SurfaceKind> kindsOf(const PortfolioEntry& entry) {
    std::vector<SurfaceKind> kinds;
    for (const Surface& surface : entry.surfaces) kinds.push_back(surface.kind);
    return kinds;
}

// The folder walk, away from the window; what cannot be read is simply not found.
std::vector<DetectedCode> scanFolder(const std::string& rootPath) {
    try {
        // Runs on a worker, so it uses its argument and no widget. If the walk throws, the empty
        // list that results becomes a single row for the folder itself in detectedRows().
        return CodeLayoutDetector::detectCodeLayout(std::filesystem::path(rootPath), 3);
    } catch (...) {
        return {};
    }
}

// The chosen kinds in the product's order; kinds the product no longer ships on are dropped.
std::vector<SurfaceKind> inProductOrder(const std::set<SurfaceKind>& chosen, const std::vector<SurfaceKind>& kinds) {
    std::vector<SurfaceKind> ordered;
    // Walking the product's list rather than the set gives its order. With kinds B, A, B and a
    // choice of A, B and C the result is B, A: the second B is a repeat, and C isn't in the
    // product.
    for (SurfaceKind kind : kinds) {
        if (chosen.contains(kind) && std::find(ordered.begin(), ordered.end(), kind) == ordered.end()) {
            ordered.push_back(kind);
        }
    }
    return ordered;
}

} // namespace code_location_detail

QString codeLocationLine(const CodeLocation& location) {
    QString line = qs(location.platformsText());
    // The dot is added together with the note, so a location without one ends after its platforms.
    if (!location.note.empty()) line += QStringLiteral(" \u00B7 ") + qs(location.note);
    return line;
}

// ---------------------------------------------------------------------------------------------------------
// The panel

CodeLocationRow::CodeLocationRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("codeLocationRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* folder = new QLabel(this);
    // Drawn at the screen's pixel ratio, so the symbol stays sharp on high-density displays.
    folder->setPixmap(symbolPixmap(QStringLiteral("folder"), 13, Palette::textTertiary(), devicePixelRatioF()));
    row->addWidget(folder, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    path_ = new MiddleCutLabel(QString(), kitFont(12, QFont::Normal, FontStyle::mono), Palette::textSecondary(), this);
    path_->setObjectName(QStringLiteral("path"));
    lines->addWidget(path_);
    platforms_ = new ElidedLabel(QString(), kitFont(12), Palette::textTertiary(), this);
    platforms_->setObjectName(QStringLiteral("platforms"));
    lines->addWidget(platforms_);
    row->addLayout(lines, 1);

    QPushButton* detect = linkButton(QStringLiteral("Detect"), Palette::accentLight(), this);
    detect->setObjectName(QStringLiteral("detect"));
    detect->setToolTip(QStringLiteral("Look for platforms inside this folder, and split it into separate locations"));
    connect(detect, &QPushButton::clicked, this, [this] {
        // The location's id goes along with its path, so that the sheet replaces this location
        // with the folders ticked instead of adding them beside it.
        model_.setEditor(Editor::detectCode(Editor::DetectCode{entry_, location_.path, location_.id}));
    });
    QPushButton* edit = linkButton(QStringLiteral("Edit"), Palette::accentLight(), this);
    edit->setObjectName(QStringLiteral("edit"));
    connect(edit, &QPushButton::clicked, this,
            [this] { model_.setEditor(Editor::editCodeLocation(Editor::EditCodeLocation{entry_, location_})); });
    QPushButton* remove = linkButton(QStringLiteral("Remove"), Palette::textTertiary(), this);
    remove->setObjectName(QStringLiteral("remove"));
    connect(remove, &QPushButton::clicked, this,
            [this] { startOperation(&model_, model_.removeCodeLocation(location_.id)); });
    for (QPushButton* button : {detect, edit, remove}) row->addWidget(button, 0, Qt::AlignVCenter);
}

// The product entry is stored even when the location is unchanged, because the Detect and Edit
// buttons pass it on and would otherwise open a sheet on outdated data.
void CodeLocationRow::setLocation(const PortfolioEntry& entry, const CodeLocation& location) {
    entry_ = entry;
    location_ = location;
    const QString path = qs(location.path);
    if (path_->text() != path) {
        path_->setText(path);
        path_->setToolTip(plainToolTip(path));
    }
    const QString line = codeLocationLine(location);
    if (platforms_->text() != line) platforms_->setText(line);
}

// The update callback reads entry_ from the panel rather than receiving it, so entry_ must be
// current whenever rows_.show() runs.
CodeLocationsPanel::CodeLocationsPanel(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      rows_([](const CodeLocation& location) { return location.id; },
            [this](const CodeLocation&) { return new CodeLocationRow(model_, this); },
            [this](CodeLocationRow& row, const CodeLocation& location) { row.setLocation(entry_, location); }) {
    setObjectName(QStringLiteral("codeLocations"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(14, 10, 14, 10);
    stack->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(new MonoLabel(QStringLiteral("Code locations"), card));
    header->addStretch(1);
    QPushButton* add = linkButton(QStringLiteral("Add Folder"), Palette::accentLight(), card);
    add->setObjectName(QStringLiteral("addFolder"));
    connect(add, &QPushButton::clicked, this,
            [this] { startOperation(this, model_.chooseProjectFolder(entry_, window())); });
    header->addWidget(add);
    stack->addLayout(header);
    empty_ = plainLabel(QStringLiteral("Add this product's project folder for more accurate drafts and briefs, and to "
                                       "hand work to your coding tools."),
                        kitFont(13), Palette::textSecondary(), card);
    empty_->setObjectName(QStringLiteral("emptyMessage"));
    empty_->setWordWrap(true);
    stack->addWidget(empty_);
    list_ = new QVBoxLayout;
    list_->setSpacing(8);
    stack->addLayout(list_);
}

void CodeLocationsPanel::setEntry(const PortfolioEntry& entry) {
    // Assigned before the rows are shown, since each row takes its product entry from this member.
    entry_ = entry;
    empty_->setVisible(entry_.locations.empty());
    rows_.show(entry_.locations, list_);
}

// ---------------------------------------------------------------------------------------------------------
// Detection

std::vector<DetectRow> detectedRows(const std::vector<DetectedCode>& codes, const std::vector<SurfaceKind>& productKinds) {
    std::vector<DetectRow> rows;
    for (const DetectedCode& code : codes) {
        // Empty when the code found fits none of the product's platforms; such a folder is still
        // listed, so that the owner can tick it and choose a platform.
        const std::optional<SurfaceKind> match = code.matchingSurface(productKinds);
        // Finds at the same path share one row and add their platforms to it. Two finds in "app"
        // that match different platforms give one "app" row with both chosen.
        const auto same = std::find_if(rows.begin(), rows.end(),
                                       [&](const DetectRow& row) { return row.relativePath == code.relativePath; });
        if (same != rows.end()) {
            if (match) same->surfaces.insert(*match);
            continue;
        }
        DetectRow row;
        // The id belongs to the row in the sheet and lets its handlers find it again; a saved
        // location gets an id of its own.
        row.id = Uuid::random();
        row.relativePath = code.relativePath;
        if (match) row.surfaces.insert(*match);
        row.isIncluded = match.has_value();
        rows.push_back(std::move(row));
    }
    const bool anyTicked = std::any_of(rows.begin(), rows.end(), [](const DetectRow& row) { return row.isIncluded; });
    // Also the outcome of an empty scan: a product with two platforms then gets one ticked row for
    // the folder with both chosen, which can be saved at once. Unticked rows for subfolders stay
    // listed below it.
    if (!anyTicked) {
        // The folder itself with every platform, in place of any detected row for it.
        std::erase_if(rows, [](const DetectRow& row) { return row.relativePath.empty(); });
        DetectRow whole;
        whole.id = Uuid::random();
        whole.surfaces = std::set<SurfaceKind>(productKinds.begin(), productKinds.end());
        whole.isIncluded = true;
        rows.insert(rows.begin(), std::move(whole));
    } else if (std::none_of(rows.begin(), rows.end(), [](const DetectRow& row) { return row.relativePath.empty(); })) {
        // The folder itself is always on offer (a repository whose code sits below its root, say), unticked and
        // with no platform chosen when the detection found the code elsewhere.
        DetectRow whole;
        // A single match in "ios" thus gives two rows: the folder itself, unticked and first, then
        // "ios", ticked.
        whole.id = Uuid::random();
        rows.insert(rows.begin(), std::move(whole));
    }
    return rows;
}

// basePath must end in "/", because the relative path is appended to it directly. "/work/app/"
// with "ios" gives "/work/app/ios/", and an empty relative path gives "/work/app/" itself.
CodeLocation detectedLocation(const DetectRow& row, const std::string& basePath, const Uuid& productID,
                              const std::vector<SurfaceKind>& productKinds, Date now) {
    CodeLocation location;
    location.id = Uuid::random();
    location.productID = productID;
    location.path = row.relativePath.empty() ? basePath : basePath + row.relativePath + "/";
    // On this system the folder's access token is its path.
    location.bookmark.assign(location.path.begin(), location.path.end());
    // Keeps the token from being empty when the path is, by storing one zero byte.
    if (location.bookmark.empty()) location.bookmark = {0};
    // The row holds a set, so the stored order comes from the product and does not depend on the
    // order of ticking.
    location.surfaces = code_location_detail::inProductOrder(row.surfaces, productKinds);
    location.createdAt = now;
    return location;
}

namespace code_location_detail {

// A folder's path as the locations store it, with its closing "/".
std::string folderPath(std::string path) {
    // Adds the slash only when it is missing, so applying it twice changes nothing. An empty path
    // becomes "/".
    if (!path.ends_with('/')) path += '/';
    return path;
}

// The product's location at the folder `path` itself, when the folder already is one.
const CodeLocation* locationAt(const PortfolioEntry& entry, const std::string& path) {
    // Compares text and does not ask the file system: "/work/app" matches "/work/app/", while a
    // link to the same folder under another name doesn't. The pointer leads into the entry's own
    // list and is valid as long as that list is unchanged.
    for (const CodeLocation& location : entry.locations) {
        if (folderPath(location.path) == folderPath(path)) return &location;
    }
    return nullptr;
}

} // namespace code_location_detail

QString detectRowProblem(const std::vector<DetectRow>& rows, const std::vector<SurfaceKind>& productKinds) {
    // A product without platforms has none to choose: its folders are saved without.
    if (productKinds.empty()) return {};
    // Reports the first ticked row without a platform and stops there; the next one appears once
    // that is solved. An empty result means that the rows may be saved, apart from the check that
    // one is ticked.
    for (const DetectRow& row : rows) {
        if (!row.isIncluded || !row.surfaces.empty()) continue;
        const QString name = row.relativePath.empty() ? QStringLiteral("This folder") : qs(row.relativePath);
        return QStringLiteral("Choose a platform for \u201C") + name + QStringLiteral("\u201D, or untick it.");
    }
    return {};
}

// Builds the form without rows and starts the scan; showRows() adds them later. The platforms are
// read from the member entry_, as the parameter has been moved from by then, so entry_ has to be
// initialised before productKinds_.
DetectCodeSheet::DetectCodeSheet(AppModel& model, PortfolioEntry entry, std::string rootPath,
                                 std::optional<Uuid> replacing, QWidget* parent)
    : EditorSheet(model, QSize(560, 460), QStringLiteral("Save"), nullptr, parent), entry_(std::move(entry)),
      rootPath_(std::move(rootPath)), replacing_(replacing), adding_(!replacing),
      productKinds_(code_location_detail::kindsOf(entry_)) {
    // A folder chosen again that already is a location is never added twice: ticked, it is saved as that
    // location, which keeps its note; unticked, that location gives way to the rows ticked.
    const CodeLocation* existing = code_location_detail::locationAt(entry_, rootPath_);
    // Tells a folder added a second time from one opened through Detect, where the replaced
    // location is given from the start. adding_ stays true even though replacing_ is set next, and
    // save() relies on that to keep the existing location.
    const bool addedAgain = adding_ && existing;
    if (addedAgain) replacing_ = existing->id;
    setObjectName(QStringLiteral("detectCodeSheet"));
    setWindowTitle(QStringLiteral("Code Locations"));
    // Appended to the sheet's existing style, which setting the check box style alone would
    // discard.
    setStyleSheet(styleSheet() + checkBoxStyleSheet());

    auto* section = new FormSection(QStringLiteral("What's in this folder"), this);
    auto* root = new MiddleCutLabel(qs(rootPath_), kitFont(12, QFont::Normal, FontStyle::mono),
                                       Palette::textSecondary(), section);
    root->setObjectName(QStringLiteral("rootPath"));
    root->setToolTip(plainToolTip(qs(rootPath_)));
    section->addWidget(root);
    if (addedAgain) {
        QLabel* again = plainLabel(QStringLiteral("This folder already is a code location of this product. Saving "
                                                  "keeps it and its note, with the platforms chosen below. Untick "
                                                  "\u201CThis folder\u201D to replace it with the other rows."),
                                   kitFont(12), Palette::attention(), section);
        again->setObjectName(QStringLiteral("alreadyALocation"));
        again->setWordWrap(true);
        section->addWidget(again);
    }
    spinner_ = new Spinner(14, section);
    spinner_->setObjectName(QStringLiteral("scanning"));
    section->addWidget(spinner_);
    auto* rowsBox = new QWidget(section);
    rowList_ = new QVBoxLayout(rowsBox);
    rowList_->setContentsMargins(0, 0, 0, 0);
    rowList_->setSpacing(14);
    section->addWidget(rowsBox);
    form()->addWidget(section);
    QLabel* note = plainLabel(QStringLiteral("Found from build files, so correct anything that's wrong. Each ticked row "
                                             "becomes one place to hand work to."),
                              kitFont(12), Palette::textTertiary(), this);
    note->setWordWrap(true);
    form()->addWidget(note);
    form()->addStretch(1);
    // There are no rows yet, so this keeps Save disabled while the scan runs.
    refreshSave();

    // The walk runs on the model's workers; its rows arrive while the sheet is still open.
    auto* watcher = new QFutureWatcher<std::vector<DetectedCode>>(this);
    // Connected before the future is set, so a scan that ends at once is not missed. The watcher
    // is a child of the sheet: closing the sheet destroys it, and a late result then reaches
    // nobody.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        showRows(detectedRows(watcher->result(), productKinds_));
        watcher->deleteLater();
    });
    watcher->setFuture(runOn(*model_.workers(), &code_location_detail::scanFolder, rootPath_));
}

// An index past the end, or one asked for before the scan has finished, gives nullptr.
QCheckBox* DetectCodeSheet::rowCheck(std::size_t index) const { return index < checks_.size() ? checks_[index] : nullptr; }
PlatformToggles* DetectCodeSheet::rowToggles(std::size_t index) const {
    return index < toggles_.size() ? toggles_[index] : nullptr;
}

// Meant to run once for a sheet: it appends to the layout and to the lists of checks and toggles
// without clearing them, so a second call would leave the earlier rows in place.
void DetectCodeSheet::showRows(std::vector<DetectRow> rows) {
    rows_ = std::move(rows);
    hasScanned_ = true;
    spinner_->hide();
    QWidget* box = rowList_->parentWidget();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto* entry = new QWidget(box);
        auto* stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        const DetectRow& row = rows_[i];
        auto* check = new QCheckBox(row.relativePath.empty() ? QStringLiteral("This folder") : qs(row.relativePath), entry);
        check->setObjectName(QStringLiteral("row%1").arg(i));
        check->setFont(kitFont(13, QFont::Normal, FontStyle::mono));
        // The starting tick and platforms are set before the handlers are connected, so filling in
        // the row does not count as an edit.
        check->setChecked(row.isIncluded);
        stack->addWidget(check);
        auto* toggles = new PlatformToggles(productKinds_, entry);
        toggles->setSelected(row.surfaces);
        toggles->setEnabled(row.isIncluded);
        stack->addWidget(toggles);
        const Uuid id = row.id;
        // The handlers keep the row's id and look it up in rows_ at each change, rather than hold
        // a pointer that would dangle if the vector were ever rebuilt.
        auto at = [this, id]() -> DetectRow* {
            for (DetectRow& each : rows_) {
                if (each.id == id) return &each;
            }
            return nullptr;
        };
        connect(check, &QCheckBox::toggled, this, [this, at, toggles](bool on) {
            if (DetectRow* target = at()) target->isIncluded = on;
            // Unticking greys the platforms out but keeps the choice, in the toggles and in the
            // row, so ticking again brings it back.
            toggles->setEnabled(on);
            refreshSave();
        });
        toggles->changed = [this, at](const std::set<SurfaceKind>& chosen) {
            if (DetectRow* target = at()) target->surfaces = chosen;
            refreshSave();
        };
        rowList_->addWidget(entry);
        checks_.push_back(check);
        toggles_.push_back(toggles);
    }
    refreshSave();
}

// Has to run after each change to a tick or a platform, as both the footer message and the Save
// button are derived from rows_ here.
void DetectCodeSheet::refreshSave() {
    const bool any = std::any_of(rows_.begin(), rows_.end(), [](const DetectRow& row) { return row.isIncluded; });
    // A ticked folder without a platform would hand work to no platform: the sheet says so and does not save.
    const QString problem = detectRowProblem(rows_, productKinds_);
    footer()->setMessage(problem.isEmpty() ? std::nullopt : std::optional(problem.toStdString()));
    // Saving needs a ticked row, a platform for each ticked row when the product has any, and no
    // save already under way.
    footer()->confirmButton()->setEnabled(any && problem.isEmpty() && !isSaving());
}

void DetectCodeSheet::save() {
    const bool any = std::any_of(rows_.begin(), rows_.end(), [](const DetectRow& row) { return row.isIncluded; });
    // The conditions on the rows are checked again, so a call that doesn't come through the
    // enabled button stores nothing incomplete.
    if (!any || !detectRowProblem(rows_, productKinds_).isEmpty()) return;
    // detectedLocation() joins paths without a separator of its own, so the slash is ensured here:
    // "/work/app" becomes "/work/app/".
    const std::string base = rootPath_.ends_with('/') ? rootPath_ : rootPath_ + "/";
    std::vector<CodeLocation> locations;
    for (const DetectRow& row : rows_) {
        if (!row.isIncluded) continue;
        CodeLocation location = detectedLocation(row, base, entry_.id(), productKinds_, model_.now());
        // A folder that already is a location, when adding: that location with the platforms chosen here; its
        // id, path, note and creation stay.
        if (const CodeLocation* existing = adding_ ? code_location_detail::locationAt(entry_, location.path) : nullptr) {
            // Starts from the stored location and takes over just the platforms, so the fresh id
            // and creation time made by detectedLocation() are dropped. This applies to any ticked
            // folder that is already stored, subfolders included.
            CodeLocation kept = *existing;
            kept.surfaces = std::move(location.surfaces);
            location = std::move(kept);
        }
        locations.push_back(std::move(location));
    }
    // The location the sheet would replace is kept when it is saved again.
    std::optional<Uuid> replacing = replacing_;
    // When a stored folder is added again with "This folder" ticked, its id is in the list and
    // nothing is replaced; unticked, its id is missing and it gives way to the others. Opened
    // through Detect, the new locations have random ids, so the old location is replaced even when
    // its own folder is ticked.
    if (replacing && std::any_of(locations.begin(), locations.end(),
                                 [&](const CodeLocation& location) { return location.id == *replacing; }))
        replacing.reset();
    beginSave();
    // Disabled directly, since refreshSave() isn't called here and the button would otherwise stay
    // clickable until the operation ends.
    footer()->confirmButton()->setEnabled(false);
    // The list is moved into the call and is not to be used after it. finishSave() is handed over
    // as a callback and not called here, because the save is an operation that may still be
    // running when this method returns.
    startOperation(this, model_.saveCodeLocation(std::move(locations), replacing), [this] { finishSave(true); });
}

// ---------------------------------------------------------------------------------------------------------
// The location editor

EditCodeLocationSheet::EditCodeLocationSheet(AppModel& model, PortfolioEntry entry, CodeLocation location,
                                             QWidget* parent)
    : EditorSheet(model, QSize(540, 260), QStringLiteral("Save"), nullptr, parent), entry_(std::move(entry)),
      location_(std::move(location)), productKinds_(code_location_detail::kindsOf(entry_)) {
    // The sheet edits its own copy of the location, so leaving it without saving changes nothing
    // in the product.
    setObjectName(QStringLiteral("editCodeLocationSheet"));
    setWindowTitle(QStringLiteral("Code Location"));
    auto* section = new FormSection(QStringLiteral("Code location"), this);
    auto* path = plainLabel(qs(location_.path), kitFont(12, QFont::Normal, FontStyle::mono), Palette::textSecondary(),
                            section);
    path->setObjectName(QStringLiteral("path"));
    path->setWordWrap(true);
    // The folder can't be changed here, but its path can be selected and copied.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section->addWidget(path);
    toggles_ = new PlatformToggles(productKinds_, section);
    // The toggles work with a set, so the stored order is lost at this point; save() restores an
    // order from the product.
    toggles_->setSelected(std::set<SurfaceKind>(location_.surfaces.begin(), location_.surfaces.end()));
    section->addRow(QStringLiteral("Platforms here"), toggles_);
    toggles_->setVisible(true); // the row stays, also with no platform to offer
    note_ = new QLineEdit(qs(location_.note), section);
    note_->setObjectName(QStringLiteral("note"));
    note_->setPlaceholderText(QStringLiteral("Where you work on this, like the chat's name"));
    section->addRow(QStringLiteral("Note"), note_);
    form()->addWidget(section);
    form()->addStretch(1);
}

void EditCodeLocationSheet::save() {
    // A platform stored earlier that the product no longer has is dropped by this, even if the
    // owner changed nothing but the note.
    location_.surfaces = code_location_detail::inProductOrder(toggles_->selected(), productKinds_);
    location_.note = note_->text().toStdString();
    beginSave();
    // The location keeps the id and path it was opened with, so it is saved as the same location.
    // nullopt says that no other location gives way to it.
    startOperation(this, model_.saveCodeLocation({location_}, std::nullopt), [this] { finishSave(true); });
}

} // namespace bw
