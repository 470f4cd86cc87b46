// The model's initial state, its change notification, the error path and the consent gate.

#include "agents-cli/CodingTool.h"
#include "app/model/AIConsentNeeded.h"
#include "app/model/Editor.h"
#include "app/model/PendingWork.h"
#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "core/JobPreview.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"
#include "store/ScreenLibrary.h"
#include "store/StoreError.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace bw::testsupport {
namespace {

TEST(AppModelState, AFreshModelShowsTheOverviewWithNothingOpen) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    EXPECT_EQ(model.route(), Route::overview());
    EXPECT_EQ(model.layout(), PortfolioLayout::grid);
    EXPECT_EQ(model.platformFilter(), std::nullopt);
    EXPECT_FALSE(model.editor().has_value());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(model.notice(), std::nullopt);
    // The title has a default even while there is no notice, so whether a notice is showing must
    // be judged by notice() and not by its title.
    EXPECT_EQ(model.noticeTitle(), "Draft saved");
    EXPECT_FALSE(model.hasLoaded());
    EXPECT_FALSE(model.hasStarted());
    EXPECT_FALSE(model.setupAcknowledged());
    EXPECT_TRUE(model.entries().empty());
    EXPECT_EQ(model.routingSettings(), RoutingSettings{});
    EXPECT_EQ(model.euPackSetting().id, "eu-compliance");
    EXPECT_EQ(model.digestSchedule().weekday, 2);
    EXPECT_EQ(model.digestSchedule().hour, 8);
    EXPECT_FALSE(model.digestSchedule().isEnabled);
    EXPECT_EQ(model.jobPreview(), JobPreview{});
}

TEST(AppModelState, SetupFlagsStartFromTheSettings) {
    ModelHarness harness;
    // The flags go into the settings before the model is made, because the model takes its own
    // copy of them when it is constructed.
    harness.defaults().setBool(DefaultsKey::setupAcknowledged, true);
    harness.defaults().setBool(DefaultsKey::setupHidden, true);
    AppModel& model = harness.makeModel();
    EXPECT_TRUE(model.setupAcknowledged());
    EXPECT_TRUE(model.setupHidden());
}

TEST(AppModelState, EqualValuesNotifyNobodyExceptWhereValuesHaveNoEquality) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    QSignalSpy recommendations(&model, &AppModel::recommendationsChanged);
    QSignalSpy editor(&model, &AppModel::editorChanged);
    QSignalSpy route(&model, &AppModel::routeChanged);

    Recommendation recommendation;
    recommendation.id = Uuid::random();
    recommendation.title = "Offline maps";
    model.setRecommendations({recommendation});
    EXPECT_EQ(recommendations.count(), 1);
    model.setRecommendations({recommendation});
    EXPECT_EQ(recommendations.count(), 1);
    // The id stays the same and only the title differs, which must still count as a change:
    // equality covers the content, not just the identity.
    recommendation.title = "Offline maps, everywhere";
    model.setRecommendations({recommendation});
    EXPECT_EQ(recommendations.count(), 2);

    // A fresh model is already on the overview, so setting that route again is no change.
    model.setRoute(Route::overview());
    EXPECT_EQ(route.count(), 0);
    model.setRoute(Route::decisions());
    EXPECT_EQ(route.count(), 1);

    model.setEditor(Editor::newProduct());
    // Editors can't be compared, so each assignment notifies, even one that opens the same kind
    // again. Two openings and one closing make three signals.
    model.setEditor(Editor::newProduct());
    model.setEditor(std::nullopt);
    EXPECT_EQ(editor.count(), 3);
}

// A page holds the model's brief itself, not a copy (a brief may hold megabytes), and keeps it as it was when a
// reload replaces the list; a brief from elsewhere is copied. Equal lists notify nobody.
TEST(AppModelState, ABriefIsHeldWithoutACopyAndOutlivesTheListItCameFrom) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    QSignalSpy briefs(&model, &AppModel::briefsChanged);
    DesignBrief brief;
    brief.id = Uuid::random();
    brief.content.problem = std::string(100'000, 'p');
    model.setBriefs({brief});
    ASSERT_EQ(briefs.count(), 1);
    model.setBriefs({brief});
    EXPECT_EQ(briefs.count(), 1);

    const std::shared_ptr<const DesignBrief> held = model.sharedBrief(model.briefs().front());
    // The pointer is the address of the list's own element, so it must also keep the storage
    // behind the list alive. For that to work, setBriefs() has to put a new list in place and not
    // edit the old one, or the held brief would change or dangle.
    EXPECT_EQ(held.get(), &model.briefs().front());
    DesignBrief changed = brief;
    changed.content.problem = "Shorter.";
    model.setBriefs({changed});
    EXPECT_EQ(briefs.count(), 2);
    EXPECT_EQ(model.briefs().front().content.problem, "Shorter.");
    EXPECT_EQ(held->content.problem, brief.content.problem);

    // This brief equals the one first given to the model, but it is the test's own object and not
    // an element of the model's list. Sharing goes by address, so it gets a copy that doesn't
    // depend on the caller's lifetime.
    const std::shared_ptr<const DesignBrief> copied = model.sharedBrief(brief);
    EXPECT_NE(copied.get(), &brief);
    EXPECT_EQ(*copied, brief);
}

// Each assignment of the entries after the first, with what its notice names: the products changed where
// they stand when the list kept its order, else the whole list; nothing at all when nothing changed.
TEST(AppModelState, AChangeOfTheEntriesNamesTheProductsItTouched) {
    // Each call draws a new random id, so two entries made here are different products. The
    // changed variants below are copied from an existing entry instead and keep its id, which is
    // what makes them count as the same product.
    const auto named = [](const std::string& name) {
        PortfolioEntry entry;
        entry.product.id = Uuid::random();
        entry.product.name = name;
        return entry;
    };
    const PortfolioEntry trail = named("Trailmark");
    const PortfolioEntry ledger = named("Pocket Ledger");
    const PortfolioEntry tide = named("Tide Tables");
    PortfolioEntry ledgerRenamed = ledger;
    ledgerRenamed.product.name = "Pocket Ledger Pro";
    PortfolioEntry tideWaiting = tide;
    // A count outside the product itself also makes the entry changed.
    tideWaiting.waitingRecommendations = 4;

    struct Case {
        const char* what;
        std::vector<PortfolioEntry> next;
        std::optional<EntriesChange> notice;
    };
    const std::vector<PortfolioEntry> first{trail, ledger, tide};
    // The flag in the expected notice is true when the sequence of ids differs, as after a swap,
    // an addition or a removal, and then no ids are listed. Otherwise it is false and the changed
    // ids follow in list order: with ledger and tide both altered, ledger comes first.
    const std::vector<Case> cases{
        {"the same entries", first, std::nullopt},
        {"one renamed", {trail, ledgerRenamed, tide}, EntriesChange{false, {ledger.id()}}},
        {"two changed", {trail, ledgerRenamed, tideWaiting}, EntriesChange{false, {ledger.id(), tide.id()}}},
        {"two swapped", {ledger, trail, tide}, EntriesChange{true, {}}},
        {"one added", {trail, ledger, tide, named("Harbour")}, EntriesChange{true, {}}},
        {"one gone", {trail, tide}, EntriesChange{true, {}}},
        {"all gone", {}, EntriesChange{true, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelHarness harness;
        AppModel& model = harness.makeModel();
        // The starting list is set before anything listens, so its own notification isn't counted.
        // Each case gets a fresh model, which keeps one case's result from becoming the next one's
        // starting point.
        model.setEntries(first);
        QSignalSpy whole(&model, &AppModel::entriesChanged);
        std::vector<EntriesChange> notices;
        QObject::connect(&model, &AppModel::entriesChangedIn,
                         [&](const EntriesChange& change) { notices.push_back(change); });
        model.setEntries(c.next);
        EXPECT_EQ(model.entries(), c.next);
        // The plain signal and the detailed one go together: both fire once for a change and
        // neither fires when the lists are equal.
        EXPECT_EQ(whole.count(), c.notice ? 1 : 0);
        EXPECT_EQ(notices, c.notice ? std::vector<EntriesChange>{*c.notice} : std::vector<EntriesChange>{});
    }
}

TEST(AppModelState, BusySetsChangedInPlaceAlwaysNotify) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    QSignalSpy syncing(&model, &AppModel::syncingProductsChanged);
    const Uuid product = Uuid::random();
    model.insertBusyID(AppModel::BusySet::syncingProducts, product);
    EXPECT_TRUE(model.syncingProducts().contains(product));
    model.clearBusyID(AppModel::BusySet::syncingProducts, product);
    // The product is already gone, yet this call notifies too, because sets changed in place are
    // not compared with their earlier state. One insertion and two removals make the three signals
    // counted below.
    model.clearBusyID(AppModel::BusySet::syncingProducts, product);
    EXPECT_TRUE(model.syncingProducts().empty());
    EXPECT_EQ(syncing.count(), 3);
}

TEST(AppModelState, ErrorsGoToTheConsentScreenOrTheAlert) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    QSignalSpy consent(&model, &AppModel::consentRequestedChanged);

    // A lack of consent raises the request flag and leaves the error message alone, so the user
    // sees the consent screen and no alert.
    model.routeError(std::make_exception_ptr(AIConsentNeeded()));
    EXPECT_TRUE(model.consentRequested());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    // The flag is already up, so the same error again causes no second signal.
    model.routeError(std::make_exception_ptr(AIConsentNeeded()));
    EXPECT_EQ(consent.count(), 1);

    model.routeError(std::make_exception_ptr(StoreError::productNotFound()));
    EXPECT_EQ(model.errorMessage(), "That product no longer exists.");
    // A null exception pointer means there is no error to route. It must neither be rethrown nor
    // clear the message already showing.
    model.routeError(nullptr);
    EXPECT_EQ(model.errorMessage(), "That product no longer exists.");

    model.showNotice("Inbox", "2 actions added.");
    EXPECT_EQ(model.noticeTitle(), "Inbox");
    EXPECT_EQ(model.notice(), "2 actions added.");
}

// The gate reads the stored setting at routing time, whatever the property says.
TEST(AppModelState, TheConsentGateReadsTheSettingEachTime) {
    ModelHarness harness;
    harness.defaults().setBool(DefaultsKey::setupAcknowledged, true);
    AppModel& model = harness.makeModel();
    EXPECT_NO_THROW(model.jobProviders(AgentJobType::researchGoal));
    // The engines are given their own way to ask for consent, and it follows the same stored
    // setting as the model's gate.
    EXPECT_NO_THROW(harness.engines->context.requireConsent());
    ASSERT_EQ(harness.engines->routed.size(), 1u);

    // The setting is removed behind the model's back. The model's property still says true, but
    // both gates go by the stored value and throw. The routed count stays at one because the
    // refusal comes before the engines are asked for anything.
    harness.defaults().remove(DefaultsKey::setupAcknowledged);
    EXPECT_TRUE(model.setupAcknowledged());
    EXPECT_THROW(model.jobProviders(AgentJobType::researchGoal), AIConsentNeeded);
    EXPECT_THROW(harness.engines->context.requireConsent(), AIConsentNeeded);
    EXPECT_EQ(harness.engines->routed.size(), 1u);
}

// Without real engines no job leaves, and the consent gate still comes first.
TEST(AppModelState, UnroutedEnginesRefuseJobsAfterTheConsentGate) {
    ModelHarness harness;
    AppEnvironment environment = harness.environment();
    // The factory is replaced before the environment is moved into the model, since the model
    // makes its engines from what it is given.
    environment.engines = &makeUnroutedEngines;
    AppModel& model = harness.makeModel(std::move(environment));
    // Nothing has been agreed to yet, so the consent error wins even though these engines would
    // refuse the job anyway. Once the setting is stored, the same call on the same model gets as
    // far as their own AgentError.
    EXPECT_THROW(model.jobProviders(AgentJobType::researchGoal), AIConsentNeeded);
    harness.defaults().setBool(DefaultsKey::setupAcknowledged, true);
    EXPECT_THROW(model.jobProviders(AgentJobType::researchGoal), AgentError);
    // A preview doesn't throw for engines that can't run the job; it describes the problem in text
    // that can be shown.
    EXPECT_FALSE(model.engines().preview(AgentJobType::researchGoal).problem->empty());
}

TEST(AppModelState, CodingToolPathComesFromThePlanConnectionOfTheToolsProvider) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const std::filesystem::path home = harness.path("home");
    std::filesystem::create_directories(home / ".local/bin");
    const std::filesystem::path claude = home / ".local/bin/claude";
    QFile file(QString::fromStdString(claude.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // A newly written file has no execute permission, so it is added here to make the script pass
    // for an installed tool.
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);

    // No connections loaded: an empty configured path, so the tool's usual places.
    EXPECT_EQ(model.codingToolPath(CodingTool::claudeCode), claude.string());

    // Only an Anthropic plan connection, configured with a path: Codex still looks in its usual places.
    AIConnection plan = AIConnection::defaultConnection({AIProvider::anthropic, ConnectionMode::plan});
    plan.executablePath = claude.string();
    model.setConnections({plan});
    EXPECT_EQ(model.codingToolPath(CodingTool::claudeCode), claude.string());
    // Whether Codex is installed depends on the machine running the test, so both no path and some
    // path are accepted. What must not happen is that the path configured for the Anthropic
    // connection is handed to the other provider's tool.
    const std::optional<std::string> codex = model.codingToolPath(CodingTool::codex);
    if (codex) {
        EXPECT_NE(*codex, claude.string());
    }
}

TEST(AppModelState, AnEditedBriefBecomesTheLineagesNextVersion) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    // The product is stored first so that the briefs below refer to one that exists.
    const Uuid product = harness.store->saveProduct(ProductDraft{"Trailmark", "", {}}, std::nullopt, testNow);
    const Uuid lineage = Uuid::random();
    DesignBrief brief;
    brief.lineageID = lineage;
    brief.productID = product;
    brief.productName = "Trailmark";
    brief.content.title = "Offline maps";
    // Stores three versions under one lineage, each with its own id. After the loop, brief holds
    // version 3, which is the one edited next.
    for (std::int64_t version = 1; version <= 3; ++version) {
        brief.id = Uuid::random();
        brief.version = version;
        brief.createdAt = testNow;
        harness.store->saveBrief(brief);
    }

    BriefContent edited = brief.content;
    edited.title = "Offline maps, edited";
    *harness.clock = testNow + std::chrono::hours(1);
    // The clock was moved on an hour beforehand, so the creation time checked below can only come
    // from the moment of storing and not from the brief being edited.
    const DesignBrief saved = await(model.storeBriefVersion(brief, edited));

    const std::vector<DesignBrief> briefs = harness.store->fetchBriefs();
    ASSERT_EQ(briefs.size(), 4u);
    // The store returns the newest version first. Its number is 4, one above the three stored in
    // the loop, and the earlier versions remain beside it.
    const DesignBrief& newest = briefs.front();
    EXPECT_EQ(newest.version, 4);
    EXPECT_EQ(newest.lineageID, lineage);
    EXPECT_NE(newest.id, brief.id);
    EXPECT_EQ(newest.content.title, "Offline maps, edited");
    EXPECT_EQ(newest.createdAt, testNow + std::chrono::hours(1));
    EXPECT_EQ(saved, newest); // the version stored is the one given back
    EXPECT_TRUE(model.briefs().empty()); // storing does not reload
}

TEST(AppModelState, ConfirmedCompetitorsComeFirstThenLowerRanks) {
    Competitor confirmed;
    confirmed.status = CompetitorStatus::confirmed;
    confirmed.rank = 5;
    Competitor suggested;
    suggested.status = CompetitorStatus::suggested;
    suggested.rank = 1;
    // Status is compared before rank: the confirmed competitor goes first with rank 5 although the
    // suggested one has rank 1. Rank decides only between equals in status, as 1 before 2 below.
    EXPECT_TRUE(AppModel::competitorOrder(confirmed, suggested));
    EXPECT_FALSE(AppModel::competitorOrder(suggested, confirmed));
    Competitor alsoSuggested = suggested;
    alsoSuggested.rank = 2;
    EXPECT_TRUE(AppModel::competitorOrder(suggested, alsoSuggested));
    // An element must not come before itself. Sorting with std::sort requires such a strict order,
    // and its behaviour is undefined without it.
    EXPECT_FALSE(AppModel::competitorOrder(suggested, suggested));
}

} // namespace
} // namespace bw::testsupport

namespace bw::testsupport {
namespace {

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnvironment {
public:
    // A null value means the variable is to be absent. The old value is copied into a string
    // before the change, because the pointer from getenv may no longer be valid after setenv or
    // unsetenv. The variable belongs to the whole process, so other code sees it too while the
    // object lives.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that did not exist before is removed again and not set to an empty string, since
    // a reader can tell the two apart.
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AppModelState, WithoutItsDataFolderTheModelKeepsScreensInAPrivateTemporaryFolder) {
    ModelHarness harness;
    // An ordinary file stands where the data folder should be, so no folder can be created beneath
    // it. The temporary stream closes at the end of the statement, which leaves the file written
    // before the model looks at it.
    std::ofstream(harness.path("not-a-folder")) << "x";
    // Cleared for the test so that a value set on the machine can't influence where the model
    // keeps its data.
    const ScopedEnvironment database("BRACKENWRIGHT_DATABASE", nullptr);
    // The path is a temporary that lasts only to the end of this statement. That is enough,
    // because setenv copies the value and the object doesn't keep it.
    const ScopedEnvironment data("XDG_DATA_HOME", harness.path("not-a-folder").c_str());
    AppEnvironment environment = harness.environment();
    // Without a library from the harness, the model has to set one up itself, which is where the
    // unusable data folder matters.
    environment.library.reset();
    AppModel& model = harness.makeModel(std::move(environment));

    const std::filesystem::path root = model.library().root();
    EXPECT_EQ(root.parent_path(), std::filesystem::temp_directory_path());
    // Only the start of the name is fixed, so the check allows an ending that differs from one run
    // to the next.
    EXPECT_TRUE(root.filename().string().starts_with("BrackenwrightScreens")) << root;
    EXPECT_TRUE(std::filesystem::is_directory(root));
    // The folder lies in the system's temporary directory, so the test removes it itself to keep
    // repeated runs from piling up folders.
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace bw::testsupport
