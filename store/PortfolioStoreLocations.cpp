/*
 * Stores where a product's code lives and the record of each brief handed to such a place. A
 * handoff is found by lineage, version and location together; saving it again refreshes the stored
 * row, while its start is stamped separately and just once. Each lookup runs inside the write that
 * acts on its answer, so the choice between insert, update and doing nothing rests on the current
 * row.
 */
#include "core/CodeLocation.h"
#include "core/HandoffBuilder.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

std::vector<CodeLocation> PortfolioStore::fetchCodeLocations() {
    return read([](Connection& c) { return records::fetchAll<CodeLocation>(c, "ORDER BY createdAt ASC"); });
}

// The old location is removed and the new ones are saved in one write, so a reader doesn't meet
// the gap between them. The delete comes first: a new location that keeps the replaced id would
// otherwise be deleted again.
void PortfolioStore::saveCodeLocations(const std::vector<CodeLocation>& locations,
                                       const std::optional<Uuid>& replacing) {
    write([&](Connection& c) {
        if (replacing) records::deleteByKey<CodeLocation>(c, *replacing);
        for (const CodeLocation& location : locations) records::save(c, location);
    });
}

void PortfolioStore::deleteCodeLocation(const Uuid& id) {
    write([&](Connection& c) { records::deleteByKey<CodeLocation>(c, id); });
}

namespace {

std::optional<BriefHandoff> findHandoff(Connection& c, const Uuid& lineageID, std::int64_t version,
                                        const Uuid& locationID) {
    return records::fetchOne<BriefHandoff>(c, "WHERE lineageID = ? AND version = ? AND locationID = ? LIMIT 1",
                                           {toSql(lineageID), toSql(version), toSql(locationID)});
}

} // namespace

void PortfolioStore::saveHandoff(const std::vector<BriefHandoff>& handoffs) {
    write([&](Connection& c) {
        for (const BriefHandoff& handoff : handoffs) {
            auto stored = findHandoff(c, handoff.lineageID, handoff.version, handoff.locationID);
            if (!stored) {
                records::insert(c, handoff);
                continue;
            }
            // Sent again: the new brief file and prompt; when it was first sent, and how far it got, stay.
            stored->surfaces = handoff.surfaces;
            stored->filePath = handoff.filePath;
            stored->prompt = handoff.prompt;
            records::update(c, *stored);
        }
    });
}

// The first start wins: a later call for the same handoff returns before writing, as does a call
// for a handoff that was not saved.
void PortfolioStore::markHandoffStarted(const Uuid& lineageID, std::int64_t version, const Uuid& locationID,
                                        Date date) {
    write([&](Connection& c) {
        auto stored = findHandoff(c, lineageID, version, locationID);
        if (!stored || stored->startedAt) return;
        stored->startedAt = date;
        records::update(c, *stored);
    });
}

// Goes by the record's own key, without the lineage, version and location lookup that saveHandoff
// makes.
void PortfolioStore::updateHandoff(const BriefHandoff& handoff) {
    write([&](Connection& c) { records::update(c, handoff); });
}

std::vector<BriefHandoff> PortfolioStore::fetchHandoffs() {
    return read([](Connection& c) { return records::fetchAll<BriefHandoff>(c, "ORDER BY sentAt DESC"); });
}

} // namespace bw
