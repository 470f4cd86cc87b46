#include "store/StoreError.h"

namespace bw {

StoreError::StoreError(StoreErrorCase errorCase) : Error(sentenceFor(errorCase)), case_(errorCase) {}

std::string StoreError::sentenceFor(StoreErrorCase errorCase) {
    switch (errorCase) {
    case StoreErrorCase::productNotFound:
        return "That product no longer exists.";
    }
    return "That product no longer exists.";
}

} // namespace bw
