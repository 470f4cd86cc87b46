/*
 * Checks the rules that runs and findings keep when they are built, compared and turned into JSON.
 * The JSON tests encode a value, decode it again and expect an equal one, then change one key in a
 * copy and expect either an empty optional or a DecodingError. The remaining tests call small
 * functions directly: joining warnings, step numbers and names, usable web addresses and the
 * question whether a finding rests on unofficial sources alone. No state is shared between tests,
 * and random ids do no harm because results are compared with the value that was built.
 */
#include "core/Finding.h"
#include "core/ProductRun.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::run_and_finding_tests {
namespace {

// value() throws when the text does not parse, so a mistyped literal fails the test instead of
// comparing a wrong date.
Date at(std::string_view iso) { return parseIso(iso).value(); }

// Keys come back in the object's own iteration order. The order expected for a run is not
// alphabetical, so a Json type that sorts its keys would fail the comparison.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

TEST(ProductRun, newRunEncodesOnlyItsSetFields) {
    const ProductRun run = ProductRun::started(Uuid::random(), Uuid::random(), RunTrigger::scheduled,
                                               at("2026-02-01T06:00:00.125Z"));
    EXPECT_EQ(run.status, RunStatus::running);
    const Json encoded = encodeJson(run);
    // The whole list is compared, so an unset field written as null would add a key and fail here.
    // The summary is written although it is empty, because decoding requires its key.
    EXPECT_EQ(keysOf(encoded), (std::vector<std::string>{"id", "productID", "trigger", "status", "summary", "startedAt"}));
    EXPECT_EQ(encoded.at("summary"), "");
    EXPECT_EQ(encoded.at("trigger"), "scheduled");
    // The start time has a fraction of .125, so this round trip also fails if milliseconds get
    // lost in the text.
    EXPECT_EQ(json::decodeText<ProductRun>(json::dump(encoded)), run);
}

TEST(ProductRun, decodingIsStrict) {
    ProductRun run = ProductRun::started(Uuid::random(), Uuid::random(), RunTrigger::manual, at("2026-02-01T06:00:00Z"));
    // Both optional fields are set so that the steps below have one key to remove and one to
    // misspell.
    run.currentStep = RunStep::listen;
    run.warning = "Reviews were skipped.";
    const Json good = encodeJson(run);
    EXPECT_EQ(json::decodeText<ProductRun>(json::dump(good)), run);

    Json noWarning = good;
    noWarning.erase("warning");
    EXPECT_EQ(json::decodeText<ProductRun>(json::dump(noWarning)).warning, std::nullopt);

    Json noSummary = good;
    noSummary.erase("summary");
    EXPECT_THROW(json::decodeText<ProductRun>(json::dump(noSummary)), DecodingError);

    Json wrongCase = good;
    // Step names match by exact case, and an unknown name is an error even though the field itself
    // may be absent.
    wrongCase["currentStep"] = "Listen";
    EXPECT_THROW(json::decodeText<ProductRun>(json::dump(wrongCase)), DecodingError);

    ProductRun other = run;
    // Equality has to include the warning, or the round trips above could not notice a lost one.
    other.warning = "Something else.";
    EXPECT_NE(other, run);
}

TEST(ProductRun, warningsAreJoinedBySingleSpaces) {
    ProductRun run = ProductRun::started(Uuid::random(), Uuid::random(), RunTrigger::manual, at("2026-02-01T06:00:00Z"));
    // No warning is stored yet, so this first call must not leave a space in front of the text.
    run.appendWarning("Reviews were skipped.");
    run.appendWarning("Screens were skipped.");
    EXPECT_EQ(run.warning, "Reviews were skipped. Screens were skipped.");
}

TEST(RunStep, numbersAndTitles) {
    EXPECT_EQ(stepNumber(RunStep::refresh), 1);
    EXPECT_EQ(stepNumber(RunStep::propose), 6);
    EXPECT_EQ(title(RunStep::listen), "Grouping user feedback");
    EXPECT_EQ(parseRunStep("scan"), RunStep::scan);
    // Parsing answers an unknown name with nullopt; the exception comes only from decoding JSON.
    EXPECT_EQ(parseRunStep("Scan"), std::nullopt);
    EXPECT_EQ(parseRunStatus("interrupted"), RunStatus::interrupted);
}

TEST(FindingSource, webURLAcceptsOnlyHttpAddressesWithAHost) {
    struct Case {
        const char* url;
        bool usable;
    };
    const std::vector<Case> cases{
        {"https://example.com/changelog", true},
        {"HTTPS://Example.com/a", true},
        {"http://example.com", true},
        {"ftp://example.com/file", false},
        {"mailto:someone@example.com", false},
        {"example.com/page", false},
        {"/relative/path", false},
        {"http:///no-host", false},
        {"http:no-host", false},
        {"", false},
        {"https://exa mple.com", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases) {
        const FindingSource source{.title = "t", .url = c.url, .isOfficial = std::nullopt};
        EXPECT_EQ(source.webURL().has_value(), c.usable) << c.url;
    }
}

TEST(Finding, onlyUnofficialSources) {
    auto finding = [](std::vector<std::optional<bool>> official) {
        Finding f{.id = Uuid::random(),
                  .runID = std::nullopt,
                  .productID = Uuid::random(),
                  .kind = FindingKind::market,
                  .title = "t",
                  .summary = "s",
                  .sources = {},
                  .createdAt = at("2026-02-01T06:00:00Z")};
        for (auto o : official) f.sources.push_back(FindingSource{.title = "a", .url = "https://a.example", .isOfficial = o});
        return f;
    };
    // An empty list gives false, although it holds no official source. An unset isOfficial does
    // not count as false either, so {false, nullopt} gives false too.
    EXPECT_FALSE(finding({}).hasOnlyUnofficialSources());
    EXPECT_TRUE(finding({false, false}).hasOnlyUnofficialSources());
    EXPECT_FALSE(finding({false, std::nullopt}).hasOnlyUnofficialSources());
    EXPECT_FALSE(finding({false, true}).hasOnlyUnofficialSources());
}

TEST(Finding, jsonCoding) {
    const Finding finding{.id = Uuid::random(),
                          .runID = std::nullopt,
                          .productID = Uuid::random(),
                          .kind = FindingKind::goalLed,
                          .title = "Competitor added sync",
                          .summary = "Matters because…",
                          .sources = {FindingSource{.title = "Blog", .url = "https://b.example", .isOfficial = std::nullopt},
                                      FindingSource{.title = "Docs", .url = "https://d.example", .isOfficial = true}},
                          .createdAt = at("2026-02-01T06:00:00Z")};
    const Json encoded = encodeJson(finding);
    EXPECT_FALSE(encoded.contains("runID"));
    EXPECT_FALSE(encoded.at("sources").at(0).contains("isOfficial"));
    EXPECT_EQ(json::decodeText<Finding>(json::dump(encoded)), finding);

    Json noSources = encoded;
    // A missing list is an error and is not read as an empty one.
    noSources.erase("sources");
    EXPECT_THROW(json::decodeText<Finding>(json::dump(noSources)), DecodingError);
    Json badKind = encoded;
    badKind["kind"] = "Growth";
    EXPECT_THROW(json::decodeText<Finding>(json::dump(badKind)), DecodingError);
    EXPECT_EQ(title(FindingKind::market), "Market change");
}

} // namespace
} // namespace bw::run_and_finding_tests
