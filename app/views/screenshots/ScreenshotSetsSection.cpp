/*
 * Keeps a column of workspaces matched to a portfolio entry. The constructor builds the heading
 * and an empty list, then hands the entry to setEntry, which serves later updates as well. That
 * method reuses a workspace whose surface id is still present, makes one for a new surface,
 * deletes the rest and hides the section when nothing is left.
 */
#include "app/views/screenshots/ScreenshotSetsSection.h"

#include "app/kit/Controls.h"
#include "app/kit/KeyedRows.h"
#include "app/kit/Palette.h"
#include "app/views/screenshots/ScreenshotSetWorkspace.h"

#include <QVBoxLayout>

#include <algorithm>

namespace bw {

using namespace kit;

bool ScreenshotSetsSection::isStoreSurface(const Surface& surface) {
    return surface.kind == SurfaceKind::iPhone || surface.kind == SurfaceKind::android || surface.kind == SurfaceKind::mac;
}

ScreenshotSetsSection::ScreenshotSetsSection(AppModel& model, const PortfolioEntry& entry, QWidget* parent)
    : QWidget(parent), model_(model), entry_(entry) {
    setObjectName(QStringLiteral("screenshotSetsSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addSpacing(10);
    stack->addWidget(new Divider(this));
    stack->addSpacing(10);
    QLabel* title = plainLabel(QStringLiteral("Screenshot Sets"), kitFont(22, QFont::DemiBold), Palette::textPrimary(), this);
    title->setObjectName(QStringLiteral("screenshotSetsTitle"));
    stack->addWidget(title);
    stack->addSpacing(14);
    auto* list = new QWidget(this);
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(14);
    stack->addWidget(list);
    setEntry(entry);
}

void ScreenshotSetsSection::setEntry(const PortfolioEntry& entry) {
    entry_ = entry;
    std::vector<ScreenshotSetWorkspace*> kept;
    for (const Surface& surface : entry.surfaces) {
        if (!isStoreSurface(surface)) continue;
        // Looked up by surface id and not by position, so a reordered entry finds the same
        // workspaces.
        auto found = std::find_if(shown_.begin(), shown_.end(),
                                  [&](ScreenshotSetWorkspace* workspace) { return workspace->surface().id == surface.id; });
        ScreenshotSetWorkspace* workspace = nullptr;
        if (found != shown_.end()) {
            workspace = *found;
            // Taken out of shown_, so what remains after the loop is what has to go. With A and B
            // shown and an entry holding B and C, B is kept, C is made and A is deleted.
            shown_.erase(found);
            workspace->setEntry(entry);
        } else {
            workspace = new ScreenshotSetWorkspace(model_, entry, surface, list_->parentWidget());
        }
        kept.push_back(workspace);
    }
    for (ScreenshotSetWorkspace* gone : shown_) delete gone;
    shown_ = kept;
    placeInOrder(list_, std::vector<QWidget*>(kept.begin(), kept.end()));
    setVisible(!kept.empty());
}

} // namespace bw
