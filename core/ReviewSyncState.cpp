#include "core/ReviewSyncState.h"

#include "base/JsonCoding.h"
#include "base/JsonFields.h"

#include <utility>

namespace bw {

constexpr std::tuple surfaceSyncStateFields{
    json::field("surfaceID", &SurfaceSyncState::surfaceID),
    json::field("productID", &SurfaceSyncState::productID),
    json::field("source", &SurfaceSyncState::source),
    json::field("lastSyncAt", &SurfaceSyncState::lastSyncAt),
    json::field("lastError", &SurfaceSyncState::lastError),
};

Json encodeJson(const SurfaceSyncState& state) { return json::encodeFields(state, surfaceSyncStateFields); }

SurfaceSyncState decodeJson(const Json& obj, JsonTag<SurfaceSyncState>) {
    return json::decodeFields(obj, surfaceSyncStateFields);
}

AppStoreConnectSettings AppStoreConnectSettings::make(std::string issuerID, std::string keyID) {
    return AppStoreConnectSettings{1, std::move(issuerID), std::move(keyID)};
}

constexpr std::tuple appStoreConnectSettingsFields{
    json::field("id", &AppStoreConnectSettings::id),
    json::field("issuerID", &AppStoreConnectSettings::issuerID),
    json::field("keyID", &AppStoreConnectSettings::keyID),
};

Json encodeJson(const AppStoreConnectSettings& settings) {
    return json::encodeFields(settings, appStoreConnectSettingsFields);
}

AppStoreConnectSettings decodeJson(const Json& obj, JsonTag<AppStoreConnectSettings>) {
    return json::decodeFields(obj, appStoreConnectSettingsFields);
}

} // namespace bw
