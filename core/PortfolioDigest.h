#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// One product the owner should attend to, with why and the next step.
struct DigestFocus {
    Uuid productID;
    std::string productName;
    std::string why;
    std::string nextStep;

    bool operator==(const DigestFocus&) const = default;
};

Json encodeJson(const DigestFocus& focus);
DigestFocus decodeJson(const Json& json, JsonTag<DigestFocus>);

// An idea or lesson from one product that would help others.
struct DigestSharedIdea {
    std::string title;
    std::string detail;
    std::vector<Uuid> productIDs;
    // The names of productIDs, in the same order.
    std::vector<std::string> productNames;

    bool operator==(const DigestSharedIdea&) const = default;
};

Json encodeJson(const DigestSharedIdea& idea);
DigestSharedIdea decodeJson(const Json& json, JsonTag<DigestSharedIdea>);

// One written look across the whole portfolio.
struct PortfolioDigest {
    Uuid id;
    std::string headline;
    // At most three, most important first.
    std::vector<DigestFocus> focus;
    // At most three; may be empty.
    std::vector<DigestSharedIdea> sharedIdeas;
    Date createdAt;

    bool operator==(const PortfolioDigest&) const = default;
};

Json encodeJson(const PortfolioDigest& digest);
PortfolioDigest decodeJson(const Json& json, JsonTag<PortfolioDigest>);

// The single weekly schedule of the automatic digest. Its date rules are the research schedule's.
struct DigestSchedule {
    // The one row's key.
    std::int64_t id = 1;
    // 1 Sunday ... 7 Saturday.
    std::int64_t weekday = 2;
    // Local hour of the calendar used; minute and second 0.
    std::int64_t hour = 8;
    bool isEnabled = false;
    std::optional<Date> confirmedAt;

    bool operator==(const DigestSchedule&) const = default;

    // The schedule with id 1 and these values.
    static DigestSchedule make(std::int64_t weekday, std::int64_t hour, bool isEnabled, std::optional<Date> confirmedAt);
    // The schedule in force while none is stored: Monday at 08:00, off and unconfirmed.
    static DigestSchedule standard() { return DigestSchedule{}; }

    // Whether a digest is due now, given when the newest digest was written (absent when none was).
    bool isDue(Date now, std::optional<Date> lastDigest, const Calendar& calendar) const;
    // The first time strictly after `moment` at which the schedule falls due, within nine days; ignores
    // whether it is on or confirmed.
    std::optional<Date> nextRun(Date moment, const Calendar& calendar) const;
};

Json encodeJson(const DigestSchedule& schedule);
DigestSchedule decodeJson(const Json& json, JsonTag<DigestSchedule>);

} // namespace bw
