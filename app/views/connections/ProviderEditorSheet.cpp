/*
 * Builds the editor for one provider: its connections are copied into drafts, and each draft gets
 * a block of rows whose widgets write accepted input back to it. In the other direction refresh()
 * sets the rows from the draft. Once open, the sheet reads the saved keys, then asks for the model
 * lists one connection at a time, so drafts go on changing as replies arrive. Saving looks for
 * refused numbers first, then takes a snapshot of the drafts and stores its entries in turn.
 */
#include "app/views/connections/ProviderEditorSheet.h"

#include "app/kit/Controls.h"
#include "app/kit/Icons.h"
#include "app/kit/Palette.h"
#include "app/kit/StartOperation.h"
#include "app/model/AppModel.h"
#include "base/Text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace bw {

using namespace kit;

AIConnection ConnectionDraft::resolvedConnection() const {
    AIConnection resolved = connection;
    // No picker is shown while the list loads or when it came back empty, so connection.model
    // counts then. With "m1" stored, saving before the list arrives keeps "m1". With a list, an
    // empty selection gives an empty model, which is the tool's default.
    const bool typed = modelsLoading || models.empty() || selection == otherModelChoice;
    resolved.model = text::trimWhitespaceAndNewlines(typed ? connection.model : selection);
    return resolved;
}

bool ConnectionDraft::canTest() const {
    // A plan's draft has neither a saved nor a typed key, so without this line the test below
    // would turn every plan away.
    if (connection.mode == ConnectionMode::plan) return true;
    return hasKey || !text::trimWhitespace(apiKey).empty();
}

namespace {

QLabel* caption(const QString& text, double size, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(size), Palette::textTertiary(), parent);
    label->setWordWrap(true);
    return label;
}

// Row labels share one width, so the fields of every block line up.
QLabel* rowLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, kitFont(13), Palette::textSecondary(), parent);
    // The width is measured from a long label of the form plus 6 to spare, so it follows the font.
    // A label longer than this text would not fit.
    label->setFixedWidth(
        QFontMetrics(kitFont(13)).horizontalAdvance(QStringLiteral("Output price per million tokens")) + 6);
    return label;
}

QLineEdit* field(const QString& accessibleName, const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(accessibleName);
    edit->setPlaceholderText(placeholder);
    edit->setFont(kitFont(13));
    return edit;
}

// Sets an editor's text unless the owner is typing in it or it already shows that text.
void showText(QLineEdit* edit, const QString& text) {
    // setText() resets the cursor and the undo history, hence the test for equal text. It doesn't
    // send textEdited, so nothing shown here is written back to the draft.
    if (edit->hasFocus() || edit->text() == text) return;
    edit->setText(text);
}

} // namespace

AmountEntry readAmount(const QString& text, const QLocale& locale) {
    const QString trimmed = text.trimmed();
    // An empty field gives neither a value nor a problem. numberEdited() takes that as an accepted
    // entry and clears the amount.
    if (trimmed.isEmpty()) return {};
    bool ok = false;
    const double number = locale.toDouble(trimmed, &ok);
    // The locale's reader gives an infinity for a number too large to hold, and says it failed.
    if (std::isinf(number) && number > 0) return {std::nullopt, QStringLiteral("That number is too large.")};
    // Only positive infinity has been dealt with so far. Negative infinity passes on to the sign
    // test, so "-1e999" is told to be 0 or more. NaN needs its own test because it would slip
    // through number < 0, which is false for it.
    if ((!ok && !std::isinf(number)) || std::isnan(number)) {
        // The samples are written by the locale that reads the field, so the owner can copy their
        // form: "2.50" in an English locale, "2,50" in a German one.
        return {std::nullopt, QStringLiteral("That isn't a number. Type one like ") + locale.toString(25) +
                                  QStringLiteral(" or ") + locale.toString(2.5, 'f', 2) + QStringLiteral(".")};
    }
    if (number < 0) return {std::nullopt, QStringLiteral("Type a number of 0 or more.")};
    return {number, {}};
}

namespace {

// A missing amount gives an empty field rather than "0", which would be a real amount. The default
// locale is used here and in numberEdited(), so what is shown can be read back. At most 12
// significant digits are shown.
QString numberText(const std::optional<double>& value) {
    return value ? QLocale().toString(*value, 'g', 12) : QString();
}

// One finished check: its symbol, name and detail.
QWidget* checkRow(const ConnectionCheck& check, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("check"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* symbol = new QLabel(row);
    symbol->setObjectName(QStringLiteral("checkSymbol"));
    // Drawn for the row's pixel ratio, so the symbol stays sharp on dense screens. A pixmap has no
    // text for a screen reader, which is why the label also gets an accessible name.
    symbol->setPixmap(
        symbolPixmap(check.passed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.octagon.fill"), 14,
                     check.passed ? Palette::positive() : Palette::danger(), row->devicePixelRatioF()));
    symbol->setAccessibleName(check.passed ? QStringLiteral("Passed") : QStringLiteral("Failed"));
    symbol->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = plainLabel(qs(check.name), kitFont(13), Palette::textPrimary(), row);
    name->setObjectName(QStringLiteral("checkName"));
    QLabel* detail = plainLabel(qs(check.detail), kitFont(12), Palette::textSecondary(), row);
    detail->setObjectName(QStringLiteral("checkDetail"));
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(name);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

ConnectionSettings::ConnectionSettings(AppModel& model, ConnectionDraft& draft, ConnectionTestLimits limits,
                                       QWidget* parent)
    : QWidget(parent), model_(model), draft_(draft), limits_(limits) {
    // The mode decides for good which rows exist: the key, budget and prices for an API key, the
    // program location for a plan. Members of rows that aren't built stay null, so shared code has
    // to test them. The model rows are built in both modes, and refresh() picks which of them
    // show.
    const AIConnection& connection = draft_.connection;
    const bool apiKey = connection.mode == ConnectionMode::apiKey;
    setObjectName(QStringLiteral("settings:") + qs(connection.id));
    auto* section = new QVBoxLayout(this);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(6);
    QLabel* header = plainLabel(apiKey ? QStringLiteral("API key") : QStringLiteral("Plan"),
                                kitFont(13, QFont::DemiBold), Palette::textSecondary(), this);
    header->setObjectName(QStringLiteral("sectionHeader"));
    header->setContentsMargins(4, 0, 0, 0);
    section->addWidget(header);

    auto* card = new Card(this);
    section->addWidget(card);
    auto* cardStack = new QVBoxLayout(card);
    cardStack->setContentsMargins(14, 12, 14, 12);
    cardStack->setSpacing(10);
    form_ = new QFormLayout;
    form_->setContentsMargins(0, 0, 0, 0);
    form_->setHorizontalSpacing(12);
    form_->setVerticalSpacing(8);
    form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setRowWrapPolicy(QFormLayout::DontWrapRows);
    cardStack->addLayout(form_);

    // 1. On or off.
    enabled_ = new Toggle(apiKey ? QStringLiteral("Use your API key") : QStringLiteral("Use your plan"), card);
    enabled_->setObjectName(QStringLiteral("enabled"));
    enabled_->setChecked(connection.isEnabled);
    form_->addRow(enabled_);
    // Connected after the first setChecked(), so the starting state isn't reported as a change.
    // When refresh() sets the toggle, this only writes back the value the draft already holds.
    connect(enabled_, &QAbstractButton::toggled, this, [this](bool on) { draft_.connection.isEnabled = on; });

    // 2. The key.
    if (apiKey) {
        // The field starts empty even when a key is saved; refresh() tells the two cases apart by
        // the placeholder. What is typed here goes to the draft's apiKey and leaves hasKey alone.
        key_ = field(QStringLiteral("API key"), QString(), card);
        key_->setObjectName(QStringLiteral("apiKey"));
        key_->setEchoMode(QLineEdit::Password);
        form_->addRow(rowLabel(QStringLiteral("API key"), card), key_);
        connect(key_, &QLineEdit::textEdited, this, [this](const QString& text) {
            draft_.apiKey = text.toStdString();
            // canTest() depends on the typed key, so the test button has to be looked at again
            // after each edit: the first character that isn't blank enables it.
            refresh();
        });
        removeKey_ = new TextButton(QStringLiteral("Remove Saved Key"), QString(), kitFont(13, QFont::Medium),
                                    Palette::danger(), card);
        removeKey_->setObjectName(QStringLiteral("removeKey"));
        form_->addRow(QString(), removeKey_);
        connect(removeKey_, &QAbstractButton::clicked, this, &ConnectionSettings::removeSavedKey);
    }

    // 3. The model, in one of three forms.
    modelLoading_ = new QWidget(card);
    auto* loading = new QHBoxLayout(modelLoading_);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->addWidget(new Spinner(14, modelLoading_));
    loading->addStretch(1);
    form_->addRow(rowLabel(QStringLiteral("Model"), card), modelLoading_);
    modelPicker_ = new QComboBox(card);
    modelPicker_->setObjectName(QStringLiteral("modelPicker"));
    modelPicker_->setFont(kitFont(13));
    QLabel* modelLabel = rowLabel(QStringLiteral("Model"), card);
    namePicker(modelPicker_, modelLabel->text(), modelLabel);
    form_->addRow(modelLabel, modelPicker_);
    // activated is sent for the owner's choice and not for setCurrentIndex(), so refresh() can
    // move the picker without coming back here. The refresh is needed because choosing "Other…"
    // brings up the name field.
    connect(modelPicker_, &QComboBox::activated, this, [this](int index) {
        draft_.selection = modelPicker_->itemData(index).toString().toStdString();
        refresh();
    });
    modelName_ = field(QStringLiteral("Model name"), QStringLiteral("Exact model name"), card);
    modelName_->setObjectName(QStringLiteral("modelName"));
    form_->addRow(rowLabel(QStringLiteral("Model name"), card), modelName_);
    claudeCaption_ = caption(QStringLiteral("Which models you can use depends on your Claude plan."), 12, card);
    form_->addRow(claudeCaption_);
    modelField_ = field(QStringLiteral("Model"), QStringLiteral("Model name"), card);
    modelField_->setObjectName(QStringLiteral("modelField"));
    form_->addRow(rowLabel(QStringLiteral("Model"), card), modelField_);
    saveKeyCaption_ = caption(
        QStringLiteral("Save your API key, then reopen this window to choose from your available models."), 12, card);
    saveKeyCaption_->setObjectName(QStringLiteral("saveKeyCaption"));
    form_->addRow(saveKeyCaption_);
    // Both fields edit the same connection.model, and refresh() shows at most one of them:
    // modelName_ below the picker, modelField_ when there is no list to pick from.
    for (QLineEdit* edit : {modelName_, modelField_}) {
        connect(edit, &QLineEdit::textEdited, this,
                [this](const QString& text) { draft_.connection.model = text.toStdString(); });
    }

    // 4. Budget and prices, or the tool's location.
    if (apiKey) {
        budget_ = field(QStringLiteral("Monthly budget (USD)"), QString(), card);
        inputPrice_ = field(QStringLiteral("Input price per million tokens"), QString(), card);
        outputPrice_ = field(QStringLiteral("Output price per million tokens"), QString(), card);
        budget_->setObjectName(QStringLiteral("budget"));
        inputPrice_->setObjectName(QStringLiteral("inputPrice"));
        outputPrice_->setObjectName(QStringLiteral("outputPrice"));
        // Pairing a field with a pointer to its member lets one loop build the three rows and one
        // handler store the amounts. The lambda captures copies of the pair's parts, since the
        // array is gone when the constructor returns.
        const std::pair<QLineEdit*, std::optional<double> AIConnection::*> numbers[] = {
            {budget_, &AIConnection::monthlyBudgetUSD},
            {inputPrice_, &AIConnection::inputPricePerMTok},
            {outputPrice_, &AIConnection::outputPricePerMTok}};
        for (const auto& number : numbers) {
            QLineEdit* edit = number.first;
            const auto value = number.second;
            form_->addRow(rowLabel(edit->accessibleName(), card), edit);
            edit->setText(numberText(draft_.connection.*value));
            // Text the field can't take is said right below it, and the sheet saves nothing until it is mended.
            QLabel* problem = plainLabel(QString(), kitFont(12), Palette::danger(), card);
            problem->setObjectName(edit->objectName() + QStringLiteral("Problem"));
            problem->setWordWrap(true);
            form_->addRow(QString(), problem);
            form_->setRowVisible(problem, false);
            connect(edit, &QLineEdit::textEdited, this,
                    [this, edit, problem, value] { numberEdited(edit, problem, value); });
        }
    } else {
        program_ = field(QStringLiteral("Program location"), QStringLiteral("Found automatically"), card);
        program_->setObjectName(QStringLiteral("program"));
        program_->setText(qs(connection.executablePath));
        form_->addRow(rowLabel(QStringLiteral("Program location"), card), program_);
        connect(program_, &QLineEdit::textEdited, this,
                [this](const QString& text) { draft_.connection.executablePath = text.toStdString(); });
    }

    // 5. What the provider can't do.
    if (const std::optional<std::string> note = ProviderPolicy::providerNote(connection.key())) {
        QLabel* noteLabel = plainLabel(qs(*note), kitFont(12.5), Palette::attention(), card);
        noteLabel->setObjectName(QStringLiteral("note"));
        noteLabel->setWordWrap(true);
        form_->addRow(noteLabel);
    }

    // 6. The connection test.
    auto* testRow = new QHBoxLayout;
    testRow->setSpacing(8);
    test_ = new KitButton(QStringLiteral("Test Connection"), KitButton::Style::quiet, card);
    test_->setObjectName(QStringLiteral("test"));
    test_->setAutoDefault(false);
    testRow->addWidget(test_, 0, Qt::AlignVCenter);
    QLabel* cost = caption(apiKey ? QStringLiteral("Sends a few short requests, costing a fraction of a cent.")
                                  : QStringLiteral("Sends one short request. Takes up to a minute."),
                           11.5, card);
    cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cost->setWordWrap(false); // one line beside the button at the sheet's width
    testRow->addWidget(cost, 1, Qt::AlignVCenter);
    cardStack->addLayout(testRow);
    connect(test_, &QAbstractButton::clicked, this, &ConnectionSettings::runTest);
    checkRows_ = new QVBoxLayout;
    checkRows_->setContentsMargins(0, 0, 0, 0);
    checkRows_->setSpacing(8);
    cardStack->addLayout(checkRows_);
    // Placed below checkRows_, so finished checks pile up above the one that is running.
    currentRow_ = new QWidget(card);
    auto* currentLayout = new QHBoxLayout(currentRow_);
    currentLayout->setContentsMargins(0, 0, 0, 0);
    currentLayout->setSpacing(8);
    currentLayout->addWidget(new Spinner(12, currentRow_), 0, Qt::AlignVCenter);
    currentLabel_ = plainLabel(QString(), kitFont(12.5), Palette::textSecondary(), currentRow_);
    currentLabel_->setObjectName(QStringLiteral("current"));
    currentLayout->addWidget(currentLabel_, 1, Qt::AlignVCenter);
    cardStack->addWidget(currentRow_);
    currentRow_->setVisible(false);

    QLabel* footer = caption(qs(connection.key().accountDescription()), 11.5, this);
    footer->setObjectName(QStringLiteral("sectionFooter"));
    footer->setContentsMargins(4, 0, 0, 0);
    section->addWidget(footer);
    // Has to come last: refresh() reads widget pointers that have no value until the rows above
    // are built. It also hides the rows that don't fit the draft's state.
    refresh();
}

// A running test holds a token from this source. The stop state is shared, so the test can still
// see the request after the block is gone.
ConnectionSettings::~ConnectionSettings() { stop_.request_stop(); }

void ConnectionSettings::numberEdited(QLineEdit* edit, QLabel* problem,
                                      std::optional<double> AIConnection::*value) {
    const AmountEntry entry = readAmount(edit->text(), QLocale());
    // Removed first in either case, so a field is listed at most once and drops out as soon as its
    // text is accepted.
    std::erase(refused_, edit);
    if (entry.problem.isEmpty()) {
        draft_.connection.*value = entry.value;
    } else {
        // The draft keeps the last accepted amount: after "12", typing "12x" leaves 12 in the
        // draft. This list is what tells save() that the field and the draft differ.
        refused_.push_back(edit);
    }
    problem->setText(entry.problem);
    form_->setRowVisible(problem, !entry.problem.isEmpty());
    edit->setAccessibleDescription(entry.problem);
}

QLineEdit* ConnectionSettings::refusedNumberField() const {
    // Goes by the order on screen, not the order in which the texts were refused. In a plan's
    // block the three pointers are null and are skipped.
    for (QLineEdit* edit : {budget_, inputPrice_, outputPrice_}) {
        if (edit && std::find(refused_.begin(), refused_.end(), edit) != refused_.end()) return edit;
    }
    return nullptr;
}

// Runs on keystrokes, test progress and replies, so it must bear being repeated: the toggle, the
// picker's entries and the model editors are changed only where they differ from the draft.
void ConnectionSettings::refresh() {
    const bool apiKey = draft_.connection.mode == ConnectionMode::apiKey;
    if (enabled_->isChecked() != draft_.connection.isEnabled) enabled_->setChecked(draft_.connection.isEnabled);
    if (key_) {
        key_->setPlaceholderText(draft_.hasKey ? QStringLiteral("Saved in keyring") : QStringLiteral("Paste your key"));
        form_->setRowVisible(removeKey_, draft_.hasKey);
    }
    const bool loading = draft_.modelsLoading;
    // The model has three forms, one at a time: a spinner while loading, the picker for a list
    // with entries, a text field for an empty list. resolvedConnection() makes the same
    // distinction, so change both together, or the model saved would not be the one shown.
    const bool listed = !loading && !draft_.models.empty();
    form_->setRowVisible(modelLoading_, loading);
    form_->setRowVisible(modelPicker_, listed);
    if (listed) {
        std::vector<std::pair<QString, QString>> entries;
        // The empty id makes resolvedConnection() return an empty model. Only a plan has this
        // entry; the list for an API key begins with a real model.
        if (!apiKey) entries.emplace_back(QStringLiteral("Tool's default"), QString());
        for (const ModelOption& option : draft_.models) entries.emplace_back(qs(option.name), qs(option.id));
        const int wanted = static_cast<int>(entries.size()) + 2; // a separator and "Other…"
        // With 3 models a plan needs 1 + 3 + 2 = 6 entries and an API key 3 + 2 = 5. If the count
        // and the ids match, the list is left alone rather than rebuilt on each refresh.
        bool same = modelPicker_->count() == wanted;
        for (int index = 0; same && index < static_cast<int>(entries.size()); ++index) {
            same = modelPicker_->itemData(index).toString() == entries[index].second;
        }
        if (!same) {
            const QSignalBlocker blocker(modelPicker_);
            modelPicker_->clear();
            for (const auto& [name, id] : entries) modelPicker_->addItem(name, id);
            modelPicker_->insertSeparator(modelPicker_->count());
            modelPicker_->addItem(QStringLiteral("Other\u2026"), QString::fromUtf8(otherModelChoice));
        }
        const QSignalBlocker blocker(modelPicker_);
        // An empty selection finds a plan's "Tool's default". An id that isn't listed gives -1 and
        // leaves the picker without a current entry; loadModels() avoids that for a stored model
        // by switching to otherModelChoice.
        modelPicker_->setCurrentIndex(modelPicker_->findData(qs(draft_.selection)));
    }
    const bool other = listed && draft_.selection == otherModelChoice;
    form_->setRowVisible(modelName_, other);
    if (other) showText(modelName_, qs(draft_.connection.model));
    form_->setRowVisible(claudeCaption_, listed && draft_.connection.provider == AIProvider::anthropic && !apiKey);
    const bool typed = !loading && draft_.models.empty();
    form_->setRowVisible(modelField_, typed);
    if (typed) showText(modelField_, qs(draft_.connection.model));
    // hasKey speaks of the keyring, so a key that is typed but not yet saved doesn't hide this
    // caption.
    form_->setRowVisible(saveKeyCaption_, typed && apiKey && !draft_.hasKey);

    // The plan's and the API key's tests sit in one sheet: each says which of the two it tests.
    const QString testText = isTesting_ ? QStringLiteral("Testing\u2026") : QStringLiteral("Test Connection");
    test_->setText(testText);
    test_->setAccessibleName(rowControlName(testText, draft_.connection.mode == ConnectionMode::apiKey
                                                          ? QStringLiteral("for the API key")
                                                          : QStringLiteral("for the plan")));
    test_->setEnabled(!isTesting_ && draft_.canTest());
    currentRow_->setVisible(current_.has_value());
    if (current_) currentLabel_->setText(QStringLiteral("Checking: ") + qs(*current_) + QStringLiteral("\u2026"));
}

void ConnectionSettings::showChecks() {
    while (QLayoutItem* item = checkRows_->takeAt(0)) {
        // takeAt() hands over the layout item but not the row, which is a child of the card.
        // Deleting the item alone would leave the row on screen.
        delete item->widget();
        delete item;
    }
    for (const ConnectionCheck& check : checks_) checkRows_->addWidget(checkRow(check, test_->parentWidget()));
}

void ConnectionSettings::runTest() {
    // The button is disabled in both cases, but this method is public and can be called without
    // it.
    if (isTesting_ || !draft_.canTest()) return;
    // Raised before refresh(), which reads it to disable the button. It has to come down on both
    // ways out: when consent is missing and when the operation ends.
    isTesting_ = true;
    checks_.clear();
    showChecks();
    // The key and the connection are taken from the draft once, so editing the fields during the
    // test doesn't alter these values.
    const std::string key = text::trimWhitespaceAndNewlines(draft_.apiKey);
    const AIConnection resolved = draft_.resolvedConnection();
    refresh();
    if (!model_.requireAcknowledgement()) {
        // Nothing is sent; the consent screen is up.
        current_.reset();
        isTesting_ = false;
        refresh();
        return;
    }
    const double limit = resolved.mode == ConnectionMode::plan ? limits_.plan : limits_.apiKey;
    // No value means that no key was typed, which differs from passing an empty key. saveNext()
    // keeps to the same rule.
    const std::optional<std::string> given = key.empty() ? std::nullopt : std::optional<std::string>(key);
    // Progress comes through two callbacks: a label puts the running check in current_, and a
    // result is appended as one more row, leaving the earlier rows in place. The last lambda
    // clears the label and lowers the flag, so the button can be used again.
    kit::startOperation(this,
                        model_.testConnection(
                            resolved, given, limit, this,
                            [this](std::string label) {
                                current_ = std::move(label);
                                refresh();
                            },
                            [this](ConnectionCheck check) {
                                checks_.push_back(std::move(check));
                                checkRows_->addWidget(checkRow(checks_.back(), test_->parentWidget()));
                            },
                            stop_.get_token()),
                        [this] {
                            current_.reset();
                            isTesting_ = false;
                            refresh();
                        });
}

void ConnectionSettings::removeSavedKey() {
    // The callback needs only the provider, because saved keys are looked up by provider. A key
    // typed in the field isn't cleared: it stays in the draft, can still be tested and goes along
    // with the next save.
    const AIConnection connection = draft_.connection;
    // The model deletes the key and reloads the connection state, which reads the keyring afresh: the block
    // then shows what the keyring holds, not what the deletion hoped for.
    kit::startOperation(this, model_.removeAPIKey(connection), [this, provider = connection.provider] {
        draft_.hasKey = model_.savedKeys().contains(provider);
        refresh();
    });
}

// ---------------------------------------------------------------------------------------------------------

ProviderEditorSheet::ProviderEditorSheet(AppModel& model, const ProviderConnections& group, QWidget* parent,
                                         ConnectionTestLimits limits)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("providerEditor"));
    const QString providerName = qs(displayName(group.provider));
    setWindowTitle(providerName);
    setFixedSize(520, 640);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Palette::background());
    setPalette(colours);

    for (const AIConnection& connection : group.connections) {
        ConnectionDraft draft;
        draft.connection = connection;
        // A provisional choice: loadModels() settles whether the stored model is in the provider's
        // list.
        draft.selection = connection.model;
        // Based on the keys the model knows of now, so the blocks have something to show at once.
        // The refresh started at the end of this constructor corrects it.
        draft.hasKey = connection.mode == ConnectionMode::apiKey && model_.savedKeys().contains(connection.provider);
        // The drafts are complete before the first block is made. A vector that grows may move its
        // elements, which would leave the blocks' draft_ references dangling, so nothing may be
        // added or removed later.
        drafts_.push_back(std::move(draft));
    }

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget(scroll);
    auto* blocks = new QVBoxLayout(form);
    blocks->setContentsMargins(20, 18, 20, 18);
    blocks->setSpacing(20);
    QLabel* heading = plainLabel(providerName, kitFont(17, QFont::DemiBold), Palette::textPrimary(), form);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    blocks->addWidget(heading);
    for (ConnectionDraft& draft : drafts_) {
        auto* block = new ConnectionSettings(model_, draft, limits, form);
        blocks->addWidget(block);
        // Same order as drafts_, so one index finds both a draft and its block.
        blocks_.push_back(block);
    }
    blocks->addStretch(1);
    scroll->setWidget(form);
    stack->addWidget(scroll, 1);

    auto* barLine = new Divider(this);
    stack->addWidget(barLine);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(8);
    QLabel* hint = plainLabel(QStringLiteral("Plans are used first. An API key is only used if you turn it on."),
                              kitFont(11.5), Palette::textTertiary(), this);
    hint->setWordWrap(false);
    bar->addWidget(hint, 1, Qt::AlignVCenter);
    auto* cancel = new KitButton(QStringLiteral("Cancel"), KitButton::Style::quiet, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    save_ = new KitButton(QStringLiteral("Save"), KitButton::Style::accent, this);
    save_->setObjectName(QStringLiteral("save"));
    // Enter in a text field presses the default button. Cancel and Test Connection give up
    // auto-default so that they don't take that role when focused.
    save_->setDefault(true);
    bar->addWidget(cancel, 0, Qt::AlignVCenter);
    bar->addWidget(save_, 0, Qt::AlignVCenter);
    stack->addLayout(bar);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(save_, &QAbstractButton::clicked, this, &ProviderEditorSheet::save);

    // Which keys are saved, read afresh, then each provider's models, one connection after another.
    kit::startOperation(this, model_.refreshSavedKeys(), [this] {
        for (std::size_t index = 0; index < drafts_.size(); ++index) {
            ConnectionDraft& draft = drafts_[index];
            if (draft.connection.mode != ConnectionMode::apiKey) continue;
            draft.hasKey = model_.savedKeys().contains(draft.connection.provider);
            blocks_[index]->refresh();
        }
        // Started only after the keys have been read and shown, and from there loadModels()
        // carries itself on from one connection to the next.
        loadModels(0);
    });
}

void ProviderEditorSheet::loadModels(std::size_t index) {
    // Ends the chain; a provider without connections stops here at once.
    if (index >= drafts_.size()) return;
    // The reply is judged against this copy. No model row can be edited while the list loads, so
    // its model still equals the one in the draft.
    const AIConnection connection = drafts_[index].connection;
    kit::startOperation(
        this, model_.connectionModels(connection), [this, index, connection](std::vector<ModelOption> listed) {
            ConnectionDraft& draft = drafts_[index];
            draft.models = std::move(listed);
            // With "m1" stored and "m1" and "m2" listed, the selection stays "m1". If "old" is
            // stored, the selection becomes otherModelChoice and the name field shows "old", so a
            // save keeps it.
            if (!connection.model.empty()) {
                const bool known =
                    std::any_of(draft.models.begin(), draft.models.end(),
                                [&](const ModelOption& option) { return option.id == connection.model; });
                if (!known) draft.selection = otherModelChoice; // the typed name stays in use
            } else if (connection.mode == ConnectionMode::apiKey && !draft.models.empty()) {
                // This becomes the model that is saved, even if the owner never opens the picker.
                // A plan without a model isn't given one and stays at the tool's default.
                draft.selection = draft.models.front().id;
            }
            // Cleared for an empty list too, so that the spinner gives way to the text field. It
            // must come before refresh(), which reads it.
            draft.modelsLoading = false;
            blocks_[index]->refresh();
            // The next list is asked for only after this reply, so blocks further down show their
            // spinner until their turn.
            loadModels(index + 1);
        });
}

void ProviderEditorSheet::save() {
    if (isSaving_) return;
    // A budget or price the sheet can't take is never saved as something else: the field shows why, and gets
    // the focus.
    for (ConnectionSettings* block : blocks_) {
        // Looked at before isSaving_ is set and before anything is stored, so returning here
        // leaves the Save button usable and the connections untouched. With several refused
        // fields, the owner is led to the first.
        if (QLineEdit* refused = block->refusedNumberField()) {
            scroll_->ensureWidgetVisible(refused);
            refused->setFocus(Qt::OtherFocusReason);
            refused->selectAll();
            return;
        }
    }
    isSaving_ = true;
    save_->setEnabled(false);
    // A snapshot: edits made while saving don't reach it. The callbacks share ownership, so it
    // lives until the last of them is done.
    auto pairs = std::make_shared<SavePairs>();
    for (const ConnectionDraft& draft : drafts_) {
        pairs->emplace_back(draft.resolvedConnection(), text::trimWhitespaceAndNewlines(draft.apiKey));
    }
    saveNext(std::move(pairs), 0, true);
}

void ProviderEditorSheet::saveNext(std::shared_ptr<const SavePairs> pairs, std::size_t index, bool allSaved) {
    if (index >= pairs->size()) {
        // Reached after the last entry, whatever the results. If one failed, the sheet stays open
        // with its drafts and Save enabled; pressing it again goes through all the connections,
        // including those already stored.
        isSaving_ = false;
        save_->setEnabled(true);
        if (allSaved) accept();
        return;
    }
    const AIConnection connection = (*pairs)[index].first;
    const std::string& key = (*pairs)[index].second;
    const std::optional<std::string> given = key.empty() ? std::nullopt : std::optional<std::string>(key);
    QCoro::Task<bool> saving = model_.saveConnection(connection, given);
    // The next entry waits for this one, and a failure doesn't stop the rest. If the second of
    // three fails, allSaved goes from true to false and stays false through the third, so the
    // sheet isn't accepted.
    kit::startOperation(this, std::move(saving),
                        [this, pairs, index, allSaved](bool saved) { saveNext(pairs, index + 1, allSaved && saved); });
}

} // namespace bw
