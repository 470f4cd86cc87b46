#include "core/ReviewSyncState.h"

#include "base/JsonCoding.h"

#include <utility>

namespace bw {

Json encodeJson(const SurfaceSyncState& state) {
    Json obj = Json::object();
    json::put(obj, "surfaceID", state.surfaceID);
    json::put(obj, "productID", state.productID);
    json::put(obj, "source", state.source);
    json::put(obj, "lastSyncAt", state.lastSyncAt);
    json::put(obj, "lastError", state.lastError);
    return obj;
}

SurfaceSyncState decodeJson(const Json& obj, JsonTag<SurfaceSyncState>) {
    SurfaceSyncState state;
    state.surfaceID = json::required<Uuid>(obj, "surfaceID");
    state.productID = json::required<Uuid>(obj, "productID");
    state.source = json::optional<ReviewSource>(obj, "source");
    state.lastSyncAt = json::required<Date>(obj, "lastSyncAt");
    state.lastError = json::optional<std::string>(obj, "lastError");
    return state;
}

AppStoreConnectSettings AppStoreConnectSettings::make(std::string issuerID, std::string keyID) {
    return AppStoreConnectSettings{1, std::move(issuerID), std::move(keyID)};
}

Json encodeJson(const AppStoreConnectSettings& settings) {
    Json obj = Json::object();
    json::put(obj, "id", settings.id);
    json::put(obj, "issuerID", settings.issuerID);
    json::put(obj, "keyID", settings.keyID);
    return obj;
}

AppStoreConnectSettings decodeJson(const Json& obj, JsonTag<AppStoreConnectSettings>) {
    AppStoreConnectSettings settings;
    settings.id = json::required<std::int64_t>(obj, "id");
    settings.issuerID = json::required<std::string>(obj, "issuerID");
    settings.keyID = json::required<std::string>(obj, "keyID");
    return settings;
}

} // namespace bw
