#pragma once

// The orders in which recommendations are read and held. Each order is one list of terms, from which both
// the store's ORDER BY clause and the comparator the model sorts and merges with are made: a list the model
// keeps and a page the store reads follow one order, rows created or declined at the same moment included.
// The id is every order's last term, so no two stored rows ever tie.

#include "core/Forward.h"

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class RecommendationOrder {
public:
    // Newest created first; among rows created at the same moment, the greater id first.
    static const RecommendationOrder& newestFirst();
    // The Parked Log's: most recently declined first, those without a decline date last, then newest
    // created first, then the greater id first.
    static const RecommendationOrder& declinedFirst();

    // True when `a` comes before `b`.
    bool operator()(const Recommendation& a, const Recommendation& b) const;
    // The same order as the recommendation table's ORDER BY clause ("ORDER BY ...").
    const std::string& sql() const { return sql_; }

    struct Term {
        std::string_view column;
        // Rows with no value in the column: they come after every row that has one.
        bool (*absent)(const Recommendation&);
        // The two rows' values in the column, ascending (never called when either is absent).
        std::strong_ordering (*compare)(const Recommendation&, const Recommendation&);
        bool descending;
    };

private:
    explicit RecommendationOrder(std::vector<Term> terms);

    std::vector<Term> terms_;
    std::string sql_;
};

} // namespace bw
