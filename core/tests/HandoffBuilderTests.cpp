#include "core/DesignBrief.h"
#include "core/HandoffBuilder.h"
#include "core/UntrustedEvidence.h"

#include "base/JsonCoding.h"
#include "base/Text.h"

#include <gtest/gtest.h>

using namespace bw;

namespace handoff_builder_tests {

namespace {

Uuid handoffID(int n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0x4B;
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

Date at(int day, int hour = 9) { return *Calendar::utc().date(2026, 3, day, hour, 0); }

const Uuid tally = handoffID(100);
const Uuid ledger = handoffID(101);

CodeLocation folder(int n, Uuid productID, std::string path, std::vector<SurfaceKind> surfaces) {
    return CodeLocation{handoffID(n), productID, std::move(path), {}, std::move(surfaces), "", at(1)};
}

DesignBrief signInBrief() {
    DesignBrief brief;
    brief.id = handoffID(50);
    brief.lineageID = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    brief.version = 12;
    brief.productID = tally;
    brief.productName = "Tally";
    brief.content.title = "Faster Sign-In";
    brief.content.goal = "Sign in within two taps.";
    brief.content.sequencing = "Ship the iPhone app first.";
    brief.createdAt = at(2);
    return brief;
}

const std::string briefMarkdown = "# Faster Sign-In\n\nDesign brief v12 for Tally\n\n## Goal\n\nSign in within two taps.\n\n"
                                  "## Sequencing\n\nShip the iPhone app first.";
const std::string marker =
    "<!-- Brackenwright brief 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D v12. Please keep the Completion notes section. -->";
const std::string completionTemplate =
    "## Completion notes\n\nStatus: Not started\n\n(When this work is finished, change the status above to Done, and "
    "list what changed and anything left untested.)\n";
const std::string workText =
    "\n\nImplement the design brief at docs/briefs/tally/faster-sign-in-v12.md, and meet its acceptance criteria. "
    "Work only on Tally, and only on what this handoff covers, unless this project's AGENTS.md or CLAUDE.md, or one "
    "of my Build Standards in the brief, says to also update something outside this folder, such as a companion "
    "website. Then do that too, and list it in the completion notes. Follow this project's AGENTS.md or CLAUDE.md "
    "if it has one. If anything in the brief conflicts with the code, stop and ask me.\n\nWhen you finish, update "
    "the \"Completion notes\" section at the end of that file: change the status to Done, and list what changed and "
    "anything left untested. If this project has a PRODUCT.md, update it too, following the rules in its AGENTS.md "
    "or CLAUDE.md.";

} // namespace

// ---- Code locations ----

TEST(CodeLocationRules, DirectoryPathPlatformsAndOverlap) {
    EXPECT_EQ(folder(1, tally, "/Users/owner/code/app", {}).directoryPath(), "/Users/owner/code/app/");
    EXPECT_EQ(folder(1, tally, "/Users/owner/code/app/", {}).directoryPath(), "/Users/owner/code/app/");
    EXPECT_EQ(folder(1, tally, "", {}).directoryPath(), "/");

    EXPECT_EQ(folder(1, tally, "/a", {SurfaceKind::mac, SurfaceKind::iPhone}).platformsText(), "Mac, iPhone");
    EXPECT_EQ(folder(1, tally, "/a", {SurfaceKind::webApp, SurfaceKind::website, SurfaceKind::android})
                  .platformsText(),
              "Web app, Website, Android");
    EXPECT_EQ(folder(1, tally, "/a", {}).platformsText(), "No platforms chosen");
    EXPECT_EQ(platformsText(folder(1, tally, "/a", {})), "No platforms chosen");

    struct Case {
        std::string a, b;
        bool overlaps;
    };
    const std::vector<Case> cases = {
        {"/Users/owner/code/app", "/Users/owner/code/app-web", false},
        {"/Users/owner/code", "/Users/owner/code/app/", true},
        {"/Users/owner/code/app", "/Users/owner/code/app/", true},
        {"/Users/owner/code/App", "/Users/owner/code/app", false},
        {"/src/tally", "/src/tally/web/site", true},
    };
    for (const auto& c : cases) {
        auto a = folder(1, tally, c.a, {});
        auto b = folder(2, ledger, c.b, {});
        EXPECT_EQ(a.overlaps(b), c.overlaps) << c.a << " / " << c.b;
        EXPECT_EQ(b.overlaps(a), c.overlaps) << c.b << " / " << c.a;
    }
}

TEST(CodeLocationRules, CodingRequiresEveryKey) {
    auto location = folder(7, tally, "/src/tally", {SurfaceKind::iPhone});
    location.bookmark = {0, 1, 254};
    location.note = "main repo";
    const Json encoded = encodeJson(location);
    std::vector<std::string> keys;
    for (const auto& [key, value] : encoded.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "productID", "path", "bookmark", "surfaces", "note", "createdAt"}));
    EXPECT_EQ(json::decodeText<CodeLocation>(json::encodeText(location)), location);

    Json withoutNote = encoded;
    withoutNote.erase("note");
    EXPECT_ANY_THROW(json::Codec<CodeLocation>::decode(withoutNote, "location"));

    Json emptyBookmark = encoded;
    emptyBookmark["bookmark"] = "";
    EXPECT_TRUE(json::Codec<CodeLocation>::decode(emptyBookmark, "location").bookmark.empty());
}

TEST(HandoffLocations, MatchesPlatformsNamedInTheBrief) {
    const auto phone = folder(1, tally, "/p", {SurfaceKind::iPhone});
    const auto droid = folder(2, tally, "/d", {SurfaceKind::android});
    const auto site = folder(3, tally, "/s", {SurfaceKind::website});
    const auto app = folder(4, tally, "/w", {SurfaceKind::webApp});
    const auto bare = folder(5, tally, "/b", {});

    struct Case {
        std::string name;
        std::vector<std::string> platforms;
        std::vector<CodeLocation> given;
        std::vector<CodeLocation> expected;
    };
    const std::vector<Case> cases = {
        {"iOS and Android", {"iOS app", "Android phones"}, {phone, droid, site}, {phone, droid}},
        {"web names both web kinds", {"Web"}, {phone, app, site}, {app, site}},
        {"nothing named matches: all", {"Apple Watch"}, {phone, droid}, {phone, droid}},
        {"no experience entries: all", {}, {phone, droid}, {phone, droid}},
        {"no surfaces never matches", {"iPhone"}, {bare, phone}, {phone}},
        {"a lone folder without surfaces", {"iPhone"}, {bare}, {bare}},
        {"macOS in capitals", {"MACOS menu bar"}, {phone, folder(6, tally, "/m", {SurfaceKind::mac})},
         {folder(6, tally, "/m", {SurfaceKind::mac})}},
    };
    for (const auto& c : cases) {
        auto brief = signInBrief();
        for (const auto& platform : c.platforms) brief.content.experience.push_back({platform, "something"});
        EXPECT_EQ(HandoffBuilder::locations(brief, c.given), c.expected) << c.name;
    }
}

// ---- Slugs and file paths ----

TEST(HandoffSlug, WordsOfLettersAndNumbers) {
    struct Case {
        std::string title, slug;
    };
    const std::vector<Case> cases = {
        {"Faster Sign-In with Apple ID", "faster-sign-in-with-apple-id"},
        {"one two three four five six seven eight nine ten", "one-two-three-four-five-six-seven-eight"},
        {"Caf\u00E9 cr\u00E8me 2.0", "caf\u00E9-cr\u00E8me-2-0"},
        {"Cafe\u0301 au lait", "cafe\u0301-au-lait"}, // a combining accent stays with its letter
        {"\u00BD price", "\u00BD-price"},             // numbers include fractions
        {"!!! \u2014 ???", "brief"},
        {"\U0001F680\U0001F525", "brief"},
        {"", "brief"},
        // Titles never lead out of the folder: dots, slashes and control characters only separate words.
        {"..", "brief"},
        {"../../etc/passwd", "etc-passwd"},
        {"/absolute/path", "absolute-path"},
        {"a\u0007b\nc\td\x7F" "e", "a-b-c-d-e"},
        {"..\\..\\windows", "windows"},
        // U+0D4E joins whatever follows it into one user-perceived character; a slash or dot it swallows
        // still separates.
        {"a\u0D4E/b\u0D4E.c", "a-b-c"},
    };
    for (const auto& c : cases) EXPECT_EQ(HandoffBuilder::slug(c.title), c.slug) << c.title;
}

TEST(HandoffPaths, EveryNameFitsAFileSystemAndLongOnesAreCutAtACharacter) {
    std::string cjk;
    for (int i = 0; i < 100; ++i) cjk += "\u6F22";
    std::string words;
    for (int i = 0; i < 8; ++i) words += std::string(30, static_cast<char>('a' + i)) + " ";
    struct Case {
        std::string title;
        std::size_t expectedBytes;
    };
    const std::vector<Case> cases = {
        {std::string(250, 'w'), 255 - 7},                 // "-v12.md" takes seven
        {words, 8 * 30 + 7},                              // eight words of thirty letters: fits as it was
        {cjk.substr(0, 70 * 3), 70 * 3},                  // short enough: as it was
        {cjk, 248 - 248 % 3},                             // whole characters only
        {std::string(247, 'w') + " xy", 247},             // cut before the last word, no dash left over
        {std::string(248, 'w'), 248},                     // exactly fits: as it was
    };
    auto brief = signInBrief();
    const auto here = folder(1, tally, "/src/tally", {SurfaceKind::iPhone});
    for (const auto& c : cases) {
        brief.content.title = c.title;
        const std::string file = HandoffBuilder::relativeFile(brief, here, {here});
        ASSERT_TRUE(file.starts_with("docs/briefs/")) << file;
        const std::string name = file.substr(std::string("docs/briefs/").size());
        EXPECT_LE(name.size(), HandoffBuilder::maxNameBytes) << c.title;
        EXPECT_TRUE(name.ends_with("-v12.md")) << name;
        const std::string slug = name.substr(0, name.size() - 7);
        EXPECT_EQ(slug.size(), c.expectedBytes) << c.title;
        EXPECT_FALSE(slug.ends_with("-")) << slug;
        EXPECT_EQ(text::toUtf8(text::toUtf32(slug)), slug) << "cut inside a character";
    }
    EXPECT_EQ(HandoffBuilder::slug(std::string(300, 'p')).size(), HandoffBuilder::maxNameBytes);
    EXPECT_EQ(HandoffBuilder::slug("faster sign-in", 8), "faster-s");
    EXPECT_EQ(HandoffBuilder::slug("faster sign-in", 7), "faster");
}

TEST(HandoffPaths, ProductFolderOnlyWhenAnotherProductSharesIt) {
    auto brief = signInBrief();
    brief.content.title = "Faster sign-in";
    brief.productName = "Tally Pro";
    const auto here = folder(1, tally, "/src/tally", {SurfaceKind::iPhone});

    struct Case {
        std::string name;
        std::vector<CodeLocation> others;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"alone", {}, "docs/briefs/faster-sign-in-v12.md"},
        {"same product in a parent", {folder(2, tally, "/src", {})}, "docs/briefs/faster-sign-in-v12.md"},
        {"other product, same folder", {folder(3, ledger, "/src/tally/", {})}, "docs/briefs/tally-pro/faster-sign-in-v12.md"},
        {"other product, parent", {folder(3, ledger, "/src", {})}, "docs/briefs/tally-pro/faster-sign-in-v12.md"},
        {"other product, inside", {folder(3, ledger, "/src/tally/site", {})}, "docs/briefs/tally-pro/faster-sign-in-v12.md"},
        {"other product, sibling", {folder(3, ledger, "/src/tally-web", {})}, "docs/briefs/faster-sign-in-v12.md"},
    };
    for (const auto& c : cases) {
        auto all = c.others;
        all.push_back(here);
        auto plan = HandoffBuilder::handoffPlan(here, all, brief, {here}, false);
        EXPECT_EQ(plan.relativeFile, c.expected) << c.name;
        EXPECT_EQ(plan.filePath(), "/src/tally/" + c.expected) << c.name;
    }

    // A hostile product name and title stay inside the project folder.
    brief.productName = "../../..";
    brief.content.title = "../../.ssh/authorized_keys";
    auto plan = HandoffBuilder::handoffPlan(here, {here, folder(3, ledger, "/src", {})}, brief, {here}, false);
    EXPECT_EQ(plan.relativeFile, "docs/briefs/brief/ssh-authorized-keys-v12.md");
}

// ---- Plans ----

TEST(HandoffPlans, ThreeFoldersOneInsideAnother) {
    const auto app = folder(1, tally, "/src/tally", {SurfaceKind::iPhone, SurfaceKind::mac});
    const auto web = folder(2, tally, "/src/tally/web/", {SurfaceKind::webApp});
    const auto android = folder(3, tally, "/src/tally-android", {});
    const auto ledgerSite = folder(4, ledger, "/src/tally/web/ledger-site", {SurfaceKind::website});
    const std::vector<CodeLocation> chosen = {app, web, android};
    const std::vector<CodeLocation> all = {ledgerSite, app, web, android};

    const auto plans = HandoffBuilder::plans(signInBrief(), chosen, all, true);
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].location, app);
    EXPECT_EQ(plans[1].location, web);
    EXPECT_EQ(plans[2].location, android);
    EXPECT_EQ(plans[0].filePath(), "/src/tally/docs/briefs/tally/faster-sign-in-v12.md");
    EXPECT_EQ(plans[1].filePath(), "/src/tally/web/docs/briefs/tally/faster-sign-in-v12.md");
    EXPECT_EQ(plans[2].filePath(), "/src/tally-android/docs/briefs/faster-sign-in-v12.md");

    const std::string firstFile =
        marker + "\n\n" + std::string(UntrustedEvidence::codingAgentNote) +
        "\n\n"
        "> **This handoff covers:** iPhone, Mac, in this folder.\n"
        ">\n"
        "> **Handed off separately:** Web app at `/src/tally/web/`; No platforms chosen at `/src/tally-android`. "
        "Keep anything shared between them consistent.\n"
        ">\n"
        "> **Build order:** Ship the iPhone app first.\n\n" +
        briefMarkdown + "\n\n" + completionTemplate;
    EXPECT_EQ(plans[0].fileContent, firstFile);

    const std::string firstPrompt = UntrustedEvidence::agentPreface() +
                                    "\n\nProduct: Tally. Platforms in this handoff: iPhone, Mac. Folder: /src/tally" +
                                    workText;
    EXPECT_EQ(plans[0].prompt, firstPrompt);

    EXPECT_NE(plans[1].fileContent.find("> **This handoff covers:** Web app, in this folder.\n>\n"
                                        "> **Handed off separately:** iPhone, Mac at `/src/tally`; No platforms "
                                        "chosen at `/src/tally-android`."),
              std::string::npos);
    EXPECT_NE(plans[2].prompt.find("Platforms in this handoff: No platforms chosen. Folder: /src/tally-android\n\n"
                                   "Implement the design brief at docs/briefs/faster-sign-in-v12.md,"),
              std::string::npos);
}

TEST(HandoffPlans, SingleFolderWithoutLabelling) {
    const auto app = folder(1, tally, "/src/tally", {SurfaceKind::iPhone});
    const auto plan = HandoffBuilder::handoffPlan(app, {app}, signInBrief(), {app}, false);
    EXPECT_EQ(plan.relativeFile, "docs/briefs/faster-sign-in-v12.md");
    // One coverage line even though the brief has a build order.
    EXPECT_EQ(plan.fileContent, marker + "\n\n> **This handoff covers:** iPhone, in this folder.\n\n" + briefMarkdown +
                                    "\n\n" + completionTemplate);
    EXPECT_TRUE(text::startsWith(plan.prompt, "Product: Tally. Platforms in this handoff: iPhone. Folder: /src/tally"));
    EXPECT_TRUE(text::endsWith(plan.prompt, "following the rules in its AGENTS.md or CLAUDE.md."));
    EXPECT_TRUE(HandoffBuilder::plans(signInBrief(), {}, {app}, true).empty());
}

TEST(HandoffPlans, NoteBlockFollowsLabellingAndEUNoteFollowsDesign) {
    const auto app = folder(1, tally, "/src/tally", {SurfaceKind::iPhone});
    const std::string note(UntrustedEvidence::codingAgentNote);
    const std::string& preface = UntrustedEvidence::agentPreface();

    struct Case {
        bool label;
        std::optional<EvidenceLabelling> labelling;
        bool separateNote;
        bool preface;
    };
    const std::vector<Case> cases = {
        {false, std::nullopt, false, false},
        {true, EvidenceLabelling::on, false, true},
        {true, EvidenceLabelling::off, true, true},
        {true, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        auto brief = signInBrief();
        brief.labelling = c.labelling;
        const auto plan = HandoffBuilder::handoffPlan(app, {app}, brief, {app}, c.label);
        EXPECT_EQ(text::startsWith(plan.fileContent, marker + "\n\n" + note + "\n\n"), c.separateNote);
        EXPECT_EQ(text::startsWith(plan.prompt, preface + "\n\nProduct: "), c.preface);
    }

    auto brief = signInBrief();
    brief.content.euDesign = EUDesign{};
    const auto plan = HandoffBuilder::handoffPlan(app, {app}, brief, {app}, false);
    EXPECT_TRUE(text::endsWith(plan.prompt, "or CLAUDE.md." + HandoffBuilder::euPromptNote()));
    EXPECT_EQ(HandoffBuilder::euPromptNote(),
              "\n\nThis product will be offered in the EU. Build the brief's \"EU design\" section as written, and "
              "keep docs/EU_COMPLIANCE.md current as you go: fill in what you built and mark checklist items Done, "
              "N/A with a reason, or Open. Don't resolve items marked \u2696 yourself; list them for me. That file "
              "is a working checklist, not legal advice.");
}

// ---- Completion notes ----

TEST(HandoffCompletion, ReadsTheLastNotesSection) {
    const std::string head = "# Brief\n\n## Completion notes\n\n";
    const std::string hint(HandoffBuilder::completionHint);
    struct Case {
        std::string name;
        std::string file;
        std::optional<std::string> notes;
    };
    const std::vector<Case> cases = {
        {"template untouched", head + "Status: Not started\n\n" + hint + "\n", std::nullopt},
        {"no heading", "# Brief\n\nStatus: Done\n", std::nullopt},
        {"no status line", head + "All finished.\n", std::nullopt},
        {"no space", head + "status:done\nAdded sign-in.", "Added sign-in."},
        {"upper case, completed", head + "STATUS: Completed\n- a\n- b\n", "- a\n- b"},
        {"finished with a period", head + "Status: Finished.\nok", "ok"},
        {"not done", head + "Status: Not done\nnotes", std::nullopt},
        {"in progress", head + "Status: In progress\n", std::nullopt},
        {"bold status is no status line", head + "**Status:** Done\n", std::nullopt},
        {"first status line decides", head + "Status: Done\nStatus: In progress\nmore", "Status: In progress\nmore"},
        {"first status line says not done", head + "Status: Open\nStatus: Done\n", std::nullopt},
        {"hint never in notes", head + "Status: Done\n\n" + hint + "\n\nChanged the login.\n", "Changed the login."},
        {"done, blank lines only", head + "Status: Done\n\n \n\t\n", ""},
        {"lines before status are not notes", head + "Summary here\n\u00A0 Status: done \u00A0\n  x  \n", "x"},
        {"carriage returns", head + "Status: Done\r\nFixed it\r\n", "Fixed it"},
        {"last heading counts",
         "## Completion notes\nStatus: Done\nold\n\n## Completion notes\n\nStatus: Not started\n", std::nullopt},
        {"heading inside a longer line", "text ## Completion notes (agent)\nStatus: complete\nyes", "yes"},
    };
    for (const auto& c : cases) EXPECT_EQ(HandoffBuilder::completionStatus(c.file), c.notes) << c.name;

    // The whole file of a plan reads back once the agent changes the status.
    const auto app = folder(1, tally, "/src/tally", {SurfaceKind::iPhone});
    auto file = HandoffBuilder::handoffPlan(app, {app}, signInBrief(), {app}, true).fileContent;
    EXPECT_EQ(HandoffBuilder::completionStatus(file), std::nullopt);
    file = text::replaceAll(file, "Status: Not started", "Status: Done");
    file += "\nAdded passkeys. Untested: iPad.\n";
    EXPECT_EQ(HandoffBuilder::completionStatus(file), "Added passkeys. Untested: iPad.");
}

// ---- The handoff record ----

TEST(BriefHandoffRecord, LifecycleAndCoding) {
    const auto app = folder(1, tally, "/src/tally", {SurfaceKind::iPhone, SurfaceKind::mac});
    const auto brief = signInBrief();
    const auto plan = HandoffBuilder::handoffPlan(app, {app}, brief, {app}, true);

    const auto sent = BriefHandoff::sent(handoffID(9), brief, plan, at(3));
    EXPECT_EQ(sent.id, handoffID(9));
    EXPECT_EQ(sent.lineageID, brief.lineageID);
    EXPECT_EQ(sent.version, 12);
    EXPECT_EQ(sent.productID, tally);
    EXPECT_EQ(sent.locationID, app.id);
    EXPECT_EQ(sent.locationPath, "/src/tally");
    EXPECT_EQ(sent.surfaces, app.surfaces);
    EXPECT_EQ(sent.filePath, "/src/tally/docs/briefs/faster-sign-in-v12.md");
    EXPECT_EQ(sent.prompt, plan.prompt);
    EXPECT_EQ(sent.sentAt, at(3));
    EXPECT_FALSE(sent.isDone);
    EXPECT_EQ(sent.completionNotes, "");
    EXPECT_FALSE(sent.completedAt || sent.startedAt);
    EXPECT_FALSE(sent.isStarted());

    const auto done = sent.finished("Added passkeys.", at(5));
    EXPECT_TRUE(done.isDone && done.isStarted());
    EXPECT_EQ(done.completionNotes, "Added passkeys.");
    EXPECT_EQ(done.completedAt, at(5));
    EXPECT_EQ(done.startedAt, at(5));
    auto started = sent;
    started.startedAt = at(4);
    EXPECT_TRUE(started.isStarted());
    EXPECT_EQ(started.finished("", at(5)).startedAt, at(4));

    // Every field codes and decodes; the two dates are left out while unset.
    EXPECT_EQ(json::decodeText<BriefHandoff>(json::encodeText(done)), done);
    Json encoded = encodeJson(sent);
    EXPECT_FALSE(encoded.contains("completedAt") || encoded.contains("startedAt"));
    EXPECT_EQ(encoded.size(), 12u);
    encoded["isDone"] = true;
    encoded["completedAt"] = nullptr;
    const auto legacy = json::Codec<BriefHandoff>::decode(encoded, "handoff");
    EXPECT_FALSE(legacy.startedAt || legacy.completedAt);
    EXPECT_TRUE(legacy.isStarted()); // equal to isDone
    encoded.erase("completionNotes");
    EXPECT_ANY_THROW(json::Codec<BriefHandoff>::decode(encoded, "handoff"));
}

} // namespace handoff_builder_tests
