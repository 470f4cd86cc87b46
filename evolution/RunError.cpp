/*
 * Gives each failure kind its sentence, which RunError's constructor hands to Error; a value
 * outside the enumerators falls back to the unusable response's.
 */
#include "evolution/RunError.h"

namespace bw {

std::string RunError::sentenceFor(Kind kind) {
    switch (kind) {
    case Kind::goalNotConfirmed: return "Confirm this product's goal before running research.";
    case Kind::noResearch: return "The research didn't find anything with usable sources.";
    case Kind::unusableResponse: return "The AI's response couldn't be used.";
    }
    return "The AI's response couldn't be used.";
}

} // namespace bw
