/*
 * Assembles one text from sections in a fixed order: the product as entered, then web pages and
 * store listings in surface order, then the folders' descriptions. Each helper returns nullopt
 * when its source gives nothing usable, and productMaterial then leaves that section out. Both
 * kinds of network source go through fetched, which turns a thrown error into a missing result, so
 * one failing source does not stop the others.
 */
#include "context/ProductContextBuilder.h"

#include "base/JsonCoding.h"
#include "base/Text.h"
#include "base/Url.h"
#include "context/ProjectDocs.h"
#include "context/ProjectFolder.h"
#include "core/HTMLText.h"
#include "core/StoreLink.h"

#include <optional>

namespace bw {

namespace {

// Valid input comes back unchanged; anything else is decoded to UTF-32 and encoded again, because
// fetched bytes may be in any encoding.
std::string validUtf8(const std::string& bytes) {
    if (text::isValidUtf8(bytes)) return bytes;
    return text::toUtf8(text::toUtf32(bytes));
}

std::optional<std::string> fetched(const FetchFunction& fetch, const std::string& url) {
    if (!fetch) return std::nullopt;
    try {
        return fetch(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> pageSection(const FetchFunction& fetch, const Surface& surface) {
    const auto url = Url::parse(surface.identifier);
    // An identifier without a host is dropped before any request is made.
    if (!url || !url->hasHost()) return std::nullopt;
    const auto body = fetched(fetch, url->original);
    if (!body) return std::nullopt;
    const std::string pageText = HTMLText::plainText(validUtf8(*body));
    // Avoids a heading with nothing under it.
    if (pageText.empty()) return std::nullopt;
    // The limit applies to the page text alone; the heading comes on top of it.
    return "## " + title(surface.kind) + " page: " + url->original + "\n" +
           text::truncateGraphemes(pageText, ProductContextBuilder::pageLimit);
}

// A member that is missing or not a string reads as empty text, so a listing without a description
// still keeps its name.
std::string textMember(const Json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) return {};
    return member->get<std::string>();
}

std::optional<std::string> listing(const FetchFunction& fetch, const std::string& bundleID) {
    const auto body = fetched(fetch, StoreLink::lookupAddress(bundleID));
    if (!body) return std::nullopt;
    try {
        const Json reply = json::parse(*body);
        if (!reply.is_object()) return std::nullopt;
        const auto results = reply.find("results");
        if (results == reply.end() || !results->is_array() || results->empty()) return std::nullopt;
        // One entry that is not an object rejects the whole reply, although only the first is
        // used. It also ensures that textMember gets an object.
        for (const Json& result : *results) {
            if (!result.is_object()) return std::nullopt;
        }
        const Json& first = results->front();
        return validUtf8(textMember(first, "trackName")) + "\n" +
               text::truncateGraphemes(validUtf8(textMember(first, "description")),
                                       ProductContextBuilder::listingDescriptionLimit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

OutsideText ProductContextBuilder::productMaterial(const PortfolioEntry& entry,
                                                   const std::vector<std::filesystem::path>& folders) const {
    std::vector<std::string> sections;

    // This section does not depend on any fetch or folder, so the result has it even when all else
    // fails.
    std::vector<std::string> lines = {"Name: " + entry.product.name, "Description: " + entry.product.summary};
    for (const Surface& surface : entry.surfaces) {
        lines.push_back("Platform: " + title(surface.kind) + " " + surface.identifier);
    }
    sections.push_back("## Product\n" + text::join(lines, "\n"));

    for (const Surface& surface : entry.surfaces) {
        // A surface that is neither web nor App Store adds just its "Platform:" line above. The
        // web branch needs no test for an empty identifier, as pageSection requires a host.
        if (isWeb(surface.kind)) {
            if (auto section = pageSection(fetch, surface)) sections.push_back(std::move(*section));
        } else if (isAppStore(surface.kind) && !surface.identifier.empty()) {
            if (auto found = listing(fetch, surface.identifier)) {
                sections.push_back("## App Store listing\n" + *found);
            }
        }
    }

    for (const auto& folder : folders) {
        if (auto description = ProjectDocs::projectDescription(folder)) {
            // The heading shows only the last part of the path, not where the folder lies on the
            // disk.
            const std::string name = ProjectFolder::standardized(folder).filename().string();
            sections.push_back("## Project description from " + name + "\n" + description->uncleaned());
        }
    }
    return OutsideText::of(text::join(sections, "\n\n"));
}

} // namespace bw
