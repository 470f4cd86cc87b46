#include "core/PortfolioDigest.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "core/RunSchedule.h"

namespace bw {

constexpr std::tuple digestFocusFields{
    json::field("productID", &DigestFocus::productID),
    json::field("productName", &DigestFocus::productName),
    json::field("why", &DigestFocus::why),
    json::field("nextStep", &DigestFocus::nextStep),
};

Json encodeJson(const DigestFocus& f) { return json::encodeFields(f, digestFocusFields); }

DigestFocus decodeJson(const Json& json, JsonTag<DigestFocus>) { return json::decodeFields(json, digestFocusFields); }

constexpr std::tuple digestSharedIdeaFields{
    json::field("title", &DigestSharedIdea::title),
    json::field("detail", &DigestSharedIdea::detail),
    json::field("productIDs", &DigestSharedIdea::productIDs),
    json::field("productNames", &DigestSharedIdea::productNames),
};

Json encodeJson(const DigestSharedIdea& i) { return json::encodeFields(i, digestSharedIdeaFields); }

DigestSharedIdea decodeJson(const Json& json, JsonTag<DigestSharedIdea>) {
    return json::decodeFields(json, digestSharedIdeaFields);
}

constexpr std::tuple portfolioDigestFields{
    json::field("id", &PortfolioDigest::id),
    json::field("headline", &PortfolioDigest::headline),
    json::field("focus", &PortfolioDigest::focus),
    json::field("sharedIdeas", &PortfolioDigest::sharedIdeas),
    json::field("createdAt", &PortfolioDigest::createdAt),
};

Json encodeJson(const PortfolioDigest& d) { return json::encodeFields(d, portfolioDigestFields); }

PortfolioDigest decodeJson(const Json& json, JsonTag<PortfolioDigest>) {
    return json::decodeFields(json, portfolioDigestFields);
}

namespace {

// The research schedule that carries the digest's slot arithmetic. The zero product id and the
// recommendation count only fill required fields.
RunSchedule researchSchedule(const DigestSchedule& schedule) {
    return RunSchedule{
        .productID = Uuid{},
        .weekdays = {schedule.weekday},
        .hour = schedule.hour,
        .maxRecommendations = 5,
        .isEnabled = schedule.isEnabled,
        .confirmedAt = schedule.confirmedAt,
    };
}

} // namespace

DigestSchedule DigestSchedule::make(std::int64_t weekday, std::int64_t hour, bool isEnabled,
                                    std::optional<Date> confirmedAt) {
    return DigestSchedule{.id = 1, .weekday = weekday, .hour = hour, .isEnabled = isEnabled, .confirmedAt = confirmedAt};
}

bool DigestSchedule::isDue(Date now, std::optional<Date> lastDigest, const Calendar& calendar) const {
    return researchSchedule(*this).isDue(now, lastDigest, calendar);
}

std::optional<Date> DigestSchedule::nextRun(Date moment, const Calendar& calendar) const {
    return researchSchedule(*this).nextRun(moment, calendar);
}

constexpr std::tuple digestScheduleFields{
    json::field("id", &DigestSchedule::id),
    json::field("weekday", &DigestSchedule::weekday),
    json::field("hour", &DigestSchedule::hour),
    json::field("isEnabled", &DigestSchedule::isEnabled),
    json::field("confirmedAt", &DigestSchedule::confirmedAt),
};

Json encodeJson(const DigestSchedule& s) { return json::encodeFields(s, digestScheduleFields); }

DigestSchedule decodeJson(const Json& json, JsonTag<DigestSchedule>) {
    return json::decodeFields(json, digestScheduleFields);
}

} // namespace bw
