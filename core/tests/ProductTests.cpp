/*
 * Checks the basic records of a product: surface kinds, surfaces, the product itself, its goals,
 * code locations and two neighbouring enumerations. Most tests fix the exact stored words and the
 * JSON rules, where optional keys may be absent and required ones may not. The goal tests follow a
 * draft through trimming and validation into a versioned goal, whose confirmation date decides
 * whether saving the same texts again stores anything.
 */
#include "core/CodeLocation.h"
#include "core/EUMarket.h"
#include "core/GrowthChannel.h"
#include "core/Product.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::product_tests {
namespace {

const Uuid productID = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid otherID = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const Date day1 = *parseIso("2026-03-01T09:30:00Z");
const Date day2 = *parseIso("2026-03-02T10:00:00Z");

TEST(SurfaceKind, TextsAndGroups) {
    struct Row {
        SurfaceKind kind;
        const char* stored;
        const char* title;
        const char* prompt;
        const char* placeholder;
        bool appStore;
        bool web;
    };
    // The rows must stand in the order of allCases, because the loop pairs the two by index. A new
    // kind needs a row here at the same position.
    const Row rows[] = {
        {SurfaceKind::iPhone, "iPhone", "iPhone", "Bundle ID or App Store link", "com.example.app", true, false},
        {SurfaceKind::android, "android", "Android", "Package name or Google Play link", "com.example.app", false,
         false},
        {SurfaceKind::mac, "mac", "Mac", "Bundle ID or Mac App Store link, if listed", "com.example.app", true, false},
        {SurfaceKind::webApp, "webApp", "Web app", "URL", "app.example.com", false, true},
        {SurfaceKind::website, "website", "Website", "URL", "www.example.com", false, true},
    };
    // This has to stop the test on a mismatch, or the loop could index past the end of allCases.
    ASSERT_EQ(allCases<SurfaceKind>.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(allCases<SurfaceKind>[i], row.kind);
        EXPECT_EQ(storedValue(row.kind), row.stored);
        EXPECT_EQ(parseSurfaceKind(row.stored), row.kind);
        EXPECT_EQ(title(row.kind), row.title);
        EXPECT_EQ(identifierPrompt(row.kind), row.prompt);
        EXPECT_EQ(identifierPlaceholder(row.kind), row.placeholder);
        EXPECT_EQ(isAppStore(row.kind), row.appStore);
        EXPECT_EQ(isWeb(row.kind), row.web);
    }
    // Stored words are matched exactly. "Website" and "web app" fail although they are display
    // titles or differ only in case.
    for (const char* text : {"iphone", "Website", "Android", "", "web app"}) {
        EXPECT_EQ(parseSurfaceKind(text), std::nullopt) << text;
    }
}

TEST(Surface, CanCaptureScreens) {
    struct Row {
        SurfaceKind kind;
        const char* identifier;
        bool expected;
    };
    // iPhone and Mac need a non-empty identifier, and it is not trimmed, so a single blank is
    // enough. Web kinds can be captured even without an address, Android not even with a package
    // name.
    const Row rows[] = {
        {SurfaceKind::iPhone, "", false},        {SurfaceKind::iPhone, " ", true},
        {SurfaceKind::mac, "", false},           {SurfaceKind::mac, "com.example.app", true},
        {SurfaceKind::android, "com.x", false},  {SurfaceKind::android, "", false},
        {SurfaceKind::webApp, "", true},         {SurfaceKind::website, "", true},
    };
    for (const Row& row : rows) {
        Surface surface{otherID, productID, row.kind, row.identifier, day1};
        EXPECT_EQ(surface.canCaptureScreens(), row.expected) << storedValue(row.kind) << " '" << row.identifier << "'";
    }
}

TEST(Product, EUMarketIsOptionalInJson) {
    Product product{productID, "Notes", "A notes app.", false, day1, std::nullopt};
    Json encoded = json::encodeValue(product);
    EXPECT_FALSE(encoded.contains("euMarket"));
    EXPECT_EQ(json::decodeValue<Product>(encoded, "value"), product);

    Json withNull = encoded;
    // An explicit null reads the same as an absent key, although encoding leaves the key out.
    withNull["euMarket"] = nullptr;
    EXPECT_EQ(json::decodeValue<Product>(withNull, "value").euMarket, std::nullopt);

    product.euMarket = EUMarket::undecided;
    Json set = json::encodeValue(product);
    EXPECT_EQ(set["euMarket"], "undecided");
    EXPECT_EQ(json::decodeValue<Product>(set, "value"), product);

    // A value that is present but unknown is an error and does not fall back to no answer.
    set["euMarket"] = "Yes";
    EXPECT_THROW(json::decodeValue<Product>(set, "value"), DecodingError);
    Json missing = encoded;
    // The key is required even though the stored value is false.
    missing.erase("isSample");
    EXPECT_THROW(json::decodeValue<Product>(missing, "value"), DecodingError);
}

TEST(Surface, KindDecodingIsExact) {
    Surface surface{otherID, productID, SurfaceKind::website, "https://example.com", day1};
    Json encoded = json::encodeValue(surface);
    EXPECT_EQ(json::decodeValue<Surface>(encoded, "value"), surface);
    for (const char* bad : {"iphone", "Website"}) {
        Json wrong = encoded;
        wrong["kind"] = bad;
        EXPECT_THROW(json::decodeValue<Surface>(wrong, "value"), DecodingError) << bad;
    }
    // The identifier is still a web address, so decoding evidently does not check it against the
    // kind.
    encoded["kind"] = "iPhone";
    EXPECT_EQ(json::decodeValue<Surface>(encoded, "value").kind, SurfaceKind::iPhone);
}

TEST(ProductGoal, JsonAndEquality) {
    GoalDraft draft{"Help teams", "Teams", "Daily use", "Platform", "No ads"};
    // The five texts are given by position. The first and last are checked by name below, which
    // would reveal a shifted order.
    ProductGoal goal = ProductGoal::make(otherID, productID, 3, draft, std::nullopt, day1);
    EXPECT_EQ(goal.draft(), draft);
    EXPECT_EQ(goal.purpose, "Help teams");
    EXPECT_EQ(goal.constraints, "No ads");

    Json encoded = json::encodeValue(goal);
    EXPECT_FALSE(encoded.contains("confirmedAt"));
    EXPECT_EQ(json::decodeValue<ProductGoal>(encoded, "value"), goal);

    // Confirmation and version both count for equality, so two goals with the same texts can still
    // differ.
    ProductGoal confirmed = goal;
    confirmed.confirmedAt = day2;
    EXPECT_NE(confirmed, goal);
    EXPECT_EQ(json::decodeValue<ProductGoal>(json::encodeValue(confirmed), "value"), confirmed);
    ProductGoal otherVersion = goal;
    otherVersion.version = 4;
    EXPECT_NE(otherVersion, goal);

    encoded.erase("constraints");
    EXPECT_THROW(json::decodeValue<ProductGoal>(encoded, "value"), DecodingError);
}

TEST(GoalDraft, TrimmingAndValidation) {
    // Tabs, line breaks, the line separator U+2028 and the no-break space are all trimmed.
    GoalDraft draft{"\n", " users\t", "\u2028success", "far\u00A0", "\r\nnone "};
    GoalDraft trimmed = draft.trimmed();
    EXPECT_EQ(trimmed, (GoalDraft{"", "users", "success", "far", "none"}));
    // The untrimmed draft is asked here: a purpose of one line break counts as empty.
    EXPECT_EQ(draft.validationMessage(), "Describe what this product is trying to achieve.");
    // Only the purpose is required; the other four texts may be empty.
    EXPECT_EQ((GoalDraft{"Grow", "", "", "", ""}).validationMessage(), std::nullopt);
}

TEST(GoalSaving, EditorSaveMakesConfirmedVersionsUnlessUnchanged) {
    const Uuid newID = *Uuid::parse("33333333-3333-4333-8333-333333333333");
    GoalDraft draft{" Grow ", "Teams", "", "", ""};

    // With no earlier goal the version is 1, and the same date serves as creation and
    // confirmation.
    auto first = confirmedGoalToSave(productID, std::nullopt, draft, newID, day1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->version, 1);
    EXPECT_EQ(first->purpose, "Grow");
    EXPECT_EQ(first->confirmedAt, day1);
    EXPECT_EQ(first->createdAt, day1);
    EXPECT_EQ(first->id, newID);

    // Same texts on a confirmed goal: nothing to store.
    EXPECT_EQ(confirmedGoalToSave(productID, first, draft, otherID, day2), std::nullopt);

    // Same texts on an unconfirmed goal: confirming stores a new version.
    ProductGoal unconfirmed = *first;
    // Clearing the date on a copy leaves the confirmed goal intact for the cases that follow.
    unconfirmed.confirmedAt.reset();
    auto confirming = confirmedGoalToSave(productID, unconfirmed, draft, otherID, day2);
    ASSERT_TRUE(confirming);
    EXPECT_EQ(confirming->version, 2);
    EXPECT_EQ(confirming->confirmedAt, day2);

    // Changed texts on a confirmed goal: a new version.
    auto changed = confirmedGoalToSave(productID, first, GoalDraft{"Grow faster", "Teams", "", "", ""}, otherID, day2);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->version, 2);

    // A drafted save stores a version even when the texts are unchanged, and it does not take over
    // the confirmation of the goal before it.
    ProductGoal drafted = draftedGoalToSave(productID, first, draft, otherID, day2);
    EXPECT_EQ(drafted.version, 2);
    EXPECT_EQ(drafted.confirmedAt, std::nullopt);
    EXPECT_EQ(drafted.purpose, "Grow");
}

TEST(NeighbourEnumerations, StoredValues) {
    EXPECT_EQ(allCases<EUMarket>.size(), 3u);
    for (EUMarket market : allCases<EUMarket>) EXPECT_EQ(parseEUMarket(storedValue(market)), market);
    EXPECT_EQ(storedValue(EUMarket::undecided), "undecided");
    EXPECT_EQ(parseEUMarket("Yes"), std::nullopt);

    // Both the words and their order are fixed here, since each is compared with allCases at the
    // same index.
    const char* channels[] = {"appStoreOptimization", "searchAndContent", "communities", "launches",
                              "referrals",            "crossPromotion",   "partnerships", "paidAds"};
    ASSERT_EQ(allCases<GrowthChannel>.size(), std::size(channels));
    for (std::size_t i = 0; i < std::size(channels); ++i) {
        EXPECT_EQ(storedValue(allCases<GrowthChannel>[i]), channels[i]);
        EXPECT_EQ(parseGrowthChannel(channels[i]), allCases<GrowthChannel>[i]);
    }
    EXPECT_EQ(parseGrowthChannel("ads"), std::nullopt);
}

TEST(CodeLocation, EqualityCoversEveryField) {
    CodeLocation a{otherID, productID, "/home/me/notes", {1, 2}, {SurfaceKind::iPhone}, "", day1};
    CodeLocation b = a;
    EXPECT_EQ(a, b);
    b.bookmark = {1, 3};
    EXPECT_NE(a, b);
    // Copying again undoes the bookmark change, so the next inequality comes from the surfaces
    // alone.
    b = a;
    b.surfaces.push_back(SurfaceKind::mac);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace bw::product_tests
