// What a failing comparison prints for this system's base values (base/testing/Printers.h).

#include "base/Date.h"
#include "base/Uuid.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace bw {
namespace {

TEST(Printers, AUuidPrintsAsItsText) {
    const Uuid id = *Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    EXPECT_EQ(testing::PrintToString(id), "Uuid 6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(testing::PrintToString(std::optional<Uuid>(id)), "(Uuid 6F9619FF-8B86-D011-B42D-00C04FC964FF)");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(id, Uuid()), "Uuid 00000000-0000-0000-0000-000000000000");
}

TEST(Printers, ADatePrintsAsUTCTextWithMilliseconds) {
    const Date date = *parseIso("2026-03-01T10:30:00.250+01:00");
    EXPECT_EQ(testing::PrintToString(date), "Date 2026-03-01T09:30:00.250Z");
    EXPECT_EQ(testing::PrintToString(std::vector<Date>{date}), "{ Date 2026-03-01T09:30:00.250Z }");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(date, Date()), "Date 1970-01-01T00:00:00.000Z");
}

} // namespace
} // namespace bw
