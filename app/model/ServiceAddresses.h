#pragma once

// The AI services' base addresses as the owner set them. Each service's address is a setting with the
// service's public default; a value that is not an https address (or plain http to this computer) of a host
// alone is ignored, so a mistyped setting can neither send a key in the clear nor reach a path of its own.

#include "agents/APITransport.h"
#include "app/model/UserDefaults.h"

#include <optional>
#include <string>
#include <string_view>

namespace bw {

namespace DefaultsKey {
inline constexpr const char* anthropicAddress = "ai.anthropicAddress";
inline constexpr const char* openAIAddress = "ai.openAIAddress";
inline constexpr const char* geminiAddress = "ai.geminiAddress";
inline constexpr const char* deepSeekAddress = "ai.deepSeekAddress";
inline constexpr const char* kimiAddress = "ai.kimiAddress";
} // namespace DefaultsKey

// "scheme://host[:port]" without a trailing slash when the text is usable as a base address; nothing else.
std::optional<std::string> usableBaseAddress(std::string_view text);

// The address as a log may show it: scheme, host, port and path, without the user information, query or
// fragment, which may carry a password or a key; "(not an address)" for text that is none.
std::string addressForLog(std::string_view text);

// The public defaults with each usable setting in place of its default; an unusable one is logged (as
// addressForLog shows it) and ignored.
APIBaseAddresses configuredBaseAddresses(const UserDefaults& defaults);

} // namespace bw
