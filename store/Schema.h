#pragma once

// Table definitions of the schema, as the migrations create them, and the statements that create a
// table or add a column. Every identifier is quoted.

#include "store/Database.h"

#include <string>
#include <string_view>
#include <vector>

namespace bw::schema {

enum class ColumnType { text, integer, real, boolean, blob, datetime };
enum class OnDelete { none, cascade, setNull };

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::text;
    bool isNotNull = false;
    bool isPrimaryKey = false;
    bool hasDefaultFalse = false;
    bool isIndexed = false;
    std::string referencedTable;
    OnDelete onDelete = OnDelete::none;

    ColumnDef& notNull() { isNotNull = true; return *this; }
    ColumnDef& primaryKey() { isPrimaryKey = true; return *this; }
    ColumnDef& defaultFalse() { hasDefaultFalse = true; return *this; }
    ColumnDef& indexed() { isIndexed = true; return *this; }
    ColumnDef& references(std::string table, OnDelete action) {
        referencedTable = std::move(table);
        onDelete = action;
        return *this;
    }
};

inline ColumnDef col(std::string name, ColumnType type) {
    ColumnDef column;
    column.name = std::move(name);
    column.type = type;
    return column;
}

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<std::vector<std::string>> uniqueKeys = {};
};

std::string columnSql(const ColumnDef& column);
std::string createTableSql(const TableDef& table);
// The plain index on one column: "<table>_on_<column>".
std::string indexName(std::string_view table, std::string_view column);

// Creates the table, then an index for each indexed column.
void createTable(Connection& connection, const TableDef& table);
// Adds the column at the end of the table, then its index when it is indexed.
void addColumn(Connection& connection, std::string_view table, const ColumnDef& column);
void dropTable(Connection& connection, std::string_view table);
void renameTable(Connection& connection, std::string_view from, std::string_view to);

// The tables, in the form their creating migration gives them.
TableDef productTable();
TableDef surfaceTable();
TableDef productGoalTable();
TableDef productProfileTable();
TableDef productFolderTable();
TableDef aiConnectionTable();
TableDef agentJobTable();
TableDef usageEntryTable();
TableDef runScheduleTable();
TableDef productRunTable();
TableDef findingFirstTable();
TableDef findingTable(std::string name);
TableDef recommendationFirstTable();
TableDef recommendationRebuiltTable(std::string name);
TableDef designBriefTable();
TableDef reExplorationTable();
TableDef userThemeTable();
TableDef userVoiceItemTable();
TableDef surfaceSyncStateTable();
TableDef appStoreConnectSettingsTable();
TableDef screenCaptureTable();
TableDef surfaceCaptureStateTable();
TableDef experienceReviewTable();
TableDef portfolioDigestTable();
TableDef digestScheduleTable();
TableDef routingSettingsTable();
TableDef jobRouteTable();
TableDef connectionLimitTable();
TableDef releaseTable();
TableDef roadmapItemTable();
TableDef workOutcomeTable();
TableDef competitorTable();
TableDef builderProfileTable();
TableDef explorationTable();
TableDef marketSegmentTable();
TableDef opportunityTable();
TableDef codeLocationTable();
TableDef briefHandoffTable();
TableDef storefrontReviewTable();
TableDef metricDayTable();
TableDef metricSyncStateTable();
TableDef productCapabilityTable();
TableDef inventoryStateFirstTable();
TableDef inventoryStateSecondTable();
TableDef inventoryStateTable();
TableDef buildStandardTable();
TableDef standardsReviewTable();
TableDef standardsCheckTable();
TableDef standardsPackTable();
TableDef screenshotSetTable();

} // namespace bw::schema
