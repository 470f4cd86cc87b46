#pragma once

#include "base/Date.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/UserVoice.h"

#include <cstdint>
#include <optional>
#include <string>

namespace bw {

// How the last attempt to fetch one surface's store reviews went; one per surface.
struct SurfaceSyncState {
    Uuid surfaceID;
    Uuid productID;
    std::optional<ReviewSource> source;
    Date lastSyncAt;
    std::optional<std::string> lastError;

    bool operator==(const SurfaceSyncState&) const = default;
};

Json encodeJson(const SurfaceSyncState& state);
SurfaceSyncState decodeJson(const Json& json, JsonTag<SurfaceSyncState>);

// The public identifiers of the owner's App Store Connect API key. The private key lives only in the
// keyring and never in this record.
struct AppStoreConnectSettings {
    std::int64_t id = 1;
    std::string issuerID;
    std::string keyID;

    // The one settings row: always id 1.
    static AppStoreConnectSettings make(std::string issuerID, std::string keyID);

    bool operator==(const AppStoreConnectSettings&) const = default;
};

Json encodeJson(const AppStoreConnectSettings& settings);
AppStoreConnectSettings decodeJson(const Json& json, JsonTag<AppStoreConnectSettings>);

} // namespace bw
