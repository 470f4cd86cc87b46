/*
 * Builds new versions of a product's profile from drafts, either the owner's or an AI's, and
 * converts drafts and profiles to and from JSON. Both kinds of save go through one helper that
 * trims the draft and numbers the version. An AI save also covers the product's goal, and it
 * yields to a confirmed goal or an owner-written profile instead of replacing it. Nothing is
 * stored here: the functions return the records, with IDs and time supplied by the caller.
 */
#include "core/ProductProfile.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"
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

// Entries that are blank after trimming are dropped; the rest keep their order, and duplicates
// stay.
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
    // The values are positional, and features and keyJourneys have the same type, so swapping them
    // would compile and silently mix the lists.
    return ProfileDraft{text::trimWhitespaceAndNewlines(positioning), trimmedEntries(features),
                        trimmedEntries(keyJourneys)};
}

ProfileDraft ProductProfile::draft() const { return ProfileDraft{positioning, features, keyJourneys}; }

namespace {

// Returns a new record and leaves the latest one untouched: after version 4 comes 5, and without a
// latest profile numbering starts at 1. The latest profile must belong to productID, because its
// version is used without checking that.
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

// Goal and profile are decided separately, so one can be kept while the other is replaced. With a
// confirmed goal and an AI profile at version 2, the result sets keptConfirmedGoal, assigns no
// goal and carries profile version 3.
AIDraftSave planAIDraftSave(const Uuid& productID, const std::optional<ProductGoal>& latestGoal,
                            const std::optional<ProductProfile>& latestProfile, const GoalDraft& goalDraft,
                            const ProfileDraft& profileDraft, const Uuid& newGoalID, const Uuid& newProfileID,
                            Date now) {
    AIDraftSave save;
    // An unconfirmed goal does not block the draft; it is passed on as the latest goal for the new
    // one.
    if (latestGoal && latestGoal->confirmedAt) {
        save.outcome.keptConfirmedGoal = true;
    } else {
        save.goal = draftedGoalToSave(productID, latestGoal, goalDraft, newGoalID, now);
    }
    // Only the latest version's source counts, so an AI profile saved on top of an older owner
    // version can be followed by another.
    if (latestProfile && latestProfile->source == ProfileSource::owner) {
        save.outcome.keptOwnerProfile = true;
    } else {
        save.profile = profileVersion(productID, latestProfile, profileDraft, ProfileSource::ai, newProfileID, now);
    }
    return save;
}

constexpr std::tuple profileDraftFields{
    json::field("positioning", &ProfileDraft::positioning),
    json::field("features", &ProfileDraft::features),
    json::field("keyJourneys", &ProfileDraft::keyJourneys),
};

Json encodeJson(const ProfileDraft& draft) { return json::encodeFields(draft, profileDraftFields); }

ProfileDraft decodeJson(const Json& json, JsonTag<ProfileDraft>) {
    return json::decodeFields(json, profileDraftFields);
}

// Uses the same three text keys as the draft table, and adds the identity, version, source and
// time that a draft lacks.
constexpr std::tuple productProfileFields{
    json::field("id", &ProductProfile::id),
    json::field("productID", &ProductProfile::productID),
    json::field("version", &ProductProfile::version),
    json::field("positioning", &ProductProfile::positioning),
    json::field("features", &ProductProfile::features),
    json::field("keyJourneys", &ProductProfile::keyJourneys),
    json::field("source", &ProductProfile::source),
    json::field("createdAt", &ProductProfile::createdAt),
};

Json encodeJson(const ProductProfile& profile) { return json::encodeFields(profile, productProfileFields); }

ProductProfile decodeJson(const Json& json, JsonTag<ProductProfile>) {
    return json::decodeFields(json, productProfileFields);
}

} // namespace bw
