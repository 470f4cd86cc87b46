#include "store/ModelMapping.h"

#include "store/JsonColumns.h"

namespace bw {

namespace {

// The owner's hand-off decision inside a brief carries a date.
const JsonDatePaths briefContentDates = {{"handoffOverride", "at"}};

} // namespace

ColumnValues TableMapping<Product>::encode(const Product& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("name", r.name);
    v.set("summary", r.summary);
    v.set("isSample", r.isSample);
    v.set("createdAt", r.createdAt);
    v.set("euMarket", r.euMarket);
    return v;
}

Product TableMapping<Product>::decode(const Row& row) {
    Product r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.name = readColumn<decltype(r.name)>(row, "name");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.isSample = readColumn<decltype(r.isSample)>(row, "isSample");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    r.euMarket = readColumn<decltype(r.euMarket)>(row, "euMarket");
    return r;
}

ColumnValues TableMapping<StandardsPackSetting>::encode(const StandardsPackSetting& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("appliesToAll", r.appliesToAll);
    v.put("offItemIDs", jsonColumn(r.offItemIDs));
    return v;
}

StandardsPackSetting TableMapping<StandardsPackSetting>::decode(const Row& row) {
    StandardsPackSetting r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.appliesToAll = readColumn<decltype(r.appliesToAll)>(row, "appliesToAll");
    r.offItemIDs = readJsonColumn<decltype(r.offItemIDs)>(row, "offItemIDs");
    return r;
}

ColumnValues TableMapping<Surface>::encode(const Surface& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("kind", r.kind);
    v.set("identifier", r.identifier);
    v.set("createdAt", r.createdAt);
    return v;
}

Surface TableMapping<Surface>::decode(const Row& row) {
    Surface r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.kind = readColumn<decltype(r.kind)>(row, "kind");
    r.identifier = readColumn<decltype(r.identifier)>(row, "identifier");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<ProductGoal>::encode(const ProductGoal& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("version", r.version);
    v.set("purpose", r.purpose);
    v.set("targetUsers", r.targetUsers);
    v.set("successLooksLike", r.successLooksLike);
    v.set("longTermDirection", r.longTermDirection);
    v.set("constraints", r.constraints);
    v.set("confirmedAt", r.confirmedAt);
    v.set("createdAt", r.createdAt);
    return v;
}

ProductGoal TableMapping<ProductGoal>::decode(const Row& row) {
    ProductGoal r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.version = readColumn<decltype(r.version)>(row, "version");
    r.purpose = readColumn<decltype(r.purpose)>(row, "purpose");
    r.targetUsers = readColumn<decltype(r.targetUsers)>(row, "targetUsers");
    r.successLooksLike = readColumn<decltype(r.successLooksLike)>(row, "successLooksLike");
    r.longTermDirection = readColumn<decltype(r.longTermDirection)>(row, "longTermDirection");
    r.constraints = readColumn<decltype(r.constraints)>(row, "constraints");
    r.confirmedAt = readColumn<decltype(r.confirmedAt)>(row, "confirmedAt");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<ProductProfile>::encode(const ProductProfile& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("version", r.version);
    v.set("positioning", r.positioning);
    v.put("features", jsonColumn(r.features));
    v.put("keyJourneys", jsonColumn(r.keyJourneys));
    v.set("source", r.source);
    v.set("createdAt", r.createdAt);
    return v;
}

ProductProfile TableMapping<ProductProfile>::decode(const Row& row) {
    ProductProfile r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.version = readColumn<decltype(r.version)>(row, "version");
    r.positioning = readColumn<decltype(r.positioning)>(row, "positioning");
    r.features = readJsonColumn<decltype(r.features)>(row, "features");
    r.keyJourneys = readJsonColumn<decltype(r.keyJourneys)>(row, "keyJourneys");
    r.source = readColumn<decltype(r.source)>(row, "source");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<CodeLocation>::encode(const CodeLocation& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("path", r.path);
    v.set("bookmark", r.bookmark);
    v.put("surfaces", jsonColumn(r.surfaces));
    v.set("note", r.note);
    v.set("createdAt", r.createdAt);
    return v;
}

CodeLocation TableMapping<CodeLocation>::decode(const Row& row) {
    CodeLocation r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.path = readColumn<decltype(r.path)>(row, "path");
    r.bookmark = readColumn<decltype(r.bookmark)>(row, "bookmark");
    r.surfaces = readJsonColumn<decltype(r.surfaces)>(row, "surfaces");
    r.note = readColumn<decltype(r.note)>(row, "note");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<ProductCapability>::encode(const ProductCapability& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("title", r.title);
    v.set("detail", r.detail);
    v.put("surfaces", jsonColumn(r.surfaces));
    v.set("status", r.status);
    v.put("evidence", jsonColumn(r.evidence));
    v.set("source", r.source);
    v.set("isDismissed", r.isDismissed);
    v.set("recommendationID", r.recommendationID);
    v.set("createdAt", r.createdAt);
    return v;
}

ProductCapability TableMapping<ProductCapability>::decode(const Row& row) {
    ProductCapability r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.title = readColumn<decltype(r.title)>(row, "title");
    r.detail = readColumn<decltype(r.detail)>(row, "detail");
    r.surfaces = readJsonColumn<decltype(r.surfaces)>(row, "surfaces");
    r.status = readColumn<decltype(r.status)>(row, "status");
    r.evidence = readJsonColumn<decltype(r.evidence)>(row, "evidence");
    r.source = readColumn<decltype(r.source)>(row, "source");
    r.isDismissed = readColumn<decltype(r.isDismissed)>(row, "isDismissed");
    r.recommendationID = readColumn<decltype(r.recommendationID)>(row, "recommendationID");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<InventoryState>::encode(const InventoryState& r) {
    ColumnValues v;
    v.set("productID", r.productID);
    v.put("filePaths", jsonColumn(r.filePaths));
    v.set("fileUpdated", r.fileUpdated);
    v.set("summary", r.summary);
    v.put("knownGaps", jsonColumn(r.knownGaps));
    v.put("improvements", jsonColumn(r.improvements));
    v.set("skippedLines", r.skippedLines);
    v.set("newerSourceFiles", r.newerSourceFiles);
    v.set("syncedAt", r.syncedAt);
    return v;
}

InventoryState TableMapping<InventoryState>::decode(const Row& row) {
    InventoryState r;
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.filePaths = readJsonColumn<decltype(r.filePaths)>(row, "filePaths");
    r.fileUpdated = readColumn<decltype(r.fileUpdated)>(row, "fileUpdated");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.knownGaps = readJsonColumn<decltype(r.knownGaps)>(row, "knownGaps");
    r.improvements = readJsonColumn<decltype(r.improvements)>(row, "improvements");
    r.skippedLines = readColumn<decltype(r.skippedLines)>(row, "skippedLines");
    r.newerSourceFiles = readColumn<decltype(r.newerSourceFiles)>(row, "newerSourceFiles");
    r.syncedAt = readColumn<decltype(r.syncedAt)>(row, "syncedAt");
    return r;
}

ColumnValues TableMapping<AIConnection>::encode(const AIConnection& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("provider", r.provider);
    v.set("mode", r.mode);
    v.set("isEnabled", r.isEnabled);
    v.set("model", r.model);
    v.set("executablePath", r.executablePath);
    v.set("monthlyBudgetUSD", r.monthlyBudgetUSD);
    v.set("inputPricePerMTok", r.inputPricePerMTok);
    v.set("outputPricePerMTok", r.outputPricePerMTok);
    return v;
}

AIConnection TableMapping<AIConnection>::decode(const Row& row) {
    AIConnection r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.provider = readColumn<decltype(r.provider)>(row, "provider");
    r.mode = readColumn<decltype(r.mode)>(row, "mode");
    r.isEnabled = readColumn<decltype(r.isEnabled)>(row, "isEnabled");
    r.model = readColumn<decltype(r.model)>(row, "model");
    r.executablePath = readColumn<decltype(r.executablePath)>(row, "executablePath");
    r.monthlyBudgetUSD = readColumn<decltype(r.monthlyBudgetUSD)>(row, "monthlyBudgetUSD");
    r.inputPricePerMTok = readColumn<decltype(r.inputPricePerMTok)>(row, "inputPricePerMTok");
    r.outputPricePerMTok = readColumn<decltype(r.outputPricePerMTok)>(row, "outputPricePerMTok");
    return r;
}

ColumnValues TableMapping<AgentJob>::encode(const AgentJob& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("type", r.type);
    v.set("productID", r.productID);
    v.set("connectionID", r.connectionID);
    v.set("status", r.status);
    v.set("outputJSON", r.outputJSON);
    v.set("errorMessage", r.errorMessage);
    v.set("startedAt", r.startedAt);
    v.set("finishedAt", r.finishedAt);
    return v;
}

AgentJob TableMapping<AgentJob>::decode(const Row& row) {
    AgentJob r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.type = readColumn<decltype(r.type)>(row, "type");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.connectionID = readColumn<decltype(r.connectionID)>(row, "connectionID");
    r.status = readColumn<decltype(r.status)>(row, "status");
    r.outputJSON = readColumn<decltype(r.outputJSON)>(row, "outputJSON");
    r.errorMessage = readColumn<decltype(r.errorMessage)>(row, "errorMessage");
    r.startedAt = readColumn<decltype(r.startedAt)>(row, "startedAt");
    r.finishedAt = readColumn<decltype(r.finishedAt)>(row, "finishedAt");
    return r;
}

ColumnValues TableMapping<UsageEntry>::encode(const UsageEntry& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("jobID", r.jobID);
    v.set("connectionID", r.connectionID);
    v.set("model", r.model);
    v.set("inputTokens", r.inputTokens);
    v.set("outputTokens", r.outputTokens);
    v.set("costUSD", r.costUSD);
    v.set("accuracy", r.accuracy);
    v.set("createdAt", r.createdAt);
    return v;
}

UsageEntry TableMapping<UsageEntry>::decode(const Row& row) {
    UsageEntry r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.jobID = readColumn<decltype(r.jobID)>(row, "jobID");
    r.connectionID = readColumn<decltype(r.connectionID)>(row, "connectionID");
    r.model = readColumn<decltype(r.model)>(row, "model");
    r.inputTokens = readColumn<decltype(r.inputTokens)>(row, "inputTokens");
    r.outputTokens = readColumn<decltype(r.outputTokens)>(row, "outputTokens");
    r.costUSD = readColumn<decltype(r.costUSD)>(row, "costUSD");
    r.accuracy = readColumn<decltype(r.accuracy)>(row, "accuracy");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<RunSchedule>::encode(const RunSchedule& r) {
    ColumnValues v;
    v.set("productID", r.productID);
    v.put("weekdays", jsonColumn(r.weekdays));
    v.set("hour", r.hour);
    v.set("maxRecommendations", r.maxRecommendations);
    v.set("isEnabled", r.isEnabled);
    v.set("confirmedAt", r.confirmedAt);
    return v;
}

RunSchedule TableMapping<RunSchedule>::decode(const Row& row) {
    RunSchedule r;
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.weekdays = readJsonColumn<decltype(r.weekdays)>(row, "weekdays");
    r.hour = readColumn<decltype(r.hour)>(row, "hour");
    r.maxRecommendations = readColumn<decltype(r.maxRecommendations)>(row, "maxRecommendations");
    r.isEnabled = readColumn<decltype(r.isEnabled)>(row, "isEnabled");
    r.confirmedAt = readColumn<decltype(r.confirmedAt)>(row, "confirmedAt");
    return r;
}

ColumnValues TableMapping<ProductRun>::encode(const ProductRun& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("trigger", r.trigger);
    v.set("status", r.status);
    v.set("currentStep", r.currentStep);
    v.set("summary", r.summary);
    v.set("errorMessage", r.errorMessage);
    v.set("warning", r.warning);
    v.set("startedAt", r.startedAt);
    v.set("finishedAt", r.finishedAt);
    return v;
}

ProductRun TableMapping<ProductRun>::decode(const Row& row) {
    ProductRun r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.trigger = readColumn<decltype(r.trigger)>(row, "trigger");
    r.status = readColumn<decltype(r.status)>(row, "status");
    r.currentStep = readColumn<decltype(r.currentStep)>(row, "currentStep");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.errorMessage = readColumn<decltype(r.errorMessage)>(row, "errorMessage");
    r.warning = readColumn<decltype(r.warning)>(row, "warning");
    r.startedAt = readColumn<decltype(r.startedAt)>(row, "startedAt");
    r.finishedAt = readColumn<decltype(r.finishedAt)>(row, "finishedAt");
    return r;
}

ColumnValues TableMapping<Finding>::encode(const Finding& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("runID", r.runID);
    v.set("productID", r.productID);
    v.set("kind", r.kind);
    v.set("title", r.title);
    v.set("summary", r.summary);
    v.put("sources", jsonColumn(r.sources));
    v.set("createdAt", r.createdAt);
    return v;
}

Finding TableMapping<Finding>::decode(const Row& row) {
    Finding r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.runID = readColumn<decltype(r.runID)>(row, "runID");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.kind = readColumn<decltype(r.kind)>(row, "kind");
    r.title = readColumn<decltype(r.title)>(row, "title");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.sources = readJsonColumn<decltype(r.sources)>(row, "sources");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<Recommendation>::encode(const Recommendation& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("runID", r.runID);
    v.set("title", r.title);
    v.set("kind", r.kind);
    v.set("horizon", r.horizon);
    v.set("origin", r.origin);
    v.set("isSpeculative", r.isSpeculative);
    v.set("goalLink", r.goalLink);
    v.set("problem", r.problem);
    v.set("proposedChange", r.proposedChange);
    v.put("evidenceIDs", jsonColumn(r.evidenceIDs));
    v.set("userImpact", r.userImpact);
    v.set("confidence", r.confidence);
    v.set("effort", r.effort);
    v.set("status", r.status);
    v.set("createdAt", r.createdAt);
    v.set("ownerRank", r.ownerRank);
    v.set("parkedPriority", r.parkedPriority);
    v.set("parkedNote", r.parkedNote);
    v.set("parkedAt", r.parkedAt);
    v.set("hasNewEvidence", r.hasNewEvidence);
    v.set("briefLineageID", r.briefLineageID);
    v.set("ownerIdea", r.ownerIdea);
    v.set("ideaFit", r.ideaFit);
    v.set("ideaRisk", r.ideaRisk);
    v.set("ideaAssessment", r.ideaAssessment);
    v.put("ideaRisks", jsonColumn(r.ideaRisks));
    v.set("declineReason", r.declineReason);
    v.set("declineNote", r.declineNote);
    v.set("declinedAt", r.declinedAt);
    v.set("growthChannel", r.growthChannel);
    v.set("cheapestTest", r.cheapestTest);
    v.set("howToMeasure", r.howToMeasure);
    v.set("improvesCapability", r.improvesCapability);
    v.set("possiblyBuilt", r.possiblyBuilt);
    v.set("ownerContext", r.ownerContext);
    v.set("originalSuggestion", r.originalSuggestion);
    v.set("adjustedAt", r.adjustedAt);
    v.set("euMarket", r.euMarket);
    v.set("externalID", r.externalID);
    return v;
}

Recommendation TableMapping<Recommendation>::decode(const Row& row) {
    Recommendation r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.runID = readColumn<decltype(r.runID)>(row, "runID");
    r.title = readColumn<decltype(r.title)>(row, "title");
    r.kind = readColumn<decltype(r.kind)>(row, "kind");
    r.horizon = readColumn<decltype(r.horizon)>(row, "horizon");
    r.origin = readColumn<decltype(r.origin)>(row, "origin");
    r.isSpeculative = readColumn<decltype(r.isSpeculative)>(row, "isSpeculative");
    r.goalLink = readColumn<decltype(r.goalLink)>(row, "goalLink");
    r.problem = readColumn<decltype(r.problem)>(row, "problem");
    r.proposedChange = readColumn<decltype(r.proposedChange)>(row, "proposedChange");
    r.evidenceIDs = readJsonColumn<decltype(r.evidenceIDs)>(row, "evidenceIDs");
    r.userImpact = readColumn<decltype(r.userImpact)>(row, "userImpact");
    r.confidence = readColumn<decltype(r.confidence)>(row, "confidence");
    r.effort = readColumn<decltype(r.effort)>(row, "effort");
    r.status = readColumn<decltype(r.status)>(row, "status");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    r.ownerRank = readColumn<decltype(r.ownerRank)>(row, "ownerRank");
    r.parkedPriority = readColumn<decltype(r.parkedPriority)>(row, "parkedPriority");
    r.parkedNote = readColumn<decltype(r.parkedNote)>(row, "parkedNote");
    r.parkedAt = readColumn<decltype(r.parkedAt)>(row, "parkedAt");
    r.hasNewEvidence = readColumn<decltype(r.hasNewEvidence)>(row, "hasNewEvidence");
    r.briefLineageID = readColumn<decltype(r.briefLineageID)>(row, "briefLineageID");
    r.ownerIdea = readColumn<decltype(r.ownerIdea)>(row, "ownerIdea");
    r.ideaFit = readColumn<decltype(r.ideaFit)>(row, "ideaFit");
    r.ideaRisk = readColumn<decltype(r.ideaRisk)>(row, "ideaRisk");
    r.ideaAssessment = readColumn<decltype(r.ideaAssessment)>(row, "ideaAssessment");
    r.ideaRisks = readJsonColumn<decltype(r.ideaRisks)>(row, "ideaRisks");
    r.declineReason = readColumn<decltype(r.declineReason)>(row, "declineReason");
    r.declineNote = readColumn<decltype(r.declineNote)>(row, "declineNote");
    r.declinedAt = readColumn<decltype(r.declinedAt)>(row, "declinedAt");
    r.growthChannel = readColumn<decltype(r.growthChannel)>(row, "growthChannel");
    r.cheapestTest = readColumn<decltype(r.cheapestTest)>(row, "cheapestTest");
    r.howToMeasure = readColumn<decltype(r.howToMeasure)>(row, "howToMeasure");
    r.improvesCapability = readColumn<decltype(r.improvesCapability)>(row, "improvesCapability");
    r.possiblyBuilt = readColumn<decltype(r.possiblyBuilt)>(row, "possiblyBuilt");
    r.ownerContext = readColumn<decltype(r.ownerContext)>(row, "ownerContext");
    r.originalSuggestion = readColumn<decltype(r.originalSuggestion)>(row, "originalSuggestion");
    r.adjustedAt = readColumn<decltype(r.adjustedAt)>(row, "adjustedAt");
    r.euMarket = readColumn<decltype(r.euMarket)>(row, "euMarket");
    r.externalID = readColumn<decltype(r.externalID)>(row, "externalID");
    return r;
}

ColumnValues TableMapping<ReExploration>::encode(const ReExploration& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("recommendationID", r.recommendationID);
    v.set("verdict", r.verdict);
    v.set("whatChanged", r.whatChanged);
    v.set("assessment", r.assessment);
    v.put("sources", jsonColumn(r.sources));
    v.set("createdAt", r.createdAt);
    return v;
}

ReExploration TableMapping<ReExploration>::decode(const Row& row) {
    ReExploration r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.recommendationID = readColumn<decltype(r.recommendationID)>(row, "recommendationID");
    r.verdict = readColumn<decltype(r.verdict)>(row, "verdict");
    r.whatChanged = readColumn<decltype(r.whatChanged)>(row, "whatChanged");
    r.assessment = readColumn<decltype(r.assessment)>(row, "assessment");
    r.sources = readJsonColumn<decltype(r.sources)>(row, "sources");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<UserVoiceItem>::encode(const UserVoiceItem& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("surfaceID", r.surfaceID);
    v.set("source", r.source);
    v.set("externalID", r.externalID);
    v.set("rating", r.rating);
    v.set("title", r.title);
    v.set("text", r.text);
    v.set("reviewedAt", r.reviewedAt);
    v.set("appVersion", r.appVersion);
    v.set("locale", r.locale);
    v.set("themeID", r.themeID);
    v.set("triagedAt", r.triagedAt);
    return v;
}

UserVoiceItem TableMapping<UserVoiceItem>::decode(const Row& row) {
    UserVoiceItem r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.source = readColumn<decltype(r.source)>(row, "source");
    r.externalID = readColumn<decltype(r.externalID)>(row, "externalID");
    r.rating = readColumn<decltype(r.rating)>(row, "rating");
    r.title = readColumn<decltype(r.title)>(row, "title");
    r.text = readColumn<decltype(r.text)>(row, "text");
    r.reviewedAt = readColumn<decltype(r.reviewedAt)>(row, "reviewedAt");
    r.appVersion = readColumn<decltype(r.appVersion)>(row, "appVersion");
    r.locale = readColumn<decltype(r.locale)>(row, "locale");
    r.themeID = readColumn<decltype(r.themeID)>(row, "themeID");
    r.triagedAt = readColumn<decltype(r.triagedAt)>(row, "triagedAt");
    return r;
}

ColumnValues TableMapping<UserTheme>::encode(const UserTheme& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("kind", r.kind);
    v.set("title", r.title);
    v.set("summary", r.summary);
    v.set("itemCount", r.itemCount);
    v.set("trend", r.trend);
    v.set("updatedAt", r.updatedAt);
    return v;
}

UserTheme TableMapping<UserTheme>::decode(const Row& row) {
    UserTheme r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.kind = readColumn<decltype(r.kind)>(row, "kind");
    r.title = readColumn<decltype(r.title)>(row, "title");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.itemCount = readColumn<decltype(r.itemCount)>(row, "itemCount");
    r.trend = readColumn<decltype(r.trend)>(row, "trend");
    r.updatedAt = readColumn<decltype(r.updatedAt)>(row, "updatedAt");
    return r;
}

ColumnValues TableMapping<SurfaceSyncState>::encode(const SurfaceSyncState& r) {
    ColumnValues v;
    v.set("surfaceID", r.surfaceID);
    v.set("productID", r.productID);
    v.set("source", r.source);
    v.set("lastSyncAt", r.lastSyncAt);
    v.set("lastError", r.lastError);
    return v;
}

SurfaceSyncState TableMapping<SurfaceSyncState>::decode(const Row& row) {
    SurfaceSyncState r;
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.source = readColumn<decltype(r.source)>(row, "source");
    r.lastSyncAt = readColumn<decltype(r.lastSyncAt)>(row, "lastSyncAt");
    r.lastError = readColumn<decltype(r.lastError)>(row, "lastError");
    return r;
}

ColumnValues TableMapping<AppStoreConnectSettings>::encode(const AppStoreConnectSettings& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("issuerID", r.issuerID);
    v.set("keyID", r.keyID);
    return v;
}

AppStoreConnectSettings TableMapping<AppStoreConnectSettings>::decode(const Row& row) {
    AppStoreConnectSettings r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.issuerID = readColumn<decltype(r.issuerID)>(row, "issuerID");
    r.keyID = readColumn<decltype(r.keyID)>(row, "keyID");
    return r;
}

ColumnValues TableMapping<RoutingSettings>::encode(const RoutingSettings& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("strategy", r.strategy);
    return v;
}

RoutingSettings TableMapping<RoutingSettings>::decode(const Row& row) {
    RoutingSettings r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.strategy = readColumn<decltype(r.strategy)>(row, "strategy");
    return r;
}

ColumnValues TableMapping<JobRoute>::encode(const JobRoute& r) {
    ColumnValues v;
    v.set("jobType", r.jobType);
    v.set("connectionID", r.connectionID);
    v.set("model", r.model);
    return v;
}

JobRoute TableMapping<JobRoute>::decode(const Row& row) {
    JobRoute r;
    r.jobType = readColumn<decltype(r.jobType)>(row, "jobType");
    r.connectionID = readColumn<decltype(r.connectionID)>(row, "connectionID");
    r.model = readColumn<decltype(r.model)>(row, "model");
    return r;
}

ColumnValues TableMapping<ConnectionLimit>::encode(const ConnectionLimit& r) {
    ColumnValues v;
    v.set("connectionID", r.connectionID);
    v.set("hitAt", r.hitAt);
    v.set("availableAfter", r.availableAfter);
    v.set("message", r.message);
    return v;
}

ConnectionLimit TableMapping<ConnectionLimit>::decode(const Row& row) {
    ConnectionLimit r;
    r.connectionID = readColumn<decltype(r.connectionID)>(row, "connectionID");
    r.hitAt = readColumn<decltype(r.hitAt)>(row, "hitAt");
    r.availableAfter = readColumn<decltype(r.availableAfter)>(row, "availableAfter");
    r.message = readColumn<decltype(r.message)>(row, "message");
    return r;
}

ColumnValues TableMapping<RoadmapItem>::encode(const RoadmapItem& r) {
    ColumnValues v;
    v.set("lineageID", r.lineageID);
    v.set("productID", r.productID);
    v.set("stage", r.stage);
    v.set("startedAt", r.startedAt);
    v.set("shippedAt", r.shippedAt);
    v.set("releaseID", r.releaseID);
    return v;
}

RoadmapItem TableMapping<RoadmapItem>::decode(const Row& row) {
    RoadmapItem r;
    r.lineageID = readColumn<decltype(r.lineageID)>(row, "lineageID");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.stage = readColumn<decltype(r.stage)>(row, "stage");
    r.startedAt = readColumn<decltype(r.startedAt)>(row, "startedAt");
    r.shippedAt = readColumn<decltype(r.shippedAt)>(row, "shippedAt");
    r.releaseID = readColumn<decltype(r.releaseID)>(row, "releaseID");
    return r;
}

ColumnValues TableMapping<Release>::encode(const Release& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("surfaceID", r.surfaceID);
    v.set("version", r.version);
    v.set("releasedAt", r.releasedAt);
    v.set("notes", r.notes);
    v.set("isApproximate", r.isApproximate);
    return v;
}

Release TableMapping<Release>::decode(const Row& row) {
    Release r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.version = readColumn<decltype(r.version)>(row, "version");
    r.releasedAt = readColumn<decltype(r.releasedAt)>(row, "releasedAt");
    r.notes = readColumn<decltype(r.notes)>(row, "notes");
    r.isApproximate = readColumn<decltype(r.isApproximate)>(row, "isApproximate");
    return r;
}

ColumnValues TableMapping<WorkOutcome>::encode(const WorkOutcome& r) {
    ColumnValues v;
    v.set("lineageID", r.lineageID);
    v.set("productID", r.productID);
    v.set("verdict", r.verdict);
    v.set("summary", r.summary);
    v.set("reviewsBefore", r.reviewsBefore);
    v.set("reviewsAfter", r.reviewsAfter);
    v.set("ratingBefore", r.ratingBefore);
    v.set("ratingAfter", r.ratingAfter);
    v.set("problemShareBefore", r.problemShareBefore);
    v.set("problemShareAfter", r.problemShareAfter);
    v.set("measuredAt", r.measuredAt);
    return v;
}

WorkOutcome TableMapping<WorkOutcome>::decode(const Row& row) {
    WorkOutcome r;
    r.lineageID = readColumn<decltype(r.lineageID)>(row, "lineageID");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.verdict = readColumn<decltype(r.verdict)>(row, "verdict");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.reviewsBefore = readColumn<decltype(r.reviewsBefore)>(row, "reviewsBefore");
    r.reviewsAfter = readColumn<decltype(r.reviewsAfter)>(row, "reviewsAfter");
    r.ratingBefore = readColumn<decltype(r.ratingBefore)>(row, "ratingBefore");
    r.ratingAfter = readColumn<decltype(r.ratingAfter)>(row, "ratingAfter");
    r.problemShareBefore = readColumn<decltype(r.problemShareBefore)>(row, "problemShareBefore");
    r.problemShareAfter = readColumn<decltype(r.problemShareAfter)>(row, "problemShareAfter");
    r.measuredAt = readColumn<decltype(r.measuredAt)>(row, "measuredAt");
    return r;
}

ColumnValues TableMapping<Competitor>::encode(const Competitor& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("name", r.name);
    v.set("url", r.url);
    v.set("kind", r.kind);
    v.set("summary", r.summary);
    v.set("whyItCompetes", r.whyItCompetes);
    v.put("strengths", jsonColumn(r.strengths));
    v.put("weaknesses", jsonColumn(r.weaknesses));
    v.put("sources", jsonColumn(r.sources));
    v.set("status", r.status);
    v.set("rank", r.rank);
    v.set("updatedAt", r.updatedAt);
    return v;
}

Competitor TableMapping<Competitor>::decode(const Row& row) {
    Competitor r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.name = readColumn<decltype(r.name)>(row, "name");
    r.url = readColumn<decltype(r.url)>(row, "url");
    r.kind = readColumn<decltype(r.kind)>(row, "kind");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.whyItCompetes = readColumn<decltype(r.whyItCompetes)>(row, "whyItCompetes");
    r.strengths = readJsonColumn<decltype(r.strengths)>(row, "strengths");
    r.weaknesses = readJsonColumn<decltype(r.weaknesses)>(row, "weaknesses");
    r.sources = readJsonColumn<decltype(r.sources)>(row, "sources");
    r.status = readColumn<decltype(r.status)>(row, "status");
    r.rank = readColumn<decltype(r.rank)>(row, "rank");
    r.updatedAt = readColumn<decltype(r.updatedAt)>(row, "updatedAt");
    return r;
}

ColumnValues TableMapping<BuildStandard>::encode(const BuildStandard& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("text", r.text);
    v.set("isOn", r.isOn);
    v.set("position", r.position);
    v.set("createdAt", r.createdAt);
    return v;
}

BuildStandard TableMapping<BuildStandard>::decode(const Row& row) {
    BuildStandard r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.text = readColumn<decltype(r.text)>(row, "text");
    r.isOn = readColumn<decltype(r.isOn)>(row, "isOn");
    r.position = readColumn<decltype(r.position)>(row, "position");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<StandardsCheck>::encode(const StandardsCheck& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("summary", r.summary);
    v.put("results", jsonColumn(r.results));
    v.set("checkedAt", r.checkedAt);
    return v;
}

StandardsCheck TableMapping<StandardsCheck>::decode(const Row& row) {
    StandardsCheck r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.results = readJsonColumn<decltype(r.results)>(row, "results");
    r.checkedAt = readColumn<decltype(r.checkedAt)>(row, "checkedAt");
    return r;
}

ColumnValues TableMapping<DesignBrief>::encode(const DesignBrief& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("lineageID", r.lineageID);
    v.set("version", r.version);
    v.set("productID", r.productID);
    v.set("productName", r.productName);
    v.put("recommendationIDs", jsonColumn(r.recommendationIDs));
    v.put("recommendationTitles", jsonColumn(r.recommendationTitles));
    v.put("content", jsonColumn(r.content, briefContentDates));
    v.put("evidence", jsonColumn(r.evidence));
    v.set("createdAt", r.createdAt);
    v.put("excerpts", jsonColumn(r.excerpts));
    v.set("labelling", r.labelling);
    return v;
}

DesignBrief TableMapping<DesignBrief>::decode(const Row& row) {
    DesignBrief r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.lineageID = readColumn<decltype(r.lineageID)>(row, "lineageID");
    r.version = readColumn<decltype(r.version)>(row, "version");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.productName = readColumn<decltype(r.productName)>(row, "productName");
    r.recommendationIDs = readJsonColumn<decltype(r.recommendationIDs)>(row, "recommendationIDs");
    r.recommendationTitles = readJsonColumn<decltype(r.recommendationTitles)>(row, "recommendationTitles");
    r.content = readJsonColumn<decltype(r.content)>(row, "content", briefContentDates);
    r.evidence = readJsonColumn<decltype(r.evidence)>(row, "evidence");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    r.excerpts = readJsonColumn<decltype(r.excerpts)>(row, "excerpts");
    r.labelling = readColumn<decltype(r.labelling)>(row, "labelling");
    return r;
}

ColumnValues TableMapping<StandardsReview>::encode(const StandardsReview& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("locationID", r.locationID);
    v.set("locationPath", r.locationPath);
    v.put("surfaces", jsonColumn(r.surfaces));
    v.set("filePath", r.filePath);
    v.set("prompt", r.prompt);
    v.put("standards", jsonColumn(r.standards));
    v.set("sentAt", r.sentAt);
    v.set("isDone", r.isDone);
    v.set("completionNotes", r.completionNotes);
    v.set("completedAt", r.completedAt);
    return v;
}

StandardsReview TableMapping<StandardsReview>::decode(const Row& row) {
    StandardsReview r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.locationID = readColumn<decltype(r.locationID)>(row, "locationID");
    r.locationPath = readColumn<decltype(r.locationPath)>(row, "locationPath");
    r.surfaces = readJsonColumn<decltype(r.surfaces)>(row, "surfaces");
    r.filePath = readColumn<decltype(r.filePath)>(row, "filePath");
    r.prompt = readColumn<decltype(r.prompt)>(row, "prompt");
    r.standards = readJsonColumn<decltype(r.standards)>(row, "standards");
    r.sentAt = readColumn<decltype(r.sentAt)>(row, "sentAt");
    r.isDone = readColumn<decltype(r.isDone)>(row, "isDone");
    r.completionNotes = readColumn<decltype(r.completionNotes)>(row, "completionNotes");
    r.completedAt = readColumn<decltype(r.completedAt)>(row, "completedAt");
    return r;
}

ColumnValues TableMapping<MetricDay>::encode(const MetricDay& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("surfaceID", r.surfaceID);
    v.set("kind", r.kind);
    v.set("date", r.date);
    v.set("value", r.value);
    return v;
}

MetricDay TableMapping<MetricDay>::decode(const Row& row) {
    MetricDay r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.kind = readColumn<decltype(r.kind)>(row, "kind");
    r.date = readColumn<decltype(r.date)>(row, "date");
    r.value = readColumn<decltype(r.value)>(row, "value");
    return r;
}

ColumnValues TableMapping<MetricSyncState>::encode(const MetricSyncState& r) {
    ColumnValues v;
    v.set("surfaceID", r.surfaceID);
    v.set("productID", r.productID);
    v.set("lastAttemptAt", r.lastAttemptAt);
    v.set("lastError", r.lastError);
    return v;
}

MetricSyncState TableMapping<MetricSyncState>::decode(const Row& row) {
    MetricSyncState r;
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.lastAttemptAt = readColumn<decltype(r.lastAttemptAt)>(row, "lastAttemptAt");
    r.lastError = readColumn<decltype(r.lastError)>(row, "lastError");
    return r;
}

ColumnValues TableMapping<StorefrontReview>::encode(const StorefrontReview& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("surfaceID", r.surfaceID);
    v.set("summary", r.summary);
    v.put("strengths", jsonColumn(r.strengths));
    v.put("findings", jsonColumn(r.findings));
    v.put("competitorsCompared", jsonColumn(r.competitorsCompared));
    v.set("createdAt", r.createdAt);
    return v;
}

StorefrontReview TableMapping<StorefrontReview>::decode(const Row& row) {
    StorefrontReview r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.strengths = readJsonColumn<decltype(r.strengths)>(row, "strengths");
    r.findings = readJsonColumn<decltype(r.findings)>(row, "findings");
    r.competitorsCompared = readJsonColumn<decltype(r.competitorsCompared)>(row, "competitorsCompared");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<ScreenCapture>::encode(const ScreenCapture& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("surfaceID", r.surfaceID);
    v.set("source", r.source);
    v.set("deviceClass", r.deviceClass);
    v.set("viewport", r.viewport);
    v.set("pageURL", r.pageURL);
    v.set("pageTitle", r.pageTitle);
    v.set("pageText", r.pageText);
    v.set("fileName", r.fileName);
    v.set("pixelWidth", r.pixelWidth);
    v.set("pixelHeight", r.pixelHeight);
    v.set("isCurrent", r.isCurrent);
    v.set("capturedAt", r.capturedAt);
    return v;
}

ScreenCapture TableMapping<ScreenCapture>::decode(const Row& row) {
    ScreenCapture r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.source = readColumn<decltype(r.source)>(row, "source");
    r.deviceClass = readColumn<decltype(r.deviceClass)>(row, "deviceClass");
    r.viewport = readColumn<decltype(r.viewport)>(row, "viewport");
    r.pageURL = readColumn<decltype(r.pageURL)>(row, "pageURL");
    r.pageTitle = readColumn<decltype(r.pageTitle)>(row, "pageTitle");
    r.pageText = readColumn<decltype(r.pageText)>(row, "pageText");
    r.fileName = readColumn<decltype(r.fileName)>(row, "fileName");
    r.pixelWidth = readColumn<decltype(r.pixelWidth)>(row, "pixelWidth");
    r.pixelHeight = readColumn<decltype(r.pixelHeight)>(row, "pixelHeight");
    r.isCurrent = readColumn<decltype(r.isCurrent)>(row, "isCurrent");
    r.capturedAt = readColumn<decltype(r.capturedAt)>(row, "capturedAt");
    return r;
}

ColumnValues TableMapping<SurfaceCaptureState>::encode(const SurfaceCaptureState& r) {
    ColumnValues v;
    v.set("surfaceID", r.surfaceID);
    v.set("productID", r.productID);
    v.set("lastAttemptAt", r.lastAttemptAt);
    v.set("lastError", r.lastError);
    return v;
}

SurfaceCaptureState TableMapping<SurfaceCaptureState>::decode(const Row& row) {
    SurfaceCaptureState r;
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.lastAttemptAt = readColumn<decltype(r.lastAttemptAt)>(row, "lastAttemptAt");
    r.lastError = readColumn<decltype(r.lastError)>(row, "lastError");
    return r;
}

ColumnValues TableMapping<ExperienceReview>::encode(const ExperienceReview& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("productID", r.productID);
    v.set("surfaceID", r.surfaceID);
    v.set("runID", r.runID);
    v.set("journey", r.journey);
    v.set("summary", r.summary);
    v.set("coverageNote", r.coverageNote);
    v.put("screenIDs", jsonColumn(r.screenIDs));
    v.put("findings", jsonColumn(r.findings));
    v.set("createdAt", r.createdAt);
    return v;
}

ExperienceReview TableMapping<ExperienceReview>::decode(const Row& row) {
    ExperienceReview r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.surfaceID = readColumn<decltype(r.surfaceID)>(row, "surfaceID");
    r.runID = readColumn<decltype(r.runID)>(row, "runID");
    r.journey = readColumn<decltype(r.journey)>(row, "journey");
    r.summary = readColumn<decltype(r.summary)>(row, "summary");
    r.coverageNote = readColumn<decltype(r.coverageNote)>(row, "coverageNote");
    r.screenIDs = readJsonColumn<decltype(r.screenIDs)>(row, "screenIDs");
    r.findings = readJsonColumn<decltype(r.findings)>(row, "findings");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<PortfolioDigest>::encode(const PortfolioDigest& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("headline", r.headline);
    v.put("focus", jsonColumn(r.focus));
    v.put("sharedIdeas", jsonColumn(r.sharedIdeas));
    v.set("createdAt", r.createdAt);
    return v;
}

PortfolioDigest TableMapping<PortfolioDigest>::decode(const Row& row) {
    PortfolioDigest r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.headline = readColumn<decltype(r.headline)>(row, "headline");
    r.focus = readJsonColumn<decltype(r.focus)>(row, "focus");
    r.sharedIdeas = readJsonColumn<decltype(r.sharedIdeas)>(row, "sharedIdeas");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<DigestSchedule>::encode(const DigestSchedule& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("weekday", r.weekday);
    v.set("hour", r.hour);
    v.set("isEnabled", r.isEnabled);
    v.set("confirmedAt", r.confirmedAt);
    return v;
}

DigestSchedule TableMapping<DigestSchedule>::decode(const Row& row) {
    DigestSchedule r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.weekday = readColumn<decltype(r.weekday)>(row, "weekday");
    r.hour = readColumn<decltype(r.hour)>(row, "hour");
    r.isEnabled = readColumn<decltype(r.isEnabled)>(row, "isEnabled");
    r.confirmedAt = readColumn<decltype(r.confirmedAt)>(row, "confirmedAt");
    return r;
}

ColumnValues TableMapping<BuilderProfile>::encode(const BuilderProfile& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("isSolo", r.isSolo);
    v.put("platforms", jsonColumn(r.platforms));
    v.set("runsBackend", r.runsBackend);
    v.set("paysForMarketing", r.paysForMarketing);
    v.set("notes", r.notes);
    return v;
}

BuilderProfile TableMapping<BuilderProfile>::decode(const Row& row) {
    BuilderProfile r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.isSolo = readColumn<decltype(r.isSolo)>(row, "isSolo");
    r.platforms = readJsonColumn<decltype(r.platforms)>(row, "platforms");
    r.runsBackend = readColumn<decltype(r.runsBackend)>(row, "runsBackend");
    r.paysForMarketing = readColumn<decltype(r.paysForMarketing)>(row, "paysForMarketing");
    r.notes = readColumn<decltype(r.notes)>(row, "notes");
    return r;
}

ColumnValues TableMapping<Exploration>::encode(const Exploration& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("category", r.category);
    v.set("niche", r.niche);
    v.set("description", r.description);
    v.put("productIDs", jsonColumn(r.productIDs));
    v.set("isShared", r.isShared);
    v.set("createdAt", r.createdAt);
    return v;
}

Exploration TableMapping<Exploration>::decode(const Row& row) {
    Exploration r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.category = readColumn<decltype(r.category)>(row, "category");
    r.niche = readColumn<decltype(r.niche)>(row, "niche");
    r.description = readColumn<decltype(r.description)>(row, "description");
    r.productIDs = readJsonColumn<decltype(r.productIDs)>(row, "productIDs");
    r.isShared = readColumn<decltype(r.isShared)>(row, "isShared");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    return r;
}

ColumnValues TableMapping<MarketSegment>::encode(const MarketSegment& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("explorationID", r.explorationID);
    v.set("name", r.name);
    v.set("audience", r.audience);
    v.set("jobToBeDone", r.jobToBeDone);
    v.put("whoServesIt", jsonColumn(r.whoServesIt));
    v.set("demand", r.demand);
    v.set("demandReason", r.demandReason);
    v.set("crowding", r.crowding);
    v.set("isOwnerPresent", r.isOwnerPresent);
    v.put("sources", jsonColumn(r.sources));
    v.set("isStarred", r.isStarred);
    v.set("researchedAt", r.researchedAt);
    v.set("rank", r.rank);
    v.set("reviewsRead", r.reviewsRead);
    v.put("reviewApps", jsonColumn(r.reviewApps));
    v.set("ownerDirection", r.ownerDirection);
    return v;
}

MarketSegment TableMapping<MarketSegment>::decode(const Row& row) {
    MarketSegment r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.explorationID = readColumn<decltype(r.explorationID)>(row, "explorationID");
    r.name = readColumn<decltype(r.name)>(row, "name");
    r.audience = readColumn<decltype(r.audience)>(row, "audience");
    r.jobToBeDone = readColumn<decltype(r.jobToBeDone)>(row, "jobToBeDone");
    r.whoServesIt = readJsonColumn<decltype(r.whoServesIt)>(row, "whoServesIt");
    r.demand = readColumn<decltype(r.demand)>(row, "demand");
    r.demandReason = readColumn<decltype(r.demandReason)>(row, "demandReason");
    r.crowding = readColumn<decltype(r.crowding)>(row, "crowding");
    r.isOwnerPresent = readColumn<decltype(r.isOwnerPresent)>(row, "isOwnerPresent");
    r.sources = readJsonColumn<decltype(r.sources)>(row, "sources");
    r.isStarred = readColumn<decltype(r.isStarred)>(row, "isStarred");
    r.researchedAt = readColumn<decltype(r.researchedAt)>(row, "researchedAt");
    r.rank = readColumn<decltype(r.rank)>(row, "rank");
    r.reviewsRead = readColumn<decltype(r.reviewsRead)>(row, "reviewsRead");
    r.reviewApps = readJsonColumn<decltype(r.reviewApps)>(row, "reviewApps");
    r.ownerDirection = readColumn<decltype(r.ownerDirection)>(row, "ownerDirection");
    return r;
}

ColumnValues TableMapping<Opportunity>::encode(const Opportunity& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("explorationID", r.explorationID);
    v.set("segmentID", r.segmentID);
    v.set("kind", r.kind);
    v.set("productID", r.productID);
    v.set("title", r.title);
    v.set("whoItsFor", r.whoItsFor);
    v.set("unmetNeed", r.unmetNeed);
    v.set("proposal", r.proposal);
    v.put("competitors", jsonColumn(r.competitors));
    v.set("reuse", r.reuse);
    v.set("demand", r.demand);
    v.set("effort", r.effort);
    v.set("risk", r.risk);
    v.set("fit", r.fit);
    v.set("cheapestTest", r.cheapestTest);
    v.put("evidence", jsonColumn(r.evidence));
    v.set("status", r.status);
    v.put("brief", jsonColumn(r.brief));
    v.set("createdAt", r.createdAt);
    v.put("reviewQuotes", jsonColumn(r.reviewQuotes));
    v.put("sharedProductIDs", jsonColumn(r.sharedProductIDs));
    v.set("euMarket", r.euMarket);
    v.put("earlierBriefs", jsonColumn(r.earlierBriefs));
    v.set("portfolioProductID", r.portfolioProductID);
    return v;
}

Opportunity TableMapping<Opportunity>::decode(const Row& row) {
    Opportunity r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.explorationID = readColumn<decltype(r.explorationID)>(row, "explorationID");
    r.segmentID = readColumn<decltype(r.segmentID)>(row, "segmentID");
    r.kind = readColumn<decltype(r.kind)>(row, "kind");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.title = readColumn<decltype(r.title)>(row, "title");
    r.whoItsFor = readColumn<decltype(r.whoItsFor)>(row, "whoItsFor");
    r.unmetNeed = readColumn<decltype(r.unmetNeed)>(row, "unmetNeed");
    r.proposal = readColumn<decltype(r.proposal)>(row, "proposal");
    r.competitors = readJsonColumn<decltype(r.competitors)>(row, "competitors");
    r.reuse = readColumn<decltype(r.reuse)>(row, "reuse");
    r.demand = readColumn<decltype(r.demand)>(row, "demand");
    r.effort = readColumn<decltype(r.effort)>(row, "effort");
    r.risk = readColumn<decltype(r.risk)>(row, "risk");
    r.fit = readColumn<decltype(r.fit)>(row, "fit");
    r.cheapestTest = readColumn<decltype(r.cheapestTest)>(row, "cheapestTest");
    r.evidence = readJsonColumn<decltype(r.evidence)>(row, "evidence");
    r.status = readColumn<decltype(r.status)>(row, "status");
    r.brief = readJsonColumn<decltype(r.brief)>(row, "brief");
    r.createdAt = readColumn<decltype(r.createdAt)>(row, "createdAt");
    r.reviewQuotes = readJsonColumn<decltype(r.reviewQuotes)>(row, "reviewQuotes");
    r.sharedProductIDs = readJsonColumn<decltype(r.sharedProductIDs)>(row, "sharedProductIDs");
    r.euMarket = readColumn<decltype(r.euMarket)>(row, "euMarket");
    r.earlierBriefs = readJsonColumn<decltype(r.earlierBriefs)>(row, "earlierBriefs");
    r.portfolioProductID = readColumn<decltype(r.portfolioProductID)>(row, "portfolioProductID");
    return r;
}

ColumnValues TableMapping<BriefHandoff>::encode(const BriefHandoff& r) {
    ColumnValues v;
    v.set("id", r.id);
    v.set("lineageID", r.lineageID);
    v.set("version", r.version);
    v.set("productID", r.productID);
    v.set("locationID", r.locationID);
    v.set("locationPath", r.locationPath);
    v.put("surfaces", jsonColumn(r.surfaces));
    v.set("filePath", r.filePath);
    v.set("prompt", r.prompt);
    v.set("sentAt", r.sentAt);
    v.set("isDone", r.isDone);
    v.set("completionNotes", r.completionNotes);
    v.set("completedAt", r.completedAt);
    v.set("startedAt", r.startedAt);
    return v;
}

BriefHandoff TableMapping<BriefHandoff>::decode(const Row& row) {
    BriefHandoff r;
    r.id = readColumn<decltype(r.id)>(row, "id");
    r.lineageID = readColumn<decltype(r.lineageID)>(row, "lineageID");
    r.version = readColumn<decltype(r.version)>(row, "version");
    r.productID = readColumn<decltype(r.productID)>(row, "productID");
    r.locationID = readColumn<decltype(r.locationID)>(row, "locationID");
    r.locationPath = readColumn<decltype(r.locationPath)>(row, "locationPath");
    r.surfaces = readJsonColumn<decltype(r.surfaces)>(row, "surfaces");
    r.filePath = readColumn<decltype(r.filePath)>(row, "filePath");
    r.prompt = readColumn<decltype(r.prompt)>(row, "prompt");
    r.sentAt = readColumn<decltype(r.sentAt)>(row, "sentAt");
    r.isDone = readColumn<decltype(r.isDone)>(row, "isDone");
    r.completionNotes = readColumn<decltype(r.completionNotes)>(row, "completionNotes");
    r.completedAt = readColumn<decltype(r.completedAt)>(row, "completedAt");
    r.startedAt = readColumn<decltype(r.startedAt)>(row, "startedAt");
    return r;
}

} // namespace bw
