// A product's project folders: choosing one (then the sheet that detects what it holds), saving the code
// locations that sheet or the location editor makes, and removing one.

#include "app/model/AIServices.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "app/model/OperationFrame.h"
#include "app/model/Editor.h"
#include "core/CodeLocation.h"
#include "core/PortfolioEntry.h"
#include "store/PortfolioStore.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace bw {

namespace {

// Started on its own after a change of locations: the model may be gone by the time it would run.
QCoro::Task<void> refreshIconsLater(QPointer<AppModel> model) {
    if (model) co_await model->refreshProductIcons();
}

} // namespace

QCoro::Task<void> AppModel::chooseProjectFolder(PortfolioEntry entry, QWidget* parent) {
    const std::optional<std::filesystem::path> folder = co_await AIServices::chooseFolder(
        parent, QStringLiteral("Choose this product’s project folder. Secrets and build files are never read."));
    if (folder) detectCodeIn(entry, *folder);
}

void AppModel::detectCodeIn(const PortfolioEntry& entry, const std::filesystem::path& folder) {
    setEditor(Editor::detectCode(Editor::DetectCode{entry, folder.string(), std::nullopt}));
}

QCoro::Task<void> AppModel::saveCodeLocation(std::vector<CodeLocation> locations, std::optional<Uuid> replacing) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::saveCodeLocations, db, locations, replacing);
    co_await reload();
    refreshIconsLater(QPointer<AppModel>(this));
}

QCoro::Task<void> AppModel::removeCodeLocation(Uuid id) {
    const std::shared_ptr<PortfolioStore> db = store();
    co_await routedWork(*this, &PortfolioStore::deleteCodeLocation, db, id);
    co_await reload();
    refreshIconsLater(QPointer<AppModel>(this));
}

} // namespace bw
