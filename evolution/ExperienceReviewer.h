#pragma once

// A designer's look at real screens of one product, one key journey on one surface per call, rotating so
// that every journey is seen on every surface with screens. Findings are pinned to a point on a screen.

#include "base/Error.h"
#include "base/Json.h"
#include "core/ExperienceReview.h"
#include "core/Prompt.h"
#include "core/ScreenCapture.h"
#include "evolution/JobPerformer.h"
#include "evolution/RunEngines.h"
#include "store/ScreenLibrary.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

class ExperienceError : public Error {
public:
    enum class Kind { noScreens };

    static ExperienceError noScreens() { return ExperienceError(Kind::noScreens); }
    Kind kind() const { return kind_; }

private:
    explicit ExperienceError(Kind kind)
        : Error("There are no screens to review yet. Capture this product's pages or add screenshots first."),
          kind_(kind) {}
    Kind kind_;
};

// The experience job's reply; every key is required.
struct ExperienceOutput {
    struct Item {
        std::string title;
        std::string detail;
        std::string suggestion;
        ExperienceSeverity severity = ExperienceSeverity::minor;
        std::string screenID; // a screen label, as S2
        double x = 0;
        double y = 0;

        bool operator==(const Item&) const = default;
    };
    std::string summary;
    std::string coverageNote;
    std::vector<Item> findings;

    bool operator==(const ExperienceOutput&) const = default;
};

Json encodeJson(const ExperienceOutput::Item& item);
ExperienceOutput::Item decodeJson(const Json& json, JsonTag<ExperienceOutput::Item>);
Json encodeJson(const ExperienceOutput& output);
ExperienceOutput decodeJson(const Json& json, JsonTag<ExperienceOutput>);

class ExperienceReviewer final : public ExperienceReviewing {
public:
    // Throws std::invalid_argument without a store.
    ExperienceReviewer(std::shared_ptr<PortfolioStore> store, ScreenLibrary library, JobPerformer performer);

    // Reviews the next journey on its surface and saves the review (keeping the product's 12 newest, and
    // removing the files of screens no longer needed). Nothing when no surface has a current screen (no job
    // is sent). Throws ExperienceError when no screen file of the chosen surface can be read, RunError
    // unusableResponse for a reply that doesn't decode, EngineStopped when stopped before saving, and the
    // performer's and store's errors unchanged.
    std::optional<ExperienceReview> reviewExperience(const PortfolioEntry& entry, const std::optional<Uuid>& runID,
                                                     std::stop_token stop = {}) const override;

    static constexpr std::size_t screensPerReview = 8;
    static constexpr std::size_t findingsKept = 6;
    static constexpr std::size_t screenTextLimit = 1200;
    static constexpr std::string_view schemaName = "experience_review";

    // Owner screens first, then captured pages, then store screenshots; each group keeps its order.
    static std::vector<ScreenCapture> orderScreens(std::vector<ScreenCapture> screens);
    static std::string screenLine(const std::string& label, const ScreenCapture& screen);
    static Prompt prompt(const PortfolioEntry& entry, SurfaceKind kind, const std::string& journey,
                         const std::vector<ScreenCapture>& screens);
    static const std::string& systemText();
    static std::string schema();
    // The reply's first six findings on known screens with a title, pinned to their captures.
    static std::vector<ExperienceFinding> mapFindings(const std::vector<ExperienceOutput::Item>& items,
                                                      const std::vector<ScreenCapture>& screens,
                                                      const std::function<Uuid()>& newID);

private:
    std::shared_ptr<PortfolioStore> store_;
    ScreenLibrary library_;
    JobPerformer performer_;
};

} // namespace bw
