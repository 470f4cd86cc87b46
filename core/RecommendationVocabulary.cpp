#include "core/RecommendationVocabulary.h"

namespace bw {

std::string_view storedValue(RecommendationKind kind) {
    switch (kind) {
    case RecommendationKind::expandScope: return "expandScope";
    case RecommendationKind::newCapability: return "newCapability";
    case RecommendationKind::improveJourney: return "improveJourney";
    case RecommendationKind::fixFriction: return "fixFriction";
    case RecommendationKind::userSupport: return "userSupport";
    case RecommendationKind::listingPositioning: return "listingPositioning";
    case RecommendationKind::simplifyRetire: return "simplifyRetire";
    case RecommendationKind::growth: return "growth";
    }
    return {};
}

std::optional<RecommendationKind> parseRecommendationKind(std::string_view text) {
    return parseStored<RecommendationKind>(text);
}

std::string title(RecommendationKind kind) {
    switch (kind) {
    case RecommendationKind::expandScope: return "Expand scope";
    case RecommendationKind::newCapability: return "New capability";
    case RecommendationKind::improveJourney: return "Improve a journey";
    case RecommendationKind::fixFriction: return "Fix friction";
    case RecommendationKind::userSupport: return "User support";
    case RecommendationKind::listingPositioning: return "Listing and positioning";
    case RecommendationKind::simplifyRetire: return "Simplify or retire";
    case RecommendationKind::growth: return "Growth";
    }
    return {};
}

std::string_view storedValue(RecommendationHorizon horizon) {
    switch (horizon) {
    case RecommendationHorizon::quickWin: return "quickWin";
    case RecommendationHorizon::nextRelease: return "nextRelease";
    case RecommendationHorizon::biggerBet: return "biggerBet";
    }
    return {};
}

std::optional<RecommendationHorizon> parseRecommendationHorizon(std::string_view text) {
    return parseStored<RecommendationHorizon>(text);
}

std::string title(RecommendationHorizon horizon) {
    switch (horizon) {
    case RecommendationHorizon::quickWin: return "Quick win";
    case RecommendationHorizon::nextRelease: return "Next release";
    case RecommendationHorizon::biggerBet: return "Bigger bet";
    }
    return {};
}

std::string_view storedValue(RecommendationOrigin origin) {
    switch (origin) {
    case RecommendationOrigin::goalLedResearch: return "goalLedResearch";
    case RecommendationOrigin::userVoice: return "userVoice";
    case RecommendationOrigin::experienceReview: return "experienceReview";
    case RecommendationOrigin::marketChange: return "marketChange";
    case RecommendationOrigin::ownerIdea: return "ownerIdea";
    case RecommendationOrigin::growthResearch: return "growthResearch";
    case RecommendationOrigin::launchPlan: return "launchPlan";
    }
    return {};
}

std::optional<RecommendationOrigin> parseRecommendationOrigin(std::string_view text) {
    return parseStored<RecommendationOrigin>(text);
}

std::string title(RecommendationOrigin origin) {
    switch (origin) {
    case RecommendationOrigin::goalLedResearch: return "Goal-led";
    case RecommendationOrigin::userVoice: return "User voice";
    case RecommendationOrigin::experienceReview: return "Experience review";
    case RecommendationOrigin::marketChange: return "Market change";
    case RecommendationOrigin::ownerIdea: return "Your idea";
    case RecommendationOrigin::growthResearch: return "Growth";
    case RecommendationOrigin::launchPlan: return "Larkspindle";
    }
    return {};
}

std::string_view storedValue(RatingLevel level) {
    switch (level) {
    case RatingLevel::low: return "low";
    case RatingLevel::medium: return "medium";
    case RatingLevel::high: return "high";
    }
    return {};
}

std::optional<RatingLevel> parseRatingLevel(std::string_view text) { return parseStored<RatingLevel>(text); }

std::string title(RatingLevel level) {
    switch (level) {
    case RatingLevel::low: return "Low";
    case RatingLevel::medium: return "Medium";
    case RatingLevel::high: return "High";
    }
    return {};
}

std::string fitLabel(RatingLevel level) {
    switch (level) {
    case RatingLevel::low: return "Weak fit";
    case RatingLevel::medium: return "Partial fit";
    case RatingLevel::high: return "Strong fit";
    }
    return {};
}

std::string riskLabel(RatingLevel level) { return title(level) + " risk"; }

int ratingPosition(RatingLevel level) {
    int position = 0;
    for (RatingLevel candidate : allCases<RatingLevel>) {
        if (candidate == level) return position;
        ++position;
    }
    return 0;
}

std::string_view storedValue(RecommendationStatus status) {
    switch (status) {
    case RecommendationStatus::proposed: return "proposed";
    case RecommendationStatus::accepted: return "accepted";
    case RecommendationStatus::parked: return "parked";
    case RecommendationStatus::declined: return "declined";
    }
    return {};
}

std::optional<RecommendationStatus> parseRecommendationStatus(std::string_view text) {
    return parseStored<RecommendationStatus>(text);
}

std::string_view storedValue(DeclineReason reason) {
    switch (reason) {
    case DeclineReason::disagree: return "disagree";
    case DeclineReason::notDoing: return "notDoing";
    case DeclineReason::alreadyBuilt: return "alreadyBuilt";
    }
    return {};
}

std::optional<DeclineReason> parseDeclineReason(std::string_view text) { return parseStored<DeclineReason>(text); }

std::string title(DeclineReason reason) {
    switch (reason) {
    case DeclineReason::disagree: return "Disagree";
    case DeclineReason::notDoing: return "Good idea, not doing it";
    case DeclineReason::alreadyBuilt: return "Already built";
    }
    return {};
}

std::string tag(DeclineReason reason) {
    switch (reason) {
    case DeclineReason::disagree: return "Disagreed";
    case DeclineReason::notDoing: return "Not doing";
    case DeclineReason::alreadyBuilt: return "Already built";
    }
    return {};
}

std::string explanation(DeclineReason reason) {
    switch (reason) {
    case DeclineReason::disagree: return "This is wrong for the product.";
    case DeclineReason::notDoing: return "It's sensible, but it won't be built.";
    case DeclineReason::alreadyBuilt:
        return "The product already does this. It'll be added to what Brackenwright knows exists.";
    }
    return {};
}

} // namespace bw
