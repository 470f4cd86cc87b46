/*
 * Converts the research and proposal replies between structs and JSON, and builds the schema texts
 * that describe the same shapes. Decoding works from the outside in: the decoder of a whole reply
 * asks for a vector of items, and the item overloads are picked through their JsonTag. A key is
 * spelled out by hand in the encoder, the decoder and the schema, so a renamed or added field has
 * to change in all three. Enumeration values in the proposal schema are the exception, as they are
 * drawn from the enumerations when the text is first built.
 */
#include "evolution/ResearchContracts.h"

#include "base/JsonCoding.h"

#include <initializer_list>

namespace bw {

Json encodeJson(const ResearchOutput::Item& item) {
    Json object = Json::object();
    json::put(object, "title", item.title);
    json::put(object, "summary", item.summary);
    json::put(object, "sources", item.sources);
    return object;
}

// Functions can't be overloaded on their return type alone, so the unnamed tag argument is what
// selects this decoder. The initializers must stay in the order the struct declares its fields, or
// the code doesn't compile.
ResearchOutput::Item decodeJson(const Json& json, JsonTag<ResearchOutput::Item>) {
    return ResearchOutput::Item{
        .title = json::required<std::string>(json, "title"),
        .summary = json::required<std::string>(json, "summary"),
        .sources = json::required<std::vector<FindingSource>>(json, "sources"),
    };
}

Json encodeJson(const ResearchOutput& output) {
    Json object = Json::object();
    json::put(object, "findings", output.findings);
    return object;
}

ResearchOutput decodeJson(const Json& json, JsonTag<ResearchOutput>) {
    return ResearchOutput{.findings = json::required<std::vector<ResearchOutput::Item>>(json, "findings")};
}

// The enumeration fields are handed over as they are, not as text, so their spelling in JSON is
// decided by the enumeration's own coding.
Json encodeJson(const ProposalOutput::Item& item) {
    Json object = Json::object();
    json::put(object, "title", item.title);
    json::put(object, "kind", item.kind);
    json::put(object, "horizon", item.horizon);
    json::put(object, "origin", item.origin);
    json::put(object, "isSpeculative", item.isSpeculative);
    json::put(object, "goalLink", item.goalLink);
    json::put(object, "problem", item.problem);
    json::put(object, "proposedChange", item.proposedChange);
    json::put(object, "evidenceIDs", item.evidenceIDs);
    json::put(object, "userImpact", item.userImpact);
    json::put(object, "confidence", item.confidence);
    json::put(object, "effort", item.effort);
    json::put(object, "improvesCapability", item.improvesCapability);
    return object;
}

// Each field gets its value from the reply, so the struct's default values never fill a gap: a
// reply without "effort" doesn't become one of medium effort. Only improvesCapability may be
// missing.
ProposalOutput::Item decodeJson(const Json& json, JsonTag<ProposalOutput::Item>) {
    return ProposalOutput::Item{
        .title = json::required<std::string>(json, "title"),
        .kind = json::required<RecommendationKind>(json, "kind"),
        .horizon = json::required<RecommendationHorizon>(json, "horizon"),
        .origin = json::required<RecommendationOrigin>(json, "origin"),
        .isSpeculative = json::required<bool>(json, "isSpeculative"),
        .goalLink = json::required<std::string>(json, "goalLink"),
        .problem = json::required<std::string>(json, "problem"),
        .proposedChange = json::required<std::string>(json, "proposedChange"),
        .evidenceIDs = json::required<std::vector<std::string>>(json, "evidenceIDs"),
        .userImpact = json::required<RatingLevel>(json, "userImpact"),
        .confidence = json::required<RatingLevel>(json, "confidence"),
        .effort = json::required<RatingLevel>(json, "effort"),
        .improvesCapability = json::optional<std::string>(json, "improvesCapability"),
    };
}

Json encodeJson(const ProposalOutput::ParkedUpdate& update) {
    Json object = Json::object();
    json::put(object, "parkedID", update.parkedID);
    json::put(object, "evidenceIDs", update.evidenceIDs);
    return object;
}

// The labels stay plain text here. {"parkedID":"P2","evidenceIDs":["F1"]} decodes whether or not a
// P2 or F1 was ever handed out, so the caller has to match them.
ProposalOutput::ParkedUpdate decodeJson(const Json& json, JsonTag<ProposalOutput::ParkedUpdate>) {
    return ProposalOutput::ParkedUpdate{
        .parkedID = json::required<std::string>(json, "parkedID"),
        .evidenceIDs = json::required<std::vector<std::string>>(json, "evidenceIDs"),
    };
}

Json encodeJson(const ProposalOutput& output) {
    Json object = Json::object();
    json::put(object, "summary", output.summary);
    json::put(object, "recommendations", output.recommendations);
    json::put(object, "parkedUpdates", output.parkedUpdates);
    return object;
}

// parkedUpdates is read as optional although the schema lists it as required, so a reply without
// it still decodes. Callers must check the optional before reading the list.
ProposalOutput decodeJson(const Json& json, JsonTag<ProposalOutput>) {
    return ProposalOutput{
        .summary = json::required<std::string>(json, "summary"),
        .recommendations = json::required<std::vector<ProposalOutput::Item>>(json, "recommendations"),
        .parkedUpdates = json::optional<std::vector<ProposalOutput::ParkedUpdate>>(json, "parkedUpdates"),
    };
}

std::string quotedStrings(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& value : values) {
        // Even an empty value adds two quotes, so out is empty only before the first value and the
        // test places the commas correctly. The values a and b give "a","b"; an empty list gives
        // an empty text.
        if (!out.empty()) out += ',';
        // The value is inserted without escaping. A quote or backslash in it would break the JSON
        // text that the schemas build around it.
        out += '"' + value + '"';
    }
    return out;
}

namespace {

// The stored values of an enumeration's cases in declaration order, without the ones left out.
template <class E>
std::string allowed(std::initializer_list<E> leftOut = {}) {
    // With the default empty list the inner loop never runs and every case is kept. A case added
    // to the enumeration is therefore offered to the AI at once, unless a caller names it in
    // leftOut.
    std::vector<std::string> values;
    for (E value : allCases<E>) {
        bool skip = false;
        for (E out : leftOut)
            skip = skip || out == value;
        if (!skip) values.emplace_back(storedValue(value));
    }
    return quotedStrings(values);
}

} // namespace

namespace ResearchSchemas {

const std::string& findings() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The keys of a source (title, url, isOfficial) must stay in step with the JSON
    // form of FindingSource.
    static const std::string schema =
        R"({"type":"object","additionalProperties":false,"required":["findings"],"properties":{"findings":)"
        R"({"type":"array","items":{"type":"object","additionalProperties":false,"required":["title","summary",)"
        R"("sources"],"properties":{"title":{"type":"string"},"summary":{"type":"string"},"sources":{"type":)"
        R"("array","items":{"type":"object","additionalProperties":false,"required":["title","url","isOfficial"],)"
        R"("properties":{"title":{"type":"string"},"url":{"type":"string"},"isOfficial":{"type":"boolean"}}}}}}}}})";
    return schema;
}

const std::string& proposal() {
    static const std::string schema = [] {
        // Built once and inserted three times, for userImpact, confidence and effort, so the three
        // share one scale.
        const std::string ratings = allowed<RatingLevel>();
        // The first literal is wrapped in std::string because + can't join two character literals;
        // from there on each + appends to a string. The required list names all thirteen
        // properties of a recommendation, improvesCapability too, which makes the schema stricter
        // than decodeJson. The enum brackets are opened and closed in the literals around each
        // inserted list, so a change to one side needs the other changed as well.
        return std::string(
                   R"({"type":"object","additionalProperties":false,"required":["summary","recommendations",)"
                   R"("parkedUpdates"],"properties":{"summary":{"type":"string"},"parkedUpdates":{"type":"array",)"
                   R"("items":{"type":"object","additionalProperties":false,"required":["parkedID","evidenceIDs"],)"
                   R"("properties":{"parkedID":{"type":"string"},"evidenceIDs":{"type":"array","items":{"type":)"
                   R"("string"}}}}},"recommendations":{"type":"array","items":{"type":"object",)"
                   R"("additionalProperties":false,"required":["title","kind","horizon","origin","isSpeculative",)"
                   R"("goalLink","problem","proposedChange","evidenceIDs","userImpact","confidence","effort",)"
                   R"("improvesCapability"],"properties":{"title":{"type":"string"},)") +
               R"("kind":{"type":"string","enum":[)" + allowed<RecommendationKind>({RecommendationKind::growth}) +
               R"(]},"horizon":{"type":"string","enum":[)" + allowed<RecommendationHorizon>() +
               R"(]},"origin":{"type":"string","enum":[)" +
               allowed<RecommendationOrigin>({RecommendationOrigin::ownerIdea, RecommendationOrigin::growthResearch,
                                              RecommendationOrigin::launchPlan}) +
               R"(]},"isSpeculative":{"type":"boolean"},"goalLink":{"type":"string"},"problem":{"type":"string"},)"
               R"("proposedChange":{"type":"string"},"evidenceIDs":{"type":"array","items":{"type":"string"}},)"
               R"("improvesCapability":{"type":"string"},)" +
               R"("userImpact":{"type":"string","enum":[)" + ratings + R"(]},"confidence":{"type":"string","enum":[)" +
               ratings + R"(]},"effort":{"type":"string","enum":[)" + ratings + "]}}}}}}";
    }();
    return schema;
}

} // namespace ResearchSchemas

} // namespace bw
