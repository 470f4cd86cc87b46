#pragma once

// One recommendation in full, inside the inspector over the main window: where it comes from, its title and
// tags, why it matters, what it serves and proposes, the evidence behind it (findings, user feedback themes,
// experience review findings), its three ratings and the decision area. "Copy" puts the whole
// recommendation on the clipboard as Markdown. The inspector follows its recommendation by id through the
// model's reloads, and closes itself when a reload finds the recommendation gone.

#include "app/kit/KeyedRows.h"
#include "app/kit/Panels.h"
#include "base/Uuid.h"
#include "core/Finding.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace bw {

class AppModel;
class RecommendationActions;
class IdeaViewPanel;
class RecommendationTags;
class ScreenRegistry;
class SourceLinks;
struct Recommendation;

namespace kit {
class KitButton;
class ProductIcon;
} // namespace kit

// What one evidence id shows in the inspector: a finding (with its sources), a user feedback theme or an
// experience review finding, looked up in that order.
struct InspectorEvidence {
    Uuid id;
    QString caption; // empty for a finding
    QString title;
    QString detail;
    std::vector<FindingSource> sources;
    bool operator==(const InspectorEvidence&) const = default;
};
// The evidence rows of the recommendation, in its evidence ids' order; ids that name nothing are left out.
std::vector<InspectorEvidence> inspectorEvidence(const AppModel& model, const Recommendation& recommendation);
// The Markdown the Copy button puts on the clipboard.
QString recommendationMarkdown(const AppModel& model, const Recommendation& recommendation);

class InspectorEvidenceRow final : public kit::RoundedPanel {
public:
    explicit InspectorEvidenceRow(const InspectorEvidence& evidence, QWidget* parent = nullptr);
    ~InspectorEvidenceRow() override;
    void setEvidence(const InspectorEvidence& evidence);
    QString caption() const;
    QString title() const;

private:
    std::unique_ptr<InspectorEvidence> evidence_;
    QLabel* caption_;
    QLabel* title_;
    QLabel* detail_;
    SourceLinks* sources_;
};

class RecommendationInspector final : public QWidget {
public:
    RecommendationInspector(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    ~RecommendationInspector() override;

    const Recommendation& recommendation() const { return *recommendation_; }
    // Copies the recommendation as Markdown and shows "Copied" until a reset, 1.5 s later.
    void copy();
    bool didCopy() const { return didCopy_; }
    kit::KitButton* copyButton() const { return copy_; }
    RecommendationActions* actions() const { return actions_; }
    std::vector<InspectorEvidenceRow*> evidenceRows() const { return evidence_.widgets(); }
    // The headings of the text sections shown, in order.
    QStringList sectionHeadings() const;

private:
    void refresh();
    // Takes the recommendation as the model has it now; `reloaded` when the loaded list changed.
    void followModel(bool reloaded);
    void setDidCopy(bool copied);
    void close();

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    bool didCopy_ = false;

    kit::KitButton* copy_;
    kit::ProductIcon* icon_;
    QLabel* productLine_;
    QLabel* title_;
    RecommendationTags* tags_;
    IdeaViewPanel* ideaPanel_;
    struct Section {
        QWidget* box;
        QLabel* body;
    };
    Section problem_;
    Section goalLink_;
    Section proposedChange_;
    QWidget* evidenceBox_;
    kit::KeyedRows<InspectorEvidenceRow, InspectorEvidence> evidence_;
    QLabel* ratings_[3];
    RecommendationActions* actions_;
};

// Makes the inspector the one the main window shows.
void registerRecommendationInspector(ScreenRegistry& screens);

} // namespace bw
