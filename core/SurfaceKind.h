#pragma once

#include "base/Enum.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

// Where a product ships. The declaration order is significant (entries list their kinds in it).
enum class SurfaceKind { iPhone, android, mac, webApp, website };

template <>
inline constexpr std::array allCases<SurfaceKind> = {SurfaceKind::iPhone, SurfaceKind::android, SurfaceKind::mac,
                                                     SurfaceKind::webApp, SurfaceKind::website};

std::string_view storedValue(SurfaceKind kind);
// Exact, case-sensitive match against the stored values.
std::optional<SurfaceKind> parseSurfaceKind(std::string_view text);
std::string title(SurfaceKind kind);
// The product editor's label and sample value for a surface's identifier field.
std::string identifierPrompt(SurfaceKind kind);
std::string identifierPlaceholder(SurfaceKind kind);
// iPhone and Mac: the kinds with an App Store listing.
bool isAppStore(SurfaceKind kind);
// Web app and website.
bool isWeb(SurfaceKind kind);

} // namespace bw
