#pragma once

#include "base/Regex.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bw {

// Keeps secrets and build output out of what is read from an owner's project folders: the folders no walk
// enters, the files never read for their name, and the cleaning of every text read before it is used.
// Everything is constant, built once on first use; safe from any thread.
namespace SecretFilter {

// Folder names no walk over a project folder enters (compared exactly, case-sensitively).
const std::unordered_set<std::string>& skippedFolders();
// Whole file names, lower-case, that carry secrets.
const std::unordered_set<std::string>& secretFileNames();
// File extensions, lower-case and without the dot, that carry secrets.
const std::unordered_set<std::string>& secretExtensions();
// The secret-looking values, in the order they are replaced.
const std::vector<Regex>& patterns();
// Applied after those: private-key blocks in the other armours (OpenPGP, SSH.com, PuTTY, PEM labels in any case).
const std::vector<Regex>& keyBlockPatterns();

inline constexpr std::string_view redaction = "[REDACTED]";

// A match of the last pattern (a quoted value given to a secret-sounding key): the whole match and its value.
struct Assignment {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};
// Every match of the last pattern, left to right and not overlapping, as the pattern finds them.
std::vector<Assignment> assignments(std::string_view text);

// The text with every match of the patterns before the last replaced by "[REDACTED]", each pattern's over what the
// one before left, as the patterns themselves would replace them; in time proportional to the text.
std::string redactLeadingPatterns(std::string_view text);
// The text with every match of the key block patterns replaced by "[REDACTED]", the first pattern's over the
// whole text and then the second's over what it left, as the patterns themselves would replace them; in time
// proportional to the text.
std::string redactKeyBlocks(std::string_view text);

// The caller passes a folder's last path component.
bool isSkippedFolder(std::string_view name);
// True when a file of that name (its last path component) is secret-bearing and never to be read.
bool isSecretFile(std::string_view name);
// The text with every match of each pattern, in order, replaced by "[REDACTED]", then every match of the key block
// patterns, then every credential that SecretScanner finds (each value the assignment pattern took is one of them
// wherever else it stands), each replaced by "[REDACTED]" with the names and separators around it kept. The output
// is valid UTF-8 when the input is, and filtering it again changes nothing. Every pattern is matched by hand, with
// the regular expression's own matches, so the time is proportional to the text whatever it holds.
std::string redact(std::string_view text);

} // namespace SecretFilter

} // namespace bw
