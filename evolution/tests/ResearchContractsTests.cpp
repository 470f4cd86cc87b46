/*
 * Pins the JSON contracts of the research and proposal replies: the schema texts against stored
 * expected files, then what decoding accepts, refuses and keeps. item() writes one recommendation
 * as text, the proposal tests splice it into a whole reply, and proposal() turns a refused reply
 * into an empty optional, so good and bad replies can share one table. ResearchOutput is decoded
 * directly, because there the exception itself is what gets checked. Both output types are also
 * encoded and decoded again to show that nothing is lost.
 */
#include "evolution/tests/EvolutionTestSupport.h"

#include "base/JsonCoding.h"
#include "evolution/ResearchContracts.h"

namespace bw {
namespace {

using namespace testsupport;

// Overrides are added after the defaults and don't replace them, so
// item(R"("horizon":"QuickWin")") holds horizon twice, and the table counts on the decoder taking
// the later value. To have a key just once with another value, name it in leaveOut as well. The
// empty default of leaveOut matches no key.
std::string item(std::string_view overrides = {}, std::string_view leaveOut = {}) {
    std::vector<std::pair<std::string, std::string>> members = {
        {"title", R"("Offline maps")"},    {"kind", R"("newCapability")"},
        {"horizon", R"("quickWin")"},      {"origin", R"("userVoice")"},
        {"isSpeculative", "false"},        {"goalLink", R"("Serves hikers.")"},
        {"problem", R"("No signal.")"},    {"proposedChange", R"("Cache tiles.")"},
        {"evidenceIDs", R"(["F1","U2"])"}, {"userImpact", R"("high")"},
        {"confidence", R"("medium")"},     {"effort", R"("low")"},
        {"improvesCapability", R"("")"},
    };
    std::string out = "{";
    for (const auto& [key, value] : members) {
        if (key == leaveOut) continue;
        // The text starts as "{", so a size above 1 means a member is already written. This keeps
        // the commas right even when the first member is the one left out.
        if (out.size() > 1) out += ",";
        out += "\"" + key + "\":" + value;
    }
    if (!overrides.empty()) out += std::string(",") + std::string(overrides);
    return out + "}";
}

// Only a DecodingError counts as a refusal; an exception of another type passes through and fails
// the test.
std::optional<ProposalOutput> proposal(const std::string& text) {
    try {
        return json::decodeText<ProposalOutput>(text);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

TEST(ResearchContracts, SchemasAreTheFixedTexts) {
    EXPECT_EQ(ResearchSchemas::findings(), expectedText("research-findings-schema.json"));
    EXPECT_EQ(ResearchSchemas::proposal(), expectedText("proposal-schema.json"));
    // The length is pinned apart from the file, so the same edit made to both the schema and the
    // expected text still fails here if it changes the size.
    EXPECT_EQ(ResearchSchemas::proposal().size(), 1401u);
    const Json parsed = json::parse(ResearchSchemas::proposal());
    const Json& properties = parsed["properties"]["recommendations"]["items"]["properties"];
    EXPECT_EQ(properties["userImpact"], properties["confidence"]);
    EXPECT_EQ(properties["userImpact"], properties["effort"]);
    EXPECT_NO_THROW(json::parse(ResearchSchemas::findings()));
    EXPECT_EQ(quotedStrings({}), "");
    EXPECT_EQ(quotedStrings({"a", "b c"}), R"("a","b c")");
}

// The two optional keys are parkedUpdates, which may be absent or null, and improvesCapability.
// Unknown keys are ignored, while enum values must match exactly, including case.
TEST(ResearchContracts, ProposalDecodingIsStrictButForTheTwoOptionalKeys) {
    struct Case {
        const char* name;
        std::string text;
        bool decodes;
    };
    const std::string two = "[" + item() + "," + item() + "]";
    const std::vector<Case> cases = {
        {"complete", R"({"summary":"S","recommendations":)" + two + R"(,"parkedUpdates":[]})", true},
        {"no parked updates", R"({"summary":"S","recommendations":[]})", true},
        {"parked updates null", R"({"summary":"S","recommendations":[],"parkedUpdates":null})", true},
        {"kind growth and origin ownerIdea",
         R"({"summary":"S","recommendations":[)" + item(R"("kind":"growth","origin":"ownerIdea")") + "]}", true},
        {"an unknown key", R"({"summary":"S","extra":1,"recommendations":[)" + item(R"("note":"x")") + "]}", true},
        {"no improvesCapability", R"({"summary":"S","recommendations":[)" + item({}, "improvesCapability") + "]}",
         true},
        {"horizon with a capital", R"({"summary":"S","recommendations":[)" + item(R"("horizon":"QuickWin")") + "]}",
         false},
        {"a kind's title", R"({"summary":"S","recommendations":[)" + item(R"("kind":"New capability")") + "]}", false},
        {"one item without goalLink",
         R"({"summary":"S","recommendations":[)" + item() + "," + item({}, "goalLink") + "]}", false},
        {"isSpeculative as text", R"({"summary":"S","recommendations":[)" + item(R"("isSpeculative":"true")") + "]}",
         false},
        {"no summary", R"({"recommendations":[]})", false},
        {"parked update without evidence",
         R"({"summary":"S","recommendations":[],"parkedUpdates":[{"parkedID":"P1"}]})", false},
        {"not an object", R"(["summary"])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proposal(c.text).has_value(), c.decodes) << c.name;

    // The first item leaves out the default improvesCapability and adds it back as null, so the
    // key appears once. Null becomes nullopt, while "" in the second item stays an empty string.
    const auto decoded =
        proposal(R"({"summary":"S","recommendations":[)" + item(R"("improvesCapability":null)", "improvesCapability") +
                 "," + item() + R"(],"parkedUpdates":[{"parkedID":"P2","evidenceIDs":["U1"]}]})");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->recommendations.size(), 2u);
    EXPECT_EQ(decoded->recommendations[0].improvesCapability, std::nullopt);
    EXPECT_EQ(decoded->recommendations[1].improvesCapability, "");
    EXPECT_EQ(decoded->recommendations[1].evidenceIDs, (std::vector<std::string>{"F1", "U2"}));
    EXPECT_EQ(decoded->recommendations[1].userImpact, RatingLevel::high);
    EXPECT_EQ(decoded->parkedUpdates, (std::vector<ProposalOutput::ParkedUpdate>{{"P2", {"U1"}}}));
    EXPECT_EQ(proposal(R"({"summary":"S","recommendations":[],"parkedUpdates":[]})")->parkedUpdates,
              std::vector<ProposalOutput::ParkedUpdate>{});
    EXPECT_EQ(proposal(json::encodeText(*decoded)), decoded);
}

// The sources key must be there but its list may be empty. A missing isOfficial stays nullopt and
// doesn't turn into false.
TEST(ResearchContracts, ResearchDecodingNeedsSourcesButNotOfficialMarks) {
    EXPECT_THROW(json::decodeText<ResearchOutput>(R"({"findings":[{"title":"T","summary":"S"}]})"), DecodingError);
    EXPECT_THROW(json::decodeText<ResearchOutput>(R"({"items":[]})"), DecodingError);
    const auto output = json::decodeText<ResearchOutput>(
        R"({"findings":[{"title":"T","summary":"S","sources":[]},)"
        R"({"title":"U","summary":"","sources":[{"title":"Docs","url":"https://a.example","isOfficial":true},)"
        R"({"title":"Blog","url":"https://b.example"}]}]})");
    ASSERT_EQ(output.findings.size(), 2u);
    EXPECT_TRUE(output.findings[0].sources.empty());
    EXPECT_EQ(output.findings[1].sources[0].isOfficial, true);
    EXPECT_EQ(output.findings[1].sources[1].isOfficial, std::nullopt);
    EXPECT_EQ(json::decodeText<ResearchOutput>(json::encodeText(output)), output);
}

} // namespace
} // namespace bw
