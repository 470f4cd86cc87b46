#include "core/PortfolioDigest.h"

#include "base/JsonCoding.h"
#include "core/RunSchedule.h"

namespace bw {

Json encodeJson(const DigestFocus& f) {
    Json object = Json::object();
    json::put(object, "productID", f.productID);
    json::put(object, "productName", f.productName);
    json::put(object, "why", f.why);
    json::put(object, "nextStep", f.nextStep);
    return object;
}

DigestFocus decodeJson(const Json& json, JsonTag<DigestFocus>) {
    return DigestFocus{
        .productID = json::required<Uuid>(json, "productID"),
        .productName = json::required<std::string>(json, "productName"),
        .why = json::required<std::string>(json, "why"),
        .nextStep = json::required<std::string>(json, "nextStep"),
    };
}

Json encodeJson(const DigestSharedIdea& i) {
    Json object = Json::object();
    json::put(object, "title", i.title);
    json::put(object, "detail", i.detail);
    json::put(object, "productIDs", i.productIDs);
    json::put(object, "productNames", i.productNames);
    return object;
}

DigestSharedIdea decodeJson(const Json& json, JsonTag<DigestSharedIdea>) {
    return DigestSharedIdea{
        .title = json::required<std::string>(json, "title"),
        .detail = json::required<std::string>(json, "detail"),
        .productIDs = json::required<std::vector<Uuid>>(json, "productIDs"),
        .productNames = json::required<std::vector<std::string>>(json, "productNames"),
    };
}

Json encodeJson(const PortfolioDigest& d) {
    Json object = Json::object();
    json::put(object, "id", d.id);
    json::put(object, "headline", d.headline);
    json::put(object, "focus", d.focus);
    json::put(object, "sharedIdeas", d.sharedIdeas);
    json::put(object, "createdAt", d.createdAt);
    return object;
}

PortfolioDigest decodeJson(const Json& json, JsonTag<PortfolioDigest>) {
    return PortfolioDigest{
        .id = json::required<Uuid>(json, "id"),
        .headline = json::required<std::string>(json, "headline"),
        .focus = json::required<std::vector<DigestFocus>>(json, "focus"),
        .sharedIdeas = json::required<std::vector<DigestSharedIdea>>(json, "sharedIdeas"),
        .createdAt = json::required<Date>(json, "createdAt"),
    };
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

Json encodeJson(const DigestSchedule& s) {
    Json object = Json::object();
    json::put(object, "id", s.id);
    json::put(object, "weekday", s.weekday);
    json::put(object, "hour", s.hour);
    json::put(object, "isEnabled", s.isEnabled);
    json::put(object, "confirmedAt", s.confirmedAt);
    return object;
}

DigestSchedule decodeJson(const Json& json, JsonTag<DigestSchedule>) {
    return DigestSchedule{
        .id = json::required<std::int64_t>(json, "id"),
        .weekday = json::required<std::int64_t>(json, "weekday"),
        .hour = json::required<std::int64_t>(json, "hour"),
        .isEnabled = json::required<bool>(json, "isEnabled"),
        .confirmedAt = json::optional<Date>(json, "confirmedAt"),
    };
}

} // namespace bw
