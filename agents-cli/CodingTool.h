#pragma once

#include "base/Enum.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The coding-agent tools the application can start in a terminal.
enum class CodingTool { claudeCode, codex };

template <>
inline constexpr std::array allCases<CodingTool> = {CodingTool::claudeCode, CodingTool::codex};

std::string_view storedValue(CodingTool tool);
std::string title(CodingTool tool);
std::optional<CodingTool> parseCodingTool(std::string_view text);
// The program's file name ("claude", "codex").
std::string programName(CodingTool tool);
// Where the tool is looked for, in order, for the given home folder.
std::vector<std::string> candidatePaths(CodingTool tool, const std::string& homeFolder);
// The configured path when it names an executable file; the candidates only when it is empty.
std::optional<std::string> resolveExecutable(CodingTool tool, const std::string& configuredPath,
                                             const std::string& homeFolder);

namespace CodingTerminal {

// Quotes a text for the POSIX shell: single quotes, each inner quote written as '\''.
std::string shellQuoted(std::string_view text);

// The self-deleting launch script: enters the folder and replaces the shell with the tool, which gets the
// prompt as its one argument. Every outside text is single-quoted, so nothing in a folder name or prompt
// runs.
std::string script(const std::string& programPath, const std::string& folderPath, const std::string& prompt);

// The private folder the scripts are written to ("Brackenwright-handoffs", mode 0700, ours), made when
// missing. A folder of that name that is a link, not ours or open to others is refused.
std::filesystem::path handoffFolder();

// Writes a new script file "start-XXXXXXXX.command" (mode 0700, created exclusively) and gives its path.
std::filesystem::path writeTerminalHandoff(const std::string& programPath, const std::string& folderPath,
                                           const std::string& prompt);

// The user's terminal emulator: $TERMINAL, then x-terminal-emulator, then common ones on PATH.
std::optional<std::string> findTerminal();

// The command line that has the terminal emulator at the given path run the script, the script being one
// argument of its own.
std::vector<std::string> terminalArguments(const std::string& terminal, const std::string& script);

// Opens the script in the terminal emulator, detached from this process. Throws ProcessError when no
// terminal can be started.
void openInTerminal(const std::filesystem::path& script);

} // namespace CodingTerminal

} // namespace bw
