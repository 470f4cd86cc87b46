#pragma once

#include "core/PortfolioEntry.h"
#include "core/Product.h"

#include <map>
#include <optional>
#include <string>

namespace bw {

struct Opportunity;

// The product editor's state: the name, the summary and one identifier per chosen platform.
struct ProductDraft {
    std::string name;
    std::string summary;
    // A platform is chosen when it has an entry, whatever its text.
    std::map<SurfaceKind, std::string> identifiers;
    // The name and the summary are still a concept's words, as an AI wrote them (Product::nameByAI).
    bool nameByAI = false;
    bool summaryByAI = false;

    // The entry's name and summary, and each surface's identifier under its kind (the first surface of a
    // kind when an entry ever held two).
    static ProductDraft fromEntry(const PortfolioEntry& entry);
    // A new product's draft filled from a concept: its title as the name, its proposal as the summary, both
    // the AI's until the owner types over them.
    static ProductDraft fromConcept(const Opportunity& opportunity);

    // The owner typed the field: its text is the owner's from now on.
    void typeName(std::string text);
    void typeSummary(std::string text);

    std::string trimmedName() const;
    std::string trimmedSummary() const;
    // The identifier the store saves for that platform; nothing when the platform is not chosen.
    std::optional<std::string> identifier(SurfaceKind kind) const;
    // The draft's first problem as a sentence; nothing when it can be saved.
    std::optional<std::string> validationMessage() const;

    bool operator==(const ProductDraft&) const = default;
};

} // namespace bw
