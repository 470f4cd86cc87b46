#pragma once

// The portfolio digest screen: the newest digest (or the one picked under "Earlier digests") with where to
// focus and the ideas that carry across products, the "Write Digest" button and the weekly schedule bar.

#include "app/kit/KeyedRows.h"
#include "base/Date.h"
#include "base/Uuid.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace bw {

class AppModel;
class ScreenRegistry;
struct DigestSchedule;
struct PortfolioDigest;

namespace kit {
class KitButton;
class Spinner;
class Toggle;
} // namespace kit

class DigestContent;
class EarlierDigestRow;

// The empty state's message for the number of products with a finished research run.
QString digestEmptyMessage(std::int64_t researchedProducts);
// The schedule after the toggle is turned to `on` at `now`: confirmed now when on, unconfirmed when off.
DigestSchedule scheduleTurned(DigestSchedule schedule, bool on, Date now);
// The schedule after picking `weekday`: confirmed again at `now` only while it is on.
DigestSchedule scheduleOnWeekday(DigestSchedule schedule, int weekday, Date now);
// "Next <date and time>, if anything has changed" for an enabled schedule; empty when off or no slot.
QString digestNextText(const DigestSchedule& schedule, Date now, const Calendar& calendar);

class DigestView final : public QWidget {
public:
    explicit DigestView(AppModel& model, QWidget* parent = nullptr);
    ~DigestView() override;

    // The digest shown: the picked one while it is listed, else the newest; nothing without digests.
    std::optional<Uuid> shownDigestID() const;
    // Shows the listed digest with this id (what a click on its "Earlier digests" row does).
    void pick(const Uuid& digestID);

private:
    void refresh();
    void refreshHeader();
    void refreshSchedule();
    void refreshDigests();
    void saveSchedule(const DigestSchedule& schedule);

    AppModel& model_;
    std::optional<Uuid> pickedID_;
    kit::Spinner* spinner_;
    kit::KitButton* writeButton_;
    kit::Toggle* autoToggle_;
    QComboBox* weekday_;
    QLabel* next_;
    QVBoxLayout* stateHolder_;
    QWidget* emptyState_ = nullptr;
    QString emptyMessage_;
    QWidget* body_;
    QVBoxLayout* contentHolder_;
    DigestContent* content_ = nullptr;
    QWidget* earlier_;
    QVBoxLayout* earlierLayout_;
    kit::KeyedRows<EarlierDigestRow, PortfolioDigest> earlierRows_;
};

// Gives the digest route its screen.
void registerDigestScreens(ScreenRegistry& screens);

} // namespace bw
