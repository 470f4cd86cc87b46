#pragma once

// The decision area of the recommendation inspector: the latest re-exploration of the recommendation, then
// what the owner can do with it now. While any design brief is being written it shows that brief's
// progress; a recommendation with a brief offers only its brief; otherwise the buttons follow the status
// (accept, write a brief, adjust, park with a priority and a note, decline, send back or restore).
// Operations run in the model, which shows their failures; the panel keeps no busy state of its own.

#include "base/Uuid.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;

namespace bw {

class AppModel;
class BriefProgressStatus;
class LatestReExploration;
class ReExploreButton;
enum class DeclineReason : std::uint8_t;
enum class RatingLevel : std::uint8_t;
struct Recommendation;

namespace kit {
class KitButton;
class RoundedPanel;
class TextButton;
} // namespace kit

// "Disagree", "Good idea, not doing it", "Already built".
QString declineReasonTitle(DeclineReason reason);
// The decline line of a declined recommendation: the reason's title, with ": " and the note when there is
// one; empty without a reason.
QString declineLine(const Recommendation& recommendation);

class RecommendationActions final : public QWidget {
public:
    // Which content shows, in the order the rules are tried.
    enum class Area { briefProgress, openBrief, parkForm, accepted, declined, deciding };

    RecommendationActions(AppModel& model, const Recommendation& recommendation, QWidget* parent = nullptr);
    ~RecommendationActions() override;
    // The same recommendation as stored now keeps the park form and its note; another one starts afresh.
    void setRecommendation(const Recommendation& recommendation);
    const Recommendation& recommendation() const { return *recommendation_; }

    Area area() const { return area_; }
    bool isParking() const { return isParking_; }
    // The titles of the buttons shown, top to bottom and left to right (park form included).
    QStringList shownButtons() const;
    QLineEdit* noteField() const { return note_; }
    ReExploreButton* reExploreButton() const { return reExplore_; }
    LatestReExploration* reExploration() const { return reExploration_; }

private:
    void refresh();
    void requestBrief();
    void park(RatingLevel priority);
    void setParking(bool parking);
    kit::KitButton* addButton(QWidget* row, const QString& title, bool accent, const QString& name,
                              const QString& help = {});

    AppModel& model_;
    std::unique_ptr<Recommendation> recommendation_;
    bool isParking_ = false;
    Area area_ = Area::deciding;

    LatestReExploration* reExploration_;
    QWidget* progressHolder_;
    BriefProgressStatus* progress_ = nullptr;
    kit::KitButton* openBrief_;
    kit::RoundedPanel* parkForm_;
    QLineEdit* note_;
    QWidget* acceptedRows_;
    QWidget* declined_;
    QLabel* declineText_;
    QWidget* decidingRows_;
    kit::KitButton* parkOrChange_;
    ReExploreButton* reExplore_;
};

} // namespace bw
