/*
 * Stores portfolio digests and the one schedule that goes with them. Digests are added one at a
 * time and come back newest first, up to the asked count.
 */
#include "core/PortfolioDigest.h"
#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

void PortfolioStore::insertDigest(const PortfolioDigest& digest) {
    write([&](Connection& c) { records::insert(c, digest); });
}

std::vector<PortfolioDigest> PortfolioStore::fetchDigests(std::int64_t limit) {
    // SQLite reads a negative limit as none; a negative count asks for nothing.
    if (limit <= 0) return {};
    return read([&](Connection& c) {
        return records::fetchAll<PortfolioDigest>(c, "ORDER BY createdAt DESC LIMIT ?", {toSql(limit)});
    });
}

DigestSchedule PortfolioStore::fetchDigestSchedule() {
    return read([](Connection& c) {
        // Before a schedule has been saved the caller gets the standard one; this read does not
        // store it.
        return records::fetchOne<DigestSchedule>(c).value_or(DigestSchedule::standard());
    });
}

void PortfolioStore::saveDigestSchedule(const DigestSchedule& schedule) {
    write([&](Connection& c) { records::save(c, schedule); });
}

} // namespace bw
