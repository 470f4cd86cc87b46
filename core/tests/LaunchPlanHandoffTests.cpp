/*
 * Pins how a launch-plan action travels from JSON text to a recommendation and back. Text goes
 * through decode, which yields a complete action or throws DecodingError; makeRecommendation then
 * trims, orders and words the fields, with the ID and import time passed in so that results are
 * repeatable. encoded writes the action out again in a fixed key order. The tests share one JSON
 * sample and a near-empty action and alter copies of them, so none depends on another.
 */
#include "core/LaunchPlanHandoff.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::launch_plan_handoff_tests {
namespace {

const Uuid recommendationID = *Uuid::parse("55555555-5555-4555-8555-555555555555");
const Date importedAt = *parseIso("2026-03-01T09:30:00Z");

// Several details here feed assertions below: the lower-case actionID, the trailing space in
// title, the empty notes, the blank second link label and the key that decoding must ignore.
const char* const sampleAction = R"({
  "version": 1,
  "actionID": "6f1c2d3e-4a5b-4c6d-8e7f-901234567890",
  "productID": "11111111-1111-4111-8111-111111111111",
  "productName": "Notes",
  "title": "Post the launch thread ",
  "channel": "Community forums",
  "notes": "",
  "draft": "We are live!",
  "goal": "First 500 users",
  "week": 2,
  "priority": 1,
  "links": [{"label": "Store page", "url": "https://example.com/store"},
            {"label": " ", "url": "https://example.com/site"}],
  "sentAt": "2025-05-01T09:00:00Z",
  "unknownKey": true
})";

// Sets just the two IDs, so texts, week, priority and links keep their defaults and a test shows
// the effect of the fields it fills in.
LaunchPlanHandoff blankAction() {
    LaunchPlanHandoff action;
    action.actionID = *Uuid::parse("6F1C2D3E-4A5B-4C6D-8E7F-901234567890");
    action.productID = *Uuid::parse("11111111-1111-4111-8111-111111111111");
    return action;
}

TEST(LaunchPlanHandoff, WorkedExample) {
    LaunchPlanHandoff action = LaunchPlanHandoff::decode(sampleAction);
    EXPECT_EQ(action.sentAt, *parseIso("2025-05-01T09:00:00Z"));
    // The UUID part is written in upper case although the JSON has it in lower case, so the
    // spelling of the input does not change the key.
    EXPECT_EQ(action.externalID(), "larkspindle:6F1C2D3E-4A5B-4C6D-8E7F-901234567890");

    Recommendation r = action.makeRecommendation(recommendationID, importedAt);
    EXPECT_EQ(r.id, recommendationID);
    EXPECT_EQ(r.productID, action.productID);
    EXPECT_EQ(r.runID, std::nullopt);
    EXPECT_EQ(r.title, "Post the launch thread");
    EXPECT_EQ(r.kind, RecommendationKind::growth);
    EXPECT_EQ(r.horizon, RecommendationHorizon::quickWin);
    EXPECT_EQ(r.origin, RecommendationOrigin::launchPlan);
    EXPECT_EQ(r.problem, "From the Larkspindle launch plan, week 2, Community forums.");
    // With empty notes the trimmed title opens the text; draft and links follow as blocks split by
    // blank lines, and the blank label is replaced by the word Link.
    EXPECT_EQ(r.proposedChange, "Post the launch thread\n\nDraft from the plan:\nWe are live!\n\nProduct links:\n"
                                "- Store page: https://example.com/store\n- Link: https://example.com/site");
    EXPECT_EQ(r.goalLink, "Launch plan goal: First 500 users");
    EXPECT_EQ(r.userImpact, RatingLevel::high);
    EXPECT_EQ(r.confidence, RatingLevel::medium);
    EXPECT_EQ(r.effort, RatingLevel::low);
    EXPECT_EQ(r.status, RecommendationStatus::proposed);
    EXPECT_EQ(r.createdAt, importedAt);
    EXPECT_EQ(r.externalID, action.externalID());
    EXPECT_FALSE(r.hasNewEvidence);
    EXPECT_TRUE(r.evidenceIDs.empty());
    EXPECT_EQ(r.ownerRank, std::nullopt);
    EXPECT_EQ(r.euMarket, std::nullopt);
}

TEST(LaunchPlanHandoff, BlankTextsAndOptionalParts) {
    LaunchPlanHandoff action = blankAction();
    action.title = "  Launch day  ";
    // Whitespace alone counts as empty, so the title takes the place of the notes.
    action.notes = " \n";
    action.channel = "  ";
    // A link with a blank url is dropped, and with no link left the Product links heading goes
    // too.
    action.links = {{"Store", "  "}};
    Recommendation r = action.makeRecommendation(recommendationID, importedAt);
    EXPECT_EQ(r.title, "Launch day");
    EXPECT_EQ(r.proposedChange, "Launch day");
    EXPECT_EQ(r.problem, "From the Larkspindle launch plan.");
    EXPECT_EQ(r.goalLink, "Part of the owner's launch plan in Larkspindle.");

    // Zero is a week like any other; it is an unset week that drops the phrase, so the check must
    // be for presence and not for truth.
    action.week = 0;
    action.notes = " Say hello ";
    EXPECT_EQ(action.makeRecommendation(recommendationID, importedAt).problem, "From the Larkspindle launch plan, week 0.");
    EXPECT_EQ(action.makeRecommendation(recommendationID, importedAt).proposedChange, "Say hello");
    action.week = -3;
    EXPECT_EQ(action.makeRecommendation(recommendationID, importedAt).problem,
              "From the Larkspindle launch plan, week -3.");
}

TEST(LaunchPlanHandoff, PriorityToUserImpact) {
    struct Row {
        std::optional<std::int64_t> priority;
        RatingLevel impact;
    };
    // Only 1 and 3 move the rating away from medium; unset, 2 and the numbers outside 1 to 3, here
    // 0, 7 and -1, give medium.
    const Row rows[] = {{std::nullopt, RatingLevel::medium}, {0, RatingLevel::medium}, {1, RatingLevel::high},
                        {2, RatingLevel::medium},            {3, RatingLevel::low},    {7, RatingLevel::medium},
                        {-1, RatingLevel::medium}};
    LaunchPlanHandoff action = blankAction();
    for (const Row& row : rows) {
        action.priority = row.priority;
        // -99 labels the unset priority in a failure message; no row uses it as a value.
        EXPECT_EQ(action.makeRecommendation(recommendationID, importedAt).userImpact, row.impact)
            << (row.priority ? *row.priority : -99);
    }
}

TEST(LaunchPlanHandoff, DecodingIsStrict) {
    Json base = json::parse(sampleAction);
    struct Row {
        const char* name;
        const char* key;
        Json value;
        // Tells a missing key from a null one: when true the key is erased and value is ignored,
        // otherwise value is written, even if it is null.
        bool remove;
        bool decodes;
    };
    const Row rows[] = {
        {"fractional seconds", "sentAt", "2025-05-01T09:00:00.500Z", false, false},
        {"no zone", "sentAt", "2025-05-01T09:00:00", false, false},
        {"date only", "sentAt", "2025-05-01", false, false},
        {"impossible day", "sentAt", "2025-02-30T09:00:00Z", false, false},
        {"offset zone", "sentAt", "2025-05-01T11:00:00+02:00", false, true},
        {"links missing", "links", nullptr, true, false},
        {"title null", "title", nullptr, false, false},
        {"week null", "week", nullptr, false, true},
        {"week missing", "week", nullptr, true, true},
        {"week as text", "week", "2", false, false},
        {"priority fractional", "priority", 1.5, false, false},
        {"lower-case uuid", "productID", "abcdefab-1111-4111-8111-111111111111", false, true},
        {"bad uuid", "actionID", "not-a-uuid", false, false},
        {"link without url", "links", Json::parse(R"([{"label": "x"}])"), false, false},
    };
    for (const Row& row : rows) {
        Json changed = base;
        if (row.remove) changed.erase(row.key);
        else changed[row.key] = row.value;
        std::string bytes = json::dump(changed);
        if (row.decodes) {
            EXPECT_NO_THROW(LaunchPlanHandoff::decode(bytes)) << row.name;
        } else {
            EXPECT_THROW(LaunchPlanHandoff::decode(bytes), DecodingError) << row.name;
        }
    }
    // Accepting an offset is not enough; it must also be applied: 11:00 at +02:00 is 09:00 UTC.
    EXPECT_EQ(LaunchPlanHandoff::decode(json::dump([&] {
                  Json j = base;
                  j["sentAt"] = "2025-05-01T11:00:00+02:00";
                  return j;
              }())).sentAt,
              *parseIso("2025-05-01T09:00:00Z"));
    // Broken JSON has to surface as the same exception type as a wrong field, so callers can catch
    // one type.
    EXPECT_THROW(LaunchPlanHandoff::decode("{not json"), DecodingError);
}

TEST(LaunchPlanHandoff, SentAtBeyondWhatADateHoldsIsRefused) {
    // Four-digit years reach far past the time points a date can hold; such a file must not decode.
    struct Row {
        const char* text;
        // The accepted instant written in UTC; unset means the text must be refused.
        std::optional<const char*> same;
    };
    // The limit holds for the instant after the offset is applied: 2261-12-31 23:59:59 at -23:59
    // means adding 23 h 59 min, which lands on 2262-01-01 23:58:59 and still fits.
    const Row rows[] = {
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"0001-01-01T00:00:00Z", std::nullopt},
        {"2300-01-01T00:00:00+05:00", std::nullopt},
        {"1600-06-01T00:00:00Z", std::nullopt},
        {"2261-12-31T23:59:59-23:59", "2262-01-01T23:58:59Z"},
        {"1678-01-01T00:00:00+23:59", "1677-12-31T00:01:00Z"},
    };
    for (const Row& row : rows) {
        const auto parsed = parseInternetDateTime(row.text);
        if (!row.same) {
            EXPECT_FALSE(parsed.has_value()) << row.text;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << row.text;
        EXPECT_EQ(isoTextSeconds(*parsed), *row.same) << row.text;
    }
    Json action = json::parse(sampleAction);
    action["sentAt"] = "9999-12-31T23:59:59Z";
    EXPECT_THROW(LaunchPlanHandoff::decode(json::dump(action)), DecodingError);
}

TEST(LaunchPlanHandoff, EncodedIsSortedIndentedAndRoundTrips) {
    LaunchPlanHandoff action = LaunchPlanHandoff::decode(sampleAction);
    std::string bytes = action.encoded();
    EXPECT_EQ(LaunchPlanHandoff::decode(bytes), action);
    EXPECT_NE(bytes.find("\n  \"actionID\""), std::string::npos);
    EXPECT_LT(bytes.find("\"actionID\""), bytes.find("\"channel\""));
    EXPECT_LT(bytes.find("\"priority\""), bytes.find("\"productID\""));
    EXPECT_LT(bytes.find("\"productName\""), bytes.find("\"week\""));
    EXPECT_NE(bytes.find("\"sentAt\": \"2025-05-01T09:00:00Z\""), std::string::npos);
    EXPECT_NE(bytes.find("\"6F1C2D3E-4A5B-4C6D-8E7F-901234567890\""), std::string::npos);

    // An unset week is left out rather than written as null; decoding accepts either form.
    action.week.reset();
    EXPECT_EQ(action.encoded().find("\"week\""), std::string::npos);
}

} // namespace
} // namespace bw::launch_plan_handoff_tests
