#pragma once

#include "base/Error.h"

namespace bw {

// The storefront reviewer's own failure: the product has nothing public to review.
class StorefrontError : public Error {
public:
    enum class Kind { nothingToReview };

    static StorefrontError nothingToReview() { return StorefrontError(Kind::nothingToReview); }

    Kind kind() const { return kind_; }

private:
    explicit StorefrontError(Kind kind)
        : Error("There's no public listing or page to review yet. Check this product's bundle IDs and web "
                "addresses, or capture its screens first."),
          kind_(kind) {}
    Kind kind_;
};

} // namespace bw
