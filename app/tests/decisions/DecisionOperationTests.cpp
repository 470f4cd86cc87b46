// The decision board's selection and decisions on a real store: what each decision leaves in the stored
// recommendations, in the selection and in the inspector.

#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "core/ProductCapability.h"
#include "core/Recommendation.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>

namespace bw::testsupport::decision_operation_tests {
namespace {

using std::chrono::hours;

// Puts cards into the store, loads a model from it, applies a decision, then reads back the store,
// the selection, the inspector and the error message. Cards are added with an age in hours, which
// fixes their default order, newest first. Those added before the load are in the model; later
// ones need another reload. The tests keep their own copies of the cards, and a copy can differ
// from the stored record, so results are looked up by id.
class Decisions : public ::testing::Test {
protected:
    Decisions() {
        product = store().saveProduct(ProductDraft{"Trailmark", "Maps for hikers", {}}, std::nullopt, testNow - hours(48));
        other = store().saveProduct(ProductDraft{"Ledgerly", "Budgets", {}}, std::nullopt, testNow - hours(48));
    }

    PortfolioStore& store() { return *harness.store; }

    // A stored recommendation of the product, created `age` hours ago.
    Recommendation add(const Uuid& productID, const std::string& title, int age,
                       RecommendationStatus status = RecommendationStatus::proposed) {
        Recommendation recommendation = sampleRecommendation(productID, title, testNow - hours(age));
        recommendation.status = status;
        // Only parked cards get these fields. The note and the date are what the parking test
        // expects to survive a second parking.
        if (status == RecommendationStatus::parked) {
            recommendation.parkedPriority = RatingLevel::low;
            recommendation.parkedNote = "Later";
            recommendation.parkedAt = testNow - hours(age);
        }
        store().insertRecommendations({recommendation});
        return recommendation;
    }

    // Reads what the model has loaded, as the counterpart of stored, which reads the store. A
    // missing card fails the test without stopping it, so the proposed status returned then is
    // only a filler.
    static RecommendationStatus firstMatchingStatus(const AppModel& model, const Uuid& id) {
        for (const Recommendation& recommendation : model.recommendations())
            if (recommendation.id == id) return recommendation.status;
        ADD_FAILURE() << "not loaded: " << id.text();
        return RecommendationStatus::proposed;
    }

    Recommendation stored(const Uuid& id) {
        for (const Recommendation& recommendation : store().fetchRecommendations())
            if (recommendation.id == id) return recommendation;
        ADD_FAILURE() << "no recommendation " << id.text();
        return {};
    }

    AppModel& loaded() {
        AppModel& model = harness.makeModel();
        await(model.reload());
        return model;
    }

    // Keeps the model's own order, which makes this the check for the order on the board.
    std::vector<std::string> awaitingTitles(AppModel& model) {
        std::vector<std::string> titles;
        for (const Recommendation& recommendation : model.proposedRecommendations())
            titles.push_back(recommendation.title);
        return titles;
    }

    ModelHarness harness;
    Uuid product;
    Uuid other;
};

// The cards already selected fix the product: with a Trailmark card in, the Ledgerly one is
// refused, while a parked card of the same product is let in. Declined and briefed cards are
// refused even when nothing is selected.
TEST_F(Decisions, SelectionStaysWithinOneProductAndSkipsBriefedAndDeclinedCards) {
    const Recommendation first = add(product, "Offline maps", 5);
    const Recommendation second = add(product, "Trail notes", 4, RecommendationStatus::parked);
    const Recommendation foreign = add(other, "Budgets", 3);
    const Recommendation declined = add(product, "Dark mode", 2, RecommendationStatus::declined);
    Recommendation briefed = add(product, "Widgets", 1, RecommendationStatus::accepted);
    AppModel& model = loaded();
    // Set after the load and on this copy alone, so the value passed to the model has a brief
    // while the loaded card has none.
    briefed.briefLineageID = Uuid::random();

    EXPECT_TRUE(model.canSelectRecommendation(foreign)); // nothing selected yet
    EXPECT_FALSE(model.canSelectRecommendation(declined));
    EXPECT_FALSE(model.canSelectRecommendation(briefed));

    model.toggleSelection(first);
    model.toggleSelection(foreign);
    model.toggleSelection(declined);
    model.toggleSelection(second);
    EXPECT_EQ(model.selection(), (AppModel::IDSet{first.id, second.id}));
    ASSERT_TRUE(model.selectionEntry());
    EXPECT_EQ(model.selectionEntry()->id(), product);

    // A selected card comes out again, even once it no longer qualifies.
    model.toggleSelection(briefed);
    // Same id as the selected card, but now with a brief. Removal goes by id and skips the check
    // that keeps such cards from being added.
    Recommendation firstBriefed = first;
    firstBriefed.briefLineageID = Uuid::random();
    model.toggleSelection(firstBriefed);
    EXPECT_EQ(model.selection(), (AppModel::IDSet{second.id}));

    // A selection naming nothing loaded belongs to no product.
    model.setSelection({Uuid::random()});
    EXPECT_FALSE(model.selectionEntry());
    EXPECT_TRUE(model.canSelectRecommendation(foreign));
}

// One card still to be accepted is enough. An empty selection and one holding just an accepted
// card give false; adding a parked card to the accepted one gives true.
TEST_F(Decisions, AcceptingTheSelectionNeedsACardNotYetAccepted) {
    const Recommendation accepted = add(product, "Offline maps", 5, RecommendationStatus::accepted);
    const Recommendation parked = add(product, "Trail notes", 4, RecommendationStatus::parked);
    AppModel& model = loaded();
    EXPECT_FALSE(model.canAcceptSelection());
    model.toggleSelection(accepted);
    EXPECT_FALSE(model.canAcceptSelection());
    model.toggleSelection(parked);
    EXPECT_TRUE(model.canAcceptSelection());
}

TEST_F(Decisions, DeclineSelectionOpensTheSheetInModelOrderAndKeepsTheSelection) {
    AppModel& model = loaded();
    // The decline sheet opens even with nothing selected.
    model.declineSelection();
    ASSERT_TRUE(model.editor());
    EXPECT_EQ(model.editor()->kind(), Editor::Kind::decline);

    const Recommendation older = add(product, "Offline maps", 5);
    const Recommendation newer = add(product, "Trail notes", 4);
    await(model.reload());
    // The older card is picked first, yet the sheet lists the newer one first, so the order comes
    // from the model and not from the clicks.
    model.toggleSelection(older);
    model.toggleSelection(newer);
    model.declineSelection();
    const auto& listed = std::get<std::vector<Recommendation>>(model.editor()->payload());
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].id, newer.id); // recommendations are loaded newest first
    EXPECT_EQ(model.selection().size(), 2U);
}

TEST_F(Decisions, ACombinedBriefIsRequestedInBoardPriorityOrder) {
    store().setProductEUMarket(product, EUMarket::no);
    Recommendation low = add(product, "Low impact", 5);
    // Nine hours old against five for the other card, and selected second, so age and click order
    // would both put it last; its high impact is what brings it to the front. It is built by hand
    // because add stores a card before its impact could be changed.
    Recommendation high = sampleRecommendation(product, "High impact", testNow - hours(9));
    high.userImpact = RatingLevel::high;
    store().insertRecommendations({high});
    AppModel& model = loaded();
    model.createCombinedBrief();
    EXPECT_FALSE(model.pendingBrief());

    model.toggleSelection(low);
    model.toggleSelection(high);
    // A QSignalSpy counts only signals sent after it was made, so it has to exist before the call.
    // The brief may be published after the call returns, hence the wait below.
    QSignalSpy published(&model, &AppModel::pendingBriefChanged);
    model.createCombinedBrief();
    ASSERT_TRUE(settle([&] { return published.count() >= 1; }));
    ASSERT_TRUE(model.pendingBrief());
    EXPECT_EQ(model.pendingBrief()->recommendationIDs, (std::vector<Uuid>{high.id, low.id}));
    EXPECT_FALSE(model.pendingBrief()->lineageID);
    EXPECT_EQ(model.selection().size(), 2U);
}

// One row per decision: what is stored afterwards, and what happens to the selection and the inspector.
TEST_F(Decisions, EachDecisionStoresItsStatusAndFollowsUpOnSelectionAndInspector) {
    struct Row {
        const char* name;
        RecommendationStatus from;
        std::function<QCoro::Task<void>(AppModel&, const Recommendation&)> decide;
        RecommendationStatus stored;
        // Selection and inspector are independent of each other: restoring closes the inspector
        // but keeps the card selected, while adjusting and accepting does the opposite.
        bool leavesSelection;
        bool closesInspector;
    };
    const std::vector<Row> rows = {
        {"accept", RecommendationStatus::proposed,
         [](AppModel& model, const Recommendation& r) { return model.acceptRecommendations({r.id}); },
         RecommendationStatus::accepted, true, true},
        {"park", RecommendationStatus::proposed,
         [](AppModel& model, const Recommendation& r) {
             return model.parkRecommendations(r.id, RatingLevel::high, "After launch");
         },
         RecommendationStatus::parked, true, true},
        {"restore", RecommendationStatus::parked,
         [](AppModel& model, const Recommendation& r) { return model.restoreRecommendation(r.id); },
         RecommendationStatus::proposed, false, true},
        {"decline", RecommendationStatus::proposed,
         [](AppModel& model, const Recommendation& r) {
             return model.declineRecommendations({r}, DeclineReason::notDoing, "Not for us");
         },
         RecommendationStatus::declined, true, true},
        {"adjust without accepting", RecommendationStatus::proposed,
         [](AppModel& model, const Recommendation& r) {
             Recommendation edited = r;
             edited.title = "Offline maps, adjusted";
             return model.saveAdjustedRecommendation(edited, false);
         },
         RecommendationStatus::proposed, false, false},
        {"adjust and accept", RecommendationStatus::proposed,
         [](AppModel& model, const Recommendation& r) {
             Recommendation edited = r;
             edited.title = "Offline maps, adjusted";
             return model.saveAdjustedRecommendation(edited, true);
         },
         RecommendationStatus::accepted, true, false},
    };
    // One model serves the whole table, and cards of earlier rows stay in the store under the same
    // titles, so only ids tell them apart.
    AppModel& model = loaded();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Recommendation card = add(product, "Offline maps", 5, row.from);
        // Selected too but not decided on, so it shows that a decision takes out its own card
        // instead of clearing the selection.
        const Recommendation bystander = add(product, "Trail notes", 6, row.from);
        await(model.reload());
        model.setSelection({card.id, bystander.id});
        model.setSelectedRecommendation(card);

        await(row.decide(model, card));
        EXPECT_EQ(stored(card.id).status, row.stored);
        EXPECT_EQ(model.selection().contains(card.id), !row.leavesSelection);
        EXPECT_TRUE(model.selection().contains(bystander.id));
        EXPECT_EQ(model.selectedRecommendation().has_value(), !row.closesInspector);
        if (!row.closesInspector) {
            EXPECT_EQ(model.selectedRecommendation(), stored(card.id)); // shows the stored text
        }
        EXPECT_EQ(firstMatchingStatus(model, card.id), row.stored); // reloaded
        EXPECT_FALSE(model.errorMessage());
    }
}

// A blank note doesn't overwrite: three spaces leave Later in place, and the first parking date
// stays, while the priority goes from low to high. The inspector shows a different card and closes
// all the same.
TEST_F(Decisions, ParkingClosesTheInspectorWhateverItShowsAndKeepsAnEarlierNote) {
    const Recommendation parked = add(product, "Offline maps", 5, RecommendationStatus::parked);
    const Recommendation shown = add(product, "Trail notes", 4);
    AppModel& model = loaded();
    model.setSelectedRecommendation(shown);
    await(model.parkRecommendations(parked.id, RatingLevel::high, "   "));
    EXPECT_FALSE(model.selectedRecommendation());
    const Recommendation after = stored(parked.id);
    EXPECT_EQ(after.parkedNote, std::optional<std::string>("Later"));
    EXPECT_EQ(after.parkedAt, parked.parkedAt);
    EXPECT_EQ(after.parkedPriority, RatingLevel::high);
}

// Declining as already built records one capability tied to the card by id. Restoring has to
// remove it, or the product would keep a capability for a card that is proposed again.
TEST_F(Decisions, DecliningAsBuiltThenRestoringLeavesNoCapability) {
    const Recommendation card = add(product, "Offline maps", 5);
    AppModel& model = loaded();
    await(model.declineRecommendations({card}, DeclineReason::alreadyBuilt, ""));
    // Fetches from the store on each call, so the same lambda counts before and after the restore.
    auto capabilities = [&] {
        std::size_t count = 0;
        for (const ProductCapability& capability : store().fetchCapabilities())
            if (capability.recommendationID == card.id) ++count;
        return count;
    };
    EXPECT_EQ(capabilities(), 1U);
    EXPECT_EQ(model.declinedRecommendations().size(), 1U);
    await(model.restoreRecommendation(card.id));
    EXPECT_EQ(capabilities(), 0U);
    EXPECT_EQ(stored(card.id).status, RecommendationStatus::proposed);
}

TEST_F(Decisions, AFailingDecisionStillFollowsUpAndReloads) {
    const Recommendation card = add(product, "Offline maps", 5);
    AppModel& model = loaded();
    model.setSelection({card.id});
    model.setSelectedRecommendation(card);
    // Decisions and reloads both fail now.
    store().write([](Connection& c) { c.execute("ALTER TABLE recommendation RENAME TO recommendationAway"); });

    await(model.acceptRecommendations({card.id}));
    EXPECT_TRUE(model.errorMessage());
    // The accept failed, yet selection and inspector are cleared just as after a successful one.
    EXPECT_TRUE(model.selection().empty());
    EXPECT_FALSE(model.selectedRecommendation());
}

// Awaiting is ranked across the whole portfolio: A B C D in board order (newest first among unranked ones).
TEST_F(Decisions, MovingACardRanksTheWholeAwaitingList) {
    const Recommendation d = add(other, "D", 4);
    const Recommendation c = add(product, "C", 3);
    const Recommendation b = add(other, "B", 2);
    const Recommendation a = add(product, "A", 1);
    AppModel& model = loaded();
    ASSERT_EQ(awaitingTitles(model), (std::vector<std::string>{"A", "B", "C", "D"}));

    QSignalSpy reloads(&model, &AppModel::recommendationsChanged);
    await(model.moveRecommendation(a.id, a.id)); // onto itself
    // A dropped card goes directly before its target. A already stands before B, so the order
    // stays, nothing reloads and no rank is written.
    await(model.moveRecommendation(a.id, b.id)); // onto the card that follows it
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_FALSE(stored(a.id).ownerRank);

    await(model.moveRecommendation(b.id, a.id)); // onto the card before it: a swap
    EXPECT_EQ(awaitingTitles(model), (std::vector<std::string>{"B", "A", "C", "D"}));
    // The order is B A C D at this point. Taking B out leaves A C D, and putting it before D gives
    // A C B D.
    await(model.moveRecommendation(b.id, d.id)); // two places on: down by one
    EXPECT_EQ(awaitingTitles(model), (std::vector<std::string>{"A", "C", "B", "D"}));
    // A move numbers the whole list from 0, including cards that weren't dragged and cards of the
    // other product.
    EXPECT_EQ(stored(a.id).ownerRank, 0);
    EXPECT_EQ(stored(c.id).ownerRank, 1);
    EXPECT_EQ(stored(b.id).ownerRank, 2);
    EXPECT_EQ(stored(d.id).ownerRank, 3);
}

// By age alone the parked card, three hours old, would come after both A and B. Dropped on B, it
// awaits a decision again and stands directly before B.
TEST_F(Decisions, ADroppedParkedCardIsRestoredFirstAndABriefedOneStays) {
    const Recommendation b = add(product, "B", 2);
    const Recommendation a = add(product, "A", 1);
    const Recommendation parked = add(product, "Parked", 3, RecommendationStatus::parked);
    Recommendation briefed = sampleRecommendation(product, "Briefed", testNow - hours(4));
    briefed.status = RecommendationStatus::accepted;
    // A move passes only ids, so the brief has to be in the stored record here, and add has no
    // parameter for it.
    briefed.briefLineageID = Uuid::random();
    store().insertRecommendations({briefed});
    AppModel& model = loaded();

    await(model.moveRecommendation(parked.id, b.id));
    EXPECT_EQ(awaitingTitles(model), (std::vector<std::string>{"A", "Parked", "B"}));
    // A card with a brief ignores the drop: it stays accepted and the awaiting list doesn't
    // change.
    await(model.moveRecommendation(briefed.id, a.id));
    EXPECT_EQ(stored(briefed.id).status, RecommendationStatus::accepted);
    EXPECT_EQ(awaitingTitles(model), (std::vector<std::string>{"A", "Parked", "B"}));
}

} // namespace
} // namespace bw::testsupport::decision_operation_tests
