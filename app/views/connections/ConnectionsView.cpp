/*
 * Shows where reviews and search figures come from, and holds the sheets that add or remove the
 * keys for them. State flows one way: the model's signals call ConnectionsView::refresh(), which
 * re-reads the model and hands plain values to the cards and app lines. A card's button only sets
 * the model's editor, and registerConnectionScreens() ties editor kinds to the sheets.
 * CredentialSheet runs the shared steps of choosing a file, connecting and removing, while
 * subclasses supply the fields, the readiness test and the model calls. A subclass must build its
 * fields before it calls finish(), because finish() runs the first refresh().
 */
#include "app/views/connections/ConnectionsView.h"

#include "app/kit/Formats.h"
#include "app/kit/Forms.h"
#include "app/kit/Icons.h"
#include "app/kit/Layouts.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/kit/Screen.h"
#include "app/kit/StartOperation.h"
#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/Editor.h"
#include "app/model/KeyFile.h"
#include "app/views/connections/UsersTab.h"
#include "app/views/Screens.h"
#include "app/views/support/SupportViews.h"
#include "core/SurfaceKind.h"
#include "core/UserVoice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bw {

using namespace kit;

namespace connections_view_detail {

// Wrapping is switched on here because these texts are sentences of varying length, such as
// descriptions, errors and notes, which would otherwise ask for their full width on one line.
QLabel* connectionsText(const QString& text, double size, QFont::Weight weight, const QColor& colour, QWidget* parent,
                        FontStyle style = FontStyle::sans) {
    QLabel* label = plainLabel(text, kitFont(size, weight, style), colour, parent);
    label->setWordWrap(true);
    return label;
}

// Writes only on a change. refresh() runs for many model signals, so most labels usually get the
// text they already show and are left alone.
void setConnectionsText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

} // namespace connections_view_detail

using namespace connections_view_detail;

// The dot is on in both cases, unlike the two Google cards: without a key the public US reviews
// still arrive, so the missing key is not a state that needs attention.
SourceCardState appStoreCardState(bool keyed) {
    if (keyed) {
        return {QStringLiteral("App Store Connect"), QStringLiteral("Reviews come from your App Store Connect account."),
                QStringLiteral("Manage"), true};
    }
    return {QStringLiteral("Public reviews, US store"),
            QStringLiteral("Recent US reviews work with no setup. Add a key to include every country and more history."),
            QStringLiteral("Add Key"), true};
}

// One flag drives the status, the button and the dot together. With `connected` false the card
// reads "Not connected" and "Connect" with the dot off, since no reviews come from here without a
// key.
SourceCardState googlePlayCardState(bool connected) {
    return {connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"),
            QStringLiteral("Google Play has no public feed, so Android reviews need a service account with access to "
                           "your apps."),
            connected ? QStringLiteral("Manage") : QStringLiteral("Connect"), connected};
}

// Follows the same rule as googlePlayCardState(): the description stays the same, and the status,
// action and dot change with the flag.
SourceCardState searchConsoleCardState(bool connected) {
    return {connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"),
            QStringLiteral("Shows how many people find your websites through Google, with no tracking code on your "
                           "sites."),
            connected ? QStringLiteral("Manage") : QStringLiteral("Connect"), connected};
}

// ---------------------------------------------------------------------------------------------------------
// Source card

SourceCard::SourceCard(const QString& title, const QString& symbol, QWidget* parent) : Card(parent) {
    // The button, status and description start empty, so a card shows nothing useful until the
    // first setState().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolPixmap(symbol, 14, Palette::textPrimary(), devicePixelRatioF()));
    header->addWidget(icon);
    header->addSpacing(2);
    header->addWidget(plainLabel(title, kitFont(14, QFont::DemiBold), Palette::textPrimary(), this));
    header->addStretch(1);
    action_ = new TextButton(QString(), QString(), kitFont(12, QFont::Medium), Palette::accentLight(), this);
    action_->setObjectName(QStringLiteral("sourceAction"));
    action_->setProperty("rowSubject", title); // its name says which source it acts on
    header->addWidget(action_);
    column->addLayout(header);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    dot_ = new ColourDot(Palette::attention(), this);
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = plainLabel(QString(), kitFont(13), Palette::textPrimary(), this);
    status_->setObjectName(QStringLiteral("sourceStatus"));
    statusRow->addWidget(status_, 1);
    column->addLayout(statusRow);
    description_ = connectionsText(QString(), 12.5, QFont::Normal, Palette::textTertiary(), this);
    description_->setObjectName(QStringLiteral("sourceDescription"));
    column->addWidget(description_);
    // Takes up spare height, so the header and texts stay at the top when the layout makes the
    // card taller than it needs to be.
    column->addStretch(1);
}

void SourceCard::setState(const SourceCardState& state) {
    // The button starts with an empty text, so the first state always passes this test and sets
    // the accessible name as well. That name is built from the action and the card's title, for
    // example "Manage" and "Google Play", so it has to be renewed whenever the action changes.
    if (action_->text() != state.action) {
        action_->setText(state.action);
        action_->setAccessibleName(rowControlName(state.action, action_->property("rowSubject").toString()));
        // "Connect" and "Manage" differ in width, so the layout is told to ask for the button's
        // size again.
        action_->updateGeometry();
    }
    // An off dot takes the attention colour rather than a neutral one, because it marks a source
    // that still needs setting up.
    dot_->setColour(state.dotOn ? Palette::positive() : Palette::attention());
    setConnectionsText(status_, state.status);
    setConnectionsText(description_, state.description);
}

// ---------------------------------------------------------------------------------------------------------
// App line

AppSurfaceLine::AppSurfaceLine(QWidget* parent) : Card(parent) {
    setObjectName(QStringLiteral("appLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(10);
    icon_ = new ProductIcon(22, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    // A long name gives way (cut, whole in its tool tip) to the sync's line, which wraps and shows whole.
    name_ = new ElidedLabel(QString(), kitFont(13, QFont::Medium), Palette::textPrimary(), this);
    name_->setObjectName(QStringLiteral("appName"));
    row->addWidget(name_, 2, Qt::AlignVCenter);
    // The platform chip depends on the surface's kind, which is not known yet. An empty holder
    // keeps its place between the name and the sync text, so setRow() can swap the chip without
    // touching the row's order.
    chipSlot_ = new QWidget(this);
    auto* chipLayout = new QHBoxLayout(chipSlot_);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(chipSlot_, 0, Qt::AlignVCenter);
    sync_ = connectionsText(QString(), 12, QFont::Normal, Palette::textTertiary(), this);
    sync_->setObjectName(QStringLiteral("appSync"));
    sync_->setSizePolicy(wrappedTextPolicy());
    // Wrapped text can shrink to a very narrow column; this floor keeps the sync line readable
    // beside a long product name. Above it, name and sync share the free width 2 to 3.
    sync_->setMinimumWidth(160);
    row->addWidget(sync_, 3);
    count_ = plainLabel(QString(), kitFont(11, QFont::Normal, FontStyle::mono), Palette::textTertiary(), this);
    count_->setObjectName(QStringLiteral("appReviewCount"));
    row->addWidget(count_, 0, Qt::AlignVCenter);
}

void AppSurfaceLine::setRow(const AppSurfaceRow& row, const QImage& icon, const std::optional<SurfaceSyncState>& state,
                            std::size_t reviewCount, Date now) {
    icon_->setProduct(row.product, icon);
    setConnectionsText(name_, qs(row.product.name));
    // `kind_` starts without a value, and an empty optional differs from any kind, so the first
    // call always builds a chip. Later calls with the same kind keep the existing one.
    if (kind_ != row.surface.kind) {
        kind_ = row.surface.kind;
        // Only direct children are listed, because deleting a chip also deletes its own children;
        // a recursive list would still hold pointers to those. Deleting at once also takes the old
        // chip out of the layout before the new one is added.
        for (QWidget* chip : chipSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete chip;
        chipSlot_->layout()->addWidget(new PlatformChip(row.surface.kind, chipSlot_));
    }
    // Three cases in order of weight: no sync state gives "Not fetched yet"; a state with an error
    // shows that error in the attention colour, even though it also carries a last sync time; a
    // state without an error gives "Updated" and the time relative to `now`.
    QString text = QStringLiteral("Not fetched yet");
    QColor colour = Palette::textTertiary();
    if (state && state->lastError) {
        text = qs(*state->lastError);
        colour = Palette::attention();
    } else if (state) {
        text = QStringLiteral("Updated ") + namedRelativeTime(state->lastSyncAt, now);
    }
    setConnectionsText(sync_, text);
    // Set on each call, not just for errors, so a line that showed a failure returns to the quiet
    // colour after a fetch that works.
    setLabelColour(sync_, colour);
    setConnectionsText(count_, QString::number(reviewCount) + QStringLiteral(" reviews"));
}

// ---------------------------------------------------------------------------------------------------------
// Connections screen

ConnectionsView::ConnectionsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model),
      lines_([](const AppSurfaceRow& row) { return row.surface.id; },
             [this](const AppSurfaceRow&) { return new AppSurfaceLine(appsCaption_->parentWidget()); },
             [](AppSurfaceLine&, const AppSurfaceRow&) {}) {
    setObjectName(QStringLiteral("connectionsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new ScreenScaffold(this);
    outer->addWidget(scaffold);
    QVBoxLayout* content = scaffold->contentLayout();
    content->setSpacing(22);
    content->addWidget(new ScreenTitle(
        QStringLiteral("Connections"),
        QStringLiteral("Where Brackenwright gets your reviews and figures. Keys stay in this computer's keyring."),
        this));

    auto* cards = new QWidget(this);
    cards->setObjectName(QStringLiteral("sourceCards"));
    auto* grid = new AdaptiveGridLayout(320, 10, false, cards);
    grid->setContentsMargins(0, 0, 0, 0);
    appStore_ = new SourceCard(QStringLiteral("App Store"), QStringLiteral("iphone"), cards);
    appStore_->setObjectName(QStringLiteral("appStoreCard"));
    googlePlay_ = new SourceCard(QStringLiteral("Google Play"), QStringLiteral("smartphone"), cards);
    googlePlay_->setObjectName(QStringLiteral("googlePlayCard"));
    searchConsole_ = new SourceCard(QStringLiteral("Google Search Console"), QStringLiteral("magnifyingglass"), cards);
    searchConsole_->setObjectName(QStringLiteral("searchConsoleCard"));
    for (SourceCard* card : {appStore_, googlePlay_, searchConsole_}) grid->addWidget(card);
    content->addWidget(cards);

    auto* apps = new QWidget(this);
    apps->setObjectName(QStringLiteral("apps"));
    appsLayout_ = new QVBoxLayout(apps);
    appsLayout_->setContentsMargins(0, 0, 0, 0);
    appsLayout_->setSpacing(8);
    // `lines_` creates its widgets under this caption's parent, looked up when a row is made. The
    // caption must therefore exist before the first refresh(), although `lines_` itself is
    // constructed earlier.
    appsCaption_ = new MonoLabel(QStringLiteral("Your apps"), apps);
    appsLayout_->addWidget(appsCaption_);
    content->addWidget(apps);
    content->addStretch(1);

    // The buttons open no sheet themselves. They set the model's editor, so what is being edited
    // is known to the model and not to this view.
    connect(appStore_->actionButton(), &QAbstractButton::clicked, this,
            [this] { model_.setEditor(Editor::appStoreConnect()); });
    connect(googlePlay_->actionButton(), &QAbstractButton::clicked, this,
            [this] { model_.setEditor(Editor::googlePlay()); });
    connect(searchConsole_->actionButton(), &QAbstractButton::clicked, this,
            [this] { model_.setEditor(Editor::searchConsole()); });
    // The list works because these signals share one type, which a braced list in a range-for
    // requires. A signal with other parameters needs its own connect().
    for (auto signal : {&AppModel::entriesChanged, &AppModel::appStoreConnectSettingsChanged,
                        &AppModel::savedStoreKeysChanged, &AppModel::syncStatesChanged, &AppModel::voiceItemsChanged,
                        &AppModel::iconsChanged}) {
        connect(&model_, signal, this, &ConnectionsView::refresh);
    }
    // Fills the screen from what the model already holds, so it is not blank while the keyring is
    // being read.
    refresh();
    // The keyring is read off the GUI thread; the cards follow when it answers.
    startOperation(this, model_.refreshStoreKeys());
}

ConnectionsView::~ConnectionsView() = default;

// Gives one row per non-web surface, so a product can appear several times. A product with an
// iPhone, a web and an Android surface gives two rows, and one with only a website gives none.
// Product and surface are copied into the row, so it does not depend on `entries` staying alive.
std::vector<AppSurfaceRow> ConnectionsView::appRows(const std::vector<PortfolioEntry>& entries) {
    std::vector<AppSurfaceRow> rows;
    for (const PortfolioEntry& entry : entries) {
        for (const Surface& surface : entry.surfaces) {
            if (!isWeb(surface.kind)) rows.push_back({entry.product, surface});
        }
    }
    return rows;
}

// Rebuilds everything shown from the model, whichever signal called it, so it can run at any time
// and in any number without keeping track of what changed.
void ConnectionsView::refresh() {
    // The App Store card goes by the saved settings, while the two Google cards go by the set of
    // saved store keys. AppStoreConnectSheet and GooglePlaySheet use the same sources to decide
    // whether "Remove Key" shows, so card and sheet agree.
    appStore_->setState(appStoreCardState(model_.appStoreConnectSettings().has_value()));
    googlePlay_->setState(googlePlayCardState(model_.savedStoreKeys().contains(AIServices::googlePlayAccount)));
    searchConsole_->setState(searchConsoleCardState(model_.savedStoreKeys().contains(AIServices::searchConsoleAccount)));

    const std::vector<AppSurfaceRow> rows = appRows(model_.entries());
    // Without store apps the caption would stand over an empty list, so it is hidden.
    appsCaption_->setVisible(!rows.empty());
    // The caption holds index 0 of `appsLayout_`, hence the 1. Must come before the loop below,
    // which looks the line widgets up by surface ID.
    lines_.show(rows, appsLayout_, 1);
    // Keeps each product's items for the length of this refresh. A product with iPhone and Android
    // surfaces has two rows but asks the model for its items once.
    std::map<Uuid, std::vector<UserVoiceItem>> itemsByProduct;
    // Read once, so all lines measure their "Updated" time from the same moment.
    const Date now = model_.now();
    // The third function given to `lines_` is empty because a row alone lacks the icon, sync
    // state, count and time. This loop supplies them to new and kept lines alike.
    for (const AppSurfaceRow& row : rows) {
        AppSurfaceLine* line = lines_.find(row.surface.id);
        if (!line) continue;
        auto items = itemsByProduct.find(row.product.id);
        if (items == itemsByProduct.end()) {
            items = itemsByProduct.emplace(row.product.id, model_.voiceItemsForProduct(row.product.id)).first;
        }
        // The items belong to the whole product, so they are narrowed to this surface. With 5
        // items, 3 of them on the iPhone surface, that line counts 3, and the Android line counts
        // only its own.
        const auto count = static_cast<std::size_t>(std::count_if(items->second.begin(), items->second.end(),
                                                                   [&row](const UserVoiceItem& item) {
                                                                       return item.surfaceID == row.surface.id;
                                                                   }));
        // A product without an entry in the icon map gets a null image.
        const auto icon = model_.icons().find(row.product.id);
        line->setRow(row, icon == model_.icons().end() ? QImage() : icon->second,
                     model_.syncStateForSurface(row.surface.id), count, now);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Credential sheets

CredentialSheet::CredentialSheet(AppModel& model, QSize size, QWidget* parent) : QDialog(parent), model_(model) {
    // Only creates and wires the shared controls. They are laid out in finish(), because the form
    // section above them comes from the subclass, which is not constructed yet.
    setFixedSize(size);
    setStyleSheet(formStyleSheet());
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, Palette::background());
    setPalette(look);
    file_ = new QPushButton(this);
    file_->setObjectName(QStringLiteral("chooseKeyFile"));
    // Push buttons in a dialog are auto-default unless told otherwise, and would take over Return
    // when focused. Switching that off here and on the remove and cancel buttons leaves Return to
    // "Connect".
    file_->setAutoDefault(false);
    remove_ = new QPushButton(QStringLiteral("Remove Key"), this);
    remove_->setObjectName(QStringLiteral("removeKey"));
    remove_->setAutoDefault(false);
    remove_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Palette::danger().name()));
    message_ = connectionsText(QString(), 12, QFont::Normal, Palette::danger(), this);
    message_->setObjectName(QStringLiteral("footerMessage"));
    // Hidden until there is a failure or a refused file to report; the spinner likewise waits for
    // a save.
    message_->hide();
    spinner_ = new Spinner(14, this);
    spinner_->hide();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    connect_ = new QPushButton(QStringLiteral("Connect"), this);
    connect_->setObjectName(QStringLiteral("confirm"));
    connect_->setDefault(true);
    QObject::connect(file_, &QPushButton::clicked, this, &CredentialSheet::chooseFile);
    QObject::connect(remove_, &QPushButton::clicked, this, &CredentialSheet::removeKey);
    QObject::connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(connect_, &QPushButton::clicked, this, &CredentialSheet::connectKey);
}

// Call this last in the concrete subclass's constructor, once its fields exist. It ends in
// refresh(), which calls the pure virtual functions; from the base constructor those calls could
// not reach the overrides, and canConnect() may read the subclass's fields.
void CredentialSheet::finish(QWidget* section, const QString& note) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* form = new QVBoxLayout;
    form->setContentsMargins(20, 20, 20, 8);
    form->setSpacing(10);
    form->addWidget(section);
    auto* noteLabel = connectionsText(note, 12, QFont::Normal, Palette::textTertiary(), this);
    noteLabel->setObjectName(QStringLiteral("sheetNote"));
    form->addWidget(noteLabel);
    form->addStretch(1);
    stack->addLayout(form, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(8);
    bar->addWidget(remove_);
    bar->addWidget(message_, 1);
    bar->addStretch(0);
    bar->addWidget(spinner_);
    bar->addWidget(cancel_);
    bar->addWidget(connect_);
    stack->addLayout(bar);
    refresh();
}

// Derives every changing control from the current state, so code that changes `saving_`,
// `fileName_` or the key text has to call this afterwards. "Connect" is enabled only when the
// sheet is ready and no save is running.
void CredentialSheet::refresh() {
    file_->setText(fileName_ ? qs(*fileName_) : chooseFileTitle());
    remove_->setVisible(hasStoredKey());
    spinner_->setVisible(saving_);
    connect_->setEnabled(!saving_ && canConnect());
}

// A chooser closed without a choice gives no path, and the file held before is then kept.
void CredentialSheet::chooseFile() {
    startOperation(this, AIServices::chooseFile(this, fileExtensions(), chooserMessage()),
                   [this](const std::optional<std::filesystem::path>& file) {
                       if (file) useKeyFile(*file);
                   });
}

void CredentialSheet::useKeyFile(const std::filesystem::path& file) {
    // The chosen file replaces the one before at once, so a Connect never uses a file the owner replaced; a
    // file that can't be used says why. The text itself is never shown.
    setKeyText(std::nullopt);
    // Cleared together with the key text, so the button never names a file whose text the sheet
    // does not hold.
    fileName_.reset();
    // Numbers each read so that a late answer can be told apart. If file A starts read 1 and file
    // B starts read 2 before A is done, A's answer finds 1 against 2 and is dropped, whichever
    // finishes first. The count is raised before use, so 0 stays free to mean that no read is
    // under way.
    const std::uint64_t request = ++keyFileReads_;
    keyFileReading_ = request;
    refresh();
    // The name is copied into the callback because `file` is a reference that may be gone by the
    // time the read ends.
    startOperation(this, readKeyFile(file), [this, request, name = file.filename().string()](const KeyFileText& read) {
        // A file chosen later overtook this one.
        if (request != keyFileReading_) return;
        keyFileReading_ = 0;
        if (read.text) {
            setKeyText(*read.text);
            fileName_ = name;
            // A failed Connect's sentence stays until the next Connect; a refused file's goes with it.
            if (messageIsRefusal_) message_->hide();
        } else {
            message_->setText(qs(read.refusal));
            message_->show();
        }
        // Set only after the test above, which needs to know about the message shown before this
        // read. A refusal replaces any earlier sentence and marks it as a file's; a good read
        // clears the mark.
        messageIsRefusal_ = !read.text;
        refresh();
    });
}

void CredentialSheet::connectKey() {
    // The disabled button already blocks both cases, but this method is public and can be called
    // directly. The guard keeps a second save from starting while one runs.
    if (saving_ || !canConnect()) return;
    // Set before the operation starts, and followed by refresh(), so the button is disabled and
    // the spinner visible for the whole save.
    saving_ = true;
    message_->hide();
    messageIsRefusal_ = false;
    refresh();
    // No value means success and closes the sheet. A failure keeps it open with the fields and the
    // chosen file untouched, so the owner can correct one thing and connect again.
    startOperation(this, connectOperation(), [this](const std::optional<std::string>& failure) {
        saving_ = false;
        if (!failure) {
            accept();
            return;
        }
        message_->setText(qs(*failure));
        message_->show();
        refresh();
    });
}

void CredentialSheet::removeKey() {
    // The sheet closes once the key is gone and the model read again; a failure shows in the window.
    startOperation(this, removeOperation(), [this] { accept(); });
}

AppStoreConnectSheet::AppStoreConnectSheet(AppModel& model, QWidget* parent)
    : CredentialSheet(model, QSize(520, 340), parent) {
    setObjectName(QStringLiteral("appStoreConnectSheet"));
    auto* section = new FormSection(QStringLiteral("App Store Connect key"), this);
    issuer_ = new QLineEdit(section);
    issuer_->setObjectName(QStringLiteral("issuerID"));
    section->addRow(QStringLiteral("Issuer ID"), issuer_);
    keyID_ = new QLineEdit(section);
    keyID_->setObjectName(QStringLiteral("keyID"));
    section->addRow(QStringLiteral("Key ID"), keyID_);
    section->addRow(QStringLiteral("Private key"), fileButton());
    // Only the two IDs are filled in from the settings. The private key is not, so "Connect" stays
    // disabled until a .p8 file is chosen, even when just an ID is to be changed.
    if (const auto& settings = model_.appStoreConnectSettings()) {
        issuer_->setText(qs(settings->issuerID));
        keyID_->setText(qs(settings->keyID));
    }
    // canConnect() depends on both fields, so each edit has to update the "Connect" button.
    connect(issuer_, &QLineEdit::textChanged, this, &AppStoreConnectSheet::refresh);
    connect(keyID_, &QLineEdit::textChanged, this, &AppStoreConnectSheet::refresh);
    finish(section, QStringLiteral("Create a key in App Store Connect under Users and Access, Integrations. A key "
                                   "with the Customer Support role can read reviews."));
}

bool AppStoreConnectSheet::canConnect() const {
    // As typed: a field of spaces counts as filled.
    return !issuer_->text().isEmpty() && !keyID_->text().isEmpty() && privateKey_.has_value();
}

// Not a coroutine itself: the fields are read when this is called, so typing during the save does
// not change what is sent. Spaces around a pasted ID are cut, so " ABC " goes out as "ABC". The
// empty fallback for the key is not reached through connectKey(), which requires one.
QCoro::Task<std::optional<std::string>> AppStoreConnectSheet::connectOperation() {
    return model_.connectAppStoreConnect(issuer_->text().trimmed().toStdString(),
                                         keyID_->text().trimmed().toStdString(), privateKey_.value_or(std::string()));
}

QCoro::Task<void> AppStoreConnectSheet::removeOperation() { return model_.disconnectAppStoreConnect(); }

bool AppStoreConnectSheet::hasStoredKey() const { return model_.appStoreConnectSettings().has_value(); }

GooglePlaySheet::GooglePlaySheet(AppModel& model, QWidget* parent) : ServiceAccountKeySheet(model, parent) {
    setObjectName(QStringLiteral("googlePlaySheet"));
    auto* section = new FormSection(QStringLiteral("Google Play service account"), this);
    section->addRow(QStringLiteral("Key file"), fileButton());
    finish(section, QStringLiteral("Create a service account in Google Cloud, enable the Google Play Android Developer "
                                   "API, then invite the account in Play Console with permission to view app "
                                   "information."));
    // "Remove Key" depends on the saved store keys, which the read started below may change while
    // the sheet is open. Connecting first makes sure that change is seen.
    connect(&model_, &AppModel::savedStoreKeysChanged, this, &GooglePlaySheet::refresh);
    startOperation(this, model_.refreshStoreKeys());
}

QCoro::Task<std::optional<std::string>> GooglePlaySheet::connectOperation() {
    return model_.connectGooglePlay(keyText());
}

QCoro::Task<void> GooglePlaySheet::removeOperation() { return model_.disconnectGooglePlay(); }

bool GooglePlaySheet::hasStoredKey() const { return model_.savedStoreKeys().contains(AIServices::googlePlayAccount); }

// ---------------------------------------------------------------------------------------------------------

void registerConnectionScreens(ScreenRegistry& screens) {
    // Nothing is built here. The functions capture nothing and take the model and parent they are
    // given, so each call makes a fresh widget owned by that parent.
    screens.addScreen(Route::Kind::connections,
                      [](AppModel& m, const Route&, QWidget* parent) { return new ConnectionsView(m, parent); });
    registerProductTab(ProductTab::users, [](AppModel& m, const PortfolioEntry& entry, QWidget* parent) {
        return new UsersTab(m, entry, parent);
    });
    screens.addSheet(Editor::Kind::appStoreConnect,
                     [](AppModel& m, const Editor&, QWidget* window) -> QDialog* { return new AppStoreConnectSheet(m, window); });
    screens.addSheet(Editor::Kind::googlePlay,
                     [](AppModel& m, const Editor&, QWidget* window) -> QDialog* { return new GooglePlaySheet(m, window); });
    registerSupportSheets(screens);
}

} // namespace bw
