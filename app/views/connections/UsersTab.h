#pragma once

// A product's Users tab: which of its app surfaces supply store reviews and how each one's last fetch went,
// the rating average of the recent reviews, how many wait to be grouped, and the review themes (kind,
// title, size, trend) that open onto their summary and newest reviews. It writes nothing itself: "Fetch
// Reviews" starts the model's review fetch and "Connections" opens the data connections screen.

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "core/PortfolioEntry.h"
#include "core/ReviewSyncState.h"
#include "core/Theme.h"
#include "core/UserVoice.h"

#include <QWidget>

#include <optional>
#include <set>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AppModel;
namespace kit {
class Spinner;
class TextButton;
} // namespace kit

// "4.3 average"; none without ratings. Ratings are the items' that have one.
std::optional<QString> averageRatingText(const std::vector<UserVoiceItem>& items);
// "across the 3 recent reviews collected here" (N counts the rated items).
QString ratedCountText(const std::vector<UserVoiceItem>& items);
// "2 reviews will be grouped into themes on the next research run."; none when nothing waits.
std::optional<QString> waitingText(const std::vector<UserVoiceItem>& items);
// The fill of a theme's bar as a share of its full width: the count over the largest (a largest below 1
// counts as 1), within 0...1.
double themeBarShare(std::int64_t count, std::int64_t largest);
// "★★★★ Mar 5, 2026": the stars of a rating of 0 to 5 (none for a missing or out-of-range rating), a space,
// the date.
QString reviewDateLine(const UserVoiceItem& item);
// "12 ↗ Growing".
QString themeCountText(const UserTheme& theme);

// A theme's size against the largest theme: a track with a fill from the leading edge.
class ThemeBar final : public QWidget {
public:
    explicit ThemeBar(QWidget* parent = nullptr);
    void setShare(double share);
    double share() const { return share_; }
    QSize sizeHint() const override { return {130, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double share_ = 0;
};

// One review under an open theme: its stars and date, then its text.
class ReviewRow final : public QWidget {
public:
    explicit ReviewRow(QWidget* parent = nullptr);
    void setItem(const UserVoiceItem& item);
    QLabel* dateLine() const { return date_; }
    QLabel* textLabel() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* date_;
    QLabel* text_;
};

// One review theme: the header that opens and closes it, and while open its summary and newest reviews.
class ThemeCard final : public kit::Card {
public:
    explicit ThemeCard(QWidget* parent = nullptr);
    // The theme, its reviews among the loaded ones (newest first), the largest count and whether it is open.
    void setTheme(const UserTheme& theme, const std::vector<UserVoiceItem>& items, std::int64_t largest, bool open);
    QAbstractButton* header() const { return header_; }
    kit::Tag* kindTag() const { return kind_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* countLabel() const { return count_; }
    ThemeBar* bar() const { return bar_; }
    QWidget* details() const { return details_; }
    QLabel* summaryLabel() const { return summary_; }
    const std::vector<ReviewRow*>& reviewRows() const { return reviews_.widgets(); }

private:
    QAbstractButton* header_;
    kit::Tag* kind_;
    QLabel* title_;
    ThemeBar* bar_;
    QLabel* count_;
    QWidget* details_;
    QLabel* summary_;
    QVBoxLayout* reviewLayout_;
    kit::KeyedRows<ReviewRow, UserVoiceItem> reviews_;
};

// One review surface: its platform, and how its last fetch went.
class ReviewSourceRow final : public QWidget {
public:
    ReviewSourceRow(AppModel& model, QWidget* parent = nullptr);
    void setSurface(const Surface& surface, const std::optional<SurfaceSyncState>& state);
    QLabel* statusLabel() const { return status_; }
    QAbstractButton* connectionsButton() const { return connections_; }

private:
    AppModel& model_;
    std::optional<SurfaceKind> kind_;
    QWidget* chipSlot_;
    QLabel* status_;
    kit::TextButton* connections_;
};

class UsersTab final : public QWidget {
public:
    UsersTab(AppModel& model, PortfolioEntry entry, QWidget* parent = nullptr);
    ~UsersTab() override;

    // The entry's iPhone, Android and Mac surfaces, in order.
    static std::vector<Surface> reviewSurfaces(const PortfolioEntry& entry);
    void toggleTheme(const Uuid& themeID);
    const std::set<Uuid>& expanded() const { return expanded_; }

    QWidget* noSourcesState() const { return noSources_; }
    QWidget* content() const { return content_; }
    QLabel* averageLabel() const { return average_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* fetchButton() const { return fetch_; }
    kit::Spinner* fetchSpinner() const { return spinner_; }
    QLabel* waitingLabel() const { return waiting_; }
    QWidget* noReviewsState() const { return noReviews_; }
    const std::vector<ReviewSourceRow*>& sourceRows() const { return sources_.widgets(); }
    const std::vector<ThemeCard*>& themeCards() const { return themes_.widgets(); }

private:
    void refresh();

    AppModel& model_;
    PortfolioEntry entry_;
    std::set<Uuid> expanded_;
    QWidget* noSources_;
    QWidget* content_;
    QLabel* average_;
    QLabel* count_;
    QPushButton* fetch_;
    kit::Spinner* spinner_;
    QVBoxLayout* sourceLayout_;
    QLabel* waiting_;
    QWidget* noReviews_;
    QVBoxLayout* themeLayout_;
    kit::KeyedRows<ReviewSourceRow, Surface> sources_;
    kit::KeyedRows<ThemeCard, UserTheme> themes_;
};

} // namespace bw
