// The secret filter against a public secret scanner's own samples (context/tests/fixtures/secret-samples.tsv):
// every issuer-prefixed token caught wherever it stands, nearly all of the scanner's sample lines and named values
// caught, and the harmless look-alikes left as they are. One table per family, then the rates over all of them.
#include "context/SecretFilter.h"
#include "context/tests/SecretSamples.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

namespace bw {
namespace {

using namespace secretsamples;

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = load();
    return all;
}

std::string listed(const Tally& tally) {
    std::ostringstream out;
    for (const std::string& failure : tally.failures) out << "\n  " << failure;
    return out.str();
}

std::string redacted(const std::string& text) { return SecretFilter::redact(text); }

TEST(SecretFilterSamples, FixtureIsRead) {
    ASSERT_GT(samples().size(), 400u) << fixturePath();
    std::map<std::string, int> kinds;
    for (const Sample& sample : samples()) ++kinds[sample.kind];
    EXPECT_GT(kinds["token"], 100);
    EXPECT_GT(kinds["line"], 150);
    EXPECT_GT(kinds["harmless"], 150);
}

class SecretFilterFamily : public testing::TestWithParam<std::string> {};

// Each family's issuer-prefixed tokens are caught in every form, and its sample lines too.
TEST_P(SecretFilterFamily, TokensAndSampleLinesAreCaught) {
    const Scores scores = score(samples(), redacted, GetParam());
    EXPECT_EQ(scores.tokensNamed.passed, scores.tokensNamed.total) << listed(scores.tokensNamed);
    EXPECT_EQ(scores.tokensBare.passed, scores.tokensBare.total) << listed(scores.tokensBare);
    EXPECT_EQ(scores.tokensQuoted.passed, scores.tokensQuoted.total) << listed(scores.tokensQuoted);
    EXPECT_EQ(scores.lines.passed, scores.lines.total) << listed(scores.lines);
}

// Each family's harmless look-alikes come back as they were.
TEST_P(SecretFilterFamily, HarmlessLookAlikesStayAsTheyAre) {
    const Scores scores = score(samples(), redacted, GetParam());
    EXPECT_EQ(scores.harmless.passed, scores.harmless.total) << listed(scores.harmless);
}

INSTANTIATE_TEST_SUITE_P(Samples, SecretFilterFamily, testing::ValuesIn(families(load())),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Over all families: the rates the filter is held to.
TEST(SecretFilterSamples, RatesOverAllFamilies) {
    const Scores scores = score(samples(), redacted);
    std::ostringstream report;
    report << "named " << scores.named.passed << "/" << scores.named.total << ", bare " << scores.bare.passed << "/"
           << scores.bare.total << ", lines " << scores.lines.passed << "/" << scores.lines.total << ", harmless "
           << scores.harmless.passed << "/" << scores.harmless.total << ", secret-shaped look-alikes kept "
           << scores.blobs.passed << "/" << scores.blobs.total << "; issuer-prefixed tokens named "
           << scores.tokensNamed.passed << "/" << scores.tokensNamed.total << ", bare " << scores.tokensBare.passed
           << "/" << scores.tokensBare.total << ", quoted " << scores.tokensQuoted.passed << "/"
           << scores.tokensQuoted.total;
    RecordProperty("rates", report.str());
    std::cout << report.str() << "\n";
    EXPECT_GE(scores.named.share(), 0.98) << listed(scores.named);
    EXPECT_GE(scores.lines.share(), 0.98) << listed(scores.lines);
    EXPECT_GE(scores.harmless.share(), 0.90) << listed(scores.harmless);
    EXPECT_EQ(scores.tokensNamed.passed, scores.tokensNamed.total);
    EXPECT_EQ(scores.tokensBare.passed, scores.tokensBare.total);
    EXPECT_EQ(scores.tokensQuoted.passed, scores.tokensQuoted.total);
}

} // namespace
} // namespace bw
