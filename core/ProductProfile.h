#pragma once

#include "base/Date.h"
#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/Product.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Who wrote a profile version.
enum class ProfileSource { ai, owner };

template <>
inline constexpr std::array allCases<ProfileSource> = {ProfileSource::ai, ProfileSource::owner};

std::string_view storedValue(ProfileSource source);
std::optional<ProfileSource> parseProfileSource(std::string_view text);

// The three editable parts of a profile.
struct ProfileDraft {
    std::string positioning;
    std::vector<std::string> features;
    std::vector<std::string> keyJourneys;

    // Every text trimmed of whitespace and newlines; empty list entries dropped, order and duplicates kept.
    ProfileDraft trimmed() const;

    bool operator==(const ProfileDraft&) const = default;
};

// One version of a product's profile.
struct ProductProfile {
    Uuid id;
    Uuid productID;
    std::int64_t version = 1;
    std::string positioning;
    std::vector<std::string> features;
    std::vector<std::string> keyJourneys;
    ProfileSource source = ProfileSource::owner;
    Date createdAt;

    ProfileDraft draft() const;

    bool operator==(const ProductProfile&) const = default;

    // One of the profile's texts as prompts take it: the owner's when they wrote the profile, an AI's draft
    // when it came from one.
    OwnerOrAIText text(const std::string& profileText) const {
        if (source == ProfileSource::owner) return OwnerText::of(profileText);
        return AIText::of(profileText);
    }
};

// What the AI draft save kept of the owner's work.
struct DraftSaveOutcome {
    bool keptConfirmedGoal = false;
    bool keptOwnerProfile = false;

    bool operator==(const DraftSaveOutcome&) const = default;
};

// The owner's save from the profile editor: always a new version, one above `latest`, from the trimmed draft.
ProductProfile ownerProfileToSave(const Uuid& productID, const std::optional<ProductProfile>& latest,
                                  const ProfileDraft& draft, const Uuid& newID, Date now);

// What the AI draft save writes, given the product's latest goal and profile (highest versions).
struct AIDraftSave {
    std::optional<ProductGoal> goal;       // the goal version to insert, if any
    std::optional<ProductProfile> profile; // the profile version to insert, if any
    DraftSaveOutcome outcome;

    bool operator==(const AIDraftSave&) const = default;
};

// A confirmed latest goal and an owner-written latest profile are kept; otherwise new versions are made from
// the trimmed drafts (the goal unconfirmed, the profile with source ai), both created at `now`.
AIDraftSave planAIDraftSave(const Uuid& productID, const std::optional<ProductGoal>& latestGoal,
                            const std::optional<ProductProfile>& latestProfile, const GoalDraft& goalDraft,
                            const ProfileDraft& profileDraft, const Uuid& newGoalID, const Uuid& newProfileID,
                            Date now);

Json encodeJson(const ProfileDraft& draft);
ProfileDraft decodeJson(const Json& json, JsonTag<ProfileDraft>);
Json encodeJson(const ProductProfile& profile);
ProductProfile decodeJson(const Json& json, JsonTag<ProductProfile>);

} // namespace bw
