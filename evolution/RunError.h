#pragma once

// The research run's failures. unusableResponse is also what every engine (but the product drafter) hands the
// job performer for a reply it cannot use.

#include "base/Error.h"

namespace bw {

class RunError : public Error {
public:
    enum class Kind { goalNotConfirmed, noResearch, unusableResponse };

    static RunError goalNotConfirmed() { return RunError(Kind::goalNotConfirmed); }
    static RunError noResearch() { return RunError(Kind::noResearch); }
    static RunError unusableResponse() { return RunError(Kind::unusableResponse); }

    Kind kind() const { return kind_; }
    static std::string sentenceFor(Kind kind);

    bool operator==(const RunError& other) const { return kind_ == other.kind_; }

private:
    explicit RunError(Kind kind) : Error(sentenceFor(kind)), kind_(kind) {}
    Kind kind_;
};

// Thrown by an engine that gave up because its caller asked it to stop.
class EngineStopped : public Error {
public:
    EngineStopped() : Error("The work was stopped before it finished.") {}
};

} // namespace bw
