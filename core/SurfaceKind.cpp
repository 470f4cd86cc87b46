#include "core/SurfaceKind.h"

namespace bw {

std::string_view storedValue(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return "iPhone";
    case SurfaceKind::android: return "android";
    case SurfaceKind::mac: return "mac";
    case SurfaceKind::webApp: return "webApp";
    case SurfaceKind::website: return "website";
    }
    return "website";
}

std::optional<SurfaceKind> parseSurfaceKind(std::string_view text) { return parseStored<SurfaceKind>(text); }

std::string title(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return "iPhone";
    case SurfaceKind::android: return "Android";
    case SurfaceKind::mac: return "Mac";
    case SurfaceKind::webApp: return "Web app";
    case SurfaceKind::website: return "Website";
    }
    return "Website";
}

std::string identifierPrompt(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone: return "Bundle ID or App Store link";
    case SurfaceKind::android: return "Package name or Google Play link";
    case SurfaceKind::mac: return "Bundle ID or Mac App Store link, if listed";
    case SurfaceKind::webApp:
    case SurfaceKind::website: return "URL";
    }
    return "URL";
}

std::string identifierPlaceholder(SurfaceKind kind) {
    switch (kind) {
    case SurfaceKind::iPhone:
    case SurfaceKind::android:
    case SurfaceKind::mac: return "com.example.app";
    case SurfaceKind::webApp: return "app.example.com";
    case SurfaceKind::website: return "www.example.com";
    }
    return "www.example.com";
}

bool isAppStore(SurfaceKind kind) { return kind == SurfaceKind::iPhone || kind == SurfaceKind::mac; }

bool isWeb(SurfaceKind kind) { return kind == SurfaceKind::webApp || kind == SurfaceKind::website; }

} // namespace bw
