#pragma once

// Store screenshot files from one screenshot set: one folder per store destination below a new export
// folder, beside the captions, the notes, a provenance manifest and a posting note. Each destination's slides
// are drawn on a pool of worker threads into a hidden staging folder that is renamed into place only when
// every output is written; a destination that fails leaves nothing behind and the export goes on with the
// next. Reads screen files from the library and writes only below the folder it is given.

#include "core/ScreenCapture.h"
#include "core/ScreenshotSet.h"
#include "evolution/ScreenshotRenderer.h"
#include "evolution/ScreenshotStory.h"
#include "store/ScreenLibrary.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bw {

struct ScreenshotExportReport {
    std::filesystem::path folder;
    // The label ("<store>/<name>") of each destination written completely, in destination order.
    std::vector<std::string> exported;
    // Messages for the owner, in the order they arose.
    std::vector<std::string> notes;
};

// One output image as it will be drawn.
struct PreparedOutput {
    SlideArtwork artwork;
    ScreenshotSize size;
    ScreenCapture capture; // the screen actually used
};

namespace ScreenshotSetExporter {

inline constexpr std::int64_t playByteLimit = 8'388'608;
inline constexpr double foldableTolerance = 0.04;
inline constexpr std::string_view postingNote =
    "Real app screenshots with drafted text are not synthetic photographs. Check store rights and accurate "
    "claims. Source credentials and text marking may be lost in rendering; the manifest is local traceability, "
    "not signed Content Credentials.\n";

// Where the destination lacks the screens it needs, what to add; none when it has them.
std::optional<std::string> screenProblem(const ScreenshotSet& set, const ScreenshotRule& destination,
                                         const std::vector<ScreenCapture>& screens);
// The first `maximum` slides; throws ScreenshotSetError when fewer than `minimum` remain.
std::vector<ScreenshotSlide> slidesForDestination(const ScreenshotSet& set, const ScreenshotRule& destination);
// The artwork, pixel size and screen of output `index` (from 0). Throws ScreenshotSetError.
PreparedOutput prepareOutput(const ScreenshotSlide& slide, const ScreenshotSet& set, std::size_t index,
                             const ScreenshotRule& destination, const std::vector<ScreenCapture>& screens,
                             const ScreenLibrary& library);

// What the slide's words break of the wording rules on the destination, one sentence each; none for a
// plain-screen destination, whose images carry no text.
std::vector<std::string> wordingProblems(const ScreenshotSlide& slide, const ScreenshotRule& destination,
                                         const SlideWording& wording);

// The export; `newID` names the export folder. A destination whose slides break the wording rules is left
// out with a note, as one that cannot be drawn is. Throws ScreenshotSetError "Make a screenshot set first." for a
// set without slides (nothing is created) and the file system's errors for the export folder; a
// destination's own failures become notes. A disk that takes no more writes (full, over quota, read-only),
// or a closing file that can't be written, fails the whole export with a sentence that says why, and what
// the export wrote is removed.
ScreenshotExportReport exportScreenshotSet(const ScreenshotSet& set, const std::vector<ScreenshotRule>& destinations,
                                           const std::vector<ScreenCapture>& screens, const ScreenLibrary& library,
                                           const std::filesystem::path& parent, bool jpeg, const SlideWording& wording,
                                           const std::function<Uuid()>& newID = [] { return Uuid::random(); });

} // namespace ScreenshotSetExporter

namespace ScreenshotProvenance {

inline constexpr std::string_view credentials =
    "Local traceability only. Rendering does not retain source credentials or text marking and does not sign "
    "Content Credentials.";

std::vector<std::string> deviceNames(const std::set<ScreenshotDevice>& devices);
// The set as compact JSON with sorted keys and its unordered members sorted.
std::string canonicalForm(const ScreenshotSet& set);
// The destination's provenance record as a JSON object's pretty-printed text with sorted keys.
std::string record(const ScreenshotSet& set, const ScreenshotRule& destination,
                   const std::vector<ScreenCapture>& screens, const std::map<Uuid, Uuid>& slideCaptures,
                   const std::vector<std::string>& outputHashes);

} // namespace ScreenshotProvenance

} // namespace bw
