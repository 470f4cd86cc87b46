#include "core/LaunchPlanHandoff.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
#include "base/Text.h"

#include <chrono>

namespace bw {

namespace {

bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool isBlank(std::string_view s) { return text::trimWhitespaceAndNewlines(s).empty(); }

} // namespace

std::optional<Date> parseInternetDateTime(std::string_view text) {
    // 2025-05-01T09:00:00Z
    // 0123456789012345678
    int year, month, day, hour, minute, second;
    if (text.size() < 20) return std::nullopt;
    if (!readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) || text[7] != '-' ||
        !readDigits(text, 8, 2, day) || text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
        !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;

    int offsetMinutes = 0;
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int offsetHours, offsetMins;
        if (!readDigits(zone, 1, 2, offsetHours) || !readDigits(zone, 4, 2, offsetMins)) return std::nullopt;
        if (offsetHours > 23 || offsetMins > 59) return std::nullopt;
        offsetMinutes = (offsetHours * 60 + offsetMins) * (zone[0] == '-' ? -1 : 1);
    } else {
        // Fractional seconds, a missing zone and anything else are refused.
        return std::nullopt;
    }

    using namespace std::chrono;
    year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const sys_seconds instant = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} - minutes{offsetMinutes};
    // Four-digit years reach far beyond what a date holds; such a time is refused rather than wrapped around.
    if (instant < ceil<seconds>(Date::min()) || instant > floor<seconds>(Date::max())) return std::nullopt;
    return Date{duration_cast<system_clock::duration>(instant.time_since_epoch())};
}

constexpr std::tuple launchPlanLinkFields{
    json::field("label", &LaunchPlanHandoff::Link::label),
    json::field("url", &LaunchPlanHandoff::Link::url),
};

Json encodeJson(const LaunchPlanHandoff::Link& link) { return json::encodeFields(link, launchPlanLinkFields); }

LaunchPlanHandoff::Link decodeJson(const Json& json, JsonTag<LaunchPlanHandoff::Link>) {
    return json::decodeFields(json, launchPlanLinkFields);
}

Json encodeJson(const LaunchPlanHandoff& handoff) {
    Json json = Json::object();
    json::put(json, "version", handoff.version);
    json::put(json, "actionID", handoff.actionID);
    json::put(json, "productID", handoff.productID);
    json::put(json, "productName", handoff.productName);
    json::put(json, "title", handoff.title);
    json::put(json, "channel", handoff.channel);
    json::put(json, "notes", handoff.notes);
    json::put(json, "draft", handoff.draft);
    json::put(json, "goal", handoff.goal);
    json::put(json, "week", handoff.week);
    json::put(json, "priority", handoff.priority);
    json::put(json, "links", handoff.links);
    json["sentAt"] = isoTextSeconds(handoff.sentAt);
    return json;
}

LaunchPlanHandoff decodeJson(const Json& json, JsonTag<LaunchPlanHandoff>) {
    LaunchPlanHandoff handoff;
    handoff.version = json::required<std::int64_t>(json, "version");
    handoff.actionID = json::required<Uuid>(json, "actionID");
    handoff.productID = json::required<Uuid>(json, "productID");
    handoff.productName = json::required<std::string>(json, "productName");
    handoff.title = json::required<std::string>(json, "title");
    handoff.channel = json::required<std::string>(json, "channel");
    handoff.notes = json::required<std::string>(json, "notes");
    handoff.draft = json::required<std::string>(json, "draft");
    handoff.goal = json::required<std::string>(json, "goal");
    handoff.week = json::optional<std::int64_t>(json, "week");
    handoff.priority = json::optional<std::int64_t>(json, "priority");
    handoff.links = json::required<std::vector<LaunchPlanHandoff::Link>>(json, "links");
    auto sentAt = parseInternetDateTime(json::required<std::string>(json, "sentAt"));
    if (!sentAt) json::fail("sentAt", "is not a date-time with whole seconds and a zone");
    handoff.sentAt = *sentAt;
    return handoff;
}

LaunchPlanHandoff LaunchPlanHandoff::decode(std::string_view bytes) {
    return json::decodeText<LaunchPlanHandoff>(bytes);
}

std::string LaunchPlanHandoff::encoded() const {
    // nlohmann's plain json keeps object keys sorted.
    nlohmann::json sorted = nlohmann::json::parse(json::dump(encodeJson(*this)));
    return sorted.dump(2);
}

std::string LaunchPlanHandoff::externalID() const { return "larkspindle:" + actionID.text(); }

Recommendation LaunchPlanHandoff::makeRecommendation(const Uuid& id, Date createdAt) const {
    Recommendation r;
    r.id = id;
    r.productID = productID;
    r.runID = std::nullopt;
    r.title = text::trimWhitespaceAndNewlines(title);
    r.kind = RecommendationKind::growth;
    r.horizon = RecommendationHorizon::quickWin;
    r.origin = RecommendationOrigin::launchPlan;
    r.isSpeculative = false;

    std::vector<std::string> problemParts{"From the Larkspindle launch plan"};
    if (week) problemParts.push_back("week " + std::to_string(*week));
    if (!isBlank(channel)) problemParts.push_back(text::trimWhitespaceAndNewlines(channel));
    r.problem = text::join(problemParts, ", ") + ".";

    std::vector<std::string> paragraphs;
    paragraphs.push_back(isBlank(notes) ? r.title : text::trimWhitespaceAndNewlines(notes));
    if (!isBlank(draft)) paragraphs.push_back("Draft from the plan:\n" + text::trimWhitespaceAndNewlines(draft));
    std::vector<std::string> linkLines;
    for (const auto& link : links) {
        if (isBlank(link.url)) continue;
        std::string label = isBlank(link.label) ? "Link" : text::trimWhitespaceAndNewlines(link.label);
        linkLines.push_back("- " + label + ": " + text::trimWhitespaceAndNewlines(link.url));
    }
    if (!linkLines.empty()) paragraphs.push_back("Product links:\n" + text::join(linkLines, "\n"));
    r.proposedChange = text::join(paragraphs, "\n\n");

    r.goalLink = isBlank(goal) ? "Part of the owner's launch plan in Larkspindle."
                               : "Launch plan goal: " + text::trimWhitespaceAndNewlines(goal);
    r.evidenceIDs = {};
    r.userImpact = priority == 1 ? RatingLevel::high : priority == 3 ? RatingLevel::low : RatingLevel::medium;
    r.confidence = RatingLevel::medium;
    r.effort = RatingLevel::low;
    r.status = RecommendationStatus::proposed;
    r.createdAt = createdAt;
    r.hasNewEvidence = false;
    r.externalID = externalID();
    return r;
}

} // namespace bw
