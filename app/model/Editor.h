#pragma once

// The sheet the main window presents. An editor carries copies of what the sheet edits, taken when the
// editor was set (reloads do not refresh them). Editors have no equality: the main window keeps a sheet
// while the editor's identifier stays the same and replaces it when the identifier changes.

#include "base/Uuid.h"
#include "core/AIConnection.h"
#include "core/CodeLocation.h"
#include "core/DesignBrief.h"
#include "core/Opportunity.h"
#include "core/PortfolioEntry.h"
#include "core/Recommendation.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bw {

class Editor {
public:
    enum class Kind {
        product,
        goal,
        profile,
        provider,
        addCompetitor,
        markShipped,
        addIdea,
        newExploration,
        decline,
        adjust,
        opportunityBrief,
        addConcept,
        detectCode,
        editCodeLocation,
        editBrief,
        sendToProject,
        standardsReview,
        addCapability,
        newProduct,
        appStoreConnect,
        googlePlay,
        builderProfile,
        searchConsole,
        supportReport,
        feedback,
    };

    // Payloads of the cases that carry more than one record.
    struct AddIdea {
        std::optional<Uuid> productID;
        RecommendationStatus destination = RecommendationStatus::proposed;
        std::string idea;
        std::optional<Uuid> opportunityID;
    };
    struct NewExploration {
        std::optional<Uuid> productID;
    };
    struct OpportunityBrief {
        Uuid opportunityID;
    };
    struct DetectCode {
        PortfolioEntry entry;
        std::string rootPath;
        std::optional<Uuid> replacing; // the code location being replaced
    };
    struct EditCodeLocation {
        PortfolioEntry entry;
        CodeLocation location;
    };

    using Payload = std::variant<std::monostate, PortfolioEntry, ProviderConnections, DesignBrief, AddIdea,
                                 NewExploration, std::vector<Recommendation>, Recommendation, OpportunityBrief,
                                 Opportunity, DetectCode, EditCodeLocation>;

    static Editor product(PortfolioEntry entry) { return {Kind::product, std::move(entry)}; }
    static Editor goal(PortfolioEntry entry) { return {Kind::goal, std::move(entry)}; }
    static Editor profile(PortfolioEntry entry) { return {Kind::profile, std::move(entry)}; }
    static Editor provider(ProviderConnections connections) { return {Kind::provider, std::move(connections)}; }
    static Editor addCompetitor(PortfolioEntry entry) { return {Kind::addCompetitor, std::move(entry)}; }
    static Editor markShipped(DesignBrief brief) { return {Kind::markShipped, std::move(brief)}; }
    static Editor addIdea(AddIdea idea) { return {Kind::addIdea, std::move(idea)}; }
    static Editor newExploration(std::optional<Uuid> productID) {
        return {Kind::newExploration, NewExploration{productID}};
    }
    static Editor decline(std::vector<Recommendation> recommendations) {
        return {Kind::decline, std::move(recommendations)};
    }
    static Editor adjust(Recommendation recommendation) { return {Kind::adjust, std::move(recommendation)}; }
    static Editor opportunityBrief(const Uuid& opportunityID) {
        return {Kind::opportunityBrief, OpportunityBrief{opportunityID}};
    }
    static Editor addConcept(Opportunity opportunity) { return {Kind::addConcept, std::move(opportunity)}; }
    static Editor detectCode(DetectCode detect) { return {Kind::detectCode, std::move(detect)}; }
    static Editor editCodeLocation(EditCodeLocation edit) { return {Kind::editCodeLocation, std::move(edit)}; }
    static Editor editBrief(DesignBrief brief) { return {Kind::editBrief, std::move(brief)}; }
    static Editor sendToProject(DesignBrief brief) { return {Kind::sendToProject, std::move(brief)}; }
    static Editor standardsReview(PortfolioEntry entry) { return {Kind::standardsReview, std::move(entry)}; }
    static Editor addCapability(PortfolioEntry entry) { return {Kind::addCapability, std::move(entry)}; }
    static Editor newProduct() { return {Kind::newProduct, std::monostate{}}; }
    static Editor appStoreConnect() { return {Kind::appStoreConnect, std::monostate{}}; }
    static Editor googlePlay() { return {Kind::googlePlay, std::monostate{}}; }
    static Editor builderProfile() { return {Kind::builderProfile, std::monostate{}}; }
    static Editor searchConsole() { return {Kind::searchConsole, std::monostate{}}; }
    static Editor supportReport() { return {Kind::supportReport, std::monostate{}}; }
    static Editor feedback() { return {Kind::feedback, std::monostate{}}; }

    Kind kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    // The payload as one type, or nullptr when the case carries another.
    template <class T>
    const T* payloadAs() const {
        return std::get_if<T>(&payload_);
    }

    // "product-" and the product id, "provider-anthropic", "decline-" and the ids one after another, "new", ...
    // UUIDs in their upper-case 36-character form.
    std::string id() const;

private:
    Editor(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

} // namespace bw
