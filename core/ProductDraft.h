#pragma once

#include "core/PortfolioEntry.h"
#include "core/Product.h"

#include <map>
#include <optional>
#include <string>

namespace bw {

// The product editor's state: the name, the summary and one identifier per chosen platform.
struct ProductDraft {
    std::string name;
    std::string summary;
    // A platform is chosen when it has an entry, whatever its text.
    std::map<SurfaceKind, std::string> identifiers;

    // The entry's name and summary, and each surface's identifier under its kind (the first surface of a
    // kind when an entry ever held two).
    static ProductDraft fromEntry(const PortfolioEntry& entry);

    std::string trimmedName() const;
    std::string trimmedSummary() const;
    // The identifier the store saves for that platform; nothing when the platform is not chosen.
    std::optional<std::string> identifier(SurfaceKind kind) const;
    // The draft's first problem as a sentence; nothing when it can be saved.
    std::optional<std::string> validationMessage() const;

    bool operator==(const ProductDraft&) const = default;
};

} // namespace bw
