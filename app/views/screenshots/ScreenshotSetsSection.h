#pragma once

// The end of a product page's storefront tab: a divider, "Screenshot Sets" and one screenshot-set workspace
// per store surface (iPhone, Android, Mac) in the product's surface order. A product without a store surface
// shows nothing here. A surface that stays keeps its workspace across updates; a removed one's workspace goes
// (saving its set).

#include "core/PortfolioEntry.h"

#include <QWidget>

#include <map>
#include <vector>

class QVBoxLayout;

namespace bw {

class AppModel;
class ScreenshotSetWorkspace;

class ScreenshotSetsSection final : public QWidget {
public:
    ScreenshotSetsSection(AppModel& model, const PortfolioEntry& entry, QWidget* parent = nullptr);
    void setEntry(const PortfolioEntry& entry);
    std::vector<ScreenshotSetWorkspace*> workspaces() const { return shown_; }

    static bool isStoreSurface(const Surface& surface);

private:
    AppModel& model_;
    PortfolioEntry entry_;
    QVBoxLayout* list_;
    std::vector<ScreenshotSetWorkspace*> shown_;
};

} // namespace bw
