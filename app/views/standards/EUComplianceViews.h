#pragma once

// The EU compliance views: the disclaimer line and card of the EU panels, the product page's Markets panel,
// the Build Standards screen's EU pack section, a brief's EU design section, and the required questions of a
// brief with the override box of the send-to-project sheet. They draw from the model and change nothing
// themselves but through its operations.

#include "app/kit/Controls.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/EUDesign.h"
#include "core/PortfolioEntry.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class TypedAnswers;

namespace kit {
class GrowingTextEdit;
class Toggle;
} // namespace kit

// A label that wraps onto as many lines as its text needs, shown as written.
QLabel* wrappingText(const QString& text, double pixelSize, QFont::Weight weight, const QColor& colour,
                     QWidget* parent = nullptr);

// The small disclaimer line of the EU views: the scale symbol before a faint, wrapping, selectable text.
class EUDisclaimer final : public QWidget {
public:
    explicit EUDisclaimer(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* text_;
};

// The card of the EU panels: padding 14, a surface fill and a 1 px outline (a hairline unless given), as
// wide as the room allows up to `maxWidth`.
class EUCard final : public kit::Card {
public:
    explicit EUCard(std::optional<QColor> outline = std::nullopt, int maxWidth = QWIDGETSIZE_MAX,
                    QWidget* parent = nullptr);
    QVBoxLayout* stack() const { return stack_; }

private:
    QVBoxLayout* stack_;
};

// A group that opens and closes its content under a clickable label row (chevron, title, trailing text).
class DisclosureGroup final : public QWidget {
public:
    DisclosureGroup(QWidget* title, QWidget* trailing, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return content_; }
    QWidget* content() const { return contentBox_; }
    QAbstractButton* header() const { return header_; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    // Heard when the owner opens or closes the group.
    std::function<void(bool)> toggled;

private:
    QAbstractButton* header_;
    QLabel* chevron_;
    QWidget* contentBox_;
    QVBoxLayout* content_;
    bool expanded_ = false;
};

// The line a Markets panel shows for a market; `appliesToAll` matters only for `no`.
QString marketStateLine(std::optional<EUMarket> market, bool appliesToAll);

// Whether the product is offered to people in the EU, and what that answer does. Shows nothing for a
// sample product, nor before its entry is set.
class MarketsPanel final : public QWidget {
public:
    explicit MarketsPanel(AppModel& model, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry);
    QComboBox* picker() const { return picker_; }
    QLabel* stateLine() const { return state_; }
    // The disclaimer under the line; null until it first shows.
    EUDisclaimer* disclaimer() const { return disclaimer_; }

private:
    void refresh();
    void choose(int index);

    AppModel& model_;
    std::optional<PortfolioEntry> entry_;
    EUCard* card_;
    QComboBox* picker_;
    QLabel* state_;
    EUDisclaimer* disclaimer_ = nullptr;
};

// "Applies to every product…", "No product is marked…" or "Applies now to A, B.".
QString packAppliesSentence(bool appliesToAll, const std::vector<std::string>& euProductNames);

// The EU compliance pack on the Build Standards screen: which products it applies to, the apply-to-all
// switch, the twelve sections with a switch per item, and the pack's sources.
class EUPackSection final : public QWidget {
public:
    explicit EUPackSection(AppModel& model, QWidget* parent = nullptr);
    QLabel* packCount() const { return count_; }
    QLabel* description() const { return description_; }
    kit::Toggle* applyToAll() const { return applyToAll_; }
    DisclosureGroup* sectionGroup(EUSection section) const { return groups_.at(section); }
    QLabel* sectionCount(EUSection section) const { return sectionCounts_.at(section); }
    kit::Toggle* itemSwitch(const std::string& itemID) const;
    QLabel* itemIDLabel(const std::string& itemID) const;
    DisclosureGroup* sourcesGroup() const { return sources_; }
    const std::set<EUSection>& expanded() const { return expanded_; }

private:
    struct ItemRow;
    void refresh();
    QWidget* itemRow(const EUPackItem& item, QWidget* parent);

    AppModel& model_;
    std::set<EUSection> expanded_;
    QLabel* count_;
    QLabel* description_;
    kit::Toggle* applyToAll_;
    std::map<EUSection, DisclosureGroup*> groups_;
    std::map<EUSection, QLabel*> sectionCounts_;
    std::map<std::string, std::shared_ptr<ItemRow>> items_;
    DisclosureGroup* sources_;
};

// The lines of a list part of the EU design that hold more than white space, untrimmed, in order.
std::vector<std::string> settledLines(const std::vector<std::string>& lines);
// "A: B. DPA: C. Transfer safeguard: D."
std::string processorLine(const EUProcessor& processor);

// A brief's EU design, read-only, with every unsettled part marked.
class EUDesignSection final : public QWidget {
public:
    explicit EUDesignSection(const EUDesign& design, QWidget* parent = nullptr);
    ~EUDesignSection() override;
    // Brings the parts to the design in place: lines and data rows that stay keep their widgets.
    void setDesign(const EUDesign& design);
    const EUDesign& design() const { return design_; }

private:
    struct Parts;
    void showDesign(const EUDesign& design);
    EUDesign design_;
    std::unique_ptr<Parts> parts_;
};

// The EU questions a brief must settle before handoff, with an answer field each, the rewrite with the
// answers, and the way to hand the brief off anyway. Shows nothing for a brief without such questions.
class RequiredQuestionsPanel final : public QWidget {
public:
    // With answers of its own, or with the answers the page's other question cards share.
    explicit RequiredQuestionsPanel(AppModel& model, QWidget* parent = nullptr);
    RequiredQuestionsPanel(AppModel& model, TypedAnswers& answers, QWidget* parent = nullptr);
    void setBrief(const DesignBrief& brief);
    // The same, sharing a brief the page holds: a brief an AI wrote may hold megabytes of text.
    void setBrief(std::shared_ptr<const DesignBrief> brief);
    const std::map<std::string, std::string>& answers() const;
    kit::GrowingTextEdit* answerField(const std::string& question) const;
    kit::KitButton* updateButton() const { return update_; }
    kit::KitButton* handOffButton() const { return handOff_; }
    QLabel* explanation() const { return explanation_; }
    // The answers the update sends: every non-blank answer typed for the brief's questions, trimmed, the
    // required questions first.
    std::vector<BriefAnswer> answersToSend() const;

private:
    void refresh();
    void sendAnswers();

    AppModel& model_;
    std::shared_ptr<const DesignBrief> brief_;
    TypedAnswers* answers_;
    std::map<std::string, QWidget*> blocks_;
    std::map<std::string, kit::GrowingTextEdit*> fields_;
    EUCard* card_;
    QLabel* explanation_;
    QVBoxLayout* questions_;
    kit::KitButton* update_;
    kit::KitButton* handOff_;
};

// "1 EU question is required before handoff", "3 EU questions are required before handoff".
QString requiredCountLine(std::size_t count);

// The part of the send-to-project sheet that lists the open required questions and takes the reason for
// handing off now. The reason is the embedding sheet's; the box reports every keystroke.
class RequiredOverrideBox final : public QWidget {
public:
    RequiredOverrideBox(const std::vector<std::string>& questions, const QString& reason, QWidget* parent = nullptr);
    QString reason() const;
    kit::GrowingTextEdit* reasonField() const { return reason_; }
    std::function<void(const QString&)> reasonChanged;

private:
    kit::GrowingTextEdit* reason_;
};

} // namespace bw
