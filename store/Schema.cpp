#include "store/Schema.h"

namespace bw::schema {

namespace {

constexpr auto text = ColumnType::text;
constexpr auto integer = ColumnType::integer;
constexpr auto real = ColumnType::real;
constexpr auto boolean = ColumnType::boolean;
constexpr auto blob = ColumnType::blob;
constexpr auto datetime = ColumnType::datetime;
constexpr auto cascade = OnDelete::cascade;
constexpr auto setNull = OnDelete::setNull;

std::string_view typeName(ColumnType type) {
    switch (type) {
    case ColumnType::text: return "TEXT";
    case ColumnType::integer: return "INTEGER";
    case ColumnType::real: return "DOUBLE";
    case ColumnType::boolean: return "BOOLEAN";
    case ColumnType::blob: return "BLOB";
    case ColumnType::datetime: return "DATETIME";
    }
    return "TEXT";
}

} // namespace

std::string columnSql(const ColumnDef& column) {
    std::string sql = sqlIdentifier(column.name) + " " + std::string(typeName(column.type));
    if (column.isPrimaryKey) sql += " PRIMARY KEY";
    if (column.isNotNull) sql += " NOT NULL";
    if (column.hasDefaultFalse) sql += " DEFAULT 0";
    if (!column.referencedTable.empty()) {
        sql += " REFERENCES " + sqlIdentifier(column.referencedTable);
        if (column.onDelete == OnDelete::cascade) sql += " ON DELETE CASCADE";
        if (column.onDelete == OnDelete::setNull) sql += " ON DELETE SET NULL";
    }
    return sql;
}

std::string createTableSql(const TableDef& table) {
    std::string sql = "CREATE TABLE " + sqlIdentifier(table.name) + " (";
    bool first = true;
    for (const auto& column : table.columns) {
        if (!first) sql += ", ";
        first = false;
        sql += columnSql(column);
    }
    for (const auto& key : table.uniqueKeys) {
        sql += ", UNIQUE (";
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (i) sql += ", ";
            sql += sqlIdentifier(key[i]);
        }
        sql += ")";
    }
    sql += ")";
    return sql;
}

std::string indexName(std::string_view table, std::string_view column) {
    return std::string(table) + "_on_" + std::string(column);
}

namespace {

void createIndex(Connection& connection, std::string_view table, std::string_view column) {
    connection.execute("CREATE INDEX " + sqlIdentifier(indexName(table, column)) + " ON " + sqlIdentifier(table) + " (" +
                       sqlIdentifier(column) + ")");
}

} // namespace

void createTable(Connection& connection, const TableDef& table) {
    connection.execute(createTableSql(table));
    for (const auto& column : table.columns) {
        if (column.isIndexed) createIndex(connection, table.name, column.name);
    }
}

void addColumn(Connection& connection, std::string_view table, const ColumnDef& column) {
    connection.execute("ALTER TABLE " + sqlIdentifier(table) + " ADD COLUMN " + columnSql(column));
    if (column.isIndexed) createIndex(connection, table, column.name);
}

void dropTable(Connection& connection, std::string_view table) {
    connection.execute("DROP TABLE " + sqlIdentifier(table));
}

void renameTable(Connection& connection, std::string_view from, std::string_view to) {
    connection.execute("ALTER TABLE " + sqlIdentifier(from) + " RENAME TO " + sqlIdentifier(to));
}

TableDef productTable() {
    return {"product", {
        col("id", blob).primaryKey().notNull(),
        col("name", text).notNull(),
        col("summary", text).notNull(),
        col("isSample", boolean).notNull().defaultFalse(),
        col("createdAt", datetime).notNull()}};
}

TableDef surfaceTable() {
    return {"surface", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("kind", text).notNull(),
        col("identifier", text).notNull(),
        col("createdAt", datetime).notNull()}, {{"productID", "kind"}}};
}

TableDef productGoalTable() {
    return {"productGoal", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("version", integer).notNull(),
        col("purpose", text).notNull(),
        col("targetUsers", text).notNull(),
        col("successLooksLike", text).notNull(),
        col("longTermDirection", text).notNull(),
        col("constraints", text).notNull(),
        col("confirmedAt", datetime),
        col("createdAt", datetime).notNull()}, {{"productID", "version"}}};
}

TableDef productProfileTable() {
    return {"productProfile", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("version", integer).notNull(),
        col("positioning", text).notNull(),
        col("features", text).notNull(),
        col("keyJourneys", text).notNull(),
        col("source", text).notNull(),
        col("createdAt", datetime).notNull()}, {{"productID", "version"}}};
}

TableDef codeLocationTable() {
    return {"codeLocation", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("path", text).notNull(),
        col("bookmark", blob).notNull(),
        col("surfaces", text).notNull(),
        col("note", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef productCapabilityTable() {
    return {"productCapability", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("title", text).notNull(),
        col("detail", text).notNull(),
        col("surfaces", text).notNull(),
        col("status", text).notNull(),
        col("evidence", text).notNull(),
        col("source", text).notNull(),
        col("isDismissed", boolean).notNull(),
        col("recommendationID", blob),
        col("createdAt", datetime).notNull()}};
}

TableDef inventoryStateFirstTable() {
    return {"inventoryState", {
        col("productID", blob).primaryKey().notNull().references("product", cascade),
        col("fingerprint", text).notNull(),
        col("builtAt", datetime),
        col("lastError", text),
        col("allowsAutomaticUpdates", boolean).notNull()}};
}

TableDef inventoryStateSecondTable() {
    return {"inventoryState", {
        col("productID", blob).primaryKey().notNull().references("product", cascade),
        col("manifest", text).notNull(),
        col("builtAt", datetime),
        col("lastError", text),
        col("lastChangeSummary", text)}};
}

TableDef productFolderTable() {
    return {"productFolder", {
        col("productID", blob).primaryKey().notNull().references("product", cascade),
        col("path", text).notNull(),
        col("bookmark", blob).notNull()}};
}

TableDef inventoryStateTable() {
    return {"inventoryState", {
        col("productID", blob).primaryKey().notNull().references("product", cascade),
        col("filePaths", text).notNull(),
        col("fileUpdated", text).notNull(),
        col("summary", text).notNull(),
        col("knownGaps", text).notNull(),
        col("improvements", text).notNull(),
        col("skippedLines", integer).notNull(),
        col("newerSourceFiles", integer).notNull(),
        col("syncedAt", datetime).notNull()}};
}

TableDef runScheduleTable() {
    return {"runSchedule", {
        col("productID", blob).primaryKey().notNull().references("product", cascade),
        col("weekdays", text).notNull(),
        col("hour", integer).notNull(),
        col("maxRecommendations", integer).notNull(),
        col("isEnabled", boolean).notNull(),
        col("confirmedAt", datetime)}};
}

TableDef productRunTable() {
    return {"productRun", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("trigger", text).notNull(),
        col("status", text).notNull(),
        col("currentStep", text),
        col("summary", text).notNull(),
        col("errorMessage", text),
        col("startedAt", datetime).notNull(),
        col("finishedAt", datetime)}};
}

TableDef findingFirstTable() {
    return {"finding", {
        col("id", blob).primaryKey().notNull(),
        col("runID", blob).notNull().references("productRun", cascade).indexed(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("kind", text).notNull(),
        col("title", text).notNull(),
        col("summary", text).notNull(),
        col("sources", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef findingTable(std::string name) {
    return {std::move(name), {
        col("id", blob).primaryKey().notNull(),
        col("runID", blob).references("productRun", cascade).indexed(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("kind", text).notNull(),
        col("title", text).notNull(),
        col("summary", text).notNull(),
        col("sources", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef recommendationFirstTable() {
    return {"recommendation", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("runID", blob).notNull().references("productRun", cascade).indexed(),
        col("title", text).notNull(),
        col("kind", text).notNull(),
        col("horizon", text).notNull(),
        col("origin", text).notNull(),
        col("isSpeculative", boolean).notNull(),
        col("goalLink", text).notNull(),
        col("problem", text).notNull(),
        col("proposedChange", text).notNull(),
        col("evidenceIDs", text).notNull(),
        col("userImpact", text).notNull(),
        col("confidence", text).notNull(),
        col("effort", text).notNull(),
        col("status", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef recommendationRebuiltTable(std::string name) {
    return {std::move(name), {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("runID", blob).references("productRun", setNull).indexed(),
        col("title", text).notNull(),
        col("kind", text).notNull(),
        col("horizon", text).notNull(),
        col("origin", text).notNull(),
        col("isSpeculative", boolean).notNull(),
        col("goalLink", text).notNull(),
        col("problem", text).notNull(),
        col("proposedChange", text).notNull(),
        col("evidenceIDs", text).notNull(),
        col("userImpact", text).notNull(),
        col("confidence", text).notNull(),
        col("effort", text).notNull(),
        col("status", text).notNull(),
        col("createdAt", datetime).notNull(),
        col("ownerRank", integer),
        col("parkedPriority", text),
        col("parkedNote", text),
        col("parkedAt", datetime),
        col("hasNewEvidence", boolean).notNull().defaultFalse(),
        col("briefLineageID", blob),
        col("ownerIdea", text),
        col("ideaFit", text),
        col("ideaRisk", text),
        col("ideaAssessment", text),
        col("ideaRisks", text)}};
}

TableDef reExplorationTable() {
    return {"reExploration", {
        col("id", blob).primaryKey().notNull(),
        col("recommendationID", blob).notNull().references("recommendation", cascade).indexed(),
        col("verdict", text).notNull(),
        col("whatChanged", text).notNull(),
        col("assessment", text).notNull(),
        col("sources", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef aiConnectionTable() {
    return {"aiConnection", {
        col("id", text).primaryKey().notNull(),
        col("provider", text).notNull(),
        col("mode", text).notNull(),
        col("isEnabled", boolean).notNull(),
        col("model", text).notNull(),
        col("executablePath", text).notNull(),
        col("monthlyBudgetUSD", real),
        col("inputPricePerMTok", real),
        col("outputPricePerMTok", real)}};
}

TableDef agentJobTable() {
    return {"agentJob", {
        col("id", blob).primaryKey().notNull(),
        col("type", text).notNull(),
        col("productID", blob).references("product", setNull).indexed(),
        col("connectionID", text).notNull(),
        col("status", text).notNull(),
        col("outputJSON", text),
        col("errorMessage", text),
        col("startedAt", datetime).notNull(),
        col("finishedAt", datetime).notNull()}};
}

TableDef usageEntryTable() {
    return {"usageEntry", {
        col("id", blob).primaryKey().notNull(),
        col("jobID", blob).notNull().references("agentJob", cascade).indexed(),
        col("connectionID", text).notNull().indexed(),
        col("model", text).notNull(),
        col("inputTokens", integer).notNull(),
        col("outputTokens", integer).notNull(),
        col("costUSD", real),
        col("accuracy", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef routingSettingsTable() {
    return {"routingSettings", {
        col("id", integer).primaryKey(),
        col("strategy", text).notNull()}};
}

TableDef jobRouteTable() {
    return {"jobRoute", {
        col("jobType", text).primaryKey().notNull(),
        col("connectionID", text).notNull(),
        col("model", text).notNull()}};
}

TableDef connectionLimitTable() {
    return {"connectionLimit", {
        col("connectionID", text).primaryKey().notNull(),
        col("hitAt", datetime).notNull(),
        col("availableAfter", datetime).notNull(),
        col("message", text).notNull()}};
}

TableDef designBriefTable() {
    return {"designBrief", {
        col("id", blob).primaryKey().notNull(),
        col("lineageID", blob).notNull().indexed(),
        col("version", integer).notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("productName", text).notNull(),
        col("recommendationIDs", text).notNull(),
        col("recommendationTitles", text).notNull(),
        col("content", text).notNull(),
        col("evidence", text).notNull(),
        col("createdAt", datetime).notNull()}, {{"lineageID", "version"}}};
}

TableDef briefHandoffTable() {
    return {"briefHandoff", {
        col("id", blob).primaryKey().notNull(),
        col("lineageID", blob).notNull().indexed(),
        col("version", integer).notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("locationID", blob).notNull(),
        col("locationPath", text).notNull(),
        col("surfaces", text).notNull(),
        col("filePath", text).notNull(),
        col("prompt", text).notNull(),
        col("sentAt", datetime).notNull(),
        col("isDone", boolean).notNull(),
        col("completionNotes", text).notNull(),
        col("completedAt", datetime)}, {{"lineageID", "version", "locationID"}}};
}

TableDef buildStandardTable() {
    return {"buildStandard", {
        col("id", blob).primaryKey().notNull(),
        col("text", text).notNull(),
        col("isOn", boolean).notNull(),
        col("position", integer).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef standardsReviewTable() {
    return {"standardsReview", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("locationID", blob).notNull(),
        col("locationPath", text).notNull(),
        col("surfaces", text).notNull(),
        col("filePath", text).notNull(),
        col("prompt", text).notNull(),
        col("standards", text).notNull(),
        col("sentAt", datetime).notNull(),
        col("isDone", boolean).notNull(),
        col("completionNotes", text).notNull(),
        col("completedAt", datetime)}};
}

TableDef standardsCheckTable() {
    return {"standardsCheck", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("summary", text).notNull(),
        col("results", text).notNull(),
        col("checkedAt", datetime).notNull()}};
}

TableDef standardsPackTable() {
    return {"standardsPack", {
        col("id", text).primaryKey().notNull(),
        col("appliesToAll", boolean).notNull(),
        col("offItemIDs", text).notNull()}};
}

TableDef builderProfileTable() {
    return {"builderProfile", {
        col("id", integer).primaryKey(),
        col("isSolo", boolean).notNull(),
        col("platforms", text).notNull(),
        col("runsBackend", boolean).notNull(),
        col("paysForMarketing", boolean).notNull(),
        col("notes", text).notNull()}};
}

TableDef explorationTable() {
    return {"exploration", {
        col("id", blob).primaryKey().notNull(),
        col("category", text).notNull(),
        col("niche", text).notNull(),
        col("description", text).notNull(),
        col("productIDs", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef marketSegmentTable() {
    return {"marketSegment", {
        col("id", blob).primaryKey().notNull(),
        col("explorationID", blob).notNull().references("exploration", cascade).indexed(),
        col("name", text).notNull(),
        col("audience", text).notNull(),
        col("jobToBeDone", text).notNull(),
        col("whoServesIt", text).notNull(),
        col("demand", text).notNull(),
        col("demandReason", text).notNull(),
        col("crowding", text).notNull(),
        col("isOwnerPresent", boolean).notNull(),
        col("sources", text).notNull(),
        col("isStarred", boolean).notNull(),
        col("researchedAt", datetime),
        col("rank", integer).notNull()}};
}

TableDef opportunityTable() {
    return {"opportunity", {
        col("id", blob).primaryKey().notNull(),
        col("explorationID", blob).notNull().references("exploration", cascade).indexed(),
        col("segmentID", blob).notNull().references("marketSegment", cascade).indexed(),
        col("kind", text).notNull(),
        col("productID", blob).references("product", setNull),
        col("title", text).notNull(),
        col("whoItsFor", text).notNull(),
        col("unmetNeed", text).notNull(),
        col("proposal", text).notNull(),
        col("competitors", text).notNull(),
        col("reuse", text).notNull(),
        col("demand", text).notNull(),
        col("effort", text).notNull(),
        col("risk", text).notNull(),
        col("fit", text).notNull(),
        col("cheapestTest", text).notNull(),
        col("evidence", text).notNull(),
        col("status", text).notNull(),
        col("brief", text),
        col("createdAt", datetime).notNull()}};
}

TableDef releaseTable() {
    return {"release", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("surfaceID", blob).notNull().references("surface", cascade),
        col("version", text).notNull(),
        col("releasedAt", datetime).notNull(),
        col("notes", text).notNull(),
        col("isApproximate", boolean).notNull()}, {{"surfaceID", "version"}}};
}

TableDef roadmapItemTable() {
    return {"roadmapItem", {
        col("lineageID", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("stage", text).notNull(),
        col("startedAt", datetime),
        col("shippedAt", datetime),
        col("releaseID", blob).references("release", setNull)}};
}

TableDef workOutcomeTable() {
    return {"workOutcome", {
        col("lineageID", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("verdict", text).notNull(),
        col("summary", text).notNull(),
        col("reviewsBefore", integer).notNull(),
        col("reviewsAfter", integer).notNull(),
        col("ratingBefore", real),
        col("ratingAfter", real),
        col("problemShareBefore", real),
        col("problemShareAfter", real),
        col("measuredAt", datetime).notNull()}};
}

TableDef competitorTable() {
    return {"competitor", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("name", text).notNull(),
        col("url", text).notNull(),
        col("kind", text).notNull(),
        col("summary", text).notNull(),
        col("whyItCompetes", text).notNull(),
        col("strengths", text).notNull(),
        col("weaknesses", text).notNull(),
        col("sources", text).notNull(),
        col("status", text).notNull(),
        col("rank", integer).notNull(),
        col("updatedAt", datetime).notNull()}};
}

TableDef userThemeTable() {
    return {"userTheme", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("kind", text).notNull(),
        col("title", text).notNull(),
        col("summary", text).notNull(),
        col("itemCount", integer).notNull(),
        col("trend", text).notNull(),
        col("updatedAt", datetime).notNull()}};
}

TableDef userVoiceItemTable() {
    return {"userVoiceItem", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("surfaceID", blob).notNull().references("surface", cascade),
        col("source", text).notNull(),
        col("externalID", text).notNull(),
        col("rating", integer),
        col("title", text).notNull(),
        col("text", text).notNull(),
        col("reviewedAt", datetime).notNull().indexed(),
        col("appVersion", text),
        col("locale", text),
        col("themeID", blob).references("userTheme", setNull).indexed(),
        col("triagedAt", datetime)}, {{"surfaceID", "externalID"}}};
}

TableDef surfaceSyncStateTable() {
    return {"surfaceSyncState", {
        col("surfaceID", blob).primaryKey().notNull().references("surface", cascade),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("source", text),
        col("lastSyncAt", datetime).notNull(),
        col("lastError", text)}};
}

TableDef appStoreConnectSettingsTable() {
    return {"appStoreConnectSettings", {
        col("id", integer).primaryKey(),
        col("issuerID", text).notNull(),
        col("keyID", text).notNull()}};
}

TableDef storefrontReviewTable() {
    return {"storefrontReview", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("surfaceID", blob).notNull().references("surface", cascade),
        col("summary", text).notNull(),
        col("strengths", text).notNull(),
        col("findings", text).notNull(),
        col("competitorsCompared", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef screenCaptureTable() {
    return {"screenCapture", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("surfaceID", blob).notNull().references("surface", cascade).indexed(),
        col("source", text).notNull(),
        col("viewport", text),
        col("pageURL", text).notNull(),
        col("pageTitle", text).notNull(),
        col("pageText", text).notNull(),
        col("fileName", text).notNull(),
        col("pixelWidth", integer).notNull(),
        col("pixelHeight", integer).notNull(),
        col("isCurrent", boolean).notNull(),
        col("capturedAt", datetime).notNull()}};
}

TableDef surfaceCaptureStateTable() {
    return {"surfaceCaptureState", {
        col("surfaceID", blob).primaryKey().notNull().references("surface", cascade),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("lastAttemptAt", datetime).notNull(),
        col("lastError", text)}};
}

TableDef experienceReviewTable() {
    return {"experienceReview", {
        col("id", blob).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("surfaceID", blob).notNull().references("surface", cascade),
        col("runID", blob).references("productRun", setNull),
        col("journey", text).notNull(),
        col("summary", text).notNull(),
        col("coverageNote", text).notNull(),
        col("screenIDs", text).notNull(),
        col("findings", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef metricDayTable() {
    return {"metricDay", {
        col("id", text).primaryKey().notNull(),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("surfaceID", blob).notNull().references("surface", cascade),
        col("kind", text).notNull(),
        col("date", text).notNull(),
        col("value", real).notNull()}};
}

TableDef metricSyncStateTable() {
    return {"metricSyncState", {
        col("surfaceID", blob).primaryKey().notNull().references("surface", cascade),
        col("productID", blob).notNull().references("product", cascade).indexed(),
        col("lastAttemptAt", datetime).notNull(),
        col("lastError", text)}};
}

TableDef portfolioDigestTable() {
    return {"portfolioDigest", {
        col("id", blob).primaryKey().notNull(),
        col("headline", text).notNull(),
        col("focus", text).notNull(),
        col("sharedIdeas", text).notNull(),
        col("createdAt", datetime).notNull()}};
}

TableDef digestScheduleTable() {
    return {"digestSchedule", {
        col("id", integer).primaryKey(),
        col("weekday", integer).notNull(),
        col("hour", integer).notNull(),
        col("isEnabled", boolean).notNull(),
        col("confirmedAt", datetime)}};
}

TableDef screenshotSetTable() {
    return {"screenshotSet", {
        col("id", blob).primaryKey(),
        col("productID", blob).notNull().references("product", cascade),
        col("payload", blob).notNull()}};
}

} // namespace bw::schema
