// The recommendation cards on the offscreen platform: the tag row's eleven slots, the card's parts and
// surface, the selection checkbox's one-product rule, and the shipped work under the board.

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/RequireChild.h"
#include "app/views/board/RecommendationCard.h"
#include "app/views/board/RecommendationTags.h"
#include "app/views/board/RecommendationBoard.h"
#include "app/views/board/RecommendationsTab.h"
#include "app/views/board/SelectionBar.h"
#include "app/views/board/ShippedWork.h"
#include "app/views/shell/MainWindow.h"
#include "core/JobPreview.h"
#include "core/Roadmap.h"
#include "core/WorkOutcome.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <gtest/gtest.h>

namespace bw::testsupport::board_card_tests {
namespace {

using namespace std::chrono_literals;
namespace Palette = kit::Palette;

// Base for the cases below: unchanged, it yields exactly the tags "Goal-led" and "Quick win", so
// any other tag in an expected list comes from the change a case makes. The id is random, so two
// calls never stand for the same recommendation.
Recommendation plain(RecommendationStatus status = RecommendationStatus::proposed) {
    Recommendation r = sampleRecommendation(Uuid::random(), "Offline maps", testNow);
    r.status = status;
    r.origin = RecommendationOrigin::goalLedResearch;
    r.horizon = RecommendationHorizon::quickWin;
    return r;
}

// Keeps the order of the tags, so comparing the result with a list checks position as well as
// presence, and a failure prints readable strings instead of whole specs.
std::vector<std::string> texts(const std::vector<TagSpec>& tags) {
    std::vector<std::string> result;
    for (const TagSpec& tag : tags)
        result.push_back(tag.text.toStdString());
    return result;
}

// Each expected list is complete and ordered. A slot that does not apply leaves no gap, and an
// unwanted extra tag fails the case just as a missing one does.
TEST(RecommendationTags, SlotsShowInOrderOnlyWhenTheyApply) {
    // One row: change edits a fresh plain() recommendation and progress is handed over separately,
    // because the work's stage is not stored on the recommendation itself.
    struct Case {
        const char* name;
        std::function<void(Recommendation&)> change;
        std::optional<WorkProgress> progress;
        std::vector<std::string> expected;
    };
    // The label "Shipped Mar 4" is made from this date's month and day; the year and the time do
    // not show. The optional verdict is empty, so no outcome tag follows it.
    const WorkProgress shipped{WorkStage::shipped, *parseDatabaseText("2026-03-04 12:00:00.000"), std::nullopt};
    const std::vector<Case> cases = {
        {"plain goal-led", [](Recommendation&) {}, std::nullopt, {"Goal-led", "Quick win"}},
        {"growth channel wins over the origin",
         [](Recommendation& r) {
             // With a channel set, its name takes the origin's slot, so "Referrals" stands where
             // "Growth" would; the next case leaves the channel unset and gets "Growth".
             r.origin = RecommendationOrigin::growthResearch;
             r.growthChannel = GrowthChannel::referrals;
         },
         std::nullopt, {"Referrals", "Quick win"}},
        {"growth without a channel", [](Recommendation& r) { r.origin = RecommendationOrigin::growthResearch; },
         std::nullopt, {"Growth", "Quick win"}},
        {"owner's idea is never 'adjusted'",
         [](Recommendation& r) {
             // adjustedAt is set on purpose, to show that the owner's own idea suppresses
             // "Adjusted by you". The fit and risk ratings come before the origin.
             r.origin = RecommendationOrigin::ownerIdea;
             r.adjustedAt = testNow;
             r.ideaFit = RatingLevel::high;
             r.ideaRisk = RatingLevel::medium;
         },
         std::nullopt, {"Strong fit", "Medium risk", "Your idea", "Quick win"}},
        {"everything a proposal can carry",
         [](Recommendation& r) {
             // The status stays proposed here, so the parked priority shows whatever lane the
             // recommendation is in now. These fields together give seven tags and fix their
             // relative order.
             r.parkedPriority = RatingLevel::high;
             r.hasNewEvidence = true;
             r.possiblyBuilt = "Offline packs";
             r.adjustedAt = testNow;
             r.isSpeculative = true;
             r.horizon = RecommendationHorizon::biggerBet;
         },
         std::nullopt,
         {"High", "New evidence", "May already exist", "Goal-led", "Adjusted by you", "Bigger bet", "Speculative"}},
        {"declined keeps its reason, loses 'may already exist'",
         [](Recommendation& r) {
             // possiblyBuilt holds the same text as in the case above, yet its tag disappears: the
             // declined status decides that, not the field. The reason takes the leading place.
             r.status = RecommendationStatus::declined;
             r.declineReason = DeclineReason::notDoing;
             r.possiblyBuilt = "Offline packs";
         },
         std::nullopt, {"Not doing", "Goal-led", "Quick win"}},
        {"a reason left on a restored one shows nothing",
         [](Recommendation& r) { r.declineReason = DeclineReason::disagree; }, std::nullopt, {"Goal-led", "Quick win"}},
        {"accepted without a brief", [](Recommendation& r) { r.status = RecommendationStatus::accepted; },
         std::nullopt, {"Needs brief", "Goal-led", "Quick win"}},
        {"accepted in progress that got worse", [](Recommendation& r) { r.status = RecommendationStatus::accepted; },
         WorkProgress{WorkStage::inProgress, std::nullopt, OutcomeVerdict::worse},
         {"In progress", "Got worse", "Goal-led", "Quick win"}},
        {"shipped with a date", [](Recommendation& r) { r.status = RecommendationStatus::accepted; }, shipped,
         {"Shipped Mar 4", "Goal-led", "Quick win"}},
        {"shipped without a date", [](Recommendation& r) { r.status = RecommendationStatus::accepted; },
         WorkProgress{WorkStage::shipped, std::nullopt, std::nullopt}, {"Shipped", "Goal-led", "Quick win"}},
        {"progress counts only when accepted", [](Recommendation& r) { r.status = RecommendationStatus::parked; },
         shipped, {"Goal-led", "Quick win"}},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one case's change cannot leak into the next.
        Recommendation r = plain();
        c.change(r);
        // The case's name is added to a failure because every row fails on this same line, and
        // EXPECT lets the remaining rows run.
        EXPECT_EQ(texts(recommendationTags(r, c.progress)), c.expected) << c.name;
    }
}

TEST(RecommendationTags, ColoursFollowTheirSchemes) {
    Recommendation r = plain();
    // The two changes put one tag on either side of the plain pair: Medium, Goal-led, Quick win,
    // Speculative, at indices 0 to 3.
    r.parkedPriority = RatingLevel::medium;
    r.isSpeculative = true;
    const auto tags = recommendationTags(r, std::nullopt);
    // An ASSERT, since the lines below index up to 3 and would read past the end of a shorter
    // list.
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].foreground, Palette::attention());
    // The background is a faint wash of the scheme's own colour. The wash has its own opacity for
    // each scheme, 0.17 here and 0.22 for the origin, so the two are checked separately.
    EXPECT_EQ(tags[0].background, Palette::withOpacity(Palette::attention(), 0.17));
    EXPECT_EQ(tags[1].foreground, Palette::accentLight()); // Goal-led
    EXPECT_EQ(tags[1].background, Palette::withOpacity(Palette::accent(), 0.22));
    EXPECT_EQ(tags[2].background, Palette::surfaceRaised()); // the horizon is neutral
    EXPECT_EQ(tags[3].foreground, Palette::building());
}

// Shared setup for the widget tests: one model with two products. first and second are the
// fixture's own copies, so editing them changes nothing in the model until setEntries is called
// again.
struct Cards : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;
    PortfolioEntry first;
    PortfolioEntry second;

    void SetUp() override {
        // Runs before any widget is made, so that cards are measured and painted with the kit's
        // look. The cast relies on the test program having already created a QApplication.
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
        first.product.id = Uuid::random();
        first.product.name = "Trailmark";
        second.product.id = Uuid::random();
        second.product.name = "Pocket Ledger";
        model->setEntries({first, second});
    }
    // Only builds the value and ties it to the product through productID; the test must still pass
    // it to setRecommendations.
    Recommendation of(const PortfolioEntry& entry, std::string title,
                      RecommendationStatus status = RecommendationStatus::proposed) {
        Recommendation r = plain(status);
        r.productID = entry.product.id;
        r.title = std::move(title);
        return r;
    }
    // An accepted recommendation with a brief, and its roadmap item at the stage (none for planned).
    Recommendation withBrief(const PortfolioEntry& entry, std::string title, std::optional<WorkStage> stage,
                             std::optional<Date> shippedAt = std::nullopt) {
        // The brief and the roadmap item go into the model here, but the returned recommendation
        // does not, so the caller has to set it. The lineage id links all three.
        Recommendation r = of(entry, std::move(title), RecommendationStatus::accepted);
        r.briefLineageID = Uuid::random();
        DesignBrief brief;
        brief.id = Uuid::random();
        brief.lineageID = *r.briefLineageID;
        brief.productID = entry.product.id;
        brief.recommendationIDs = {r.id};
        // Copies the list, appends and sets it back, so several calls in one test add up instead
        // of replacing the earlier briefs. The roadmap items below are handled the same way.
        auto briefs = model->briefs();
        briefs.push_back(brief);
        model->setBriefs(briefs);
        // Without a stage no item is stored at all, and the model still reports such work as
        // planned on the strength of its brief.
        if (stage) {
            auto items = model->roadmapItems();
            RoadmapItem item = RoadmapItem::planned(*r.briefLineageID, entry.product.id);
            item.stage = *stage;
            item.shippedAt = shippedAt;
            items.push_back(item);
            model->setRoadmapItems(items);
        }
        return r;
    }
};

TEST_F(Cards, ACardShowsItsPartsAndOpensTheInspector) {
    Recommendation r = of(first, "<b>Offline maps</b> for every trail, kept on the phone so that hikers never lose "
                                 "their way when the signal drops in a valley");
    r.kind = RecommendationKind::listingPositioning;
    r.userImpact = RatingLevel::high;
    // An empty goal link, as opposed to a missing one, must also leave the goal line empty.
    r.goalLink = "";
    model->setRecommendations({r});
    // The last argument makes the card name its product: true gives "Trailmark · Listing and
    // positioning", while false gives the kind alone, as the cardKindLine check below shows.
    RecommendationCard card(*model, r, true);
    // The height depends on how the text wraps, so it is asked for at the same width the card is
    // then given.
    card.resize(300, card.heightForWidth(300));
    card.show();
    // The title is drawn as written (never as markup), in full over several lines.
    EXPECT_EQ(card.titleText(), QString::fromStdString(r.title));
    EXPECT_EQ(card.accessibleName(), QString::fromStdString(r.title));
    // Taller than two lines of the title's font means at least part of a third line, which a title
    // cut to one or two lines could not reach.
    EXPECT_GT(card.titleRect().height(), QFontMetrics(kit::kitFont(14, QFont::DemiBold)).height() * 2)
        << "a long title wraps in full";
    EXPECT_LE(card.titleRect().right(), card.width() - 14);
    EXPECT_EQ(card.kindText(), QStringLiteral("Trailmark \u00B7 Listing and positioning"));
    EXPECT_EQ(card.impactText(), QStringLiteral("Impact High"));
    EXPECT_EQ(card.goalText(), QString());
    EXPECT_EQ(cardKindLine(*model, r, false), QStringLiteral("Listing and positioning"));

    // The checkbox sits 10 in from the top and trailing edges.
    ASSERT_NE(card.checkbox(), nullptr);
    // The box widget may be larger than its drawn square of 15, which sits in the middle, so half
    // the surplus is added to the widget's own margin. A widget 23 high at top 6 gives 6 + (23 -
    // 15) / 2 = 10.
    const QRect box = card.checkbox()->geometry();
    EXPECT_EQ(box.top() + (box.height() - 15) / 2, 10);
    // QRect::right() is the last column inside the rectangle, hence the extra 1. With the card 300
    // wide and a box 23 wide ending at column 293: 300 - 293 - 1 + 4 = 10.
    EXPECT_EQ(card.width() - box.right() - 1 + (box.width() - 15) / 2, 10);
    // A proposed recommendation has no brief, so there is nothing to mark as shipped and the
    // button is not created.
    EXPECT_EQ(card.markShipped(), nullptr);

    // The point lies in the card's body, well away from the checkbox in the trailing corner, so
    // the click reaches the card itself.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(model->selectedRecommendation());
    EXPECT_EQ(model->selectedRecommendation()->id, r.id);
    EXPECT_TRUE(model->selection().empty()) << "the body's click does not tick";
}

// A card that names its product follows the product's new name; one that does not keeps its kind alone, and a
// change of the entries that leaves the name keeps the card's line.
TEST_F(Cards, TheKindLineFollowsTheProductsNameWhereTheCardNamesIt) {
    Recommendation r = of(first, "Offline maps");
    r.kind = RecommendationKind::listingPositioning;
    model->setRecommendations({r});
    // Both cards exist before the rename, so what follows tests how a live card updates, not how a
    // new one reads the model.
    RecommendationCard named(*model, r, true);
    RecommendationCard plain(*model, r, false);
    // The copy keeps the product's id, which makes this the same product under a new name.
    PortfolioEntry renamed = first;
    renamed.product.name = "Trailmark Pro";
    model->setEntries({renamed, second});
    EXPECT_EQ(named.kindText(), QStringLiteral("Trailmark Pro \u00B7 Listing and positioning"));
    // The spoken description must be refreshed along with the drawn line, or a screen reader would
    // go on using the old name.
    EXPECT_EQ(named.accessibleDescription().contains(QStringLiteral("Trailmark Pro")), true);
    EXPECT_EQ(plain.kindText(), QStringLiteral("Listing and positioning"));
    PortfolioEntry other = second;
    other.product.name = "Pocket Ledger Plus";
    model->setEntries({renamed, other});
    EXPECT_EQ(named.kindText(), QStringLiteral("Trailmark Pro \u00B7 Listing and positioning"));
    // Its product gone, the card shows its kind alone.
    model->setEntries({other});
    EXPECT_EQ(named.kindText(), QStringLiteral("Listing and positioning"));
}

// The card reads its product's name only on a notice naming its product: its entry changed unannounced shows
// as it stood while the notices name other products.
TEST_F(Cards, TheKindLineListensOnlyForItsOwnProduct) {
    Recommendation r = of(first, "Offline maps");
    r.kind = RecommendationKind::listingPositioning;
    model->setRecommendations({r});
    RecommendationCard named(*model, r, true);
    PortfolioEntry unannounced = first;
    unannounced.product.name = "Unannounced";
    {
        // Holds back the model's signals until the closing brace. The stored entry takes the new
        // name, but the card receives no notice of it.
        const QSignalBlocker silent(model);
        model->setEntries({unannounced, second});
    }
    PortfolioEntry other = second;
    other.product.name = "Pocket Ledger Plus";
    // The first product's entry equals the one already stored, so the second product is the only
    // difference this call can announce. If the card reread its name on every notice, it would now
    // show "Unannounced".
    model->setEntries({unannounced, other});
    EXPECT_EQ(named.kindText(), QStringLiteral("Trailmark \u00B7 Listing and positioning"));
    PortfolioEntry renamed = first;
    renamed.product.name = "Trailmark Pro";
    // This time the first product's own entry differs from the stored one, so the notice names it
    // and the card catches up.
    model->setEntries({renamed, other});
    EXPECT_EQ(named.kindText(), QStringLiteral("Trailmark Pro \u00B7 Listing and positioning"));
}

TEST_F(Cards, SurfaceFollowsHoverAndSelection) {
    const Recommendation r = of(first, "Offline maps");
    model->setRecommendations({r});
    RecommendationCard card(*model, r, false);
    card.show();
    EXPECT_EQ(card.fillColour(), Palette::surface());
    EXPECT_EQ(card.borderColour(), Palette::hairline());
    // The event is sent straight to the card because hover must not depend on where a real pointer
    // is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&card, &enter);
    EXPECT_EQ(card.fillColour(), Palette::surfaceRaised());
    EXPECT_EQ(card.borderColour(), Palette::borderStrong());
    // The card is still hovered when the box is clicked, so both states hold at once: selection
    // decides the border, while hover keeps the raised fill.
    QTest::mouseClick(card.checkbox(), Qt::LeftButton);
    EXPECT_EQ(model->selection(), AppModel::IDSet{r.id});
    EXPECT_EQ(card.borderColour(), Palette::accentLight());
    EXPECT_EQ(card.fillColour(), Palette::surfaceRaised());
    EXPECT_FALSE(model->selectedRecommendation()) << "the box does not open the inspector";
}

TEST_F(Cards, ASelectionInOneProductDisablesTheOthersBoxes) {
    const Recommendation mine = of(first, "Offline maps");
    // A parked recommendation can be selected as well as a proposed one; what matters for the
    // boxes here is the product, which this one shares with the first.
    const Recommendation sibling = of(first, "Trail sharing", RecommendationStatus::parked);
    const Recommendation theirs = of(second, "Budgets");
    model->setRecommendations({mine, sibling, theirs});
    RecommendationCard a(*model, mine, true);
    RecommendationCard b(*model, sibling, true);
    RecommendationCard c(*model, theirs, true);
    const QString usable = QStringLiteral("Select to accept, or to combine into one design brief");
    const QString blocked = QStringLiteral("A selection covers one product. Clear it to choose from this product.");

    // The first tick binds the selection to one product, and the other two cards must react
    // although they were not touched.
    QTest::mouseClick(a.checkbox(), Qt::LeftButton);
    EXPECT_TRUE(a.checkbox()->isTicked());
    // Each card's box says which recommendation it selects.
    EXPECT_TRUE(a.checkbox()->accessibleName().startsWith(QStringLiteral("Remove from selection: ")))
        << a.checkbox()->accessibleName().toStdString();
    EXPECT_TRUE(b.checkbox()->isEnabled());
    EXPECT_EQ(b.checkbox()->toolTip(), usable);
    EXPECT_FALSE(c.checkbox()->isEnabled());
    EXPECT_EQ(c.checkbox()->toolTip(), blocked);
    EXPECT_TRUE(c.checkbox()->accessibleName().startsWith(QStringLiteral("Add to selection: ")));
    // The disabled box swallows the click, so the selection stays as it was.
    QTest::mouseClick(c.checkbox(), Qt::LeftButton);
    EXPECT_EQ(model->selection(), AppModel::IDSet{mine.id});
    // Goes round the widget to show that the model holds the rule itself: toggling a
    // recommendation of another product is a no-op, even when no box stands in the way.
    model->toggleSelection(theirs);
    EXPECT_EQ(model->selection(), AppModel::IDSet{mine.id});

    // An empty selection belongs to no product, so the blocked box comes back without its card
    // being rebuilt.
    model->setSelection({});
    EXPECT_TRUE(c.checkbox()->isEnabled());
    EXPECT_EQ(c.checkbox()->toolTip(), usable);
}

TEST_F(Cards, DeclinedAndBriefedCardsHaveNoBoxAndATickedBoxStaysUsable) {
    const Recommendation declined = of(first, "Dark mode", RecommendationStatus::declined);
    // Accepted with a brief, which is what rules it out: an accepted recommendation without one
    // can still be selected.
    const Recommendation briefed = withBrief(first, "Offline maps", std::nullopt);
    Recommendation ticked = of(first, "Trail sharing");
    model->setRecommendations({declined, briefed, ticked});
    EXPECT_FALSE(model->canSelectRecommendation(declined));
    EXPECT_FALSE(model->canSelectRecommendation(briefed));
    EXPECT_EQ(RecommendationCard(*model, declined, false).checkbox(), nullptr);
    EXPECT_EQ(RecommendationCard(*model, briefed, false).checkbox(), nullptr);

    SelectionCheckbox box(*model, ticked);
    model->toggleSelection(ticked);
    ticked.status = RecommendationStatus::declined; // no longer selectable, but still ticked
    // The box must follow the recommendation it is given. Had it been disabled for the new status,
    // the tick could no longer be removed here; so being ticked outweighs being selectable.
    box.setRecommendation(ticked);
    EXPECT_TRUE(box.isEnabled());
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(model->selection().empty());
}

TEST_F(Cards, MarkShippedShowsForBriefedWorkNotYetShipped) {
    const Recommendation planned = withBrief(first, "Planned", std::nullopt);
    const Recommendation building = withBrief(first, "Building", WorkStage::inProgress);
    const Recommendation shipped = withBrief(first, "Shipped", WorkStage::shipped, testNow);
    // Its brief and roadmap item are stored under the first lineage id. The next line points the
    // recommendation at another, so neither is found and the card offers no button.
    Recommendation lost = withBrief(first, "Lost brief", WorkStage::inProgress);
    lost.briefLineageID = Uuid::random(); // no brief of that lineage is loaded
    model->setRecommendations({planned, building, shipped, lost});

    RecommendationCard plannedCard(*model, planned, false);
    // An ASSERT because the button is dereferenced here and clicked further down.
    ASSERT_NE(plannedCard.markShipped(), nullptr);
    EXPECT_EQ(plannedCard.markShipped()->text(), QStringLiteral("Mark Shipped\u2026"));
    // With a brief but no roadmap item the leading tag is "Brief ready"; an accepted
    // recommendation with no progress at all leads with "Needs brief".
    EXPECT_EQ(plannedCard.tagTexts().first(), QStringLiteral("Brief ready"));
    // The temporary card lives until the end of this statement, long enough to compare the pointer
    // but not to keep it.
    EXPECT_NE(RecommendationCard(*model, building, false).markShipped(), nullptr);
    EXPECT_EQ(RecommendationCard(*model, shipped, false).markShipped(), nullptr);
    EXPECT_EQ(RecommendationCard(*model, lost, false).markShipped(), nullptr);

    // The click opens an editor in the model for the owner to complete.
    QTest::mouseClick(plannedCard.markShipped(), Qt::LeftButton);
    ASSERT_TRUE(model->editor());
    EXPECT_EQ(model->editor()->kind(), Editor::Kind::markShipped);
}

TEST_F(Cards, ShippedWorkListsTheNewestShipFirstOnceOpened) {
    // Given as 72 hours ago, undated, 1 hour ago, so the expected order of Late, Early, Undated
    // matches neither the input nor its reverse. An item without a date goes last.
    const Recommendation early = withBrief(first, "Early", WorkStage::shipped, testNow - 72h);
    const Recommendation undated = withBrief(first, "Undated", WorkStage::shipped);
    const Recommendation late = withBrief(first, "Late", WorkStage::shipped, testNow - 1h);
    model->setRecommendations({early, undated, late});

    ShippedWork nothing(*model, {});
    EXPECT_TRUE(nothing.isHidden());

    ShippedWork shipped(*model, {early, undated, late});
    shipped.show();
    EXPECT_EQ(requireChild<kit::MonoLabel>(shipped, QStringLiteral("shippedCaption"))->text(),
              QStringLiteral("SHIPPED \u00B7 3"));
    EXPECT_EQ(shipped.disclosure()->accessibleName(), QStringLiteral("Show shipped work"));
    // The caption counts the shipped work while it is closed, but no card exists until the section
    // is opened.
    EXPECT_TRUE(shipped.cards().empty());
    QTest::mouseClick(shipped.disclosure(), Qt::LeftButton);
    EXPECT_TRUE(shipped.isOpen());
    EXPECT_EQ(shipped.disclosure()->accessibleName(), QStringLiteral("Hide shipped work"));
    const auto cards = shipped.cards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0]->recommendation().title, "Late");
    EXPECT_EQ(cards[1]->recommendation().title, "Early");
    EXPECT_EQ(cards[2]->recommendation().title, "Undated");
    // No product name in front: these cards are made to show the kind alone.
    EXPECT_EQ(cards[0]->kindText(), QStringLiteral("New capability"));
    QTest::mouseClick(shipped.disclosure(), Qt::LeftButton);
    EXPECT_FALSE(shipped.isOpen());
    // Closing hides the grid that holds the cards. isHidden reads the widget's own flag, so the
    // result does not depend on its parents being shown.
    EXPECT_TRUE(requireChild<QWidget>(shipped, QStringLiteral("shippedGrid"))->isHidden());
}

TEST_F(Cards, TheSelectionBarCountsAndOffersWhatTheSelectionAllows) {
    const Recommendation proposed = of(first, "Offline maps");
    const Recommendation accepted = of(first, "Trail sharing", RecommendationStatus::accepted);
    model->setRecommendations({proposed, accepted});
    SelectionBar bar(*model);
    EXPECT_TRUE(bar.isHidden());
    // Starts with the accepted one, so that the only selected item leaves nothing to accept.
    model->toggleSelection(accepted);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.countLine(), QStringLiteral("1 selected from Trailmark"));
    EXPECT_TRUE(requireChild<QWidget>(bar, QStringLiteral("selectionAccept"))->isHidden())
        << "everything selected is already accepted";
    EXPECT_EQ(requireChild<QPushButton>(bar, QStringLiteral("selectionBrief"))->text(),
              QStringLiteral("Create Design Brief"));
    // One proposed item in the selection is enough to bring the accept button back, and going from
    // one item to two changes the brief button's wording.
    model->toggleSelection(proposed);
    EXPECT_EQ(bar.countLine(), QStringLiteral("2 selected from Trailmark"));
    EXPECT_FALSE(requireChild<QWidget>(bar, QStringLiteral("selectionAccept"))->isHidden());
    EXPECT_EQ(requireChild<QPushButton>(bar, QStringLiteral("selectionBrief"))->text(),
              QStringLiteral("Create One Combined Brief"));
    // Clearing goes through the model, and the bar then hides because the selection is empty.
    QTest::mouseClick(bar.findChild<QPushButton*>(QStringLiteral("selectionClear")), Qt::LeftButton);
    EXPECT_TRUE(model->selection().empty());
    EXPECT_TRUE(bar.isHidden());
}

TEST_F(Cards, TheWindowShowsTheSelectionBarWhileSomethingIsTicked) {
    const Recommendation r = of(first, "Offline maps");
    model->setRecommendations({r});
    MainWindow window(*model);
    auto* bar = window.findChild<QWidget*>(QStringLiteral("selectionBar"));
    ASSERT_NE(bar, nullptr);
    // The window is never shown in this test, so isVisible() would be false throughout.
    // isVisibleTo() asks whether the bar would show if the window did.
    EXPECT_FALSE(bar->isVisibleTo(&window));
    model->toggleSelection(r);
    EXPECT_TRUE(bar->isVisibleTo(&window));
    model->clearSelection();
    EXPECT_FALSE(bar->isVisibleTo(&window));
}

TEST_F(Cards, TheSelectionBarShowsABriefsProgressWithNothingTickedAndNoEmptyName) {
    const Recommendation r = of(first, "Offline maps");
    model->setRecommendations({r});
    MainWindow window(*model);
    // Found by object name as a plain widget and then cast. The pointer is null both when the name
    // is missing and when it belongs to another type, and the ASSERT stops on either.
    auto* bar = dynamic_cast<SelectionBar*>(window.findChild<QWidget*>(QStringLiteral("selectionBar")));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisibleTo(&window));

    // A brief being written shows its progress, with no actions for an empty selection.
    model->setBriefProgress(BriefProgress{BriefStep::writing, testNow, 60.0});
    EXPECT_TRUE(bar->isVisibleTo(&window));
    auto* progress = bar->findChild<QWidget*>(QStringLiteral("briefProgressStatus"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisibleTo(&window));
    // The bar is up for the progress alone, so the brief button has to be hidden on its own
    // account.
    EXPECT_FALSE(bar->findChild<QPushButton*>(QStringLiteral("selectionBrief"))->isVisibleTo(&window));
    model->setBriefProgress(std::nullopt);
    EXPECT_FALSE(bar->isVisibleTo(&window));

    // A ticked recommendation whose product left the portfolio: a count without an empty name.
    model->toggleSelection(r);
    EXPECT_EQ(bar->countLine(), QStringLiteral("1 selected from Trailmark"));
    // The product's removal does not untick the recommendation. The count stays at 1 and only the
    // "from" part goes, since there is no name to put after it.
    model->setEntries({second});
    EXPECT_EQ(bar->countLine(), QStringLiteral("1 selected"));
}

// setRecommendations is never called here: the progress is worked out from the recommendation
// passed in and from the model's briefs, roadmap items and outcomes.
TEST_F(Cards, WorkProgressReadsTheLineagesRoadmapItemAndOutcome) {
    const Recommendation proposed = of(first, "Proposed");
    const Recommendation planned = withBrief(first, "Planned", std::nullopt);
    const Recommendation measured = withBrief(first, "Measured", WorkStage::shipped, testNow);
    WorkOutcome outcome;
    // The outcome is tied to the work by its lineage, not by the recommendation's id, so this must
    // be the same lineage the brief and roadmap item carry.
    outcome.lineageID = *measured.briefLineageID;
    outcome.productID = first.product.id;
    outcome.verdict = OutcomeVerdict::improved;
    model->setOutcomes({outcome});
    EXPECT_EQ(model->workProgress(proposed), std::nullopt);
    // The inner parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas and hand the macro too many arguments.
    EXPECT_EQ(model->workProgress(planned), (WorkProgress{WorkStage::planned, std::nullopt, std::nullopt}));
    EXPECT_EQ(model->workProgress(measured), (WorkProgress{WorkStage::shipped, testNow, OutcomeVerdict::improved}));
}

} // namespace
} // namespace bw::testsupport::board_card_tests

namespace bw::testsupport::board_card_tests {
namespace {

TEST_F(Cards, TheRecommendationsTabShowsTheBoardOrTheEmptyStateAndCountsTheDeclined) {
    // Changes the fixture's copy, so the entries are set again before the tab is built from it.
    first.lastRun = ProductRun::started(Uuid::random(), first.product.id, RunTrigger::manual, testNow);
    first.lastRun->summary = "Two ideas from this week's reviews.";
    model->setEntries({first, second});
    RecommendationsTab tab(*model, first);
    tab.show();
    EXPECT_TRUE(requireChild<QWidget>(tab, QStringLiteral("latestRunSummary"))->isVisible());
    // With a run but no recommendations there is no board object at all, not merely a hidden one.
    EXPECT_EQ(tab.board(), nullptr);
    EXPECT_FALSE(requireChild<QWidget>(tab, QStringLiteral("declinedLink"))->isVisible());

    const Recommendation awaiting = of(first, "Offline maps");
    const Recommendation parked = of(first, "Trail notes", RecommendationStatus::parked);
    model->setRecommendations(
        {awaiting, of(first, "Dark map", RecommendationStatus::declined), parked, of(second, "Budgets")});
    // The open tab creates its board in answer to the model's change, so the board has to be asked
    // for again after it.
    ASSERT_NE(tab.board(), nullptr);
    EXPECT_TRUE(tab.board()->isVisible());
    // Three of the four set above: awaiting, the declined "Dark map" and parked. "Budgets" belongs
    // to the second product and is left out.
    EXPECT_EQ(tab.board()->items().size(), 3U) << "every status of this product, declined included";
    ASSERT_EQ(tab.board()->lane(RecommendationStatus::proposed)->cards().size(), 1U);
    // The lanes hand out their cards through different calls: the proposed lane's can be
    // reordered, the parked lane's can be moved.
    EXPECT_NE(tab.board()->lane(RecommendationStatus::proposed)->reorderableCard(awaiting.id), nullptr);
    EXPECT_NE(tab.board()->lane(RecommendationStatus::parked)->movableCard(parked.id), nullptr);
    auto* declined = tab.findChild<QPushButton*>(QStringLiteral("declinedLink"));
    ASSERT_TRUE(declined->isVisible());
    // Counts this product's declined recommendations, which is one here.
    EXPECT_EQ(declined->text(), QStringLiteral("1 declined"));
    declined->click();
    // The link leads to the parked route, and the click is seen through the model's route, so no
    // main window is needed.
    EXPECT_EQ(model->route(), Route::parked());
}

} // namespace
} // namespace bw::testsupport::board_card_tests
