// What a failing comparison prints for enumerations and records (base/testing/Printers.h).

#include "core/Finding.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace bw {
namespace {

TEST(Printers, AnEnumerationPrintsItsStoredValue) {
    EXPECT_EQ(testing::PrintToString(FindingKind::market), "bw::FindingKind \"market\"");
    // The inner comparison is meant to fail: the macro catches that failure and passes only if its
    // message contains the given text. The test therefore shows that the printer is also used
    // inside EXPECT_EQ, not just by PrintToString.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(FindingKind::growth, FindingKind::goalLed), "bw::FindingKind \"goalLed\"");
}

TEST(Printers, ARecordPrintsItsJSONForm) {
    Finding finding;
    finding.id = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    finding.kind = FindingKind::growth;
    finding.title = "Widgets sell";
    finding.sources = {FindingSource{.title = "Report", .url = "https://example.com", .isOfficial = false}};

    const std::string printed = testing::PrintToString(finding);
    // The type name is checked as a prefix and the members as substrings, so neither member order
    // nor the unset fields matter here.
    EXPECT_TRUE(printed.starts_with("bw::Finding {")) << printed;
    EXPECT_NE(printed.find("\"6F9619FF-8B86-D011-B42D-00C04FC964FF\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("\"title\":\"Widgets sell\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("\"url\":\"https://example.com\""), std::string::npos) << printed;

    // Containers and optionals keep GoogleTest's own frame around the records.
    const std::string listed = testing::PrintToString(std::vector<Finding>{finding});
    EXPECT_TRUE(listed.starts_with("{ bw::Finding {")) << listed;
    EXPECT_TRUE(testing::PrintToString(std::optional<Finding>(finding)).starts_with("(bw::Finding {"));

    Finding other = finding;
    other.title = "Gadgets sell";
    // Only the title differs, so the caught message must come from the changed record.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(finding, other), "\"title\":\"Gadgets sell\"");
}

TEST(Printers, TextThatIsNotUTF8StillPrints) {
    Finding finding;
    finding.title = "bad \xff byte";
    // The byte 0xFF cannot occur in UTF-8. The printed form holds U+FFFD (EF BF BD) in its place,
    // and the text around it survives.
    EXPECT_NE(testing::PrintToString(finding).find("\"title\":\"bad \xEF\xBF\xBD byte\""), std::string::npos);
}

} // namespace
} // namespace bw
