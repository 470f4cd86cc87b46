#include "core/ExplorationExport.h"

#include "base/Text.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace bw::ExplorationExport {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string trimSpacesAndTabs(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    return std::string(s.substr(begin, end - begin));
}

std::string trimmed(std::string_view s) { return text::trimWhitespaceAndNewlines(s); }

std::string ratingText(RatingLevel level) {
    std::string text(storedValue(level));
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string yesNo(bool value) { return value ? "Yes" : "No"; }

std::string hashes(int count) { return std::string(static_cast<std::size_t>(count), '#'); }

class Writer {
public:
    Writer(const std::map<Uuid, std::string>& productNames, const Calendar& calendar)
        : productNames_(productNames), calendar_(calendar) {}

    std::string take() { return std::move(text_); }

    void write(const Exploration& exploration, std::vector<MarketSegment> segments,
               std::vector<Opportunity> opportunities) {
        std::stable_sort(segments.begin(), segments.end(), [](const MarketSegment& a, const MarketSegment& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            return a.name < b.name;
        });
        std::stable_sort(opportunities.begin(), opportunities.end(), [](const Opportunity& a, const Opportunity& b) {
            if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
            return a.title < b.title;
        });

        text_ += "# " + inlineText(exploration.niche.empty() ? "Exploration" : exploration.niche) + "\n\n";
        field("Kind", exploration.isShared ? "A look across the portfolio" : "Niche exploration");
        field("Category", exploration.category);
        field("Created", date(exploration.createdAt));
        if (const std::string products = productList(exploration.productIDs); !products.empty()) {
            text_ += "- **Products:** " + inlineText(products) + "\n";
        }
        paragraph("Description", exploration.description);

        text_ += "\n## Summary\n\n";
        if (!exploration.isShared) {
            const auto starred = std::count_if(segments.begin(), segments.end(),
                                               [](const MarketSegment& s) { return s.isStarred; });
            const auto researched = std::count_if(segments.begin(), segments.end(),
                                                  [](const MarketSegment& s) { return s.researchedAt.has_value(); });
            text_ += "- " + std::to_string(segments.size()) + " segment" + (segments.size() == 1 ? "" : "s") + ", " +
                     std::to_string(starred) + " starred, " + std::to_string(researched) + " researched\n";
        }
        const auto dismissed = std::count_if(opportunities.begin(), opportunities.end(), [](const Opportunity& o) {
            return o.status == OpportunityStatus::dismissed;
        });
        text_ += "- " + std::to_string(opportunities.size()) + " saved opportunit" +
                 (opportunities.size() == 1 ? "y" : "ies");
        if (dismissed > 0) {
            text_ += ", including " + std::to_string(dismissed) + " dismissed, listed with their status";
        }
        text_ += "\n";

        if (exploration.isShared) {
            text_ += "\n## Opportunities\n";
            if (opportunities.empty()) {
                text_ += "\nNo opportunities were found that connect several of these products.\n";
            }
            for (const auto& opportunity : opportunities) opportunitySection(opportunity, 3, true);
            return;
        }

        text_ += "\n## Segments\n";
        if (segments.empty()) text_ += "\nThis niche hasn't been mapped into segments yet.\n";
        std::unordered_set<Uuid> segmentIDs;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            segmentIDs.insert(segments[i].id);
            std::vector<const Opportunity*> own;
            for (const auto& opportunity : opportunities) {
                if (opportunity.segmentID == segments[i].id) own.push_back(&opportunity);
            }
            segmentSection(segments[i], i + 1, own);
        }

        std::vector<const Opportunity*> orphans;
        for (const auto& opportunity : opportunities) {
            if (!segmentIDs.contains(opportunity.segmentID)) orphans.push_back(&opportunity);
        }
        if (!orphans.empty()) {
            text_ += "\n## Opportunities from earlier research\n\nThese belonged to segments that are no longer saved.\n";
            for (const auto* opportunity : orphans) opportunitySection(*opportunity, 3, false);
        }
    }

private:
    std::string date(Date moment) const {
        const DateComponents parts = calendar_.components(moment);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
        return buffer;
    }

    static std::string joinedItems(const std::vector<std::string>& items) {
        std::vector<std::string> kept;
        for (const auto& item : items) {
            std::string t = trimmed(item);
            if (!t.empty()) kept.push_back(std::move(t));
        }
        return text::join(kept, ", ");
    }

    std::string productList(const std::vector<Uuid>& ids) const {
        std::vector<std::string> names;
        std::size_t missing = 0;
        for (const auto& id : ids) {
            if (auto it = productNames_.find(id); it != productNames_.end()) {
                names.push_back(it->second);
            } else {
                ++missing;
            }
        }
        if (missing == 1) names.emplace_back("1 product no longer in the portfolio");
        if (missing >= 2) names.push_back(std::to_string(missing) + " products no longer in the portfolio");
        return text::join(names, ", ");
    }

    void field(std::string_view label, std::string_view value) {
        const std::string t = trimmed(value);
        if (t.empty()) return;
        text_ += "- **" + std::string(label) + ":** " + inlineText(t) + "\n";
    }

    void paragraph(std::string_view label, std::string_view value) {
        const std::string t = trimmed(value);
        if (t.empty()) return;
        text_ += "\n**" + std::string(label) + "**\n\n" + blockText(t) + "\n";
    }

    void bulletList(std::string_view label, const std::vector<std::string>& items) {
        std::vector<std::string> kept;
        for (const auto& item : items) {
            std::string t = trimmed(item);
            if (!t.empty()) kept.push_back(std::move(t));
        }
        if (kept.empty()) return;
        text_ += "\n**" + std::string(label) + "**\n\n";
        for (const auto& item : kept) text_ += "- " + inlineText(item) + "\n";
    }

    void sourcesList(const std::vector<EvidenceSource>& sources, std::string_view label) {
        text_ += "\n**" + std::string(label) + "**\n\n";
        if (sources.empty()) {
            text_ += "No links saved.\n";
            return;
        }
        for (const auto& source : sources) {
            const std::string sourceTitle = trimmed(source.title);
            text_ += "- " + inlineText(sourceTitle.empty() ? "Untitled" : sourceTitle) + " (" + title(source.kind) +
                     "): " + linkText(source.url) + "\n";
        }
    }

    void segmentSection(const MarketSegment& segment, std::size_t number,
                        const std::vector<const Opportunity*>& opportunities) {
        text_ += "\n### " + std::to_string(number) + ". " + inlineText(segment.name) +
                 (segment.isStarred ? " (starred)" : "") + "\n\n";
        field("Audience", segment.audience);
        field("Job to be done", segment.jobToBeDone);
        text_ += "- **Demand:** " + ratingText(segment.demand) + "\n";
        text_ += "- **Crowding:** " + ratingText(segment.crowding) + "\n";
        text_ += "- **Already present here:** " + yesNo(segment.isOwnerPresent) + "\n";
        const std::string servedBy = joinedItems(segment.whoServesIt);
        text_ += "- **Served today by:** " + (servedBy.empty() ? std::string("none listed") : inlineText(servedBy)) + "\n";
        text_ += "- **Starred:** " + yesNo(segment.isStarred) + "\n";
        text_ += "- **Researched:** " + (segment.researchedAt ? date(*segment.researchedAt) : std::string("not yet")) +
                 "\n";
        if (!segment.reviewsRead) {
            if (segment.researchedAt) text_ += "- **Competitor reviews read:** not recorded\n";
        } else if (*segment.reviewsRead < 1 && segment.reviewStoreUnreached.value_or(false)) {
            text_ += "- **Competitor reviews read:** none; the App Store couldn't be reached\n";
        } else if (*segment.reviewsRead < 1) {
            text_ += "- **Competitor reviews read:** none; no matching competitors with reviews were found on the App "
                     "Store\n";
        } else {
            text_ += "- **Competitor reviews read:** " + std::to_string(*segment.reviewsRead);
            const std::string apps = joinedItems(segment.reviewApps.value_or(std::vector<std::string>{}));
            if (!apps.empty()) text_ += ", from " + inlineText(apps);
            text_ += "\n";
        }
        paragraph("Why this rating", segment.demandReason);
        sourcesList(segment.sources, "Sources");
        text_ += "\n#### Opportunities\n";
        if (opportunities.empty()) {
            text_ += segment.researchedAt ? "\nResearch found no opportunities with usable evidence.\n"
                                          : "\nNot researched yet, so there are no opportunities.\n";
        }
        for (const auto* opportunity : opportunities) opportunitySection(*opportunity, 5, false);
    }

    void opportunitySection(const Opportunity& o, int level, bool shared) {
        const std::string displayTitle = o.displayTitle();
        text_ += "\n" + hashes(level) + " " + inlineText(displayTitle.empty() ? "Untitled opportunity" : displayTitle) +
                 "\n\n";
        text_ += "- **Status:** " + title(o.status) + "\n";
        text_ += "- **Type:** " + title(o.kind) + "\n";
        const bool hasSharedProducts = o.sharedProductIDs && !o.sharedProductIDs->empty();
        if (hasSharedProducts) text_ += "- **Products:** " + inlineText(productList(*o.sharedProductIDs)) + "\n";
        if (o.productID) {
            auto it = productNames_.find(*o.productID);
            const std::string name = it != productNames_.end() ? it->second : "a product no longer in the portfolio";
            text_ += "- **" + std::string(hasSharedProducts ? "Built into" : "Product") + ":** " + inlineText(name) + "\n";
        } else if (!shared) {
            text_ += "- **Product:** a new app\n";
        }
        field("Who it's for", o.whoItsFor);
        field("Unmet need", o.unmetNeed);
        field("Proposal", o.proposal);
        if (const std::string competitors = joinedItems(o.competitors); !competitors.empty()) {
            text_ += "- **Competitors:** " + inlineText(competitors) + "\n";
        }
        field("What it reuses", o.reuse);
        text_ += "- **Demand:** " + ratingText(o.demand) + "\n";
        text_ += "- **Effort:** " + ratingText(o.effort) + "\n";
        text_ += "- **Risk:** " + ratingText(o.risk) + "\n";
        text_ += "- **Fit:** " + ratingText(o.fit) + "\n";
        field("Cheapest test", o.cheapestTest);
        if (o.reviewQuotes && !o.reviewQuotes->empty()) {
            text_ += "\n**Supporting reviews**\n\n";
            for (const auto& quote : *o.reviewQuotes) {
                text_ += "- \u201C" + inlineText(quote.text) + "\u201D";
                std::vector<std::string> parts;
                if (const std::string app = trimmed(quote.app); !app.empty()) parts.push_back(inlineText(app));
                if (quote.rating >= 1) parts.push_back(std::to_string(quote.rating) + "\u2605");
                if (!parts.empty()) text_ += " (" + text::join(parts, ", ") + ")";
                text_ += "\n";
            }
        }
        sourcesList(o.evidence, "Evidence");
        if (o.brief) briefSection(*o.brief, std::min(level + 1, 6));
    }

    void briefSection(const OpportunityBrief& brief, int level) {
        text_ += "\n" + hashes(level) + " Opportunity brief\n";
        paragraph("Summary", brief.summary);
        paragraph("Who it's for", brief.audience);
        paragraph("Positioning", brief.positioning);
        paragraph("What makes it different", brief.differentiator);
        bulletList("First version", brief.firstVersion);
        bulletList("Not in the first version", brief.notInFirstVersion);
        paragraph("Business model", brief.businessModel);
        bulletList("How to validate it", brief.validationPlan);
        bulletList("Risks", brief.risks);
        if (brief.euConsiderations && !brief.euConsiderations->empty()) {
            bulletList("EU considerations (not legal advice)", *brief.euConsiderations);
        }
    }

    const std::map<Uuid, std::string>& productNames_;
    const Calendar& calendar_;
    std::string text_;
};

} // namespace

std::string blockText(std::string_view input) {
    std::string escaped;
    escaped.reserve(input.size() + 8);
    for (char c : input) {
        switch (c) {
        case '\\':
        case '`':
        case '*':
        case '_':
        case '[':
        case ']':
        case '<':
        case '>':
        case '|': escaped += '\\'; break;
        default: break;
        }
        escaped += c;
    }
    std::vector<std::string> lines = text::split(escaped, '\n');
    for (auto& line : lines) line = lineStartGuard(line);
    return text::join(lines, "\n");
}

std::string lineStartGuard(std::string_view line) {
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    const std::string_view rest = line.substr(indent);
    if (rest.empty()) return std::string(line);
    const char first = rest.front();
    if (first == '#' || first == '-' || first == '+' || first == '=' || first == '>') {
        return std::string(line.substr(0, indent)) + "\\" + std::string(rest);
    }
    std::size_t digits = 0;
    while (digits < rest.size() && isAsciiDigit(rest[digits])) ++digits;
    if (digits > 0 && digits < rest.size() && (rest[digits] == '.' || rest[digits] == ')')) {
        return std::string(line.substr(0, indent + digits)) + "\\" + std::string(rest.substr(digits));
    }
    return std::string(line);
}

std::string inlineText(std::string_view input) {
    std::vector<std::string> pieces;
    for (const auto& piece : text::splitLines(input)) {
        if (piece.empty()) continue;
        pieces.push_back(trimSpacesAndTabs(piece));
    }
    return blockText(text::join(pieces, " "));
}

std::string linkText(std::string_view url) {
    // A line break inside the address would end the list line and let the rest start a block of its own.
    const std::string address = text::replaceNewlines(trimmed(url), " ");
    if (address.empty()) return "no address saved";
    const std::string lower = text::lowercased(address.substr(0, std::min<std::size_t>(address.size(), 8)));
    const bool web = text::startsWith(lower, "http://") || text::startsWith(lower, "https://");
    if (web && address.find_first_of(" <>") == std::string::npos) return "<" + address + ">";
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : address) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    return fence + " " + address + " " + fence;
}

std::string markdown(const Exploration& exploration, const std::vector<MarketSegment>& segments,
                     const std::vector<Opportunity>& opportunities, const std::map<Uuid, std::string>& productNames,
                     const Calendar& calendar) {
    Writer writer(productNames, calendar);
    writer.write(exploration, segments, opportunities);
    return writer.take();
}

std::string fileName(const Exploration& exploration) {
    std::string name = exploration.niche.empty() ? "Exploration" : exploration.niche;
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    name = trimmed(name);
    if (name.empty()) name = "Exploration";
    return name + ".md";
}

} // namespace bw::ExplorationExport
