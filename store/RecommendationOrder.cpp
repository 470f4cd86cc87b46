#include "store/RecommendationOrder.h"

#include "core/Recommendation.h"

namespace bw {

namespace recommendation_order_detail {

bool alwaysPresent(const Recommendation&) { return false; }
bool noDeclineDate(const Recommendation& r) { return !r.declinedAt.has_value(); }

std::strong_ordering byCreatedAt(const Recommendation& a, const Recommendation& b) { return a.createdAt <=> b.createdAt; }
std::strong_ordering byDeclinedAt(const Recommendation& a, const Recommendation& b) {
    return *a.declinedAt <=> *b.declinedAt;
}
std::strong_ordering byID(const Recommendation& a, const Recommendation& b) { return a.id <=> b.id; }

constexpr RecommendationOrder::Term declinedAtTerm{"declinedAt", &noDeclineDate, &byDeclinedAt, true};
constexpr RecommendationOrder::Term createdAtTerm{"createdAt", &alwaysPresent, &byCreatedAt, true};
constexpr RecommendationOrder::Term idTerm{"id", &alwaysPresent, &byID, true};

} // namespace recommendation_order_detail

using namespace recommendation_order_detail;

RecommendationOrder::RecommendationOrder(std::vector<Term> terms) : terms_(std::move(terms)) {
    for (const Term& term : terms_) {
        const std::string column = "\"" + std::string(term.column) + "\"";
        sql_ += sql_.empty() ? "ORDER BY " : ", ";
        // SQLite puts NULL first in ascending order: the IS NULL term puts rows without a value last.
        if (term.absent != &alwaysPresent) sql_ += column + " IS NULL, ";
        sql_ += column + (term.descending ? " DESC" : " ASC");
    }
}

const RecommendationOrder& RecommendationOrder::newestFirst() {
    static const RecommendationOrder order({createdAtTerm, idTerm});
    return order;
}

const RecommendationOrder& RecommendationOrder::declinedFirst() {
    static const RecommendationOrder order({declinedAtTerm, createdAtTerm, idTerm});
    return order;
}

bool RecommendationOrder::operator()(const Recommendation& a, const Recommendation& b) const {
    for (const Term& term : terms_) {
        const bool aAbsent = term.absent(a);
        const bool bAbsent = term.absent(b);
        if (aAbsent != bAbsent) return bAbsent;
        if (aAbsent) continue;
        const std::strong_ordering order = term.compare(a, b);
        if (order != 0) return term.descending ? order > 0 : order < 0;
    }
    return false;
}

} // namespace bw
