#pragma once

// Writes the words of a store screenshot set in one AI job: the product's facts, up to ten of its real screens
// as images and fenced outside evidence (the latest storefront review of the set's surface, review themes and
// confirmed competitors) go out; a reply is used only when the story claim check passes, and then becomes the
// set's slides (or refreshes the text of its slides the owner has not edited) and is saved.

#include "core/Competitor.h"
#include "core/PortfolioEntry.h"
#include "core/Prompt.h"
#include "core/ScreenCapture.h"
#include "core/ScreenshotSet.h"
#include "core/StorefrontReview.h"
#include "core/Theme.h"
#include "evolution/JobPerformer.h"
#include "store/ScreenLibrary.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class PortfolioStore;

class ScreenshotStoryDrafter {
public:
    // Throws std::invalid_argument without a store.
    ScreenshotStoryDrafter(std::shared_ptr<PortfolioStore> store, ScreenLibrary library, JobPerformer performer);

    // The set with its drafted slides, saved. Throws ScreenshotSetError without a readable screen or for a reply
    // that fails the claim check, and the performer's and store's errors; nothing is saved then.
    ScreenshotSet draftScreenshotStory(const PortfolioEntry& entry, const ScreenshotSet& set,
                                       std::stop_token stop = {}) const;

    static constexpr std::string_view schemaName = "screenshot_story";
    static constexpr std::size_t screenLimit = 10;
    static constexpr std::size_t themeLimit = 8;
    static constexpr std::size_t competitorLimit = 5;
    static const std::string& systemText();
    static const std::string& schema();
    // The product's facts, the attached screens in order and, as evidence blocks, the latest storefront review,
    // the themes and the confirmed competitors.
    static Prompt storyPrompt(const PortfolioEntry& entry, const std::vector<ScreenCapture>& attached,
                              const std::optional<StorefrontReview>& review, const std::vector<UserTheme>& themes,
                              const std::vector<Competitor>& competitors);

private:
    std::shared_ptr<PortfolioStore> store_;
    ScreenLibrary library_;
    JobPerformer performer_;
};

} // namespace bw
