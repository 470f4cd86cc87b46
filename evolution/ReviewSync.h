#pragma once

// Store reviews of a product's surfaces, and the review themes job that groups the untriaged ones.

#include "base/Json.h"
#include "core/Product.h"
#include "core/Prompt.h"
#include "core/Theme.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"
#include "store/OutsideData.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace bw {

class ReviewConnector;

// The themes job's reply: reviews placed into existing (by label) or new themes, in the AI's order.
struct ThemeOutput {
    struct Item {
        std::string existingThemeID; // an existing theme's label, as T2, or empty for a new theme
        ThemeKind kind = ThemeKind::pain;
        std::string title;
        std::string summary;
        std::vector<std::string> reviewIDs; // review labels, as R3

        bool operator==(const Item&) const = default;
    };
    std::vector<Item> themes;

    bool operator==(const ThemeOutput&) const = default;
};

Json encodeJson(const ThemeOutput::Item& item);
ThemeOutput::Item decodeJson(const Json& json, JsonTag<ThemeOutput::Item>);
Json encodeJson(const ThemeOutput& output);
ThemeOutput decodeJson(const Json& json, JsonTag<ThemeOutput>);

// Fetches each store surface's reviews through the review source set up for its kind, scrubs personal data
// from them and stores the ones not yet known. Never fails as a whole: each surface keeps how its last attempt
// went in its SurfaceSyncState. Synchronous, holds no mutable state.
class ReviewSync final : public ReviewSyncing {
public:
    // The review source for a kind of surface; none when it is not set up.
    using ConnectorFor = std::function<std::shared_ptr<const ReviewConnector>(SurfaceKind)>;

    // Throws std::invalid_argument without a store or a connector function.
    ReviewSync(std::shared_ptr<PortfolioStore> store, ConnectorFor connector, EngineEnvironment environment = {});

    // Surfaces one after another, in the entry's order. Throws nothing; a stop request ends it between
    // surfaces, and a surface whose fetch was stopped keeps its earlier state.
    void sync(const PortfolioEntry& entry, std::stop_token stop = {}) const override;
    // What sync writes, fetched without writing it: each surface's new reviews with its state, in the
    // entry's order (saveOutsideData in store/OutsideData.h writes them). A surface whose fetch was stopped is left
    // out. Throws nothing.
    std::vector<SurfaceReviews> fetch(const PortfolioEntry& entry, std::stop_token stop = {}) const;

    // The review themes job: the product's newest untriaged reviews (at most 200) and its themes go to one AI
    // job; the reply's groups are applied by the store, and every review sent is triaged. Does nothing when
    // there is no untriaged review. Throws the AI job's errors (RunError unusableResponse for a reply that
    // doesn't decode) and the store's; then nothing is written.
    static void groupThemes(const PortfolioEntry& entry, PortfolioStore& store, const JobPerformer& performer,
                            std::stop_token stop = {});

    // The parts of the themes job. Themes and reviews are labelled T1… and R1… in the given order.
    static Prompt themesPrompt(const Product& product, const std::vector<UserTheme>& themes,
                               const std::vector<UserVoiceItem>& reviews);
    static std::string themesSystemText();
    static const std::string& themesSchema();
    // The reply's groups as assignments: unknown labels are dropped, the first group to name a review keeps
    // it, and a group left without reviews or without a title is dropped.
    static std::vector<ThemeAssignment> assignments(const ThemeOutput& output, const std::vector<UserTheme>& themes,
                                                    const std::vector<UserVoiceItem>& reviews);

    static constexpr std::int64_t reviewsPerJob = 200;
    static constexpr std::size_t reviewTextLimit = 1200;

private:
    std::optional<SurfaceReviews> fetchSurface(const PortfolioEntry& entry, const Surface& surface,
                                               std::stop_token stop) const;

    std::shared_ptr<PortfolioStore> store_;
    ConnectorFor connector_;
    EngineEnvironment environment_;
};

} // namespace bw
