#pragma once

// The small coloured labels of a recommendation: where it stands, how far its work has got, what kind of
// idea it is. `Tag` is one label; `RecommendationTags` is the wrapping row of all that apply.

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

// One label's text and colours.
struct TagSpec {
    QString text;
    QColor foreground;
    QColor background;
    bool operator==(const TagSpec&) const = default;
};

// The tags of a recommendation, slot by slot in the row's order. `progress` counts only for an accepted
// recommendation.
std::vector<TagSpec> recommendationTags(const Recommendation& recommendation,
                                        const std::optional<WorkProgress>& progress);

// A short one-line text on a small rounded fill; never wrapped or cut.
class Tag final : public QWidget {
public:
    explicit Tag(const TagSpec& spec, QWidget* parent = nullptr);
    void setSpec(const TagSpec& spec);
    const TagSpec& spec() const { return spec_; }
    QString text() const { return spec_.text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TagSpec spec_;
};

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
