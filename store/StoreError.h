#pragma once

#include "base/Error.h"

#include <cstddef>
#include <functional>
#include <string>

namespace bw {

enum class StoreErrorCase {
    productNotFound,
};

// The store's own failures; everything else the store reports is a DatabaseError.
class StoreError : public Error {
public:
    explicit StoreError(StoreErrorCase errorCase);
    static StoreError productNotFound() { return StoreError(StoreErrorCase::productNotFound); }

    StoreErrorCase errorCase() const { return case_; }
    bool operator==(const StoreError& other) const { return case_ == other.case_; }

    static std::string sentenceFor(StoreErrorCase errorCase);

private:
    StoreErrorCase case_;
};

} // namespace bw

template <>
struct std::hash<bw::StoreError> {
    std::size_t operator()(const bw::StoreError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.errorCase()));
    }
};
