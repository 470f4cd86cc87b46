// The secret filter on text nobody here wrote: the READMEs, changelogs, copyright notes and other Markdown and plain
// text documentation of the Debian packages installed on this computer (/usr/share/doc, or the folder named by
// BW_DOC_CORPUS), gzip-compressed ones included. Nearly every line must come back as it was. The packages are split
// in two by a hash of their names; the figures are given for each half, and every changed line is listed (in the
// file named by BW_DOC_CORPUS_REPORT when set). Skipped where the folder is absent.
#include "base/Text.h"
#include "context/SecretFilter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace bw::secretcorpus {
namespace {

namespace fs = std::filesystem;

bool documentation(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.ends_with(".gz")) name.resize(name.size() - 3);
    std::string lower;
    for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view end : {".md", ".markdown", ".txt"}) {
        if (lower.ends_with(end)) return true;
    }
    for (std::string_view start : {"readme", "news", "changelog", "changes", "copyright", "todo", "authors", "faq"}) {
        if (lower.starts_with(start) && lower.find('.') == std::string::npos) return true;
        if (lower.starts_with(start) && (lower.ends_with(".debian") || lower == std::string(start) + ".upstream")) {
            return true;
        }
    }
    return false;
}

std::string contents(const fs::path& path) {
    if (path.extension() == ".gz") {
        gzFile file = gzopen(path.c_str(), "rb");
        if (!file) return {};
        std::string out;
        char buffer[1 << 16];
        int read = 0;
        while ((read = gzread(file, buffer, sizeof buffer)) > 0 && out.size() < (8u << 20)) out.append(buffer, read);
        gzclose(file);
        return out;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Text files only: valid UTF-8 without NUL bytes.
bool validUtf8(std::string_view s) { return s.find('\0') == std::string_view::npos && text::isValidUtf8(s); }

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The half a package falls in: a hash of its folder's name (FNV-1a), the same on every run.
bool heldOut(const std::string& package) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : package) hash = (hash ^ c) * 16777619u;
    return hash % 2 == 1;
}

struct Half {
    long files = 0;
    long lines = 0;
    long changed = 0;
};

TEST(SecretFilterCorpus, DebianDocumentationKeepsItsLines) {
    const char* given = std::getenv("BW_DOC_CORPUS");
    const fs::path root = given ? given : "/usr/share/doc";
    std::error_code error;
    if (!fs::is_directory(root, error)) GTEST_SKIP() << root << " is absent";
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->is_regular_file(error) && !it->is_symlink(error) && documentation(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    // The files are read side by side, each worker taking the next file not yet taken; the counts and the listing
    // are put together in the files' order afterwards, so the report is the same however many workers ran.
    struct Result {
        int half = 0;
        long lines = 0;
        bool counted = false;
        bool validOutput = true;
        std::vector<std::string> changedLines;
    };
    std::vector<Result> results(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const fs::path& path = files[i];
            Result& result = results[i];
            const std::string text = contents(path);
            if (text.empty() || text.size() > (8u << 20) || !validUtf8(text)) continue;
            std::error_code relativeError;
            const std::string package = fs::relative(path, root, relativeError).begin()->string();
            result.half = heldOut(package) ? 1 : 0;
            result.counted = true;
            const std::vector<std::string_view> before = lines(text);
            result.lines = static_cast<long>(before.size());
            const std::string redacted = SecretFilter::redact(text);
            result.validOutput = validUtf8(redacted);
            if (redacted == text) continue;
            const std::vector<std::string_view> after = lines(redacted);
            // Lines of the original that the output no longer holds.
            std::unordered_map<std::string_view, int> kept;
            for (std::string_view line : after) ++kept[line];
            for (std::string_view line : before) {
                auto found = kept.find(line);
                if (found != kept.end() && found->second > 0) {
                    --found->second;
                    continue;
                }
                result.changedLines.emplace_back(line);
            }
        }
    };
    std::vector<std::thread> workers;
    const unsigned count = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    for (unsigned w = 0; w < count; ++w) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    Half halves[2];
    std::ostringstream listing;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Result& result = results[i];
        if (!result.counted) continue;
        EXPECT_TRUE(result.validOutput) << files[i];
        Half& half = halves[result.half];
        ++half.files;
        half.lines += result.lines;
        half.changed += static_cast<long>(result.changedLines.size());
        for (const std::string& line : result.changedLines) {
            listing << (result.half == 1 ? "held-out " : "tuning   ") << files[i].string() << ": " << line << "\n";
        }
    }
    const long total = halves[0].lines + halves[1].lines;
    const long changed = halves[0].changed + halves[1].changed;
    std::ostringstream report;
    for (int h = 0; h < 2; ++h) {
        report << (h == 0 ? "tuning half: " : "held-out half: ") << halves[h].files << " files, " << halves[h].lines
               << " lines, " << halves[h].changed << " changed\n";
    }
    std::cout << report.str() << listing.str();
    if (const char* path = std::getenv("BW_DOC_CORPUS_REPORT")) std::ofstream(path) << report.str() << listing.str();
    // At most one changed line in 10,000.
    EXPECT_LE(changed * 10000, total) << report.str() << listing.str();
}

} // namespace
} // namespace bw::secretcorpus
