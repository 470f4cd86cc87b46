/*
 * Builds the base addresses of the AI services from the settings file. It starts from the defaults
 * APIBaseAddresses is constructed with, then takes the settings one by one: a missing one leaves
 * its default silently, a usable one replaces it, and a refused one leaves it and logs a warning.
 */
#include "app/model/ServiceAddresses.h"

#include "base/Url.h"
#include "platform/HttpSession.h"

#include <QDebug>
#include <QString>

namespace bw {

std::optional<std::string> usableBaseAddress(std::string_view text) {
    const auto url = Url::parseWeb(text);
    if (!url || url->user || url->query || url->fragment) return std::nullopt;
    if (!url->path.empty() && url->path != "/") return std::nullopt;
    if (url->scheme != "https" && !isLoopbackHost(url->host)) return std::nullopt;
    // Rebuilt from the parsed parts instead of returning the text, which is what drops a lone
    // trailing slash; a port appears only if the text gave one.
    std::string address = url->scheme + "://" + url->host;
    if (url->port) address += ":" + std::to_string(*url->port);
    return address;
}

std::string addressForLog(std::string_view text) {
    const auto url = Url::parse(text);
    if (!url || !url->hasHost()) return "(not an address)";
    std::string shown = url->scheme + "://" + url->host;
    if (url->port) shown += ":" + std::to_string(*url->port);
    return shown + url->path;
}

namespace {

void applyAddressSetting(const UserDefaults& defaults, const char* key, std::string& address) {
    const auto value = defaults.stringValue(key);
    if (!value) return;
    if (auto usable = usableBaseAddress(*value)) {
        address = std::move(*usable);
    } else {
        qWarning().noquote() << "Ignoring the setting" << key << "- not an https address of a host:"
                             << QString::fromStdString(addressForLog(*value));
    }
}

} // namespace

APIBaseAddresses configuredBaseAddresses(const UserDefaults& defaults) {
    APIBaseAddresses addresses;
    applyAddressSetting(defaults, DefaultsKey::anthropicAddress, addresses.anthropic);
    applyAddressSetting(defaults, DefaultsKey::openAIAddress, addresses.openAI);
    applyAddressSetting(defaults, DefaultsKey::geminiAddress, addresses.gemini);
    applyAddressSetting(defaults, DefaultsKey::deepSeekAddress, addresses.deepSeek);
    applyAddressSetting(defaults, DefaultsKey::kimiAddress, addresses.kimi);
    return addresses;
}

} // namespace bw
