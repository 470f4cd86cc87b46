#pragma once

#include "base/Enum.h"
#include "base/Json.h"
#include "base/Uuid.h"
#include "core/BuildStandard.h"
#include "core/EUMarket.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// ---- The EU market answer ----

inline constexpr std::string_view euMarketQuestion = "Will this be offered to people in the EU?";
inline constexpr std::string_view euMarketExplanation =
    "Brackenwright uses this to design data, consent, security and sales choices into briefs from the start. "
    "\u201CNot decided yet\u201D is treated as EU for design purposes, because changing an app later costs more. "
    "You can change it on the product page. Not legal advice.";

std::string title(EUMarket market);
std::string shortLabel(EUMarket market);
// `undecided` counts as EU.
bool countsAsEU(EUMarket market);

// The markets a piece of work is for: each recommendation's market, the product's in place of an absent
// one; the product's alone when there are no recommendations. None while a market is still unanswered.
std::optional<std::vector<EUMarket>> resolvedMarkets(std::optional<EUMarket> productMarket,
                                                     const std::vector<std::optional<EUMarket>>& itemMarkets);
// True when the resolved markets hold any market but `no`; false when they are unresolved.
bool includesEU(std::optional<EUMarket> productMarket, const std::vector<std::optional<EUMarket>>& itemMarkets);
// True when the owner must be asked the market question first.
bool needsMarketQuestion(std::optional<EUMarket> productMarket,
                         const std::vector<std::optional<EUMarket>>& itemMarkets);

// ---- Sections, phases, items ----

// The twelve sections of the pack. The stored value is the code inside item ids (EU-<code>-NN).
enum class EUSection { consent, gdpr, trader, consumer, tax, cra, ai, liability, access, minors, marketing, language };

template <>
inline constexpr std::array allCases<EUSection> = {
    EUSection::consent, EUSection::gdpr,      EUSection::trader, EUSection::consumer,
    EUSection::tax,     EUSection::cra,       EUSection::ai,     EUSection::liability,
    EUSection::access,  EUSection::minors,    EUSection::marketing, EUSection::language};

std::string_view storedValue(EUSection section);
std::optional<EUSection> parseEUSection(std::string_view text);
// 1-based position in case order.
int number(EUSection section);
std::string title(EUSection section);
// The section's condition, or none.
std::optional<std::string> appliesWhen(EUSection section);

enum class EUItemPhase { gate, gateBy2027, ongoing };

template <>
inline constexpr std::array allCases<EUItemPhase> = {EUItemPhase::gate, EUItemPhase::gateBy2027,
                                                     EUItemPhase::ongoing};

std::string_view storedValue(EUItemPhase phase);
std::optional<EUItemPhase> parseEUItemPhase(std::string_view text);
std::string title(EUItemPhase phase);

// One checklist item of the pack.
struct EUPackItem {
    std::string id; // "EU-CONSENT-01"
    EUSection section = EUSection::consent;
    EUItemPhase phase = EUItemPhase::gate;
    std::string text;
    bool needsReview = false;
    std::optional<std::string> appliesWhen; // the item's own condition

    // The item's own condition, else its section's (which may be none too).
    std::optional<std::string> condition() const;
    // The stable identifier of the item's build standard.
    Uuid uuid() const;
    // The item as the text of a build standard.
    std::string standardText() const;

    bool operator==(const EUPackItem&) const = default;
};

// A legal or official source the pack was written from.
struct EUSourceLink {
    std::string title;
    std::string url;

    bool operator==(const EUSourceLink&) const = default;
};

// The owner's one setting of the EU compliance pack (table standardsPack). The default value is the
// setting in force when none has been saved: every item on, EU products only.
struct StandardsPackSetting {
    std::string id = "eu-compliance";
    bool appliesToAll = false;
    std::vector<std::string> offItemIDs;

    // The switched-on items, in table order.
    std::vector<EUPackItem> activeItems() const;
    bool isItemOn(std::string_view itemID) const;
    // A copy with the item switched on or off: every copy of the id removed, appended once when off, the list
    // sorted ascending.
    StandardsPackSetting withItem(std::string_view itemID, bool isOn) const;

    bool operator==(const StandardsPackSetting&) const = default;
};

Json encodeJson(const StandardsPackSetting& setting);
StandardsPackSetting decodeJson(const Json& json, JsonTag<StandardsPackSetting>);

namespace EUCompliancePack {

inline constexpr std::string_view id = "eu-compliance";
inline constexpr std::string_view name = "EU compliance";
inline constexpr int version = 1;
inline constexpr std::string_view lastReviewed = "November 19, 2026";
inline constexpr std::string_view disclaimer =
    "Not legal advice. A working checklist from our EU compliance standard; items marked \u2696 need a qualified "
    "professional's review. Results say Flag or Can't tell, never \u201Ccompliant\u201D.";

// The 56 items, in table order (built once, on first use).
const std::vector<EUPackItem>& packItems();
// The 16 source links.
const std::vector<EUSourceLink>& sources();

std::vector<EUPackItem> items(EUSection section);
// Exact, case-sensitive lookup.
std::optional<EUPackItem> item(std::string_view itemID);
// SHA-1 of "brackenwright.eu-pack." + the id (no namespace), first 16 bytes, version 5 and RFC 4122 variant bits.
Uuid itemID(std::string_view packItemID);
// The id of the item whose identifier is `uuid`, or none.
std::optional<std::string> packItemID(const Uuid& uuid);

bool appliesToProduct(std::optional<EUMarket> productMarket, const StandardsPackSetting& setting);
// Whether a brief or concept brief for this work gets the pack.
bool isActive(std::optional<EUMarket> productMarket, const std::vector<std::optional<EUMarket>>& itemMarkets,
              const StandardsPackSetting& setting);
// The pack as build standards for a product, positions from 10000.
std::vector<BuildStandard> standards(std::optional<EUMarket> productMarket, const StandardsPackSetting& setting);

// The eu_pack prompt block of the switched-on items, or "" when none is on.
std::string packPromptBlock(const StandardsPackSetting& setting);
// One section of the block, or none when no active item belongs to it.
std::optional<std::string> sectionPromptLines(EUSection section, const std::vector<EUPackItem>& activeItems);

} // namespace EUCompliancePack

} // namespace bw
