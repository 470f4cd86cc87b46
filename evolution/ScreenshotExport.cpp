/*
 * Writes a screenshot set out as image files for each requested store destination, with text files
 * that describe the result. The outer export function makes the folder and removes it on failure,
 * while exportInto walks the destinations: it checks screens and wording, draws and hashes the
 * slides in parallel, moves the finished files into place and builds a provenance record. One
 * destination's failure becomes a note, but an unwritable disk ends the whole export. The
 * captions, notes and manifest come last because they gather what the destinations produced.
 */
#include "evolution/ScreenshotExport.h"

#include "base/FileSystemCause.h"
#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "evolution/ScreenshotStory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace bw {

namespace {

// A height of zero gives 0, which lies outside the tolerance of each required foldable shape, so
// such a capture never counts as a match.
double ratio(std::int64_t width, std::int64_t height) {
    return height == 0 ? 0 : static_cast<double>(width) / static_cast<double>(height);
}

double ratio(const ScreenCapture& capture) { return ratio(capture.pixelWidth, capture.pixelHeight); }

// Only current captures of the set's own product count, and only those from the store listing or
// the owner; a capture from another source is passed over.
bool usableFor(const ScreenCapture& capture, const ScreenshotSet& set) {
    return capture.productID == set.productID && capture.isCurrent &&
           (capture.source == ScreenSource::storeListing || capture.source == ScreenSource::owner);
}

// The sizes of the first three foldable outputs, by slide index: ratios 1, 1.333 and 0.625. These
// are the shapes screenProblem asks for, so the two must change together.
constexpr std::array<ScreenshotSize, 3> foldableFirst = {{{1080, 1080}, {1440, 1080}, {1080, 1728}}};
// Sizes for foldable outputs from the fourth on, where the screen's own ratio picks the closest
// one.
constexpr std::array<ScreenshotSize, 8> foldableCandidates = {
    {{1080, 1080}, {1440, 1080}, {1080, 1728}, {1080, 1920}, {1080, 1080}, {1080, 1440}, {1728, 1080}, {1920, 1080}}};

std::string label(const ScreenshotRule& destination) { return destination.store + "/" + destination.name; }

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A failed open need not set errno, so EIO stands in; the code is then never 0, which
    // systemErrorOf uses for "not a file-system failure".
    if (!in) throw std::system_error(errno ? errno : EIO, std::generic_category(), "read " + path.filename().string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a new UTF-8 text file whole or not at all: a private temporary file beside it takes the name.
void writeNewText(const std::filesystem::path& path, std::string_view content) {
    // It sits in the same folder because a hard link can't cross file systems.
    const std::filesystem::path temporary = path.parent_path() / ("." + path.filename().string() + ".partial");
    // O_EXCL makes a leftover or foreign file of this name an error instead of writing into it,
    // and O_NOFOLLOW refuses a symbolic link in its place.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "write " + path.filename().string());
    std::size_t written = 0;
    // write may take fewer bytes than it was given, so the loop goes on from where the last call
    // stopped.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            // Saved first, because close and unlink may change errno.
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::system_error(error, std::generic_category(), "write " + path.filename().string());
        }
        written += static_cast<std::size_t>(n);
    }
    // The content is flushed before the final name appears, so that name never shows a
    // half-written file. link fails when the name is taken, where rename would silently replace
    // the existing file.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::link(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "write " + path.filename().string());
    }
    ::unlink(temporary.c_str());
}

// Pads to two digits, so names sort in slide order up to 99: 1 with "png" gives "01.png" and 12
// gives "12.png".
std::string outputName(std::size_t number, std::string_view extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%02zu.", number);
    return name + std::string(extension);
}

// Runs work(0) ... work(count - 1) on a few worker threads; every index runs, and the failure of the lowest
// failing index is rethrown afterwards.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
    // One slot for each index: a worker writes only the slots of the indexes it took, so no lock
    // is needed.
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // The atomic increment hands each index to exactly one worker. Each worker ends on its
        // first number at or past count.
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                work(i);
            } catch (...) {
                // An exception that left a thread's function would end the program, so it is kept
                // here and the worker goes on with the next index.
                failures[i] = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0, hence the minimum of one. With 3 items on 8 cores, 3
    // threads are enough.
    const std::size_t threads = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    {
        std::vector<std::jthread> pool;
        // Starts at 1 because the calling thread works too: 4 threads means 3 in the pool plus the
        // caller. With a count of 0 none is started and the caller's own run finds nothing to do.
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
        worker();
    }
    // Reached only after the pool's destructor has joined its threads at the brace above, so the
    // slots are complete. Going through them in order makes the reported failure independent of
    // thread timing.
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

ScreenshotSetError problem(std::string sentence) { return ScreenshotSetError::problem(std::move(sentence)); }

// The error number of a failed file-system call behind the error; 0 for other failures.
int systemErrorOf(const std::exception& error) {
    if (const auto* render = dynamic_cast<const ScreenshotRenderError*>(&error)) return render->systemError();
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // Only codes of these two categories are treated as errno values; the same number in
        // another category could mean something else.
        const std::error_category& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category()) return system->code().value();
    }
    return 0;
}

} // namespace

namespace ScreenshotSetExporter {

// Counts the usable captures for the destination's device first, then checks shapes for foldables.
// A single-asset destination needs one screen whatever its minimum says. With a minimum of 3 and
// one usable capture, the sentence ends in "(1 of 3)".
std::optional<std::string> screenProblem(const ScreenshotSet& set, const ScreenshotRule& destination,
                                         const std::vector<ScreenCapture>& screens) {
    std::vector<const ScreenCapture*> collected;
    for (const ScreenCapture& capture : screens) {
        if (usableFor(capture, set) && capture.device() == destination.device) collected.push_back(&capture);
    }
    const std::int64_t needed = destination.singleAsset ? 1 : destination.minimum;
    if (static_cast<std::int64_t>(collected.size()) < needed) {
        return "Add " + title(destination.device) + " screenshots (" + std::to_string(collected.size()) + " of " +
               std::to_string(needed) + ").";
    }
    if (destination.device != ScreenshotDevice::foldable) return std::nullopt;
    // A shape matches within 0.04 of the wanted ratio: 1000 x 1040 is 0.962 and passes as square,
    // 1000 x 1050 is 0.952 and doesn't.
    const auto hasShape = [&](double wanted) {
        return std::any_of(collected.begin(), collected.end(), [&](const ScreenCapture* capture) {
            return std::fabs(ratio(*capture) - wanted) <= foldableTolerance;
        });
    };
    // The three ratios lie more than twice the tolerance apart, so one capture can't serve for two
    // of them and a foldable export needs at least three.
    if (hasShape(1.0) && hasShape(4.0 / 3.0) && hasShape(0.625)) return std::nullopt;
    return "Add foldable screens in 1:1, landscape 4:3 and portrait 10:16.";
}

// Keeps the story's order and drops the end: 10 slides with a maximum of 8 give the first 8. The
// provenance record calls this again and relies on getting the same slides at the same indexes.
std::vector<ScreenshotSlide> slidesForDestination(const ScreenshotSet& set, const ScreenshotRule& destination) {
    std::vector<ScreenshotSlide> slides;
    for (const ScreenshotSlide& slide : set.slides) {
        if (static_cast<std::int64_t>(slides.size()) >= destination.maximum) break;
        slides.push_back(slide);
    }
    if (static_cast<std::int64_t>(slides.size()) < destination.minimum) {
        throw problem(destination.name + " needs at least " + std::to_string(destination.minimum) +
                      " slides; this story has " + std::to_string(set.slides.size()) + ".");
    }
    return slides;
}

// Settles the capture first, then the output size, then loads the picture. For foldables the
// choice of size may also replace the capture, so callers must take the screen from the result,
// not from the slide. It runs on several workers at once and changes nothing shared.
PreparedOutput prepareOutput(const ScreenshotSlide& slide, const ScreenshotSet& set, std::size_t index,
                             const ScreenshotRule& destination, const std::vector<ScreenCapture>& screens,
                             const ScreenLibrary& library) {
    std::optional<ScreenCapture> capture = slide.capture(set, destination, index, screens);
    if (!capture) throw problem("Add " + title(destination.device) + " screenshots.");

    ScreenshotSize size = destination.primarySize();
    if (!destination.singleAsset) {
        // The output follows the screen's orientation: a landscape capture turns a portrait
        // primary size. A square counts as portrait, since the comparison is strict. Single assets
        // keep their primary size.
        const bool screenLandscape = capture->pixelHeight < capture->pixelWidth;
        const bool sizeLandscape = size.height < size.width;
        if (screenLandscape != sizeLandscape) size = size.rotated();
    }
    if (destination.device == ScreenshotDevice::foldable) {
        // The first three outputs have fixed shapes whatever their slides' own captures look like.
        // Both branches replace the size chosen above.
        if (index < foldableFirst.size()) {
            size = foldableFirst[index];
            const double wanted = ratio(size.width, size.height);
            const auto fits = [&](const ScreenCapture& candidate) {
                return usableFor(candidate, set) && candidate.device() == ScreenshotDevice::foldable &&
                       std::fabs(ratio(candidate) - wanted) <= foldableTolerance;
            };
            // The slide's own capture is kept when it fits; otherwise the first fitting one in the
            // list takes its place, so the order of the screens matters.
            if (!fits(*capture)) {
                const auto found = std::find_if(screens.begin(), screens.end(), fits);
                if (found == screens.end()) throw problem("Missing a required foldable screen shape.");
                capture = *found;
            }
        } else {
            const double screenRatio = ratio(*capture);
            const ScreenshotSize* best = &foldableCandidates[0];
            // Picks the candidate with the nearest ratio; on a tie the earlier one stays, because
            // the comparison is strict. A 1200 x 1800 screen has ratio 0.667: 1080 x 1728 is 0.042
            // away and 1080 x 1440 is 0.083 away, so the first is used.
            for (const ScreenshotSize& candidate : foldableCandidates) {
                if (std::fabs(ratio(candidate.width, candidate.height) - screenRatio) <
                    std::fabs(ratio(best->width, best->height) - screenRatio))
                    best = &candidate;
            }
            size = *best;
        }
    }

    const std::optional<std::vector<std::uint8_t>> bytes = library.imageData(capture->fileName);
    // A missing file and an undecodable one end alike, in the sentence below.
    std::optional<QImage> picture = bytes ? ScreenshotRenderer::loadImage(*bytes) : std::nullopt;
    if (!picture) throw problem("The saved screen couldn't be read. Add it again.");
    // Checks the decoded picture itself, since the size in the capture's record is only what was
    // noted when it was stored.
    const ScreenshotImageCheck check =
        ScreenshotRules::checkImage(picture->width(), picture->height(), destination.device);
    if (!check.usable) throw problem(check.note.value_or("The screen shape doesn't match."));

    return PreparedOutput{
        .artwork = SlideArtwork{.headline = slide.headline,
                                .subline = slide.subline,
                                .screen = std::move(*picture),
                                .background = set.style.background,
                                .gradientEnd = set.style.gradientEnd,
                                .foreground = set.style.foreground,
                                .plainScreen = destination.plainScreen},
        .size = size,
        .capture = *capture,
    };
}

namespace {

// The destinations and the closing files, written into the export folder made for them.
ScreenshotExportReport exportInto(const std::filesystem::path& folder, const ScreenshotSet& set,
                                  const std::vector<ScreenshotRule>& destinations,
                                  const std::vector<ScreenCapture>& screens, const ScreenLibrary& library, bool jpeg,
                                  const SlideWording& wording);

} // namespace

std::vector<std::string> wordingProblems(const ScreenshotSlide& slide, const ScreenshotRule& destination,
                                         const SlideWording& wording) {
    // Skipping the check here keeps words that won't be drawn from blocking the destination.
    if (destination.plainScreen) return {};
    return wording.problems(slide.headline, slide.subline);
}

// Owns the export folder: exportInto fills it, and an exception from there has the folder removed
// before it goes on to the caller. The parent folder is created if needed and stays even when the
// export fails.
ScreenshotExportReport exportScreenshotSet(const ScreenshotSet& set, const std::vector<ScreenshotRule>& destinations,
                                           const std::vector<ScreenCapture>& screens, const ScreenLibrary& library,
                                           const std::filesystem::path& parent, bool jpeg, const SlideWording& wording,
                                           const std::function<Uuid()>& newID) {
    if (set.slides.empty()) throw problem("Make a screenshot set first.");
    const std::filesystem::path folder = parent / ("Screenshot Set " + newID().text().substr(0, 8));
    std::filesystem::create_directories(parent);
    // create_directory returns false when the folder already exists. Stopping then guarantees that
    // the removal below deletes only what this export wrote.
    if (!std::filesystem::create_directory(folder))
        throw std::system_error(std::make_error_code(std::errc::file_exists), folder.filename().string());

    // A disk that takes no more ends the whole export: what it wrote is removed and the cause is thrown.
    try {
        return exportInto(folder, set, destinations, screens, library, jpeg, wording);
    } catch (const std::exception& error) {
        // The error code overload is used so that a failed cleanup can't replace the error that is
        // being reported.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        const int systemError = systemErrorOf(error);
        // A system error with a usable number becomes a sentence for the owner. Other exceptions
        // go on unchanged.
        if (dynamic_cast<const std::system_error*>(&error) && systemError != 0) {
            throw problem("The screenshot set couldn't be saved. " + fileSystemCause(systemError));
        }
        throw;
    }
}

namespace {

// Handles the destinations one after another, each in its own try block, and runs only the slides
// in parallel. The report, captions and records are therefore touched by a single thread.
ScreenshotExportReport exportInto(const std::filesystem::path& folder, const ScreenshotSet& set,
                                  const std::vector<ScreenshotRule>& destinations,
                                  const std::vector<ScreenCapture>& screens, const ScreenLibrary& library, bool jpeg,
                                  const SlideWording& wording) {
    ScreenshotExportReport report{.folder = folder, .exported = {}, .notes = {}};
    const std::string extension = jpeg ? "jpg" : "png";
    std::vector<std::string> captionBlocks;
    Json records = Json::array();

    for (const ScreenshotRule& destination : destinations) {
        const std::string name = label(destination);
        // Inside the export folder, so the later rename stays on one file system and doesn't have
        // to copy.
        const std::filesystem::path staging = folder / ("." + destination.id + "-staging");
        try {
            // Screens, slide count and wording are checked before the staging folder exists, so a
            // destination refused for one of these costs no drawing.
            if (auto missing = screenProblem(set, destination, screens)) throw problem(*missing);
            const std::vector<ScreenshotSlide> slides = slidesForDestination(set, destination);
            for (std::size_t i = 0; i < slides.size(); ++i) {
                const std::vector<std::string> broken = wordingProblems(slides[i], destination, wording);
                if (!broken.empty())
                    throw problem("Slide " + std::to_string(i + 1) + " makes an unsupported claim. " + text::join(broken, " "));
            }
            std::filesystem::create_directories(staging);

            // Each output is prepared, drawn, written and hashed on a worker; the first failing slide in order
            // fails the destination.
            std::vector<ScreenCapture> used(slides.size());
            // Sized in advance, like the captures, so that each worker fills its own element and
            // the order follows the slides rather than the threads.
            std::vector<std::string> digests(slides.size());
            parallelFor(slides.size(), [&](std::size_t i) {
                const std::size_t number = i + 1;
                PreparedOutput output = prepareOutput(slides[i], set, i, destination, screens, library);
                used[i] = output.capture;
                const RenderedSlide rendered =
                    ScreenshotRenderer::render(output.artwork, output.size.width, output.size.height);
                // Tested before writing, so an image with cut-off text never reaches the disk.
                if (rendered.textOverflows) {
                    throw problem("Slide " + std::to_string(number) +
                                  " has text that is too long. Shorten its headline or subline.");
                }
                const std::filesystem::path file = staging / outputName(number, extension);
                ScreenshotRenderer::write(rendered.image, file, jpeg);
                // Read back so that the size check and the digest cover the bytes really on disk,
                // after encoding.
                const std::vector<std::uint8_t> written = readBytes(file);
                // The limit is 8 x 1024 x 1024 bytes, and a file of exactly that size passes.
                // Other stores have no size check here.
                if (destination.store == ScreenshotRules::googlePlay &&
                    static_cast<std::int64_t>(written.size()) > playByteLimit) {
                    throw problem("Slide " + std::to_string(number) +
                                  " exceeds 8 MB. Choose JPEG or use a smaller image.");
                }
                digests[i] = hexLower(sha256(written));
            });

            std::map<Uuid, Uuid> slideCaptures;
            bool listingCaptures = false;
            std::vector<std::string> captions;
            for (std::size_t i = 0; i < slides.size(); ++i) {
                // Pairs each slide with the screen really drawn, which for foldables may differ
                // from the slide's own choice.
                slideCaptures[slides[i].id] = used[i].id;
                listingCaptures = listingCaptures || used[i].source == ScreenSource::storeListing;
                captions.push_back(std::to_string(i + 1) + ". " + slides[i].headline + "\n" + slides[i].subline);
            }

            const std::filesystem::path storeFolder = folder / destination.store;
            std::filesystem::create_directories(storeFolder);
            // A single asset becomes one file named after the destination, such as
            // "<store>/<name>.png", taken from output 1; the rest of the staging folder is
            // dropped. Otherwise the whole folder is renamed, so its numbered files appear
            // together.
            if (destination.singleAsset) {
                std::filesystem::rename(staging / outputName(1, extension),
                                        storeFolder / (destination.name + "." + extension));
                std::filesystem::remove_all(staging);
            } else {
                std::filesystem::rename(staging, storeFolder / destination.name);
            }

            // The digests are passed in slide order, which the version ID depends on.
            const std::string record =
                ScreenshotProvenance::record(set, destination, screens, slideCaptures, digests);
            records.push_back(json::parse(record));
            report.exported.push_back(name);
            captionBlocks.push_back(name + "\n" + text::join(captions, "\n\n"));
            // Tells the owner about slides that were cut: a maximum of 8 and a set of 10 give
            // "kept the first 8 slides of 10."
            if (!destination.singleAsset && destination.maximum < static_cast<std::int64_t>(set.slides.size())) {
                report.notes.push_back(name + ": kept the first " + std::to_string(destination.maximum) +
                                       " slides of " + std::to_string(set.slides.size()) + ".");
            }
            if (listingCaptures) {
                report.notes.push_back(
                    name + ": uses store listing captures. Replace these with original screens when available.");
            }
        } catch (const std::exception& error) {
            // Staging goes first, whether the failure becomes a note or ends the export. Removing
            // a folder that was never created is not an error.
            std::error_code ignored;
            std::filesystem::remove_all(staging, ignored);
            // Every later destination would fail the same way.
            if (isDiskUnwritable(systemErrorOf(error))) throw;
            report.notes.push_back(name + ": " + error.what());
        }
    }

    Json manifest = Json::object();
    manifest["exports"] = std::move(records);
    // The closing files come after the loop because notes are added until the last destination is
    // done. They are written even when no destination succeeded, and then the notes hold the
    // reasons. A failure here is outside the try block above and so ends the whole export.
    writeNewText(folder / "captions.txt", text::join(captionBlocks, "\n\n\n"));
    writeNewText(folder / "export-notes.txt", text::join(report.notes, "\n"));
    writeNewText(folder / "manifest.json", json::dumpPretty(manifest));
    writeNewText(folder / "posting notes.txt", postingNote);
    return report;
}

} // namespace

} // namespace ScreenshotSetExporter

namespace ScreenshotProvenance {

// The names follow the set's own order, which is that of the enum values, not alphabetical.
std::vector<std::string> deviceNames(const std::set<ScreenshotDevice>& devices) {
    std::vector<std::string> names;
    for (ScreenshotDevice device : devices) names.emplace_back(storedValue(device));
    return names;
}

// Gives equal sets equal text, which the version ID needs because it is a hash of this text. The
// chosen sets and the devices are sorted by name, so neither a container's iteration order nor the
// order of the enum can change the result.
std::string canonicalForm(const ScreenshotSet& set) {
    Json object = json::parse(json::dump(encodeJson(set)));
    if (!object.is_object()) throw problem("The asset version couldn't be recorded.");
    std::vector<std::string> chosen(set.chosenSets.begin(), set.chosenSets.end());
    std::sort(chosen.begin(), chosen.end());
    std::vector<std::string> devices = deviceNames(set.enabledDevices);
    std::sort(devices.begin(), devices.end());
    object["chosenSets"] = chosen;
    object["enabledDevices"] = devices;
    return json::dump(object);
}

// Builds the record from the set, the slides the destination takes and the digests of their files.
// The captures and hashes must come from the same set and destination, since slides are matched by
// ID and hashes by position.
std::string record(const ScreenshotSet& set, const ScreenshotRule& destination,
                   const std::vector<ScreenCapture>& screens, const std::map<Uuid, Uuid>& slideCaptures,
                   const std::vector<std::string>& outputHashes) {
    const std::string canonical = canonicalForm(set);
    const std::vector<ScreenshotSlide> slides = ScreenshotSetExporter::slidesForDestination(set, destination);

    Json assets = Json::array();
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const ScreenshotSlide& slide = slides[i];
        Json sources = Json::array();
        // The pairing from the export wins, because asking the slide again would miss a foldable
        // screen that was swapped in. Without either, the source list stays empty.
        if (auto paired = slideCaptures.find(slide.id); paired != slideCaptures.end()) {
            sources.push_back(paired->second.text());
        } else if (auto capture = slide.capture(set, destination, i, screens)) {
            sources.push_back(capture->id.text());
        }
        const std::string origin = slide.textOrigin.value_or("");
        // A missing origin or a value outside these four is recorded as "unknown" instead of being
        // passed through.
        const bool known = origin == "human" || origin == "aiDrafted" || origin == "aiDraftedHumanEdited" ||
                           origin == "aiEdited";
        Json asset = Json::object();
        asset["assetID"] = slide.id.text();
        asset["pictureAI"] = "unknown";
        asset["pictureOrigin"] = "realScreenshot";
        asset["sourceIDs"] = std::move(sources);
        asset["textOrigin"] = known ? origin : "unknown";
        assets.push_back(std::move(asset));
    }

    // The version covers the set and the outputs: a changed headline or a single changed byte in
    // one image gives another ID. Reordered digests would change it too.
    std::string versionInput = canonical;
    for (const std::string& digest : outputHashes) versionInput += digest;
    // Accepts a language of 2 to 8 letters with optional parts after hyphens: "pt-BR" and
    // "zh-Hant-TW" pass, "en_US" doesn't. Anything else is recorded as "und", the standard tag for
    // an undetermined language. Being static, the pattern is compiled once.
    static const Regex localePattern("^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*$");
    // The product always comes first; the review is added only when the set has one.
    Json sourceIDs = Json::array({set.productID.text()});
    if (set.reviewID) sourceIDs.push_back(set.reviewID->text());

    Json result = Json::object();
    result["assetID"] = set.id.text();
    result["assets"] = std::move(assets);
    result["credentials"] = std::string(credentials);
    result["destination"] = destination.id;
    result["locale"] = set.locale && localePattern.matchesWhole(*set.locale) ? *set.locale : std::string("und");
    result["outputHashes"] = outputHashes;
    result["schemaVersion"] = 1;
    result["sourceIDs"] = std::move(sourceIDs);
    result["store"] = destination.store;
    result["versionID"] = hexLower(sha256(versionInput));
    return json::dumpPretty(result);
}

} // namespace ScreenshotProvenance

} // namespace bw
