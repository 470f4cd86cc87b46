// Fetching and storing store reviews per surface, and the review themes job over the stored ones.

#include "evolution/tests/ResearchFixture.h"

#include "base/JsonCoding.h"
#include "connectors/Connector.h"
#include "connectors/ConnectorError.h"
#include "core/ReviewSyncState.h"
#include "evolution/ReviewSync.h"
#include "evolution/RunError.h"

#include <algorithm>
#include <map>

namespace bw {
namespace {

using namespace testsupport;

// Reviews by identifier, or a failure; records which identifiers were asked for.
class ScriptedReviews final : public ReviewConnector {
public:
    explicit ScriptedReviews(ReviewSource source) : source_(source) {}

    ReviewSource source() const override { return source_; }
    void checkAccess(std::stop_token) const override {}
    std::vector<ReviewRecord> fetchReviews(const std::string& identifier, std::stop_token) const override {
        // Noted before a failure can throw, so the list also holds identifiers whose fetch failed.
        // It is mutable because the connector interface makes this method const.
        asked.push_back(identifier);
        // A scripted failure wins over reviews for the same identifier, and an identifier with
        // neither gives an empty list. Keys have to match what the sync passes on, which is the
        // trimmed identifier.
        if (auto failure = failures.find(identifier); failure != failures.end()) throw failure->second;
        if (auto found = reviews.find(identifier); found != reviews.end()) return found->second;
        return {};
    }

    std::map<std::string, std::vector<ReviewRecord>> reviews;
    std::map<std::string, ConnectorError> failures;
    mutable std::vector<std::string> asked;

private:
    ReviewSource source_;
};

// The rating defaults to 4; pass std::nullopt for a review without one. The id becomes the
// external ID, by which a later sync recognises the review.
ReviewRecord record(std::string id, std::string text, Date reviewedAt, std::optional<std::int64_t> rating = 4) {
    return ReviewRecord{.externalID = std::move(id), .rating = rating, .title = "Title", .text = std::move(text),
                        .reviewedAt = reviewedAt, .appVersion = "2.0", .locale = "en"};
}

class ReviewSyncTest : public ResearchFixture {
protected:
    std::shared_ptr<ScriptedReviews> feed = std::make_shared<ScriptedReviews>(ReviewSource::appStoreFeed);
    // Null unless a test sets it, which stands for Google Play not being connected.
    std::shared_ptr<ScriptedReviews> play;

    ReviewSync sync() {
        // Called per surface kind, and reads the members at that moment. The feed is returned for
        // web surfaces as well, so when none of those is fetched, it is the sync that left them
        // out and not this lookup. The lambda holds the fixture's pointer, so the ReviewSync must
        // not outlive the test.
        return ReviewSync(storage, [this](SurfaceKind kind) -> std::shared_ptr<const ReviewConnector> {
            if (kind == SurfaceKind::android) return play;
            return feed;
        }, env.engine());
    }

    // A product with exactly these surfaces, stored as given.
    PortfolioEntry productWith(const std::string& name, const std::vector<std::pair<SurfaceKind, std::string>>& kinds) {
        // Rows are inserted directly instead of through saveProduct, so an identifier with padding
        // reaches the sync unchanged. Surfaces keep the order given, which lets a test refer to
        // them by index.
        PortfolioEntry made;
        made.product = Product{.id = env.engine().newID(), .name = name, .summary = "", .isSample = false,
                               .createdAt = *env.now, .euMarket = std::nullopt};
        insert(std::vector<Product>{made.product});
        for (const auto& [kind, identifier] : kinds) {
            made.surfaces.push_back(Surface{.id = env.engine().newID(), .productID = made.id(), .kind = kind,
                                            .identifier = identifier, .createdAt = *env.now});
        }
        insert(made.surfaces);
        return made;
    }

    std::vector<UserVoiceItem> items() { return store.fetchVoiceItems(1000); }

    // A nullopt result means the sync recorded nothing for this surface. That differs from a state
    // whose lastError is nullopt, which is a sync that worked.
    std::optional<SurfaceSyncState> stateOf(const Uuid& surface) {
        for (const auto& state : store.fetchSurfaceSyncStates()) {
            if (state.surfaceID == surface) return state;
        }
        return std::nullopt;
    }
};

TEST_F(ReviewSyncTest, TwoSyncsStoreEachReviewOnceScrubbedAndKeepItsTheme) {
    feed->reviews["com.example.trailmark"] = {
        record("r1", "Write to hiker@example.com or call +1 (555) 123-4567 please", *env.now - 24h),
        record("r2", "Works well.", *env.now - 48h, std::nullopt)};
    sync().sync(entry());

    auto stored = items();
    // Items come back newest first: r1 is 24 hours old and r2 48, so they sit at 0 and 1.
    ASSERT_EQ(stored.size(), 2u);
    // The email address and the phone number are each replaced by the same mark before the text is
    // stored, and the words around them stay.
    EXPECT_EQ(stored[0].text, "Write to [removed] or call [removed] please");
    EXPECT_EQ(stored[0].productID, productID);
    EXPECT_EQ(stored[0].surfaceID, surfaceID);
    EXPECT_EQ(stored[0].source, ReviewSource::appStoreFeed);
    EXPECT_EQ(stored[0].rating, 4);
    EXPECT_EQ(stored[1].rating, std::nullopt);
    EXPECT_EQ(stored[0].appVersion, "2.0");
    EXPECT_FALSE(stored[0].themeID || stored[0].triagedAt);
    EXPECT_EQ(stateOf(surfaceID), (SurfaceSyncState{surfaceID, productID, ReviewSource::appStoreFeed, *env.now,
                                                    std::nullopt}));

    // The first review is grouped; a second sync of the same reviews plus a new one adds only the new one.
    store.applyThemeAssignments(productID,
                                {ThemeAssignment{std::nullopt, ThemeKind::pain, "Contact", "", {stored[0].id}}},
                                {stored[0].id}, *env.now);
    // r1 is still the newest item here, so a limit of 1 returns it, now with its theme and triage
    // time. Comparing the whole item after the second sync shows that fetching r1 again changes
    // none of its fields.
    const UserVoiceItem grouped = store.fetchVoiceItems(1).at(0);
    feed->reviews["com.example.trailmark"].push_back(record("r3", "New.", *env.now - 1h));
    *env.now += 1h;
    sync().sync(entry());
    stored = items();
    ASSERT_EQ(stored.size(), 3u);
    // r3 is dated one hour before the first sync, so it is newer than r1 and takes index 0, which
    // moves r1 to 1.
    EXPECT_EQ(stored[0].externalID, "r3");
    EXPECT_EQ(stored[1], grouped);
    EXPECT_EQ(stateOf(surfaceID)->lastSyncAt, *env.now);
}

TEST_F(ReviewSyncTest, EachSurfaceGetsItsOwnOutcome) {
    play = nullptr; // no Google Play key
    feed->failures.emplace("com.example.gone", ConnectorErrors::notOnAppStore("com.example.gone"));
    feed->failures.emplace("com.example.direct", ConnectorErrors::notOnAppStore("com.example.direct"));
    feed->reviews["com.example.works"] = {record("w1", "Fine.", *env.now - 1h)};
    feed->reviews[""] = {record("e1", "Blank id.", *env.now - 1h)};

    // A failing iPhone surface comes first; the Mac surface after it is still fetched.
    const auto first = productWith("First", {{SurfaceKind::iPhone, " com.example.gone\n"},
                                             {SurfaceKind::android, "com.example.android"},
                                             {SurfaceKind::mac, "com.example.works"},
                                             {SurfaceKind::website, "https://example.com"}});
    const auto second = productWith("Second", {{SurfaceKind::mac, "com.example.direct"}});
    const auto third = productWith("Third", {{SurfaceKind::mac, ""}, {SurfaceKind::webApp, "https://app.example"}});
    const auto fourth = productWith("Fourth", {{SurfaceKind::mac, "   "}});
    for (const auto& made : {first, second, third, fourth}) sync().sync(made);

    // The identifier stored as " com.example.gone\n" is trimmed before the connector sees it. The
    // Android and web identifiers don't appear, and the failing first surface doesn't keep the Mac
    // one after it from being fetched.
    EXPECT_EQ(feed->asked,
              (std::vector<std::string>{"com.example.gone", "com.example.works", "com.example.direct", ""}));
    // value() throws when the surface has no state, so a nullopt from this helper means a recorded
    // sync without an error.
    const auto error = [&](const Surface& surface) { return stateOf(surface.id).value().lastError; };
    EXPECT_EQ(error(first.surfaces[0]), ConnectorErrors::notOnAppStore("com.example.gone").message());
    // With no connector for the surface, the sync records an instruction for the user instead of
    // failing. The source stays empty, as there was none to ask.
    EXPECT_EQ(error(first.surfaces[1]), "Connect Google Play to fetch these reviews.");
    EXPECT_EQ(stateOf(first.surfaces[1].id)->source, std::nullopt);
    EXPECT_EQ(error(first.surfaces[2]), std::nullopt);
    // A website gets no state at all, rather than an error: it isn't a place that reviews are
    // fetched from.
    EXPECT_FALSE(stateOf(first.surfaces[3].id));
    // The connector threw the same kind of error as for the iPhone surface above, which kept the
    // connector's own message. A Mac surface gets its own sentence, because a Mac app can be sold
    // outside the store.
    EXPECT_EQ(error(second.surfaces[0]),
              "Not found on the Mac App Store. Apps sold directly have no public reviews to fetch.");
    // The source is recorded even though the fetch failed, since a connector was there to ask.
    EXPECT_EQ(stateOf(second.surfaces[0].id)->source, ReviewSource::appStoreFeed);
    EXPECT_FALSE(stateOf(third.surfaces[0].id));
    EXPECT_FALSE(stateOf(third.surfaces[1].id));
    EXPECT_EQ(error(fourth.surfaces[0]), std::nullopt);
    std::vector<std::string> externalIDs;
    for (const auto& item : items()) externalIDs.push_back(item.externalID);
    // Both reviews carry the same date, so newest-first order doesn't settle which comes first.
    // Sorting makes the comparison independent of that.
    std::sort(externalIDs.begin(), externalIDs.end());
    EXPECT_EQ(externalIDs, (std::vector<std::string>{"e1", "w1"}));
}

TEST_F(ReviewSyncTest, AFailedStoreWriteStoresNothingOfTheFetchAndIsTheSurfacesError) {
    feed->reviews["com.example.trailmark"] = {record("r1", "One.", *env.now), record("r2", "Two.", *env.now)};
    // Fails the insert of r2 alone. Inserting r1 works, and so does saving the surface's state,
    // which is a different table.
    store.database().exclusive([](Connection& c) {
        c.execute("CREATE TEMP TRIGGER noSecond BEFORE INSERT ON userVoiceItem WHEN NEW.externalID = 'r2' "
                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    sync().sync(entry());
    // r1 stands first in the reply and could be inserted by itself, so an empty table shows that
    // the reviews of one fetch are written as a unit: either they all go in or none does.
    EXPECT_TRUE(items().empty());
    // The state was saved in spite of the failed write, and sync() returned normally. The failure
    // therefore belongs to this surface and doesn't reach the caller.
    const auto state = stateOf(surfaceID);
    ASSERT_TRUE(state && state->lastError);
    EXPECT_NE(state->lastError->find("disk full"), std::string::npos) << *state->lastError;
}

// ----- Review themes

class ReviewThemesTest : public ResearchFixture {
protected:
    // Untriaged reviews, the first the newest, one hour apart.
    std::vector<UserVoiceItem> addReviews(int count, Date newest, const std::string& text = "Review text") {
        // The result is in newest-first order, the order in which reviews are labelled, so
        // reviews[i] becomes R(i+1) as long as nothing else is untriaged. With 250 reviews the
        // last one is 249 hours older than the first. External IDs are built from the new IDs,
        // which keeps them distinct.
        std::vector<UserVoiceItem> made;
        for (int i = 0; i < count; ++i) {
            // Every other review has no rating; the rest rate 1.
            const auto rating = i % 2 ? std::nullopt : std::optional<std::int64_t>(1);
            const Uuid id = env.engine().newID();
            made.push_back(UserVoiceItem::fromReview(productID, surfaceID, ReviewSource::appStoreFeed,
                                                     record("x" + id.text(), text, newest - 1h * i, rating), id));
        }
        insert(made);
        return made;
    }

    UserTheme addTheme(std::string title, std::int64_t count, ThemeKind kind = ThemeKind::pain) {
        // The count and trend are written as given, with no reviews behind them. A test can thus
        // tell whether grouping replaced them with what the store really holds.
        UserTheme theme{.id = env.engine().newID(), .productID = productID, .kind = kind, .title = std::move(title),
                        .summary = "Old summary.", .itemCount = count, .trend = ThemeTrend::steady,
                        .updatedAt = *env.now - 24h * 60};
        insert(std::vector<UserTheme>{theme});
        return theme;
    }

    // Runs the themes job alone, without a run around it. The temporary runner lives until the end
    // of the whole expression, so the performer taken from it stays valid during the call.
    void group() { ReviewSync::groupThemes(entry(), store, runner().performer()); }

    std::map<std::string, UserTheme> themesByTitle() {
        std::map<std::string, UserTheme> out;
        // emplace keeps the first of two themes with the same title, so tests that use this map
        // need distinct titles.
        for (auto& theme : store.fetchThemes()) out.emplace(theme.title, theme);
        return out;
    }
    UserVoiceItem item(const Uuid& id) {
        for (auto& candidate : store.fetchVoiceItems(10000)) {
            if (candidate.id == id) return candidate;
        }
        throw std::runtime_error("no item");
    }
};

// Joins strings without escaping, so a quote or backslash in an argument would break the JSON.
// Labels must bring their own quotes and commas, and an empty string gives a valid reply without
// themes.
std::string themesReply(const std::string& items) { return R"({"themes":[)" + items + "]}"; }
std::string themeItem(std::string existing, std::string kind, std::string title, std::string summary,
                      std::string labels) {
    // An empty existing ID asks for a new theme; a label such as T2 continues the theme that had
    // that label in the prompt.
    return R"({"existingThemeID":")" + existing + R"(","kind":")" + kind + R"(","title":")" + title +
           R"(","summary":")" + summary + R"(","reviewIDs":[)" + labels + "]}";
}

TEST_F(ReviewThemesTest, NothingUntriagedSendsNoJob) {
    // No answer is queued, because the job must not be sent when there is nothing to group.
    group();
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(store.fetchThemes().empty());
}

TEST_F(ReviewThemesTest, TheRequestNamesThemesAndReviewsByLabel) {
    // Added with the smaller count first, to show that labels go by count and not by age: the
    // theme with 9 items becomes T1, the one with 5 T2.
    addTheme("Sync fails", 5);
    addTheme("Love the maps", 9, ThemeKind::praise);
    // 1300 characters, more than a prompt carries per review: the text expected below is cut to
    // 1200. The first review is rated 1 and the second has no rating, which covers both forms of
    // the bracket.
    const auto reviews = addReviews(2, *env.now - 1h, std::string(1300, 'a'));
    ai().answers = {reply(themesReply(""))};
    group();

    ASSERT_EQ(requests().size(), 1u);
    const AgentRequest sent = requests()[0];
    EXPECT_EQ(sent.type, AgentJobType::groupReviews);
    EXPECT_EQ(sent.schemaName, "user_themes");
    EXPECT_FALSE(sent.webAccess);
    EXPECT_EQ(sent.system, expectedText("review-themes-system.txt"));
    EXPECT_EQ(sent.schema, expectedText("user-themes-schema.json"));
    EXPECT_EQ(sent.prompt, "Product: Trailmark. Hiking maps.\n\n<existing_themes>\nT1 (praise): Love the maps\n"
                           "T2 (pain): Sync fails\n</existing_themes>\n\n<reviews>\nR1 [1 stars] Title " +
                               std::string(1200, 'a') + "\nR2 [no rating] Title " + std::string(1200, 'a') +
                               "\n</reviews>");
    // Every review sent is triaged, even with no theme in the reply.
    for (const auto& review : reviews) EXPECT_EQ(item(review.id).triagedAt, *env.now);

    // Without themes the list is empty.
    EXPECT_EQ(ReviewSync::themesPrompt(entry().product, {}, {}),
              "Product: Trailmark. Hiking maps.\n\n<existing_themes>\n\n</existing_themes>\n\n<reviews>\n\n</reviews>");
}

TEST_F(ReviewThemesTest, TheReplyPlacesEachReviewOnceAndContinuesLabelledThemes) {
    // With 9 items against 5, this theme is T1 and the next one T2 in the reply below.
    const UserTheme big = addTheme("Love the maps", 9, ThemeKind::praise);
    const UserTheme small = addTheme("Sync fails", 5);
    // Six reviews get the labels R1 to R6, so R7, R9 and U1 in the reply name nothing and are
    // ignored.
    const auto reviews = addReviews(6, *env.now - 1h);
    // Items are taken in order, and the first to name a review keeps it. R1 goes to T2, where its
    // repetition counts once. T9 is unknown, so that item makes a new theme, with R2 alone. The
    // item without a title makes no theme but still uses up R3, which leaves R4 for T1.
    ai().answers = {reply(themesReply(
        themeItem("T2", "praise", "Renamed", "", R"("R1","R1","R9")") + "," +     // continues Sync fails
        themeItem("T9", "request", "Export GPX", "People want GPX.", R"("R1","R2")") + "," + // R1 taken: R2 only
        themeItem("", "pain", "", "No title.", R"("R3")") + "," +                  // dropped, R3 still used up
        themeItem("", "pain", "Ghost", "Only unknown labels.", R"("R7","U1")") + "," +
        themeItem("T1", "praise", "Love the maps", "Now with trails.", R"("R3","R4")")))};
    group();

    const auto themes = themesByTitle();
    // Five items give three themes: the two that existed and Export GPX. The untitled item is
    // dropped, and so is Ghost, which has no known review.
    ASSERT_EQ(themes.size(), 3u);
    EXPECT_EQ(themes.at("Sync fails").id, small.id);
    // A continued theme keeps its kind and title: the reply said praise and Renamed, yet it is
    // still found here as Sync fails, a pain.
    EXPECT_EQ(themes.at("Sync fails").kind, ThemeKind::pain);
    EXPECT_EQ(themes.at("Sync fails").summary, "Old summary."); // an empty summary keeps the old one
    EXPECT_EQ(themes.at("Love the maps").summary, "Now with trails.");
    EXPECT_EQ(themes.at("Export GPX").kind, ThemeKind::request);
    EXPECT_EQ(item(reviews[0].id).themeID, small.id);
    EXPECT_EQ(item(reviews[1].id).themeID, themes.at("Export GPX").id);
    // R3 was used up by the dropped item, so T1 couldn't claim it later.
    EXPECT_EQ(item(reviews[2].id).themeID, std::nullopt);
    EXPECT_EQ(item(reviews[3].id).themeID, big.id);
    // Counts are what the store holds now: the stand-in counts of before are gone.
    EXPECT_EQ(themes.at("Love the maps").itemCount, 1);
    EXPECT_EQ(themes.at("Sync fails").itemCount, 1);
    // R5 and R6 appear nowhere in the reply and are triaged too, so the next job won't send them
    // again.
    for (const auto& review : reviews) EXPECT_TRUE(item(review.id).triagedAt);
    // The oldest review is an hour old: every trend is new.
    for (const auto& [title, theme] : themes) EXPECT_EQ(theme.trend, ThemeTrend::new_) << title;
}

TEST_F(ReviewThemesTest, TheNewestTwoHundredGoAndTheRestWait) {
    const auto reviews = addReviews(250, *env.now);
    ai().answers = {reply(themesReply(""))};
    group();
    // The limit of 1000 is above the 250 reviews added, so the count below is the true remainder:
    // 250 - 200 = 50. The first one waiting is reviews[200], the 201st newest.
    const auto waiting = store.fetchUntriagedVoiceItems(productID, 1000);
    ASSERT_EQ(waiting.size(), 50u);
    EXPECT_EQ(waiting[0].id, reviews[200].id);
    // The space ends the label, so the search matches R200 itself and not a longer number that
    // starts with the same digits.
    EXPECT_NE(requests()[0].prompt.text().find("R200 "), std::string::npos);
    EXPECT_EQ(requests()[0].prompt.text().find("R201 "), std::string::npos);
}

TEST_F(ReviewThemesTest, AnUnusableReplyWritesNothing) {
    const auto reviews = addReviews(2, *env.now);
    // Three ways to be unusable: a theme kind that doesn't exist, an item without its other
    // fields, and a root that is an array instead of an object.
    for (const std::string& bad : {themesReply(themeItem("", "complaint", "Odd kind", "", R"("R1")")),
                                  std::string(R"({"themes":[{"kind":"pain"}]})"), std::string("[]")}) {
        ai().answers = {reply(bad)};
        try {
            group();
            ADD_FAILURE() << bad;
        } catch (const RunError& error) {
            EXPECT_EQ(error.kind(), RunError::Kind::unusableResponse);
        }
        // The same two reviews must still be untriaged after each bad reply, so a later job can
        // send them again. Marking them before the reply has been read would lose them.
        EXPECT_EQ(store.fetchUntriagedVoiceItems(productID, 10).size(), 2u);
        EXPECT_TRUE(store.fetchThemes().empty());
    }
}

TEST_F(ReviewThemesTest, AnotherProductsReviewsAndThemesAreNeverTouched) {
    const Uuid otherID = store.saveProduct(
        ProductDraft{.name = "Other", .summary = "", .identifiers = {{SurfaceKind::iPhone, "com.other"}}},
        std::nullopt, *env.now);
    // saveProduct returns just the ID, so the entry is read back to get at the ID of its surface.
    PortfolioEntry other;
    for (auto& candidate : store.fetchPortfolioEntries()) {
        if (candidate.id() == otherID) other = candidate;
    }
    const UserVoiceItem foreign =
        UserVoiceItem::fromReview(otherID, other.surfaces.at(0).id, ReviewSource::appStoreFeed,
                                  record("o1", "Other.", *env.now), env.engine().newID());
    insert(std::vector<UserVoiceItem>{foreign});
    const auto reviews = addReviews(1, *env.now);
    // The store is handed an assignment naming the other product's review: it is ignored.
    const ThemeAssignment mixed{std::nullopt, ThemeKind::pain, "Mixed", "", {reviews[0].id, foreign.id}};
    // Calls the store directly, since labels in a job's reply can only name reviews of the product
    // that was sent. The foreign ID stands both in the theme and in the list to triage, and must
    // be ignored in both places.
    store.applyThemeAssignments(productID, {mixed}, {reviews[0].id, foreign.id}, *env.now);
    EXPECT_EQ(item(foreign.id), foreign);
    // Two reviews were named but one belongs to this product, so the count is 1.
    EXPECT_EQ(themesByTitle().at("Mixed").itemCount, 1);
    EXPECT_EQ(themesByTitle().at("Mixed").productID, productID);
}

// Trends once the product has history: the counts of the last 28 days against the 28 before.
TEST_F(ReviewThemesTest, TrendsFollowTheLastTwentyEightDays) {
    struct Case {
        int recent, previous;
        ThemeTrend trend;
    };
    // The trend isn't a matter of ratio alone: 10 against 8 and 5 against 4 are both 1.25 times,
    // but the first gains two reviews and grows while the second gains one and is steady. The last
    // two cases have zero on one side, where a ratio would say nothing useful or divide by zero.
    const Case cases[] = {{6, 4, ThemeTrend::growing},  {10, 8, ThemeTrend::growing}, {5, 4, ThemeTrend::steady},
                          {0, 2, ThemeTrend::shrinking}, {3, 0, ThemeTrend::growing}};
    // A review 100 days old, triaged long ago and in no theme, gives the product its history.
    UserVoiceItem oldest = addReviews(1, *env.now - 24h * 100).at(0);
    // An empty list of assignments with one ID only marks that review as triaged. It stays out of
    // the job below, so the labels there start with the reviews of the cases.
    store.applyThemeAssignments(productID, {}, {oldest.id}, *env.now - 24h * 99);
    // Reviews come back newest first: build the labels in that order.
    std::vector<UserVoiceItem> made;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Gives each case its own 20 minutes, more than its reviews need at one a minute, so no
        // two reviews in a window share a time. The largest offset is 82 minutes, far less than
        // the day between 27 and 28, so the recent ones stay inside the window.
        const int spread = static_cast<int>(i) * 20;
        for (int k = 0; k < cases[i].recent; ++k)
            made.push_back(addReviews(1, *env.now - 24h * 27 - 1min * (spread + k))[0]);
        for (int k = 0; k < cases[i].previous; ++k)
            made.push_back(addReviews(1, *env.now - 24h * 28 - 1min * (spread + k))[0]);
    }
    // Newest first puts the 24 recent reviews of the cases at R1 to R24 and the 18 previous ones
    // at R25 to R42. Together that is 42, below the 200 one job takes.
    const auto untriaged = store.fetchUntriagedVoiceItems(productID, 200);
    std::map<Uuid, std::string> labelByID;
    for (std::size_t i = 0; i < untriaged.size(); ++i) labelByID[untriaged[i].id] = "R" + std::to_string(i + 1);
    std::size_t next = 0;
    std::string items;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string labels;
        // made runs case by case, with the recent reviews before the previous ones, so next walks
        // it in step with these loops while the map supplies the label. Case 0 thus gets R1 to R6
        // and R25 to R28.
        for (int k = 0; k < cases[i].recent + cases[i].previous; ++k)
            labels += (labels.empty() ? "\"" : ",\"") + labelByID.at(made[next++].id) + "\"";
        items += (items.empty() ? "" : ",") + themeItem("", "pain", "Case " + std::to_string(i), "", labels);
    }
    ai().answers = {reply(themesReply(items))};
    group();
    const auto themes = themesByTitle();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const UserTheme& theme = themes.at("Case " + std::to_string(i));
        // The count takes in both windows, for example 6 + 4 = 10 for case 0, while the trend
        // compares one window with the other.
        EXPECT_EQ(theme.itemCount, cases[i].recent + cases[i].previous) << i;
        EXPECT_EQ(theme.trend, cases[i].trend) << i;
    }
}

} // namespace
} // namespace bw
