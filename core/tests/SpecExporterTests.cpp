/*
 * Compares the Markdown exported from a design brief, often whole files at a time, with the
 * expected text for the Kiro and Spec Kit formats. Tests start from a nearly empty or a full
 * brief, change a few fields and export with one fixed moment and calendar, which keeps the date
 * line constant. Kiro gives requirements, design and tasks in that order, and tests pick them by
 * index; Spec Kit gives a single file. Further tables cover the matching of criteria to
 * requirements, the folder slug and the next feature number.
 */
#include "core/DesignBrief.h"
#include "core/SpecExporter.h"
#include "core/UntrustedEvidence.h"

#include "base/Text.h"

#include <gtest/gtest.h>

#include <map>

using namespace bw;

namespace spec_exporter_tests {

namespace {

// 23:30 UTC on March 5 is already March 6 in Berlin.
const Date exportMoment = *Calendar::utc().date(2026, 3, 5, 23, 30);
// metadata() expects 2026-03-06, the Berlin date at 00:30 local time. An exporter that formatted
// the moment in UTC would print the 5th and fail the whole-file comparisons.
const Calendar berlin = *Calendar::named("Europe/Berlin");

// Title, goal and lists stay empty, so whatever appears beyond the metadata comes from a fallback
// or from a field the test sets.
DesignBrief emptyBrief() {
    DesignBrief brief;
    brief.productName = "Acme";
    brief.version = 3;
    return brief;
}

// Mixes content that must appear with content that must not. Since whole files are compared, a
// stray scope entry, answered question or blank item would break the expected text.
DesignBrief fullBrief() {
    DesignBrief brief;
    brief.productName = "Acme Notes";
    brief.version = 4;
    auto& c = brief.content;
    c.title = "Caf\u00E9 \u00DCbersicht: Dark mode!";
    c.problem = "People read at night.\nThe white screen is harsh.";
    c.goal = "Make night reading comfortable. Then keep it consistent.";
    c.scope = {"never exported"};
    // The blank second item must vanish instead of leaving an empty bullet.
    c.nonGoals = {"Custom themes", "  "};
    // Web has only blank text, so it gets no section. The other two entries also supply the
    // platforms named in the user stories.
    c.experience = {{"iPhone (iOS 17)", "Follows the system appearance.\nA toggle in Settings."},
                    {"Mac \u2013 menu bar", "The menu bar icon switches to dark."},
                    {"Web", "   "}};
    // The third item holds a line break followed by a space; in a list it must come out on one
    // line, as "Menu bar icon adapts to dark mode".
    c.requirements = {"Dark colours follow the system appearance setting", "Settings offer a manual appearance toggle",
                      "Menu bar icon adapts\n to dark mode"};
    c.affectedAreas = {"Theme colours", "Settings screen"};
    // Criteria go to the requirement they share most words with. The second shares "system" and
    // "appearance" with requirement 1 but "manual", "toggle" and "appearance" with requirement 2,
    // so it lands under 2. The last shares no word with any requirement.
    c.acceptanceCriteria = {"Switching the system appearance setting updates colours immediately",
                            "The manual toggle overrides the system appearance",
                            "Choosing the manual toggle persists across launches", "Nothing flashes white at launch"};
    c.sequencing = "Ship iPhone first.\nThen Mac.\n";
    c.afterRelease = {"Watch support mail for contrast complaints"};
    c.openQuestions = std::vector<std::string>{"Should the web app follow too?"};
    // Tests are matched to phases by shared words as well: the first shares "colour", "tokens",
    // "dark" and "appearance" with phase 1, the second "toggle" and "persistence" with phase 2,
    // and the third fits neither.
    c.buildPhases = std::vector<std::string>{"Colour tokens for dark appearance", "Settings toggle and persistence"};
    c.testPlan = std::vector<std::string>{"Snapshot tests of every screen in dark appearance colour tokens",
                                          "Toggle persistence survives relaunch", "Launch shows no white flash"};
    c.answeredQuestions = std::vector<BriefAnswer>{{"never exported", "no"}};
    c.euDesign = EUDesign{};
    brief.labelling = EvidenceLabelling::on;
    // The final true marks the excerpt as left out, so the appendix only counts it and does not
    // quote it.
    brief.excerpts = std::vector<EvidenceExcerpt>{
        EvidenceExcerpt::make("E1", "k1", UntrustedEvidence::Source::appStoreReview, "App Store review", "Too bright",
                              std::vector<UntrustedEvidence::Flag>{}, true)};
    return brief;
}

// Ends with a single newline, so a caller that appends a section has to begin with another one to
// get the blank line before the heading.
std::string metadata(std::string product, int version) {
    return "- **Product**: " + product + "\n- **Brief version**: " + std::to_string(version) +
           "\n- **Date**: 2026-03-06\n- **Source**: Exported from Brackenwright\n";
}

const std::string note(UntrustedEvidence::codingAgentNote);

// A missing name reads as empty text through operator[]. If two files had the same name, the later
// one would win.
std::map<std::string, std::string> byName(const std::vector<SpecFile>& files) {
    std::map<std::string, std::string> out;
    for (const auto& file : files) out[file.name] = file.text;
    return out;
}

// The user story of a brief's first requirement block.
std::string storyOf(const DesignBrief& brief) {
    // Index 0 is requirements.md. Its blocks follow the order of the requirements, so the first
    // matching line belongs to Requirement 1.
    const auto text = SpecExporter::specFiles(brief, SpecFormat::kiro, exportMoment, berlin, false)[0].text;
    for (const auto& line : text::split(text, '\n')) {
        if (text::startsWith(line, "**User Story:**")) return line;
    }
    // An empty result makes the caller's comparison fail with a readable message.
    return {};
}

} // namespace

TEST(SpecFormatCases, TitlesAndOrder) {
    EXPECT_EQ(allCases<SpecFormat>[0], SpecFormat::specKit);
    EXPECT_EQ(allCases<SpecFormat>[1], SpecFormat::kiro);
    EXPECT_EQ(title(SpecFormat::specKit), "GitHub Spec Kit (spec.md)");
    EXPECT_EQ(title(SpecFormat::kiro), "Kiro (requirements, design, tasks)");
    // The stored value is separate from the title, and parsing is case-sensitive: "kiro" is the
    // stored form, "Kiro" is not accepted.
    EXPECT_EQ(storedValue(SpecFormat::kiro), "kiro");
    EXPECT_EQ(parseSpecFormat("specKit"), SpecFormat::specKit);
    EXPECT_EQ(parseSpecFormat("Kiro"), std::nullopt);
}

// Sections without content disappear together with their headings. Only the task list has a
// fallback entry, so that the plan is not empty.
TEST(SpecExport, EmptyBrief) {
    const auto kiro = SpecExporter::specFiles(emptyBrief(), SpecFormat::kiro, exportMoment, berlin, false);
    ASSERT_EQ(kiro.size(), 3u);
    EXPECT_EQ(kiro[0], (SpecFile{"requirements.md", "# Requirements Document\n\n" + metadata("Acme", 3)}));
    EXPECT_EQ(kiro[1], (SpecFile{"design.md", "# Design Document\n\n" + metadata("Acme", 3)}));
    EXPECT_EQ(kiro[2], (SpecFile{"tasks.md", "# Implementation Plan\n\n" + metadata("Acme", 3) +
                                                 "\n## Tasks\n\n- [ ] 1. Build what the requirements describe\n"}));

    const auto specKit = SpecExporter::specFiles(emptyBrief(), SpecFormat::specKit, exportMoment, berlin, false);
    ASSERT_EQ(specKit.size(), 1u);
    // With an empty title the heading keeps the space after its colon.
    EXPECT_EQ(specKit[0], (SpecFile{"spec.md", "# Feature Specification: \n\n" + metadata("Acme", 3)}));

    const auto noted = SpecExporter::specFiles(emptyBrief(), SpecFormat::kiro, exportMoment, berlin, true);
    EXPECT_EQ(noted[0].text, "# Requirements Document\n\n" + note + "\n\n" + metadata("Acme", 3));
    // An empty title gives the folder name "brief". Spec Kit also puts a number in front, which
    // starts at 001 when no folders exist.
    EXPECT_EQ(SpecExporter::folderPath(SpecFormat::kiro, "", {}), ".kiro/specs/brief");
    EXPECT_EQ(SpecExporter::folderPath(SpecFormat::specKit, "", {}), "specs/001-brief");
}

TEST(SpecExport, FullBriefKiro) {
    const auto files = SpecExporter::specFiles(fullBrief(), SpecFormat::kiro, exportMoment, berlin, false);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "requirements.md");
    EXPECT_EQ(files[1].name, "design.md");
    EXPECT_EQ(files[2].name, "tasks.md");

    // The story takes only the first sentence of the goal, and "iPhone (iOS 17)" is cut before the
    // bracket. The article follows the sound of the name: "an iPhone", "a Mac".
    const std::string iPhoneStory =
        "**User Story:** As an iPhone user of Acme Notes, I want this requirement met, so that I can reach this goal: "
        "Make night reading comfortable.";
    // Used for requirement 3, which shares "menu", "bar", "icon" and "dark" with the Mac entry and
    // no word with the iPhone one.
    const std::string macStory =
        "**User Story:** As a Mac user of Acme Notes, I want this requirement met, so that I can reach this goal: "
        "Make night reading comfortable.";
    // Appears in both requirements.md and design.md. This raw string starts with its heading,
    // while the ones joined on below start with a newline that forms the blank line between
    // sections.
    const std::string intro = R"(### Problem

People read at night.
The white screen is harsh.

### Goal

Make night reading comfortable. Then keep it consistent.
)";
    // Three requirements give four blocks, because the criterion that matches none goes into an
    // extra "Overall acceptance" block at the end. Requirement 3 attracts no criterion and repeats
    // its own text, so that no block is left without one.
    EXPECT_EQ(files[0].text, "# Requirements Document\n\n" + metadata("Acme Notes", 4) + "\n## Introduction\n\n" +
                                 intro + R"(
## Requirements

### Requirement 1

Dark colours follow the system appearance setting

)" + iPhoneStory + R"(

#### Acceptance Criteria

1. Switching the system appearance setting updates colours immediately

### Requirement 2

Settings offer a manual appearance toggle

)" + iPhoneStory + R"(

#### Acceptance Criteria

1. The manual toggle overrides the system appearance
2. Choosing the manual toggle persists across launches

### Requirement 3

Menu bar icon adapts to dark mode

)" + macStory + R"(

#### Acceptance Criteria

1. Menu bar icon adapts to dark mode

### Requirement 4

Overall acceptance for this work.

)" + iPhoneStory + R"(

#### Acceptance Criteria

1. Nothing flashes white at launch
)");

    // Prose such as the experience and sequencing texts keeps its inner line breaks, unlike list
    // items, but loses the trailing newline. The evidence appendix comes last.
    EXPECT_EQ(files[1].text, "# Design Document\n\n" + metadata("Acme Notes", 4) + "\n## Overview\n\n" + intro +
                                 "\n## Experience\n\n### iPhone (iOS 17)\n\nFollows the system appearance.\nA toggle in "
                                 "Settings.\n\n### Mac \u2013 menu bar\n\nThe menu bar icon switches to dark.\n" +
                                 R"(
## Affected Areas

- Theme colours
- Settings screen

## Sequencing

Ship iPhone first.
Then Mac.

## Open Questions

- Should the web app follow too?

## Out of Scope

- Custom themes

## Appendix: Outside evidence

1 excerpt left out by the owner.
)");

    // Phases become numbered tasks with their matching tests beneath them. Tests that fit no phase
    // are gathered in a last task, Verification, numbered after the phases.
    EXPECT_EQ(files[2].text, "# Implementation Plan\n\n" + metadata("Acme Notes", 4) + R"(
## Tasks

- [ ] 1. Colour tokens for dark appearance
  - Snapshot tests of every screen in dark appearance colour tokens
- [ ] 2. Settings toggle and persistence
  - Toggle persistence survives relaunch
- [ ] 3. Verification
  - Launch shows no white flash
)");

    // The existing folder "001-x" has no effect here: Kiro paths carry no number.
    EXPECT_EQ(SpecExporter::folderPath(SpecFormat::kiro, fullBrief().content.title, {"001-x"}),
              ".kiro/specs/cafe-ubersicht-dark-mode");
}

TEST(SpecExport, FullBriefSpecKit) {
    const auto files = SpecExporter::specFiles(fullBrief(), SpecFormat::specKit, exportMoment, berlin, false);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "spec.md");
    // Spec Kit keeps criteria in one flat checklist instead of spreading them over the
    // requirements, and open questions get a clarification marker. Phases and tests, which form
    // tasks.md in Kiro, become notes in an appendix.
    EXPECT_EQ(files[0].text, "# Feature Specification: Caf\u00E9 \u00DCbersicht: Dark mode!\n\n" +
                                 metadata("Acme Notes", 4) +
                                 "\n## Overview\n\n### Problem\n\nPeople read at night.\nThe white screen is harsh.\n\n"
                                 "### Goal\n\nMake night reading comfortable. Then keep it consistent.\n\n"
                                 "## User Scenarios\n\n### iPhone (iOS 17)\n\nFollows the system appearance.\nA toggle "
                                 "in Settings.\n\n### Mac \u2013 menu bar\n\nThe menu bar icon switches to dark.\n" +
                                 R"(
## Functional Requirements

- **FR-001**: Dark colours follow the system appearance setting
- **FR-002**: Settings offer a manual appearance toggle
- **FR-003**: Menu bar icon adapts to dark mode

## Success Criteria and Acceptance Criteria

### Acceptance criteria

- [ ] Switching the system appearance setting updates colours immediately
- [ ] The manual toggle overrides the system appearance
- [ ] Choosing the manual toggle persists across launches
- [ ] Nothing flashes white at launch

### After release

- [ ] Watch support mail for contrast complaints

## Out of Scope

- Custom themes

## Open Questions

- [NEEDS CLARIFICATION] Should the web app follow too?

## Appendix: Notes for planning

### Build phases

- Colour tokens for dark appearance
- Settings toggle and persistence

### Test plan

- Snapshot tests of every screen in dark appearance colour tokens
- Toggle persistence survives relaunch
- Launch shows no white flash

## Appendix: Outside evidence

1 excerpt left out by the owner.
)");
    // The highest leading number is 2 and ".DS_Store" has none, so the new folder gets 003.
    EXPECT_EQ(SpecExporter::folderPath(SpecFormat::specKit, fullBrief().content.title,
                                       {"001-onboarding", "002-export", ".DS_Store"}),
              "specs/003-cafe-ubersicht-dark-mode");
}

TEST(SpecExport, AgentNoteIsTheThirdLineOfEveryFile) {
    for (SpecFormat format : allCases<SpecFormat>) {
        for (const auto& file : SpecExporter::specFiles(fullBrief(), format, exportMoment, berlin, true)) {
            const auto lines = text::split(file.text, '\n');
            // An assertion, not an expectation, because the lines below index up to 4 and must not
            // run past the end.
            ASSERT_GE(lines.size(), 5u);
            EXPECT_TRUE(text::startsWith(lines[0], "# ")) << file.name;
            EXPECT_EQ(lines[1], "") << file.name;
            EXPECT_EQ(lines[2], note) << file.name;
            EXPECT_EQ(lines[3], "") << file.name;
            EXPECT_EQ(lines[4], "- **Product**: Acme Notes") << file.name;
            EXPECT_TRUE(text::endsWith(file.text, "\n")) << file.name;
        }
    }
}

TEST(SpecExport, EvidenceAppendixOnlyWhenLabelled) {
    auto brief = fullBrief();
    // This excerpt is not marked as left out, so quotedBlock() has a value to dereference and the
    // appendix quotes it in full.
    brief.excerpts = std::vector<EvidenceExcerpt>{
        EvidenceExcerpt::make("E1", "k1", UntrustedEvidence::Source::competitor, "Rival", "Their dark mode is great")};
    const auto block = *brief.excerpts->front().quotedBlock();
    auto design = byName(SpecExporter::specFiles(brief, SpecFormat::kiro, exportMoment, berlin, false))["design.md"];
    EXPECT_TRUE(text::endsWith(design, "- Custom themes\n\n## Appendix: Outside evidence\n\n" + block + "\n")) << design;
    // Of the Kiro files, design.md carries the evidence; requirements.md must stay without it even
    // when labelling is on.
    auto requirements =
        byName(SpecExporter::specFiles(brief, SpecFormat::kiro, exportMoment, berlin, false))["requirements.md"];
    EXPECT_EQ(requirements.find("Outside evidence"), std::string::npos);

    // An unset labelling counts as off. The excerpts are still in the brief, so it is the setting
    // alone that hides the appendix.
    for (auto labelling : {std::optional<EvidenceLabelling>{}, std::optional{EvidenceLabelling::off}}) {
        brief.labelling = labelling;
        for (SpecFormat format : allCases<SpecFormat>) {
            for (const auto& file : SpecExporter::specFiles(brief, format, exportMoment, berlin, false)) {
                EXPECT_EQ(file.text.find("Outside evidence"), std::string::npos) << file.name;
            }
        }
    }
}

TEST(SpecExport, UserStories) {
    struct Case {
        std::string name;
        std::vector<std::string> platforms;
        std::string goal;
        std::string story;
    };
    const std::string tail = ", I want this requirement met";
    // The platform name ends at the first bracket, dash or colon. If nothing is left, as with
    // "(beta) iPhone", the story falls back to "a user". A goal without a final period is not
    // given one, and a blank goal drops the whole "so that" clause.
    const std::vector<Case> cases = {
        {"two sentences", {"Mac"}, "Grow retention. Then revenue.",
         "**User Story:** As a Mac user of Acme" + tail + ", so that I can reach this goal: Grow retention."},
        {"no final period", {"Mac"}, "Grow retention",
         "**User Story:** As a Mac user of Acme" + tail + ", so that I can reach this goal: Grow retention"},
        {"empty goal", {"Mac"}, "  \n", "**User Story:** As a Mac user of Acme" + tail + "."},
        {"iPhone with a version", {"iPhone (iOS 17)"}, "", "**User Story:** As an iPhone user of Acme" + tail + "."},
        {"en dash", {"Mac \u2013 menu bar"}, "", "**User Story:** As a Mac user of Acme" + tail + "."},
        {"colon and vowel", {"Android: phones"}, "", "**User Story:** As an Android user of Acme" + tail + "."},
        {"starts with a bracket", {"(beta) iPhone"}, "", "**User Story:** As a user of Acme" + tail + "."},
        {"no experience", {}, "", "**User Story:** As a user of Acme" + tail + "."},
        {"no match takes the first", {"Watch", "Apple TV"}, "", "**User Story:** As a Watch user of Acme" + tail + "."},
    };
    for (const auto& c : cases) {
        auto brief = emptyBrief();
        brief.content.goal = c.goal;
        // Shares no word with "Works here", so where platforms are given the story falls back to
        // the first one.
        brief.content.requirements = {"Export reports as files"};
        for (const auto& platform : c.platforms) brief.content.experience.push_back({platform, "Works here"});
        EXPECT_EQ(storyOf(brief), c.story) << c.name;
    }

    // The leftover block of a brief without experience, goal or requirements.
    auto brief = emptyBrief();
    // With no requirements the leftover block is the only one, so it is numbered 1.
    brief.content.acceptanceCriteria = {"Everything loads"};
    const auto text = SpecExporter::specFiles(brief, SpecFormat::kiro, exportMoment, berlin, false)[0].text;
    EXPECT_TRUE(text::endsWith(text, R"(## Requirements

### Requirement 1

Overall acceptance for this work.

**User Story:** As a user of Acme, I want this requirement met.

#### Acceptance Criteria

1. Everything loads
)")) << text;
}

TEST(SpecExport, CriteriaNeedTwoSharedWordsAndTiesGoEarlier) {
    auto brief = emptyBrief();
    brief.content.requirements = {"Export monthly reports", "Export weekly reports", "Import contacts"};
    // The first criterion shares two words with both export requirements. "Colours" is a single
    // word and can never reach the two that a match needs.
    brief.content.acceptanceCriteria = {"Reports export within seconds", "Contacts appear after import", "Colours"};
    const auto text = SpecExporter::specFiles(brief, SpecFormat::kiro, exportMoment, berlin, false)[0].text;
    // "reports" and "export" tie between the first two: the first wins.
    EXPECT_NE(text.find("Export monthly reports\n\n**User Story:** As a user of Acme, I want this requirement met.\n\n"
                        "#### Acceptance Criteria\n\n1. Reports export within seconds\n"),
              std::string::npos);
    // The requirement that loses the tie gets no criterion and repeats its own text.
    EXPECT_NE(text.find("Export weekly reports\n\n**User Story:** As a user of Acme, I want this requirement met.\n\n"
                        "#### Acceptance Criteria\n\n1. Export weekly reports\n"),
              std::string::npos);
    // "contacts" and "import" are shared ("after" is a stop word): two words, attached.
    EXPECT_NE(text.find("#### Acceptance Criteria\n\n1. Contacts appear after import\n"), std::string::npos);
    EXPECT_NE(text.find("### Requirement 4\n\nOverall acceptance for this work."), std::string::npos);
    EXPECT_TRUE(text::endsWith(text, "1. Colours\n"));

    // One shared word is not enough.
    brief.content.acceptanceCriteria = {"Reports are pretty"};
    // "Reports" is the only shared word, so the criterion moves to the leftover block, numbered 4
    // after the three requirements.
    const auto one = SpecExporter::specFiles(brief, SpecFormat::kiro, exportMoment, berlin, false)[0].text;
    EXPECT_TRUE(text::endsWith(one, "### Requirement 4\n\nOverall acceptance for this work.\n\n**User Story:** As a user "
                                    "of Acme, I want this requirement met.\n\n#### Acceptance Criteria\n\n1. Reports are "
                                    "pretty\n"));
}

TEST(SpecExport, CleanedListsAndNumbering) {
    auto brief = emptyBrief();
    for (int i = 1; i <= 1000; ++i) brief.content.requirements.push_back("Requirement number " + std::to_string(i));
    // Blank entries are put in front to show that cleaning happens before numbering. Otherwise
    // "Requirement number 1" would become FR-003.
    brief.content.requirements.insert(brief.content.requirements.begin(), {" \t ", "\n\n"});
    brief.content.nonGoals = {"  Two\r\n  lines  ", ""};
    const auto spec = SpecExporter::specFiles(brief, SpecFormat::specKit, exportMoment, berlin, false)[0].text;
    EXPECT_NE(spec.find("- **FR-001**: Requirement number 1\n"), std::string::npos);
    EXPECT_NE(spec.find("- **FR-012**: Requirement number 12\n"), std::string::npos);
    // Three digits are a minimum width, so the thousandth number simply grows to four.
    EXPECT_NE(spec.find("- **FR-1000**: Requirement number 1000\n"), std::string::npos);
    // Outer spaces are trimmed and the inner run, including the CRLF, shrinks to one space.
    EXPECT_NE(spec.find("## Out of Scope\n\n- Two lines\n"), std::string::npos);

    // Without phases every test is verification.
    auto tasks = emptyBrief();
    tasks.content.requirements = {"Sync notes"};
    tasks.content.testPlan = std::vector<std::string>{"Sync notes across devices"};
    // With no phases, the requirements become sub-items of the single fallback task. The test
    // shares both words with "Sync notes" yet stays under Verification, since tests are matched
    // against phases and not requirements.
    EXPECT_TRUE(text::endsWith(SpecExporter::specFiles(tasks, SpecFormat::kiro, exportMoment, berlin, false)[2].text,
                               "## Tasks\n\n- [ ] 1. Build what the requirements describe\n  - Sync notes\n"
                               "- [ ] 2. Verification\n  - Sync notes across devices\n"));
}

TEST(SpecExportSlug, TransliteratesAndStaysInsideTheFolder) {
    struct Case {
        std::string title, slug;
    };
    const std::string seventy(70, 'a');
    // A slug holds at most 60 characters and normally ends at a whole word; only a first word that
    // is too long by itself is cut. Five ten-letter words with hyphens take 54, a twelve-letter
    // sixth would make 67, so the slug stops there. Slashes, backslashes, NUL, tabs and direction
    // marks act as separators. The NUL is appended as a character because a string literal would
    // end at it.
    const std::vector<Case> cases = {
        {"Caf\u00E9 \u00DCbersicht: Dark mode!", "cafe-ubersicht-dark-mode"},
        {"Cr\u00E8me br\u00FBl\u00E9e na\u00EFve", "creme-brulee-naive"},
        {"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", "privet-mir"}, // Cyrillic
        {"!!! ??? \u2014 ...", "brief"},
        {"", "brief"},
        {seventy, std::string(60, 'a')},
        // 9 words of 6 letters reach 62 characters: the ninth does not fit.
        {"aaaaaa bbbbbb cccccc dddddd eeeeee ffffff gggggg hhhhhh iiiiii",
         "aaaaaa-bbbbbb-cccccc-dddddd-eeeeee-ffffff-gggggg-hhhhhh"},
        // A longer word stops the slug; a later short one is not tried.
        {"abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefghijkl x",
         "abcdefghij-abcdefghij-abcdefghij-abcdefghij-abcdefghij"},
        {"..", "brief"},
        {"../../etc/passwd", "etc-passwd"},
        {std::string("a/b\\c") + '\0' + "d\te\u202Ef", "a-b-c-d-e-f"},
    };
    for (const auto& c : cases) EXPECT_EQ(SpecExporter::slug(c.title), c.slug) << c.title;
    // Dots and slashes do not reach the path, so a title cannot climb out of the parent folder. A
    // title with nothing else in it becomes "brief".
    EXPECT_EQ(SpecExporter::folderPath(SpecFormat::kiro, "../../..", {}), ".kiro/specs/brief");
    // "../x" has no leading number and is ignored; 1200 gives 1201, which needs no padding.
    EXPECT_EQ(SpecExporter::folderPath(SpecFormat::specKit, "/etc", {"../x", "1200-y"}), "specs/1201-etc");
}

TEST(SpecExportNumbers, NextFeatureNumber) {
    struct Case {
        std::vector<std::string> names;
        std::int64_t next;
    };
    // The result is the highest leading number plus one, whatever the order of the names. A number
    // counts only if it starts the name, after at most one plus sign, and is followed directly by
    // a hyphen. Numbers too large for 64 bits are skipped, as is the 64-bit maximum, because
    // adding one would overflow; one below it is still accepted and yields the maximum.
    const std::vector<Case> cases = {
        {{}, 1},
        {{"001-onboarding", "002-export", ".DS_Store"}, 3},
        {{"notes", "-x", "abc-1", "1a-b", "++1-x", " 5-x"}, 1},
        {{"007-x"}, 8},
        {{"+9-x", "3-y"}, 10},
        {{"99999999999999999999-too-big", "4-x"}, 5},
        {{"9223372036854775807-last", "12-x"}, 13},
        {{"9223372036854775806-x"}, 9223372036854775807},
    };
    for (const auto& c : cases) {
        // The first name serves as the failure message, and the check for an empty list is needed
        // because front() on an empty vector is undefined.
        EXPECT_EQ(SpecExporter::nextFeatureNumber(c.names), c.next) << (c.names.empty() ? "" : c.names.front());
    }
}

} // namespace spec_exporter_tests
