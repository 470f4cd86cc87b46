// A crash leaves a short text report in the crash report folder, which the support report then lists.

#include "app/desktop/AppInfo.h"
#include "app/desktop/CrashReporter.h"
#include "base/testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace bw::testsupport {
namespace {

// The crashing helper is this test program run again by the death test; it learns the folder from here.
constexpr const char* crashFolderVariable = "BW_TEST_CRASH_FOLDER";

TEST(CrashReports, ACrashLeavesAReportThatTheSupportReportLists) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<TemporaryFolder> folder;
    std::filesystem::path reports;
    if (const char* inherited = std::getenv(crashFolderVariable)) {
        reports = inherited;
    } else {
        folder.emplace();
        reports = folder->path() / "state" / "crash-reports";
        ::setenv(crashFolderVariable, reports.c_str(), 1);
    }

    EXPECT_EXIT(
        {
            if (!installCrashReporter(reports)) std::_Exit(3);
            std::raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    ::unsetenv(crashFolderVariable);

    const std::vector<std::string> names = recentCrashReports(reports, 3);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("Brackenwright-"));
    EXPECT_TRUE(names[0].ends_with(".txt"));
    std::ifstream input(reports / names[0]);
    std::stringstream text;
    text << input.rdbuf();
    EXPECT_TRUE(text.str().starts_with("Brackenwright ")) << text.str();
    EXPECT_NE(text.str().find("SIGSEGV"), std::string::npos);
    EXPECT_NE(text.str().find("Call stack:"), std::string::npos);
    struct stat folderMode{};
    ASSERT_EQ(::stat(reports.c_str(), &folderMode), 0);
    EXPECT_EQ(folderMode.st_mode & 0777, 0700u);
    struct stat fileMode{};
    ASSERT_EQ(::stat((reports / names[0]).c_str(), &fileMode), 0);
    EXPECT_EQ(fileMode.st_mode & 0777, 0600u);
}

} // namespace
} // namespace bw::testsupport
