/*
 * Checks how product profiles are trimmed, stored as JSON and given new versions. An owner's save
 * goes straight to a new profile version, while an AI draft passes through a planner that decides
 * separately for goal and profile whether to insert or keep. The helpers build the earlier
 * versions that this planner looks at. New ids and the current date are passed in, so the results
 * can be compared exactly.
 */
#include "core/ProductProfile.h"

#include "base/JsonCoding.h"

#include <gtest/gtest.h>

namespace bw::product_profile_tests {
namespace {

const Uuid productID = *Uuid::parse("11111111-1111-4111-8111-111111111111");
// The fixed ids mark newly made records, while the helpers below give earlier versions random
// ones.
const Uuid goalID = *Uuid::parse("33333333-3333-4333-8333-333333333333");
const Uuid profileID = *Uuid::parse("44444444-4444-4444-8444-444444444444");
const Date earlier = *parseIso("2026-01-01T00:00:00Z");
const Date now = *parseIso("2026-03-01T09:30:00Z");

// The flag only sets the confirmation date, which is what later decides whether an AI draft may
// add a goal.
ProductGoal goalVersion(std::int64_t version, bool confirmed) {
    GoalDraft draft{"Old purpose", "", "", "", ""};
    return ProductGoal::make(Uuid::random(), productID, version, draft,
                             confirmed ? std::optional<Date>(earlier) : std::nullopt, earlier);
}

ProductProfile profileVersion(std::int64_t version, ProfileSource source) {
    return ProductProfile{Uuid::random(), productID, version, "Old", {"A"}, {"J"}, source, earlier};
}

TEST(ProfileDraft, TrimmedDropsEmptyEntriesAndKeepsDuplicates) {
    // The paragraph separator U+2029 counts as a blank. List entries left empty by trimming are
    // dropped, but repeated entries stay, and the leading text may end up empty.
    ProfileDraft draft{" \n \n", {"  Sync  ", "", " \n", "Tags", "Tags"}, {"\tShare\u2029", "  "}};
    EXPECT_EQ(draft.trimmed(), (ProfileDraft{"", {"Sync", "Tags", "Tags"}, {"Share"}}));
}

TEST(ProductProfile, JsonCoding) {
    ProductProfile profile{profileID, productID, 2, "For teams", {"Notes", "Sync"}, {"Write"}, ProfileSource::ai, now};
    Json encoded = json::encodeValue(profile);
    EXPECT_EQ(encoded["source"], "ai");
    EXPECT_EQ(json::decodeValue<ProductProfile>(encoded, "value"), profile);
    EXPECT_EQ(profile.draft(), (ProfileDraft{"For teams", {"Notes", "Sync"}, {"Write"}}));

    struct Change {
        const char* key;
        Json value; // null means: remove the key
    };
    // These cover a missing key, a stored word in the wrong case and a number given as text.
    const Change failing[] = {{"source", nullptr}, {"source", "AI"}, {"features", nullptr}, {"version", "2"}};
    for (const Change& change : failing) {
        // Each row changes its own copy, so one fault at a time causes the throw.
        Json wrong = encoded;
        if (change.value.is_null()) wrong.erase(change.key);
        else wrong[change.key] = change.value;
        EXPECT_THROW(json::decodeValue<ProductProfile>(wrong, "value"), DecodingError) << change.key;
    }
    encoded["source"] = "owner";
    EXPECT_EQ(json::decodeValue<ProductProfile>(encoded, "value").source, ProfileSource::owner);
}

TEST(ProfileSaving, OwnerSaveAlwaysAddsAVersion) {
    ProfileDraft draft{" Pos ", {"a", ""}, {}};
    ProductProfile first = ownerProfileToSave(productID, std::nullopt, draft, profileID, now);
    EXPECT_EQ(first, (ProductProfile{profileID, productID, 1, "Pos", {"a"}, {}, ProfileSource::owner, now}));
    // Saving the same draft again still makes version 2. A confirmed goal saved from the editor
    // with unchanged texts, by contrast, stores nothing.
    ProductProfile again = ownerProfileToSave(productID, first, draft, goalID, now);
    EXPECT_EQ(again.version, 2);
}

TEST(ProfileSaving, AIDraftSaveKeepsTheOwnersWork) {
    GoalDraft goalDraft{" New purpose ", "", "", "", ""};
    ProfileDraft profileDraft{"New", {" x "}, {}};
    struct Row {
        const char* name;
        std::optional<ProductGoal> latestGoal;
        std::optional<ProductProfile> latestProfile;
        std::optional<std::int64_t> goalVersion;    // inserted version, none when kept
        std::optional<std::int64_t> profileVersion; // inserted version, none when kept
    };
    // A new version is the latest plus one, or 1 when there is none. A confirmed goal and an
    // owner's profile are kept, while an unconfirmed goal at 5 leads to 6 and an AI profile at 3
    // leads to 4. The two decisions are independent, so one row can keep one and insert the other.
    const Row rows[] = {
        {"nothing yet", std::nullopt, std::nullopt, 1, 1},
        {"confirmed goal, AI profile", goalVersion(2, true), profileVersion(3, ProfileSource::ai), std::nullopt, 4},
        {"unconfirmed latest goal", goalVersion(5, false), std::nullopt, 6, 1},
        {"owner profile", std::nullopt, profileVersion(2, ProfileSource::owner), 1, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AIDraftSave save =
            planAIDraftSave(productID, row.latestGoal, row.latestProfile, goalDraft, profileDraft, goalID, profileID, now);
        // The kept flags must be the exact opposite of an insertion, so they are false when
        // nothing was stored before.
        EXPECT_EQ(save.outcome.keptConfirmedGoal, !row.goalVersion);
        EXPECT_EQ(save.outcome.keptOwnerProfile, !row.profileVersion);
        // Once both sides agree on presence, the row's version can be read without a further
        // check.
        ASSERT_EQ(save.goal.has_value(), row.goalVersion.has_value());
        if (save.goal) {
            EXPECT_EQ(save.goal->version, *row.goalVersion);
            EXPECT_EQ(save.goal->id, goalID);
            EXPECT_EQ(save.goal->purpose, "New purpose");
            // A goal drafted by AI stays unconfirmed until the owner confirms it in a later
            // version.
            EXPECT_EQ(save.goal->confirmedAt, std::nullopt);
            EXPECT_EQ(save.goal->createdAt, now);
        }
        ASSERT_EQ(save.profile.has_value(), row.profileVersion.has_value());
        if (save.profile) {
            EXPECT_EQ(save.profile->version, *row.profileVersion);
            EXPECT_EQ(save.profile->source, ProfileSource::ai);
            EXPECT_EQ(save.profile->features, std::vector<std::string>{"x"});
            EXPECT_EQ(save.profile->id, profileID);
        }
    }
}

} // namespace
} // namespace bw::product_profile_tests
