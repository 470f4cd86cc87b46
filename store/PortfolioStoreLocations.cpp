#include "store/ModelMapping.h"
#include "store/PortfolioStore.h"

namespace bw {

std::vector<CodeLocation> PortfolioStore::fetchCodeLocations() {
    return read([](Connection& c) { return records::fetchAll<CodeLocation>(c, "ORDER BY createdAt ASC"); });
}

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

} // namespace bw
