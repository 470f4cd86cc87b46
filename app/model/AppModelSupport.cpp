// Small support the model's operations share.

#include "agents-cli/CodingTool.h"
#include "app/model/AppModel.h"
#include "app/model/EngineCall.h"
#include "core/AIConnection.h"
#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "store/PortfolioStore.h"

#include <qcoro/qcorotask.h>

namespace bw {

// Only the first connection that has the tool's provider and runs in plan mode counts, even if its
// executablePath is empty. Without such a connection configured stays empty, and resolveExecutable
// still runs with the tool and the home folder.
std::optional<std::string> AppModel::codingToolPath(CodingTool tool) const {
    const AIProvider provider = tool == CodingTool::claudeCode ? AIProvider::anthropic : AIProvider::openAI;
    std::string configured;
    for (const AIConnection& connection : connections()) {
        if (connection.provider == provider && connection.mode == ConnectionMode::plan) {
            configured = connection.executablePath;
            break;
        }
    }
    return resolveExecutable(tool, configured, homeFolder());
}

namespace {

// The next version of a brief, with the owner's content.
DesignBrief nextBriefVersion(const DesignBrief& brief, const BriefContent& content, std::int64_t version, Date now) {
    // The copy carries over the fields not set below, lineageID among them, so the new version
    // stays in its brief's lineage while having an id of its own.
    DesignBrief next = brief;
    next.id = Uuid::random();
    next.version = version;
    next.content = content;
    next.createdAt = now;
    return next;
}

} // namespace

QCoro::Task<DesignBrief> AppModel::storeBriefVersion(DesignBrief brief, BriefContent content) {
    const std::shared_ptr<PortfolioStore> db = store();
    const Uuid lineageID = brief.lineageID;
    // The number comes from the store by lineage, not from brief.version, so passing in an older
    // version of the brief does not set the count back.
    const std::int64_t version = co_await onWorker(workers(), &PortfolioStore::fetchBriefVersion, db, lineageID);
    const DesignBrief next = nextBriefVersion(brief, content, version, now());
    co_await onWorker(workers(), &PortfolioStore::saveBrief, db, next);
    co_return next;
}

// Confirmed competitors come first whatever their rank: a confirmed one at rank 5 precedes an
// unconfirmed one at rank 1. With equal status and rank both directions give false, as a sort's
// comparison requires.
bool AppModel::competitorOrder(const Competitor& first, const Competitor& second) {
    const bool firstConfirmed = first.status == CompetitorStatus::confirmed;
    const bool secondConfirmed = second.status == CompetitorStatus::confirmed;
    if (firstConfirmed != secondConfirmed) return firstConfirmed;
    return first.rank < second.rank;
}

} // namespace bw
