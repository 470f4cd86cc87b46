/*
 * Derives a sheet's identifier from an editor's kind and, for most kinds with a payload, an id
 * found in that payload. The payload is read through payloadAs, so one of another type leaves the
 * bare prefix instead of failing. Edited text never enters the identifier, so two editors for the
 * same record compare as the same sheet even when their copies differ.
 */
#include "app/model/Editor.h"

namespace bw {

namespace {

std::string entryID(const Editor& editor) {
    if (const auto* entry = editor.payloadAs<PortfolioEntry>()) return entry->product.id.text();
    return {};
}

std::string briefID(const Editor& editor) {
    if (const auto* brief = editor.payloadAs<DesignBrief>()) return brief->id.text();
    return {};
}

} // namespace

std::string Editor::id() const {
    switch (kind_) {
    case Kind::product: return "product-" + entryID(*this);
    case Kind::goal: return "goal-" + entryID(*this);
    case Kind::profile: return "profile-" + entryID(*this);
    case Kind::provider: {
        const auto* connections = payloadAs<ProviderConnections>();
        // The stored value is a string_view, which has to become a std::string before it can be
        // joined to the prefix.
        return "provider-" + std::string(connections ? storedValue(connections->provider) : std::string_view());
    }
    case Kind::addCompetitor: return "competitor-" + entryID(*this);
    // Uses the lineage rather than the brief's own id, so briefs of one lineage share this sheet,
    // unlike editBrief and sendToProject.
    case Kind::markShipped: {
        const auto* brief = payloadAs<DesignBrief>();
        return "shipped-" + (brief ? brief->lineageID.text() : std::string());
    }
    // Fixed although AddIdea carries a product and an idea: changing those does not change the
    // identifier.
    case Kind::addIdea: return "add-idea";
    case Kind::newExploration: return "new-exploration";
    // The ids are joined in list order, so the same recommendations in another order make a
    // different identifier; an empty list gives "decline-".
    case Kind::decline: {
        std::string id = "decline-";
        if (const auto* recommendations = payloadAs<std::vector<Recommendation>>()) {
            for (const Recommendation& recommendation : *recommendations) id += recommendation.id.text();
        }
        return id;
    }
    case Kind::adjust: {
        const auto* recommendation = payloadAs<Recommendation>();
        return "adjust-" + (recommendation ? recommendation->id.text() : std::string());
    }
    case Kind::opportunityBrief: {
        const auto* brief = payloadAs<OpportunityBrief>();
        return "opportunity-brief-" + (brief ? brief->opportunityID.text() : std::string());
    }
    case Kind::addConcept: {
        const auto* opportunity = payloadAs<Opportunity>();
        return "add-concept-" + (opportunity ? opportunity->id.text() : std::string());
    }
    case Kind::detectCode: {
        const auto* detect = payloadAs<DetectCode>();
        return "detect-code-" + (detect ? detect->entry.product.id.text() : std::string());
    }
    // Named by the location and not the product, so two locations of one product get separate
    // sheets.
    case Kind::editCodeLocation: {
        const auto* edit = payloadAs<EditCodeLocation>();
        return "edit-location-" + (edit ? edit->location.id.text() : std::string());
    }
    case Kind::editBrief: return "edit-brief-" + briefID(*this);
    case Kind::sendToProject: return "send-" + briefID(*this);
    case Kind::standardsReview: return "standards-review-" + entryID(*this);
    case Kind::addCapability: return "add-capability-" + entryID(*this);
    case Kind::newProduct: return "new";
    case Kind::appStoreConnect: return "app-store-connect";
    case Kind::googlePlay: return "google-play";
    case Kind::builderProfile: return "builder-profile";
    case Kind::searchConsole: return "search-console";
    case Kind::supportReport: return "support-report";
    case Kind::feedback: return "feedback";
    }
    return {};
}

} // namespace bw
