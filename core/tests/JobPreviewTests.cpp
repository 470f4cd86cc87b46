#include "core/JobPreview.h"

#include <gtest/gtest.h>

#include <chrono>

namespace bw {
namespace {

using namespace std::chrono_literals;

AIConnection slot(AIProvider provider, ConnectionMode mode) {
    return AIConnection::defaultConnection(ConnectionKey{provider, mode});
}

TEST(JobDestinationTest, ModelLabel) {
    struct Case {
        JobDestination destination;
        std::string label;
    };
    const std::vector<Case> cases = {
        {{slot(AIProvider::openAI, ConnectionMode::plan), std::nullopt, std::nullopt}, "Codex's default"},
        {{slot(AIProvider::anthropic, ConnectionMode::plan), std::nullopt, std::nullopt}, "Claude Code's default"},
        {{slot(AIProvider::gemini, ConnectionMode::plan), std::nullopt, std::nullopt}, "Default model"},
        {{slot(AIProvider::deepSeek, ConnectionMode::apiKey), std::nullopt, std::nullopt}, "Default model"},
        {{slot(AIProvider::anthropic, ConnectionMode::apiKey), std::nullopt, std::nullopt}, "Default model"},
        {{slot(AIProvider::anthropic, ConnectionMode::plan), std::nullopt, "claude-opus-5"},
         "Claude Code's default (last run: claude-opus-5)"},
        {{slot(AIProvider::anthropic, ConnectionMode::apiKey), "Opus 5.5", "claude-opus-5"}, "Opus 5.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.destination.modelLabel(), c.label);
    }
}

TEST(JobPreviewTest, SummaryText) {
    const JobDestination plan{slot(AIProvider::anthropic, ConnectionMode::plan), std::nullopt, std::nullopt};
    const JobDestination key{slot(AIProvider::deepSeek, ConnectionMode::apiKey), "DeepSeek V4 Pro", std::nullopt};
    const JobDestination third{slot(AIProvider::kimi, ConnectionMode::apiKey), std::nullopt, std::nullopt};

    EXPECT_EQ((JobPreview{{plan}, std::nullopt}).summaryText(), "AI: Claude plan\nModel: Claude Code's default");
    EXPECT_EQ((JobPreview{{plan, key, third}, "ignored"}).summaryText(),
              "AI: Claude plan\nModel: Claude Code's default\nIf that fails: DeepSeek API, DeepSeek V4 Pro");
    EXPECT_EQ((JobPreview{{}, std::nullopt}).summaryText(), "No AI connection is ready. Check AI Usage.");
    EXPECT_EQ((JobPreview{{}, "Every AI connection you've turned on has reached a limit."}).summaryText(),
              "Every AI connection you've turned on has reached a limit.");
}

TEST(BriefStepTest, StoredNumbersAndTexts) {
    EXPECT_EQ(parseBriefStep(1), BriefStep::gathering);
    EXPECT_EQ(parseBriefStep(3), BriefStep::saving);
    EXPECT_EQ(parseBriefStep(0), std::nullopt);
    EXPECT_EQ(parseBriefStep(4), std::nullopt);
    const Date start = dateFromMilliseconds(1'780'000'000'000);
    EXPECT_EQ((BriefProgress{BriefStep::writing, start, std::nullopt}).stepText(), "Writing the brief, step 2 of 3");
    EXPECT_EQ((BriefProgress{BriefStep::gathering, start, std::nullopt}).stepText(),
              "Gathering product details, step 1 of 3");
    EXPECT_EQ((BriefProgress{BriefStep::saving, start, 300.0}).stepText(), "Saving the brief, step 3 of 3");
}

TEST(BriefProgressTest, OnlyTheWritingStepHasProgress) {
    const Date start = dateFromMilliseconds(1'780'000'000'000);
    for (BriefStep step : {BriefStep::gathering, BriefStep::saving}) {
        const BriefProgress progress{step, start, 300.0};
        EXPECT_EQ(progress.remainingText(start + 10s), std::nullopt);
        EXPECT_EQ(progress.estimatedFraction(start + 10s), std::nullopt);
    }
    EXPECT_EQ((BriefProgress{BriefStep::writing, start, 0.0}).estimatedFraction(start + 10s), std::nullopt);
    EXPECT_EQ((BriefProgress{BriefStep::writing, start, std::nullopt}).estimatedFraction(start + 10s), std::nullopt);
}

TEST(BriefProgressTest, WithATypicalDuration) {
    const Date start = dateFromMilliseconds(1'780'000'000'000);
    const BriefProgress progress{BriefStep::writing, start, 300.0};
    struct Case {
        std::chrono::milliseconds elapsed;
        std::string text;
        double fraction;
    };
    const std::vector<Case> cases = {
        {0ms, "About 5 min left", 0.0},
        {150s, "About 3 min left", 0.5},
        {239s, "About 2 min left", 239.0 / 300.0},
        {240s, "Less than a minute left", 0.8},
        {285s, "Less than a minute left", 0.95},
        {299s, "Less than a minute left", 0.95},
        {300s, "Taking longer than usual", 0.95},
        {1000s, "Taking longer than usual", 0.95},
        // The clock was set back: no time has passed.
        {-30s, "About 5 min left", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        EXPECT_EQ(progress.remainingText(start + c.elapsed), c.text);
        EXPECT_DOUBLE_EQ(*progress.estimatedFraction(start + c.elapsed), c.fraction);
    }
}

TEST(BriefProgressTest, WithoutATypicalDuration) {
    const Date start = dateFromMilliseconds(1'780'000'000'000);
    const BriefProgress progress{BriefStep::writing, start, std::nullopt};
    struct Case {
        std::chrono::milliseconds elapsed;
        std::string text;
    };
    const std::vector<Case> cases = {
        {42s, "42s so far"},        {59'900ms, "59s so far"}, {60s, "1m 0s so far"},
        {125s, "2m 5s so far"},     {3725s, "62m 5s so far"}, {-5s, "0s so far"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(progress.remainingText(start + c.elapsed), c.text);
    }
}

} // namespace
} // namespace bw
