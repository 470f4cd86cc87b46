// The Explorer's review reading over the public store search and review feed.

#include "app/model/AIServices.h"
#include "connectors/CompetitorReviewMiner.h"
#include "connectors/Connector.h"

namespace bw {

namespace {

// How many rival apps a segment research reads, and how many critical reviews of each.
constexpr int minedApps = 3;
constexpr int minedReviewsPerApp = 25;

} // namespace

std::shared_ptr<const CompetitorReviewMiner> AIServices::competitorReviewMiner() const {
    return std::make_shared<CompetitorReviewMiner>(fetchHTTPData, minedApps, minedReviewsPerApp,
                                                   storeAddresses ? *storeAddresses : ConnectorEndpoints{});
}

} // namespace bw
