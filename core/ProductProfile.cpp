#include "core/ProductProfile.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

namespace bw {

std::string_view storedValue(ProfileSource source) {
    switch (source) {
    case ProfileSource::ai: return "ai";
    case ProfileSource::owner: return "owner";
    }
    return "owner";
}

std::optional<ProfileSource> parseProfileSource(std::string_view text) { return parseStored<ProfileSource>(text); }

namespace {

std::vector<std::string> trimmedEntries(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        std::string clean = text::trimWhitespaceAndNewlines(entry);
        if (!clean.empty()) out.push_back(std::move(clean));
    }
    return out;
}

} // namespace

ProfileDraft ProfileDraft::trimmed() const {
    return ProfileDraft{text::trimWhitespaceAndNewlines(positioning), trimmedEntries(features),
                        trimmedEntries(keyJourneys)};
}

ProfileDraft ProductProfile::draft() const { return ProfileDraft{positioning, features, keyJourneys}; }

namespace {

ProductProfile profileVersion(const Uuid& productID, const std::optional<ProductProfile>& latest,
                              const ProfileDraft& draft, ProfileSource source, const Uuid& newID, Date now) {
    ProfileDraft clean = draft.trimmed();
    return ProductProfile{newID,
                          productID,
                          latest ? latest->version + 1 : 1,
                          std::move(clean.positioning),
                          std::move(clean.features),
                          std::move(clean.keyJourneys),
                          source,
                          now};
}

} // namespace

ProductProfile ownerProfileToSave(const Uuid& productID, const std::optional<ProductProfile>& latest,
                                  const ProfileDraft& draft, const Uuid& newID, Date now) {
    return profileVersion(productID, latest, draft, ProfileSource::owner, newID, now);
}

AIDraftSave planAIDraftSave(const Uuid& productID, const std::optional<ProductGoal>& latestGoal,
                            const std::optional<ProductProfile>& latestProfile, const GoalDraft& goalDraft,
                            const ProfileDraft& profileDraft, const Uuid& newGoalID, const Uuid& newProfileID,
                            Date now) {
    AIDraftSave save;
    if (latestGoal && latestGoal->confirmedAt) {
        save.outcome.keptConfirmedGoal = true;
    } else {
        save.goal = draftedGoalToSave(productID, latestGoal, goalDraft, newGoalID, now);
    }
    if (latestProfile && latestProfile->source == ProfileSource::owner) {
        save.outcome.keptOwnerProfile = true;
    } else {
        save.profile = profileVersion(productID, latestProfile, profileDraft, ProfileSource::ai, newProfileID, now);
    }
    return save;
}

Json encodeJson(const ProfileDraft& draft) {
    Json json = Json::object();
    json::put(json, "positioning", draft.positioning);
    json::put(json, "features", draft.features);
    json::put(json, "keyJourneys", draft.keyJourneys);
    return json;
}

ProfileDraft decodeJson(const Json& json, JsonTag<ProfileDraft>) {
    return ProfileDraft{
        json::required<std::string>(json, "positioning"),
        json::required<std::vector<std::string>>(json, "features"),
        json::required<std::vector<std::string>>(json, "keyJourneys"),
    };
}

Json encodeJson(const ProductProfile& profile) {
    Json json = Json::object();
    json::put(json, "id", profile.id);
    json::put(json, "productID", profile.productID);
    json::put(json, "version", profile.version);
    json::put(json, "positioning", profile.positioning);
    json::put(json, "features", profile.features);
    json::put(json, "keyJourneys", profile.keyJourneys);
    json::put(json, "source", profile.source);
    json::put(json, "createdAt", profile.createdAt);
    return json;
}

ProductProfile decodeJson(const Json& json, JsonTag<ProductProfile>) {
    return ProductProfile{
        json::required<Uuid>(json, "id"),
        json::required<Uuid>(json, "productID"),
        json::required<std::int64_t>(json, "version"),
        json::required<std::string>(json, "positioning"),
        json::required<std::vector<std::string>>(json, "features"),
        json::required<std::vector<std::string>>(json, "keyJourneys"),
        json::required<ProfileSource>(json, "source"),
        json::required<Date>(json, "createdAt"),
    };
}

} // namespace bw
