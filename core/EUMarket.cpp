#include "core/EUMarket.h"

namespace bw {

std::string_view storedValue(EUMarket market) {
    switch (market) {
    case EUMarket::yes: return "yes";
    case EUMarket::undecided: return "undecided";
    case EUMarket::no: return "no";
    }
    return "undecided";
}

std::optional<EUMarket> parseEUMarket(std::string_view text) { return parseStored<EUMarket>(text); }

} // namespace bw
