#pragma once

// The small coloured labels of a recommendation: where it stands, how far its work has got, what kind of
// idea it is. `Tag` (from the kit) is one label; `RecommendationTags` is the wrapping row of all that apply.

#include "app/kit/Controls.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace bw {

struct Recommendation;
struct WorkProgress;

namespace kit {
class FlowLayout;
}

using kit::Tag;
using kit::TagSpec;


// The tags of a recommendation, slot by slot in the row's order. `progress` counts only for an accepted
// recommendation.
std::vector<TagSpec> recommendationTags(const Recommendation& recommendation,
                                        const std::optional<WorkProgress>& progress);


class RecommendationTags final : public QWidget {
public:
    explicit RecommendationTags(QWidget* parent = nullptr);
    void display(const Recommendation& recommendation, const std::optional<WorkProgress>& progress);
    const std::vector<TagSpec>& shown() const { return shown_; }
    QStringList texts() const;

private:
    kit::FlowLayout* flow_;
    std::vector<TagSpec> shown_;
};

} // namespace bw
