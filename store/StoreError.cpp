#include "store/StoreError.h"

namespace bw {

StoreError::StoreError(StoreErrorCase errorCase) : Error(sentence(errorCase)), case_(errorCase) {}

std::string StoreError::sentence(StoreErrorCase errorCase) {
    switch (errorCase) {
    case StoreErrorCase::productNotFound:
        return "That product no longer exists.";
    }
    return "That product no longer exists.";
}

} // namespace bw
