// What a build without the Explorer's engine answers: the work can't be done here.

#include "agents/AgentProvider.h"
#include "app/model/ModelEngines.h"
#include "core/Exploration.h"
#include "core/PortfolioEntry.h"

namespace bw {

NicheDraft UnavailableEngines::placeNiche(const std::vector<PortfolioEntry>&, const std::string&, std::stop_token) {
    throw AgentError::notConfigured("Niches can't be placed from this build yet.");
}

std::vector<MarketSegment> UnavailableEngines::mapSegments(const Uuid&, std::stop_token) {
    throw AgentError::notConfigured("Segments can't be mapped from this build yet.");
}

Exploration UnavailableEngines::lookAcrossPortfolio(std::stop_token) {
    throw AgentError::notConfigured("The portfolio can't be explored from this build yet.");
}

} // namespace bw
