/*
 * Translates stored records to and from database column values. Each record type has one
 * compile-time list that pairs column names with member pointers, and generic templates walk that
 * list for encoding, for decoding a detached row by name, and for decoding a stepped row by
 * positions looked up beforehand. Single values and JSON text use two different column descriptors
 * with the same encode and decode shape, so the walkers need not tell them apart. A macro at the
 * end turns the templates into the TableMapping members for the listed record types. For stepped
 * rows, the places must be computed first and then passed to each decode of the same record type.
 */
#include "store/ModelMapping.h"

#include "core/AIConnection.h"
#include "core/AgentJob.h"
#include "core/BuildStandard.h"
#include "core/CodeLocation.h"
#include "core/Competitor.h"
#include "core/DesignBrief.h"
#include "core/EUCompliancePack.h"
#include "core/ExperienceReview.h"
#include "core/Exploration.h"
#include "core/Finding.h"
#include "core/GrowthMetrics.h"
#include "core/HandoffBuilder.h"
#include "core/Opportunity.h"
#include "core/PortfolioDigest.h"
#include "core/Product.h"
#include "core/ProductCapability.h"
#include "core/ProductProfile.h"
#include "core/ProductRun.h"
#include "core/ReExploration.h"
#include "core/Recommendation.h"
#include "core/ReviewSyncState.h"
#include "core/Roadmap.h"
#include "core/RoutingSettings.h"
#include "core/RunSchedule.h"
#include "core/ScreenCapture.h"
#include "core/StandardsCheck.h"
#include "core/StandardsReview.h"
#include "core/StorefrontReview.h"
#include "core/Theme.h"
#include "core/UsageLedger.h"
#include "core/UserVoice.h"
#include "core/WorkOutcome.h"
#include "store/JsonColumns.h"

#include <string_view>
#include <tuple>

namespace bw {

namespace {

// A field kept in a column of its own (see ColumnCoding.h).
template <class Record, class Field>
struct ValueColumn {
    // The database's spelling of the column. It is a view, so it must refer to text that outlives
    // the descriptor; the lists below pass string literals, which last for the whole program.
    std::string_view name;
    // A pointer to a member, not to a value: one descriptor serves any record of the type, and the
    // record is supplied at each encode or decode.
    Field Record::*field;

    // The field goes over with its C++ type, and the overload or template behind `set` picks the
    // SQL form.
    void encode(const Record& record, ColumnValues& values) const { values.set(name, record.*field); }
    // Field is spelled out because the wanted type can't be deduced from an untyped SQL value. The
    // name travels along with the value so that the conversion knows which column it is working
    // on.
    void decode(SqlValueView value, Record& record) const { record.*field = fromSqlView<Field>(value, name); }
};

// A list or nested record kept as JSON text (see JsonColumns.h), with where dates sit inside it.
template <class Record, class Field>
struct JsonTextColumn {
    // The same lifetime rule as in ValueColumn: a view of a literal, never of a temporary string.
    std::string_view name;
    Field Record::*field;
    // May be null, meaning that no dates are declared inside the JSON. The descriptor doesn't own
    // the paths, so they need static storage, as `briefContentDates` has.
    const JsonDatePaths* datePaths;

    // Uses the same paths as decode, so a date is written in the form in which it will be looked
    // for on reading. Giving the two directions different paths would break the round trip.
    void encode(const Record& record, ColumnValues& values) const {
        // This `jsonColumn` takes a value and its date paths and returns the column's content; the
        // function of the same name further down takes a column name and builds a descriptor.
        // `put` is used instead of `set` because the content is already encoded.
        values.put(name, jsonColumn(record.*field, dates()));
    }
    // Replaces the whole field with what the JSON yields; nothing is merged with what the record
    // held before.
    void decode(SqlValueView value, Record& record) const {
        record.*field = readJsonColumn<Field>(value, name, dates());
    }

private:
    // Turns the nullable pointer into a reference, so encode and decode need no null check of
    // their own.
    const JsonDatePaths& dates() const {
        // Static because a reference to it is returned: an ordinary local would be gone by the
        // time the caller used it. It is built once per Record and Field pairing and stays empty.
        static const JsonDatePaths none;
        return datePaths ? *datePaths : none;
    }
};

// Exists so that the lists can leave out the template arguments: `column("name", &Product::name)`
// deduces both Product and the field's type from the member pointer. The compiler can't check the
// string against the table, nor notice a name paired with the wrong member.
template <class Record, class Field>
constexpr ValueColumn<Record, Field> column(std::string_view name, Field Record::*field) {
    return {name, field};
}

// Chosen over `column` for fields that hold several values or a nested record. Switching a field
// between the two changes the stored form, so rows already written would no longer match what
// decode expects.
template <class Record, class Field>
constexpr JsonTextColumn<Record, Field> jsonColumn(std::string_view name, Field Record::*field,
                                                  const JsonDatePaths* datePaths = nullptr) {
    // Aggregate initialization, in the order in which the members are declared. A constructor or a
    // private data member in JsonTextColumn would stop this from compiling; its private function
    // does not.
    return {name, field, datePaths};
}

// The columns of a record, in the order of its table; both directions follow this one list.
template <class Record>
constexpr auto columns();

// Produces one entry per listed column. A member of the record that is absent from its list is
// silently left out of what gets stored, so a new field needs a line there as well as a column in
// the table.
template <class Record>
ColumnValues encodeColumns(const Record& record) {
    ColumnValues values;
    // The tuple's elements have different types, so a loop can't visit them. `std::apply` unpacks
    // them into a parameter pack, and the comma fold calls encode on each from left to right,
    // which keeps the values in list order.
    std::apply([&](const auto&... column) { (column.encode(record, values), ...); }, columns<Record>());
    return values;
}

// Columns are read in the list's order, so the first bad one is the one reported. `read` gives the value of
// the column with the name and place in the list it is handed (NULL for a column the row lacks).
template <class Record, class Read>
Record decodeColumns(const Read& read) {
    // Value-initialized, so the type must be default-constructible. Members without a listed
    // column keep their defaults after decoding. If a column's decode throws, this partly filled
    // record is discarded and the caller gets none.
    Record record{};
    // Counts positions in the column list, not in the SQL result; the two differ whenever a
    // statement returns its columns in another order.
    std::size_t place = 0;
    // The comma fold finishes one column before starting the next, so `place++` hands out 0, 1, 2
    // in list order. For RoutingSettings, `id` is read with place 0 and `strategy` with place 1.
    // Evaluating the calls as arguments of one function would lose that guarantee and could pair a
    // column with another's place.
    std::apply([&](const auto&... column) { (column.decode(read(column.name, place++), record), ...); },
               columns<Record>());
    return record;
}

// Looks each column up by name, so the row may hold its columns in any order and may carry extra
// ones, which are ignored. The generic overload above would also accept a Row as its `read`, but
// this one is more specialized and therefore wins.
template <class Record>
Record decodeColumns(const Row& row) {
    return decodeColumns<Record>([&row](std::string_view name, std::size_t) {
        // Null when the row has no column of that name. The test below turns this into an SQL
        // NULL, so a missing column and a stored NULL look the same to the field's decode.
        const SqlValue* value = row.find(name);
        // Both branches give the same view type, which the conditional needs. The view is used up
        // inside the decode call, while `row` still exists.
        return value ? viewOf(*value) : SqlValueView{};
    });
}

// The variant for reading many rows: names are resolved once by `placesOfColumns`, and each row
// then costs only indexed reads. The places must come from the same record type and from a row
// with the same column layout.
template <class Record>
Record decodeColumns(const SteppedRow& row, const ColumnPlaces& places) {
    // The name is ignored, because `places` is already in list order. Indexing with `place` relies
    // on one entry per listed column; places made for a shorter list would be read past their end.
    return decodeColumns<Record>([&](std::string_view, std::size_t place) { return row.value(places[place]); });
}

// Looks up where each listed column sits in the statement's result. The answer depends on the
// layout of the result, not on the row's values, so it can be reused for later rows of the same
// statement.
template <class Record>
ColumnPlaces placesOfColumns(const SteppedRow& row) {
    ColumnPlaces places;
    // Pushes in list order, the order in which decodeColumns counts. If a statement returns
    // `strategy` first and `id` second, RoutingSettings gets places {1, 0}: list place 0, `id`,
    // then reads result column 1.
    std::apply([&](const auto&... column) { (places.push_back(row.column(column.name)), ...); }, columns<Record>());
    return places;
}

// The owner's hand-off decision inside a brief carries a date.
const JsonDatePaths briefContentDates = {{"handoffOverride", "at"}};

// This specialization and those below must come before the macro expansion at the end, where the
// templates that call `columns` are instantiated. Reordering lines changes the order of encoding
// and which bad column is met first, but not which column a field is read from, since that is
// found by name.
template <>
constexpr auto columns<Product>() {
    return std::tuple{
        column("id", &Product::id),
        column("name", &Product::name),
        column("summary", &Product::summary),
        column("isSample", &Product::isSample),
        column("createdAt", &Product::createdAt),
        column("euMarket", &Product::euMarket),
        column("nameByAI", &Product::nameByAI),
        column("summaryByAI", &Product::summaryByAI),
    };
}

// `offItemIDs` shares one column as a JSON list, so SQL sees it as a single text and changing one
// item rewrites the whole list.
template <>
constexpr auto columns<StandardsPackSetting>() {
    return std::tuple{
        column("id", &StandardsPackSetting::id),
        column("appliesToAll", &StandardsPackSetting::appliesToAll),
        jsonColumn("offItemIDs", &StandardsPackSetting::offItemIDs),
    };
}

template <>
constexpr auto columns<Surface>() {
    return std::tuple{
        column("id", &Surface::id),
        column("productID", &Surface::productID),
        column("kind", &Surface::kind),
        column("identifier", &Surface::identifier),
        column("createdAt", &Surface::createdAt),
    };
}

// Carries its own `id` besides `productID` and `version`, so the mapping lets one product have
// several goal rows.
template <>
constexpr auto columns<ProductGoal>() {
    return std::tuple{
        column("id", &ProductGoal::id),
        column("productID", &ProductGoal::productID),
        column("version", &ProductGoal::version),
        column("purpose", &ProductGoal::purpose),
        column("targetUsers", &ProductGoal::targetUsers),
        column("successLooksLike", &ProductGoal::successLooksLike),
        column("longTermDirection", &ProductGoal::longTermDirection),
        column("constraints", &ProductGoal::constraints),
        column("confirmedAt", &ProductGoal::confirmedAt),
        column("createdAt", &ProductGoal::createdAt),
    };
}

// `features` and `keyJourneys` are JSON, while `positioning` is a plain value. Like ProductGoal, a
// row is identified separately from the product and version it describes.
template <>
constexpr auto columns<ProductProfile>() {
    return std::tuple{
        column("id", &ProductProfile::id),
        column("productID", &ProductProfile::productID),
        column("version", &ProductProfile::version),
        column("positioning", &ProductProfile::positioning),
        jsonColumn("features", &ProductProfile::features),
        jsonColumn("keyJourneys", &ProductProfile::keyJourneys),
        column("source", &ProductProfile::source),
        column("createdAt", &ProductProfile::createdAt),
    };
}

template <>
constexpr auto columns<CodeLocation>() {
    return std::tuple{
        column("id", &CodeLocation::id),
        column("productID", &CodeLocation::productID),
        column("path", &CodeLocation::path),
        column("bookmark", &CodeLocation::bookmark),
        jsonColumn("surfaces", &CodeLocation::surfaces),
        column("note", &CodeLocation::note),
        column("createdAt", &CodeLocation::createdAt),
    };
}

// `surfaces` and `evidence` are stored inside the row as JSON instead of as rows of their own, so
// they are loaded and saved together with the capability.
template <>
constexpr auto columns<ProductCapability>() {
    return std::tuple{
        column("id", &ProductCapability::id),
        column("productID", &ProductCapability::productID),
        column("title", &ProductCapability::title),
        column("detail", &ProductCapability::detail),
        jsonColumn("surfaces", &ProductCapability::surfaces),
        column("status", &ProductCapability::status),
        jsonColumn("evidence", &ProductCapability::evidence),
        column("source", &ProductCapability::source),
        column("isDismissed", &ProductCapability::isDismissed),
        column("recommendationID", &ProductCapability::recommendationID),
        column("createdAt", &ProductCapability::createdAt),
    };
}

// No `id` is mapped here; `productID` is the only identifier the row carries. The three lists are
// JSON, and the counts and `syncedAt` remain separate columns that SQL can compare directly.
template <>
constexpr auto columns<InventoryState>() {
    return std::tuple{
        column("productID", &InventoryState::productID),
        jsonColumn("filePaths", &InventoryState::filePaths),
        column("fileUpdated", &InventoryState::fileUpdated),
        column("summary", &InventoryState::summary),
        jsonColumn("knownGaps", &InventoryState::knownGaps),
        jsonColumn("improvements", &InventoryState::improvements),
        column("skippedLines", &InventoryState::skippedLines),
        column("newerSourceFiles", &InventoryState::newerSourceFiles),
        column("syncedAt", &InventoryState::syncedAt),
    };
}

template <>
constexpr auto columns<AIConnection>() {
    return std::tuple{
        column("id", &AIConnection::id),
        column("provider", &AIConnection::provider),
        column("mode", &AIConnection::mode),
        column("isEnabled", &AIConnection::isEnabled),
        column("model", &AIConnection::model),
        column("executablePath", &AIConnection::executablePath),
        column("monthlyBudgetUSD", &AIConnection::monthlyBudgetUSD),
        column("inputPricePerMTok", &AIConnection::inputPricePerMTok),
        column("outputPricePerMTok", &AIConnection::outputPricePerMTok),
    };
}

// `outputJSON` goes through `column` despite its name: the field is stored as it stands and is not
// parsed or re-encoded here. Making it a `jsonColumn` would encode it a second time.
template <>
constexpr auto columns<AgentJob>() {
    return std::tuple{
        column("id", &AgentJob::id),
        column("type", &AgentJob::type),
        column("productID", &AgentJob::productID),
        column("connectionID", &AgentJob::connectionID),
        column("status", &AgentJob::status),
        column("outputJSON", &AgentJob::outputJSON),
        column("errorMessage", &AgentJob::errorMessage),
        column("startedAt", &AgentJob::startedAt),
        column("finishedAt", &AgentJob::finishedAt),
    };
}

// Model, tokens and cost are stored with the entry itself, so decoding one needs neither the job
// nor the connection it refers to.
template <>
constexpr auto columns<UsageEntry>() {
    return std::tuple{
        column("id", &UsageEntry::id),
        column("jobID", &UsageEntry::jobID),
        column("connectionID", &UsageEntry::connectionID),
        column("model", &UsageEntry::model),
        column("inputTokens", &UsageEntry::inputTokens),
        column("outputTokens", &UsageEntry::outputTokens),
        column("costUSD", &UsageEntry::costUSD),
        column("accuracy", &UsageEntry::accuracy),
        column("createdAt", &UsageEntry::createdAt),
    };
}

// `weekdays` holds several days and is therefore JSON, unlike the single `weekday` of
// DigestSchedule, which has a plain column.
template <>
constexpr auto columns<RunSchedule>() {
    return std::tuple{
        column("productID", &RunSchedule::productID),
        jsonColumn("weekdays", &RunSchedule::weekdays),
        column("hour", &RunSchedule::hour),
        column("maxRecommendations", &RunSchedule::maxRecommendations),
        column("isEnabled", &RunSchedule::isEnabled),
        column("confirmedAt", &RunSchedule::confirmedAt),
    };
}

template <>
constexpr auto columns<ProductRun>() {
    return std::tuple{
        column("id", &ProductRun::id),
        column("productID", &ProductRun::productID),
        column("trigger", &ProductRun::trigger),
        column("status", &ProductRun::status),
        column("currentStep", &ProductRun::currentStep),
        column("summary", &ProductRun::summary),
        column("errorMessage", &ProductRun::errorMessage),
        column("warning", &ProductRun::warning),
        column("startedAt", &ProductRun::startedAt),
        column("finishedAt", &ProductRun::finishedAt),
    };
}

// The `sources` of a finding live in its own row as JSON, so reading a finding takes no join.
template <>
constexpr auto columns<Finding>() {
    return std::tuple{
        column("id", &Finding::id),
        column("runID", &Finding::runID),
        column("productID", &Finding::productID),
        column("kind", &Finding::kind),
        column("title", &Finding::title),
        column("summary", &Finding::summary),
        jsonColumn("sources", &Finding::sources),
        column("createdAt", &Finding::createdAt),
    };
}

// Two pairs are easy to mix up: `ideaRisk` is a single value and `ideaRisks` a JSON list, and
// `ownerIdea` and `ownerContext` each have a separate `ByAI` column. Only `evidenceIDs` and
// `ideaRisks` use JSON here. When adding a field, match the column's name to the table exactly,
// because a misspelled one compiles.
template <>
constexpr auto columns<Recommendation>() {
    return std::tuple{
        column("id", &Recommendation::id),
        column("productID", &Recommendation::productID),
        column("runID", &Recommendation::runID),
        column("title", &Recommendation::title),
        column("kind", &Recommendation::kind),
        column("horizon", &Recommendation::horizon),
        column("origin", &Recommendation::origin),
        column("isSpeculative", &Recommendation::isSpeculative),
        column("goalLink", &Recommendation::goalLink),
        column("problem", &Recommendation::problem),
        column("proposedChange", &Recommendation::proposedChange),
        jsonColumn("evidenceIDs", &Recommendation::evidenceIDs),
        column("userImpact", &Recommendation::userImpact),
        column("confidence", &Recommendation::confidence),
        column("effort", &Recommendation::effort),
        column("status", &Recommendation::status),
        column("createdAt", &Recommendation::createdAt),
        column("ownerRank", &Recommendation::ownerRank),
        column("parkedPriority", &Recommendation::parkedPriority),
        column("parkedNote", &Recommendation::parkedNote),
        column("parkedAt", &Recommendation::parkedAt),
        column("hasNewEvidence", &Recommendation::hasNewEvidence),
        column("briefLineageID", &Recommendation::briefLineageID),
        column("ownerIdea", &Recommendation::ownerIdea),
        column("ideaFit", &Recommendation::ideaFit),
        column("ideaRisk", &Recommendation::ideaRisk),
        column("ideaAssessment", &Recommendation::ideaAssessment),
        jsonColumn("ideaRisks", &Recommendation::ideaRisks),
        column("declineReason", &Recommendation::declineReason),
        column("declineNote", &Recommendation::declineNote),
        column("declinedAt", &Recommendation::declinedAt),
        column("growthChannel", &Recommendation::growthChannel),
        column("cheapestTest", &Recommendation::cheapestTest),
        column("howToMeasure", &Recommendation::howToMeasure),
        column("improvesCapability", &Recommendation::improvesCapability),
        column("possiblyBuilt", &Recommendation::possiblyBuilt),
        column("ownerContext", &Recommendation::ownerContext),
        column("originalSuggestion", &Recommendation::originalSuggestion),
        column("adjustedAt", &Recommendation::adjustedAt),
        column("euMarket", &Recommendation::euMarket),
        column("externalID", &Recommendation::externalID),
        column("ownerIdeaByAI", &Recommendation::ownerIdeaByAI),
        column("ownerContextByAI", &Recommendation::ownerContextByAI),
    };
}

template <>
constexpr auto columns<ReExploration>() {
    return std::tuple{
        column("id", &ReExploration::id),
        column("recommendationID", &ReExploration::recommendationID),
        column("verdict", &ReExploration::verdict),
        column("whatChanged", &ReExploration::whatChanged),
        column("assessment", &ReExploration::assessment),
        jsonColumn("sources", &ReExploration::sources),
        column("createdAt", &ReExploration::createdAt),
    };
}

// `surfaceID`, `externalID` and `source` are separate columns, so imported items can be matched in
// SQL without decoding the record.
template <>
constexpr auto columns<UserVoiceItem>() {
    return std::tuple{
        column("id", &UserVoiceItem::id),
        column("productID", &UserVoiceItem::productID),
        column("surfaceID", &UserVoiceItem::surfaceID),
        column("source", &UserVoiceItem::source),
        column("externalID", &UserVoiceItem::externalID),
        column("rating", &UserVoiceItem::rating),
        column("title", &UserVoiceItem::title),
        column("text", &UserVoiceItem::text),
        column("reviewedAt", &UserVoiceItem::reviewedAt),
        column("appVersion", &UserVoiceItem::appVersion),
        column("locale", &UserVoiceItem::locale),
        column("themeID", &UserVoiceItem::themeID),
        column("triagedAt", &UserVoiceItem::triagedAt),
    };
}

template <>
constexpr auto columns<UserTheme>() {
    return std::tuple{
        column("id", &UserTheme::id),
        column("productID", &UserTheme::productID),
        column("kind", &UserTheme::kind),
        column("title", &UserTheme::title),
        column("summary", &UserTheme::summary),
        column("itemCount", &UserTheme::itemCount),
        column("trend", &UserTheme::trend),
        column("updatedAt", &UserTheme::updatedAt),
    };
}

// Identified by `surfaceID` and `source`, with no `id` mapped. MetricSyncState and
// SurfaceCaptureState keep similar bookkeeping, but name their time `lastAttemptAt` instead of
// `lastSyncAt`, so the lists can't be copied from one to another unchanged.
template <>
constexpr auto columns<SurfaceSyncState>() {
    return std::tuple{
        column("surfaceID", &SurfaceSyncState::surfaceID),
        column("productID", &SurfaceSyncState::productID),
        column("source", &SurfaceSyncState::source),
        column("lastSyncAt", &SurfaceSyncState::lastSyncAt),
        column("lastError", &SurfaceSyncState::lastError),
    };
}

// Only these three fields pass through the database; anything else added to the settings type
// stays out of it until it is listed here.
template <>
constexpr auto columns<AppStoreConnectSettings>() {
    return std::tuple{
        column("id", &AppStoreConnectSettings::id),
        column("issuerID", &AppStoreConnectSettings::issuerID),
        column("keyID", &AppStoreConnectSettings::keyID),
    };
}

template <>
constexpr auto columns<RoutingSettings>() {
    return std::tuple{
        column("id", &RoutingSettings::id),
        column("strategy", &RoutingSettings::strategy),
    };
}

// A route carries no `id`; `jobType` says which kind of job it applies to.
template <>
constexpr auto columns<JobRoute>() {
    return std::tuple{
        column("jobType", &JobRoute::jobType),
        column("connectionID", &JobRoute::connectionID),
        column("model", &JobRoute::model),
    };
}

template <>
constexpr auto columns<ConnectionLimit>() {
    return std::tuple{
        column("connectionID", &ConnectionLimit::connectionID),
        column("hitAt", &ConnectionLimit::hitAt),
        column("availableAfter", &ConnectionLimit::availableAfter),
        column("message", &ConnectionLimit::message),
    };
}

// Refers to its work by `lineageID`, the name DesignBrief and BriefHandoff also use, and not by
// the `id` of one brief version.
template <>
constexpr auto columns<RoadmapItem>() {
    return std::tuple{
        column("lineageID", &RoadmapItem::lineageID),
        column("productID", &RoadmapItem::productID),
        column("stage", &RoadmapItem::stage),
        column("startedAt", &RoadmapItem::startedAt),
        column("shippedAt", &RoadmapItem::shippedAt),
        column("releaseID", &RoadmapItem::releaseID),
    };
}

template <>
constexpr auto columns<Release>() {
    return std::tuple{
        column("id", &Release::id),
        column("productID", &Release::productID),
        column("surfaceID", &Release::surfaceID),
        column("version", &Release::version),
        column("releasedAt", &Release::releasedAt),
        column("notes", &Release::notes),
        column("isApproximate", &Release::isApproximate),
    };
}

// Each measurement has a before and an after column of its own, so SQL can compare them without
// opening any JSON. The names differ only in their suffix, and swapping two members of equal type
// would compile and reverse the result.
template <>
constexpr auto columns<WorkOutcome>() {
    return std::tuple{
        column("lineageID", &WorkOutcome::lineageID),
        column("productID", &WorkOutcome::productID),
        column("verdict", &WorkOutcome::verdict),
        column("summary", &WorkOutcome::summary),
        column("reviewsBefore", &WorkOutcome::reviewsBefore),
        column("reviewsAfter", &WorkOutcome::reviewsAfter),
        column("ratingBefore", &WorkOutcome::ratingBefore),
        column("ratingAfter", &WorkOutcome::ratingAfter),
        column("problemShareBefore", &WorkOutcome::problemShareBefore),
        column("problemShareAfter", &WorkOutcome::problemShareAfter),
        column("measuredAt", &WorkOutcome::measuredAt),
    };
}

// `strengths`, `weaknesses` and `sources` are three separate JSON columns, so each can be read
// without the others.
template <>
constexpr auto columns<Competitor>() {
    return std::tuple{
        column("id", &Competitor::id),
        column("productID", &Competitor::productID),
        column("name", &Competitor::name),
        column("url", &Competitor::url),
        column("kind", &Competitor::kind),
        column("summary", &Competitor::summary),
        column("whyItCompetes", &Competitor::whyItCompetes),
        jsonColumn("strengths", &Competitor::strengths),
        jsonColumn("weaknesses", &Competitor::weaknesses),
        jsonColumn("sources", &Competitor::sources),
        column("status", &Competitor::status),
        column("rank", &Competitor::rank),
        column("updatedAt", &Competitor::updatedAt),
    };
}

template <>
constexpr auto columns<BuildStandard>() {
    return std::tuple{
        column("id", &BuildStandard::id),
        column("text", &BuildStandard::text),
        column("isOn", &BuildStandard::isOn),
        column("position", &BuildStandard::position),
        column("createdAt", &BuildStandard::createdAt),
    };
}

// `results` is JSON with no date paths; the time of the check has its own column, `checkedAt`.
template <>
constexpr auto columns<StandardsCheck>() {
    return std::tuple{
        column("id", &StandardsCheck::id),
        column("productID", &StandardsCheck::productID),
        column("summary", &StandardsCheck::summary),
        jsonColumn("results", &StandardsCheck::results),
        column("checkedAt", &StandardsCheck::checkedAt),
    };
}

// `content` is the one JSON column in these lists that is given date paths. Dropping the third
// argument would still compile, but the date at `handoffOverride`, then `at`, would no longer be
// treated as one. `productName` and `recommendationTitles` are stored beside the matching IDs, so
// a brief can be read without loading the product or the recommendations.
template <>
constexpr auto columns<DesignBrief>() {
    return std::tuple{
        column("id", &DesignBrief::id),
        column("lineageID", &DesignBrief::lineageID),
        column("version", &DesignBrief::version),
        column("productID", &DesignBrief::productID),
        column("productName", &DesignBrief::productName),
        jsonColumn("recommendationIDs", &DesignBrief::recommendationIDs),
        jsonColumn("recommendationTitles", &DesignBrief::recommendationTitles),
        jsonColumn("content", &DesignBrief::content, &briefContentDates),
        jsonColumn("evidence", &DesignBrief::evidence),
        column("createdAt", &DesignBrief::createdAt),
        jsonColumn("excerpts", &DesignBrief::excerpts),
        column("labelling", &DesignBrief::labelling),
    };
}

// `locationPath` is stored as well as `locationID`, so the row still says which path was used
// without looking the location up. `standards` is JSON inside the review, independent of the
// BuildStandard rows.
template <>
constexpr auto columns<StandardsReview>() {
    return std::tuple{
        column("id", &StandardsReview::id),
        column("productID", &StandardsReview::productID),
        column("locationID", &StandardsReview::locationID),
        column("locationPath", &StandardsReview::locationPath),
        jsonColumn("surfaces", &StandardsReview::surfaces),
        column("filePath", &StandardsReview::filePath),
        column("prompt", &StandardsReview::prompt),
        jsonColumn("standards", &StandardsReview::standards),
        column("sentAt", &StandardsReview::sentAt),
        column("isDone", &StandardsReview::isDone),
        column("completionNotes", &StandardsReview::completionNotes),
        column("completedAt", &StandardsReview::completedAt),
    };
}

// One number per row, with `kind`, `date` and `surfaceID` in plain columns, so ranges and sums can
// be worked out in SQL.
template <>
constexpr auto columns<MetricDay>() {
    return std::tuple{
        column("id", &MetricDay::id),
        column("productID", &MetricDay::productID),
        column("surfaceID", &MetricDay::surfaceID),
        column("kind", &MetricDay::kind),
        column("date", &MetricDay::date),
        column("value", &MetricDay::value),
    };
}

template <>
constexpr auto columns<MetricSyncState>() {
    return std::tuple{
        column("surfaceID", &MetricSyncState::surfaceID),
        column("productID", &MetricSyncState::productID),
        column("lastAttemptAt", &MetricSyncState::lastAttemptAt),
        column("lastError", &MetricSyncState::lastError),
    };
}

template <>
constexpr auto columns<StorefrontReview>() {
    return std::tuple{
        column("id", &StorefrontReview::id),
        column("productID", &StorefrontReview::productID),
        column("surfaceID", &StorefrontReview::surfaceID),
        column("summary", &StorefrontReview::summary),
        jsonColumn("strengths", &StorefrontReview::strengths),
        jsonColumn("findings", &StorefrontReview::findings),
        jsonColumn("competitorsCompared", &StorefrontReview::competitorsCompared),
        column("createdAt", &StorefrontReview::createdAt),
    };
}

// The row describes a capture through `fileName` and its pixel sizes; no column for the image data
// itself is mapped.
template <>
constexpr auto columns<ScreenCapture>() {
    return std::tuple{
        column("id", &ScreenCapture::id),
        column("productID", &ScreenCapture::productID),
        column("surfaceID", &ScreenCapture::surfaceID),
        column("source", &ScreenCapture::source),
        column("deviceClass", &ScreenCapture::deviceClass),
        column("viewport", &ScreenCapture::viewport),
        column("pageURL", &ScreenCapture::pageURL),
        column("pageTitle", &ScreenCapture::pageTitle),
        column("pageText", &ScreenCapture::pageText),
        column("fileName", &ScreenCapture::fileName),
        column("pixelWidth", &ScreenCapture::pixelWidth),
        column("pixelHeight", &ScreenCapture::pixelHeight),
        column("isCurrent", &ScreenCapture::isCurrent),
        column("capturedAt", &ScreenCapture::capturedAt),
    };
}

template <>
constexpr auto columns<SurfaceCaptureState>() {
    return std::tuple{
        column("surfaceID", &SurfaceCaptureState::surfaceID),
        column("productID", &SurfaceCaptureState::productID),
        column("lastAttemptAt", &SurfaceCaptureState::lastAttemptAt),
        column("lastError", &SurfaceCaptureState::lastError),
    };
}

// `screenIDs` is a JSON list of identifiers, so the database sees plain text there and can't
// enforce a foreign key on the entries.
template <>
constexpr auto columns<ExperienceReview>() {
    return std::tuple{
        column("id", &ExperienceReview::id),
        column("productID", &ExperienceReview::productID),
        column("surfaceID", &ExperienceReview::surfaceID),
        column("runID", &ExperienceReview::runID),
        column("journey", &ExperienceReview::journey),
        column("summary", &ExperienceReview::summary),
        column("coverageNote", &ExperienceReview::coverageNote),
        jsonColumn("screenIDs", &ExperienceReview::screenIDs),
        jsonColumn("findings", &ExperienceReview::findings),
        column("createdAt", &ExperienceReview::createdAt),
    };
}

// Covers no single product: there is no `productID` column, and `focus` and `sharedIdeas` are kept
// whole as JSON.
template <>
constexpr auto columns<PortfolioDigest>() {
    return std::tuple{
        column("id", &PortfolioDigest::id),
        column("headline", &PortfolioDigest::headline),
        jsonColumn("focus", &PortfolioDigest::focus),
        jsonColumn("sharedIdeas", &PortfolioDigest::sharedIdeas),
        column("createdAt", &PortfolioDigest::createdAt),
    };
}

template <>
constexpr auto columns<DigestSchedule>() {
    return std::tuple{
        column("id", &DigestSchedule::id),
        column("weekday", &DigestSchedule::weekday),
        column("hour", &DigestSchedule::hour),
        column("isEnabled", &DigestSchedule::isEnabled),
        column("confirmedAt", &DigestSchedule::confirmedAt),
    };
}

template <>
constexpr auto columns<BuilderProfile>() {
    return std::tuple{
        column("id", &BuilderProfile::id),
        column("isSolo", &BuilderProfile::isSolo),
        jsonColumn("platforms", &BuilderProfile::platforms),
        column("runsBackend", &BuilderProfile::runsBackend),
        column("paysForMarketing", &BuilderProfile::paysForMarketing),
        column("notes", &BuilderProfile::notes),
    };
}

// `productIDs` is a JSON list, so finding the explorations of one product means looking inside the
// text instead of comparing a column.
template <>
constexpr auto columns<Exploration>() {
    return std::tuple{
        column("id", &Exploration::id),
        column("category", &Exploration::category),
        column("niche", &Exploration::niche),
        column("description", &Exploration::description),
        jsonColumn("productIDs", &Exploration::productIDs),
        column("isShared", &Exploration::isShared),
        column("createdAt", &Exploration::createdAt),
    };
}

// `demand` and `demandReason` are separate values, as are `reviewsRead` and the JSON list
// `reviewApps`; updating one of a pair doesn't touch the other.
template <>
constexpr auto columns<MarketSegment>() {
    return std::tuple{
        column("id", &MarketSegment::id),
        column("explorationID", &MarketSegment::explorationID),
        column("name", &MarketSegment::name),
        column("audience", &MarketSegment::audience),
        column("jobToBeDone", &MarketSegment::jobToBeDone),
        jsonColumn("whoServesIt", &MarketSegment::whoServesIt),
        column("demand", &MarketSegment::demand),
        column("demandReason", &MarketSegment::demandReason),
        column("crowding", &MarketSegment::crowding),
        column("isOwnerPresent", &MarketSegment::isOwnerPresent),
        jsonColumn("sources", &MarketSegment::sources),
        column("isStarred", &MarketSegment::isStarred),
        column("researchedAt", &MarketSegment::researchedAt),
        column("rank", &MarketSegment::rank),
        column("reviewsRead", &MarketSegment::reviewsRead),
        jsonColumn("reviewApps", &MarketSegment::reviewApps),
        column("ownerDirection", &MarketSegment::ownerDirection),
        column("reviewStoreUnreached", &MarketSegment::reviewStoreUnreached),
    };
}

// Three fields refer to products and must not be confused: `productID` and `portfolioProductID`
// are single values, while `sharedProductIDs` is a JSON list. `brief` and `earlierBriefs` are
// nested in the row as JSON, not stored as DesignBrief rows.
template <>
constexpr auto columns<Opportunity>() {
    return std::tuple{
        column("id", &Opportunity::id),
        column("explorationID", &Opportunity::explorationID),
        column("segmentID", &Opportunity::segmentID),
        column("kind", &Opportunity::kind),
        column("productID", &Opportunity::productID),
        column("title", &Opportunity::title),
        column("whoItsFor", &Opportunity::whoItsFor),
        column("unmetNeed", &Opportunity::unmetNeed),
        column("proposal", &Opportunity::proposal),
        jsonColumn("competitors", &Opportunity::competitors),
        column("reuse", &Opportunity::reuse),
        column("demand", &Opportunity::demand),
        column("effort", &Opportunity::effort),
        column("risk", &Opportunity::risk),
        column("fit", &Opportunity::fit),
        column("cheapestTest", &Opportunity::cheapestTest),
        jsonColumn("evidence", &Opportunity::evidence),
        column("status", &Opportunity::status),
        jsonColumn("brief", &Opportunity::brief),
        column("createdAt", &Opportunity::createdAt),
        jsonColumn("reviewQuotes", &Opportunity::reviewQuotes),
        jsonColumn("sharedProductIDs", &Opportunity::sharedProductIDs),
        column("euMarket", &Opportunity::euMarket),
        jsonColumn("earlierBriefs", &Opportunity::earlierBriefs),
        column("portfolioProductID", &Opportunity::portfolioProductID),
    };
}

// Shares most of its columns with StandardsReview, but is tied to a brief by `lineageID` and
// `version` and also has `startedAt`. A change to the shared fields usually has to be made in both
// lists.
template <>
constexpr auto columns<BriefHandoff>() {
    return std::tuple{
        column("id", &BriefHandoff::id),
        column("lineageID", &BriefHandoff::lineageID),
        column("version", &BriefHandoff::version),
        column("productID", &BriefHandoff::productID),
        column("locationID", &BriefHandoff::locationID),
        column("locationPath", &BriefHandoff::locationPath),
        jsonColumn("surfaces", &BriefHandoff::surfaces),
        column("filePath", &BriefHandoff::filePath),
        column("prompt", &BriefHandoff::prompt),
        column("sentAt", &BriefHandoff::sentAt),
        column("isDone", &BriefHandoff::isDone),
        column("completionNotes", &BriefHandoff::completionNotes),
        column("completedAt", &BriefHandoff::completedAt),
        column("startedAt", &BriefHandoff::startedAt),
    };
}

} // namespace

// Defines the four TableMapping members of one record type by forwarding to the templates above.
// There is no `template <>` before them because they belong to explicit specializations, which
// must already declare them. The table name and key column go unused here, but the parameters are
// needed to match the three arguments that the record list passes.
#define BW_DERIVED_CODING(Type, tableName, keyColumn)                                                           \
    ColumnValues TableMapping<Type>::encode(const Type& record) { return encodeColumns(record); }              \
    Type TableMapping<Type>::decode(const Row& row) { return decodeColumns<Type>(row); }                      \
    ColumnPlaces TableMapping<Type>::placesIn(const SteppedRow& row) { return placesOfColumns<Type>(row); }   \
    Type TableMapping<Type>::decode(const SteppedRow& row, const ColumnPlaces& places) {                      \
        return decodeColumns<Type>(row, places);                                                              \
    }

// Expands the macro once per stored record, which is also what instantiates the templates. A type
// in that list without a `columns` specialization fails to compile, because the primary template
// has no body from which its return type could be deduced.
BW_STORED_RECORDS(BW_DERIVED_CODING)

#undef BW_DERIVED_CODING

} // namespace bw
