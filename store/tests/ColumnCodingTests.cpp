#include "core/Product.h"
#include "core/SurfaceKind.h"
#include "store/ColumnCoding.h"
#include "store/JsonColumns.h"
#include "store/PortfolioStore.h"
#include "store/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bw {
namespace {

using namespace std::chrono_literals;

TEST(ColumnCoding, DatesAreUtcTextWithMillisecondsFlooredAndReadInShorterForms) {
    const Date date = *parseDatabaseText("2024-03-05 14:07:09.250") + 999us;
    EXPECT_EQ(std::get<std::string>(toSql(date)), "2024-03-05 14:07:09.250");
    EXPECT_EQ(fromSql<Date>(toSql(date), "d"), floorToMilliseconds(date));

    struct Case {
        SqlValue stored;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::string("2024-03-05"), "2024-03-05 00:00:00.000"},
        {std::string("2024-03-05 14:07"), "2024-03-05 14:07:00.000"},
        {std::string("2024-03-05 14:07:09"), "2024-03-05 14:07:09.000"},
        {std::int64_t{1709647629}, "2024-03-05 14:07:09.000"},
        {1709647629.5, "2024-03-05 14:07:09.500"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(databaseText(fromSql<Date>(test.stored, "d")), test.expected) << test.expected;
    }
    EXPECT_THROW(fromSql<Date>(std::string("yesterday"), "d"), DatabaseError);
}

TEST(ColumnCoding, IdentifiersAreSixteenByteBlobsAndReadFromTheirText) {
    const Uuid id = *Uuid::parse("0E7A1D5C-4B3F-4C2A-9D6E-5F1A2B3C4D01");
    const SqlValue stored = toSql(id);
    ASSERT_TRUE(std::holds_alternative<Blob>(stored));
    EXPECT_EQ(std::get<Blob>(stored).size(), 16u);
    EXPECT_EQ(fromSql<Uuid>(stored, "id"), id);
    EXPECT_EQ(fromSql<Uuid>(SqlValue(id.text()), "id"), id);
    for (const SqlValue& wrong : {SqlValue(Blob{1, 2, 3}), SqlValue(std::string("not an id")), SqlValue(std::int64_t{7}),
                                  SqlValue(nullptr)}) {
        EXPECT_THROW(fromSql<Uuid>(wrong, "id"), DatabaseError);
    }
    EXPECT_EQ(fromSql<std::optional<Uuid>>(SqlValue(nullptr), "id"), std::nullopt);
}

TEST(ColumnCoding, ScalarsAndEnumerations) {
    EXPECT_EQ(std::get<std::int64_t>(toSql(true)), 1);
    EXPECT_FALSE(fromSql<bool>(SqlValue(0.0), "b"));
    EXPECT_TRUE(fromSql<bool>(SqlValue(std::int64_t{7}), "b"));
    EXPECT_EQ(fromSql<double>(SqlValue(std::int64_t{3}), "n"), 3.0);
    EXPECT_EQ(std::get<std::string>(toSql(SurfaceKind::webApp)), "webApp");
    EXPECT_EQ(fromSql<SurfaceKind>(SqlValue(std::string("website")), "kind"), SurfaceKind::website);
    for (const SqlValue& wrong : {SqlValue(std::string("")), SqlValue(std::string("Website")), SqlValue(std::int64_t{1}),
                                  SqlValue(nullptr), SqlValue(Blob{})}) {
        EXPECT_THROW(fromSql<SurfaceKind>(wrong, "kind"), DatabaseError);
    }
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(toSql(std::optional<std::string>())));
}

TEST(ColumnCoding, NumbersThatAreNotFiniteAreRefusedNeverStoredAsNull) {
    for (double wrong : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        try {
            toSql(wrong);
            ADD_FAILURE() << "encoded " << wrong;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.kind(), DatabaseErrorKind::encoding);
        }
        EXPECT_THROW(jsonColumn(std::vector<double>{1.0, wrong}), DatabaseError);
        Json raw = Json::object();
        raw["x"] = wrong;
        EXPECT_THROW(jsonColumnText(raw), DatabaseError);
    }
}

TEST(JsonColumns, CompactSortedAndEmptyListsAreNotNull) {
    Json value = Json::object();
    value["zeta"] = 1;
    value["alpha"] = Json::object({{"b", "é"}, {"a", Json::array({3, 1})}});
    EXPECT_EQ(jsonColumnText(value), R"({"alpha":{"a":[3,1],"b":"é"},"zeta":1})");
    EXPECT_EQ(std::get<std::string>(jsonColumn(std::vector<std::string>{})), "[]");
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(jsonColumn(std::optional<std::vector<std::string>>())));
    EXPECT_EQ(std::get<std::string>(jsonColumn(std::optional<std::vector<std::string>>(std::vector<std::string>{}))),
              "[]");
    EXPECT_EQ(std::get<std::string>(jsonColumn(std::vector<SurfaceKind>{SurfaceKind::iPhone, SurfaceKind::webApp})),
              R"(["iPhone","webApp"])");
}

// A list of ids is read without the JSON library when it has the column's compact form; whatever the text,
// the result (or the failure) is the one the JSON reader gives.
TEST(JsonColumns, ListsOfIdsReadAsTheJsonReaderReadsThem) {
    const std::string a = "0E7A1D5C-4B3F-4C2A-9D6E-5F1A2B3C4D01";
    const std::string b = "0e7a1d5c-4b3f-4c2a-9d6e-5f1a2b3c4d02";
    const struct {
        std::string text;
        bool compact;
    } cases[] = {
        {"[]", true},
        {"[\"" + a + "\"]", true},
        {"[\"" + a + "\",\"" + b + "\"]", true},
        {"[ \"" + a + "\" ]", false},
        {"[\"" + a + "\"] ", false},
        {"[\"" + a + "\",]", false},
        {"[\"" + a + "\"", false},
        {"[\"" + a.substr(1) + "x\"]", false},
        {"[\"" + a.substr(0, 35) + "\"]", false},
        {"[\"" + a.substr(0, 35) + "\\\"]", false},
        {"[\"" + a + "\"," + "\"" + a + "\"}", false},
        {"[1]", false},
        {"{}", false},
        {"", false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(compactIDList(item.text).has_value(), item.compact) << item.text;
        std::optional<std::vector<Uuid>> expected;
        try {
            expected = json::Codec<std::vector<Uuid>>::decode(Json::parse(item.text), "evidenceIDs");
        } catch (const std::exception&) {
        }
        const SqlValueView value = std::string_view(item.text);
        if (expected) {
            EXPECT_EQ(readJsonColumn<std::vector<Uuid>>(value, "evidenceIDs"), *expected) << item.text;
        } else {
            EXPECT_THROW(readJsonColumn<std::vector<Uuid>>(value, "evidenceIDs"), DatabaseError) << item.text;
        }
    }
}

TEST(JsonColumns, DatesInsideAreMillisecondsSince1970) {
    Json value = Json::object();
    value["handoffOverride"] = Json::object({{"reason", "ship it"}, {"at", isoText(*parseIso("2024-03-05T14:07:09.250Z"))}});
    value["list"] = Json::array({Json::object({{"at", "2024-03-05T00:00:00.000Z"}}), Json::object()});
    const JsonDatePaths paths = {{"handoffOverride", "at"}, {"list", "*", "at"}, {"absent", "at"}};
    const std::string text = jsonColumnText(value, paths);
    EXPECT_EQ(text, R"({"handoffOverride":{"at":1709647629250,"reason":"ship it"},"list":[{"at":1709596800000},{}]})");
    Json back = jsonFromColumnText(text, "content", paths);
    EXPECT_EQ(back["handoffOverride"]["at"], json::Codec<Date>::encode(*parseIso("2024-03-05T14:07:09.250Z")));
    EXPECT_EQ(back["list"][0]["at"], json::Codec<Date>::encode(*parseIso("2024-03-05T00:00:00Z")));
    EXPECT_THROW(jsonFromColumnText(R"({"handoffOverride":{"at":"soon"}})", "content", paths), DatabaseError);
    EXPECT_THROW(jsonFromColumnText("{not json", "content"), DatabaseError);
}

TEST(JsonColumns, DatesInsideBeyondWhatATimePointHoldsAreRefused) {
    const JsonDatePaths paths = {{"at"}};
    // Milliseconds that a nanosecond time point cannot hold (the year 4001, say) must not wrap around.
    const std::vector<std::string> columns = {
        R"({"at":64092211200000})",          // 4001-01-01
        R"({"at":-64092211200000})",         // long before 1677
        R"({"at":9223372036854775807})",     // the largest integer
        R"({"at":18446744073709551615})",    // beyond it, read as unsigned
        R"({"at":6.40922112e13})",           // 4001-01-01 as a real number
    };
    for (const std::string& column : columns) {
        EXPECT_THROW(jsonFromColumnText(column, "content", paths), DatabaseError) << column;
    }
    // A date early in the range a time point holds still reads.
    const Json early = jsonFromColumnText(R"({"at":-9000000000000})", "content", paths);
    EXPECT_EQ(early["at"], json::Codec<Date>::encode(dateFromMilliseconds(-9'000'000'000'000)));
}

TEST(ColumnCoding, DatesAndIdentifiersMatchInWhereClausesInTheirStoredForm) {
    auto store = PortfolioStore::inMemory();
    const Uuid id = Uuid::random();
    const Date created = *parseDatabaseText("2024-03-05 14:07:09.250") + 400us;
    store->write([&](Connection& c) {
        c.execute("INSERT INTO product (id, name, summary, createdAt) VALUES (?, 'A', '', ?)",
                  {toSql(id), toSql(created)});
    });
    EXPECT_EQ(testsupport::count(store->database(), "SELECT COUNT(*) FROM product WHERE id = ? AND createdAt = ?",
                             {toSql(id), toSql(created)}),
              1);
    EXPECT_EQ(testsupport::count(store->database(), "SELECT COUNT(*) FROM product WHERE createdAt < ?",
                             {toSql(created + 1ms)}),
              1);
}

} // namespace
} // namespace bw
