#pragma once

// The owner's settings (what the platform calls user defaults): a few keys in a QSettings file. Every call
// opens the file afresh, so any thread may call; a value written is seen at once by every other caller in
// the process.

#include <optional>
#include <string>

namespace bw {

namespace DefaultsKey {
inline constexpr const char* setupAcknowledged = "setup.acknowledged";
inline constexpr const char* setupHidden = "setup.hidden";
inline constexpr const char* setupSeen = "setup.seen";
inline constexpr const char* segmentResearchSeconds = "explorer.segmentResearchSeconds";
inline constexpr const char* codingTool = "handoff.codingTool";
inline constexpr const char* feedbackEmail = "feedback.email";
inline constexpr const char* recommendationWindowSize = "recommendationWindowSize";
inline constexpr const char* specExportPrefix = "brackenwright.specExport.";
} // namespace DefaultsKey

class UserDefaults {
public:
    // The application's own settings file in the user's configuration folder.
    static UserDefaults standard();
    // Settings in the given file (tests use a temporary one).
    static UserDefaults atFile(std::string path);

    const std::string& fileName() const { return fileName_; }

    // False when the key is missing or does not read as a Boolean.
    bool boolValue(const char* key) const;
    void setBool(const char* key, bool value) const;
    std::optional<double> doubleValue(const char* key) const;
    void setDouble(const char* key, double value) const;
    std::optional<std::string> stringValue(const char* key) const;
    void setString(const char* key, const std::string& value) const;
    bool contains(const char* key) const;
    void remove(const char* key) const;

private:
    explicit UserDefaults(std::string fileName) : fileName_(std::move(fileName)) {}
    std::string fileName_;
};

} // namespace bw
