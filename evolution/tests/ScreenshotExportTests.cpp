/*
 * Checks the path from a screenshot set to files on disk, and the dry check that predicts its
 * outcome. A fixture puts real PNG files into a temporary screen library, describes store
 * destinations as rules, and passes both with the set to the exporter or to the check. The tests
 * then compare folder trees, notes, captions, the manifest and image sizes with exact expected
 * values, so a change of wording or order shows up here. Other tests feed in missing screens,
 * overlong text, unsupported claims and a disk that refuses writes, to pin what is left out and
 * what is left behind. The last ones cover image validation and the version recorded for each
 * export.
 */
#include "base/FileSystemCause.h"
#include "base/Hashing.h"
#include "base/JsonCoding.h"
#include "base/Text.h"
#include "evolution/ScreenshotExport.h"
#include "evolution/ScreenshotExportCheck.h"
#include "evolution/ScreenshotStory.h"
#include "evolution/tests/EvolutionTestSupport.h"

#include "slide-render/SlideFiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>

namespace bw {
namespace {

using namespace testsupport;

// The RGB32 format carries no alpha, so the encoded picture is opaque. The bytes are copied out of
// the Qt buffer, so they outlive it.
std::vector<std::uint8_t> pngOf(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return {bytes.begin(), bytes.end()};
}

// Builds a rule that offers exactly one size, so a test knows which output dimensions to expect.
// The flag before singleAsset is fixed at false; a test that needs another kind of rule changes
// the returned value.
ScreenshotRule destination(std::string id, std::string_view store, std::string name, ScreenshotDevice device,
                           ScreenshotSize size, std::int64_t minimum, std::int64_t maximum, bool singleAsset = false) {
    return ScreenshotRule{std::move(id), std::string(store), std::move(name), device, {size}, minimum, maximum,
                          false,         singleAsset};
}

// Members initialise in the order they are declared, and several depend on earlier ones: capture()
// uses library and product, screens copies the three captures, and makeSet() reads product and
// iPhoneScreen. Moving a member above one it uses would read an object that isn't constructed yet.
class ScreenshotExportTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    ScreenLibrary library{folder.path() / "Screens"};
    Uuid product = Uuid::random();
    ScreenCapture iPhoneScreen = capture(ScreenshotDevice::iPhone, 258, 560, ScreenSource::owner);
    ScreenCapture phoneScreen = capture(ScreenshotDevice::phone, 216, 384, ScreenSource::storeListing);
    // The capture is saved like the others and its file is then deleted, so the record still lists
    // a tablet screen whose picture can't be read. This is what produces the tablet's note in the
    // export test.
    ScreenCapture tabletScreen = [this] {
        ScreenCapture missing = capture(ScreenshotDevice::tablet, 384, 216, ScreenSource::owner);
        library.remove({missing.fileName});
        return missing;
    }();
    std::vector<ScreenCapture> screens{iPhoneScreen, phoneScreen, tabletScreen};
    ScreenshotSet set = makeSet(3);
    // The facts hold the numbers of the fixture's headlines.
    SlideWording wording{"Tracks 1, 2 or 3 trails"};
    // Counts the calls to newID, so a test can rely on the first identifier.
    std::uint64_t ids = 0;
    // The first four bytes are fixed, which makes the export folder's suffix a constant ABCDEF01.
    // The last byte is the counter: the first call ends in 01, the second in 02, and they differ
    // for the first 256 calls.
    std::function<Uuid()> newID = [this] {
        Uuid::Bytes bytes{0xAB, 0xCD, 0xEF, 0x01};
        bytes[15] = static_cast<std::uint8_t>(++ids);
        return Uuid(bytes);
    };

    // Saves an actual picture of the given size and records the name the library chose for it, so
    // the record and the file agree. The surface is a fresh random one for each capture, while the
    // product is shared.
    ScreenCapture capture(ScreenshotDevice device, int width, int height, ScreenSource source) {
        ScreenCapture screen;
        screen.id = Uuid::random();
        screen.productID = product;
        screen.surfaceID = Uuid::random();
        screen.source = source;
        screen.deviceClass = device;
        screen.fileName = library.save(pngOf(width, height, Qt::darkCyan), product, "png");
        screen.pixelWidth = width;
        screen.pixelHeight = height;
        screen.isCurrent = true;
        return screen;
    }
    // Every slide points at the iPhone capture, whatever destination it is later exported for.
    // Slide 2 has an empty subline, so the captions can show how a missing line is laid out. Zero
    // slides gives a valid but empty set.
    ScreenshotSet makeSet(int slides) {
        ScreenshotSet made = ScreenshotSet::make(Uuid::random(), product, Uuid::random(), at("2026-03-02 09:00:00.000"));
        made.style = ScreenshotStyle{.background = "#203040", .gradientEnd = std::nullopt, .foreground = "#FFFFFF"};
        made.locale = "en-US";
        for (int i = 1; i <= slides; ++i) {
            made.slides.push_back(ScreenshotSlide::make(Uuid::random(), "Headline " + std::to_string(i),
                                                        i == 2 ? "" : "Sub " + std::to_string(i), iPhoneScreen.id,
                                                        "Why"));
        }
        return made;
    }
    // Folders get a trailing slash, so an empty leftover folder is seen as well as a stray file.
    // The result is a sorted set, which makes the comparison independent of the order in which the
    // file system lists entries.
    std::set<std::string> tree(const std::filesystem::path& root) {
        std::set<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            paths.insert(std::filesystem::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
        return paths;
    }
};

TEST_F(ScreenshotExportTest, ExportWritesTheExactTree) {
    // Each rule takes a different way through the exporter: three slides that all fit, a screen
    // whose file is gone, a maximum of 2 for three slides, and a single asset.
    const std::vector<ScreenshotRule> destinations{
        destination("iphone", ScreenshotRules::appStore, "iPhone small", ScreenshotDevice::iPhone, {258, 560}, 1, 10),
        destination("tablet", ScreenshotRules::googlePlay, "Tablet", ScreenshotDevice::tablet, {384, 216}, 1, 8),
        destination("phone", ScreenshotRules::googlePlay, "Phone", ScreenshotDevice::phone, {216, 384}, 1, 2),
        destination("feature", ScreenshotRules::googlePlay, "Feature graphic", ScreenshotDevice::phone, {512, 250}, 1,
                    1, true),
    };
    const auto report = ScreenshotSetExporter::exportScreenshotSet(set, destinations, screens, library,
                                                                   folder.path() / "Out", false, wording, newID);
    // The suffix is the first four bytes of the identifier from newID, AB CD EF 01.
    EXPECT_EQ(report.folder, folder.path() / "Out" / "Screenshot Set ABCDEF01");
    // Exported names follow the order of the rules, with the tablet skipped; one destination's
    // failure doesn't stop the ones after it.
    EXPECT_EQ(report.exported,
              (std::vector<std::string>{"App Store/iPhone small", "Google Play/Phone", "Google Play/Feature graphic"}));
    // Notes also follow the order of the rules. Within the phone destination the shortened slide
    // count comes before the advice on listing captures. The feature graphic shows one slide of
    // three, yet gets no note about kept slides.
    EXPECT_EQ(report.notes, (std::vector<std::string>{
                                "Google Play/Tablet: The saved screen couldn't be read. Add it again.",
                                "Google Play/Phone: kept the first 2 slides of 3.",
                                "Google Play/Phone: uses store listing captures. Replace these with original "
                                "screens when available.",
                                "Google Play/Feature graphic: uses store listing captures. Replace these with "
                                "original screens when available.",
                            }));
    // Slides are numbered from 01 inside a folder per destination, while the single asset is a
    // file directly under its store. The tablet has no folder at all, not even an empty one.
    EXPECT_EQ(tree(report.folder), (std::set<std::string>{
                                       "App Store/",
                                       "App Store/iPhone small/",
                                       "App Store/iPhone small/01.png",
                                       "App Store/iPhone small/02.png",
                                       "App Store/iPhone small/03.png",
                                       "Google Play/",
                                       "Google Play/Phone/",
                                       "Google Play/Phone/01.png",
                                       "Google Play/Phone/02.png",
                                       "Google Play/Feature graphic.png",
                                       "captions.txt",
                                       "export-notes.txt",
                                       "manifest.json",
                                       "posting notes.txt",
                                   }));
    // Decodes the file again, so the size is that of the written picture and not a value from the
    // report.
    EXPECT_EQ(QImage(QString::fromStdString((report.folder / "App Store/iPhone small/02.png").string())).size(),
              QSize(258, 560));

    // Each slide is its headline, a line break and its subline, then a blank line. Slide 2's empty
    // subline keeps its line break, giving three breaks before slide 3. Destinations are parted by
    // three breaks, so the phone section, which ends on slide 2, has four. Slides dropped by a
    // maximum have no caption here.
    EXPECT_EQ(readText(report.folder / "captions.txt"),
              "App Store/iPhone small\n1. Headline 1\nSub 1\n\n2. Headline 2\n\n\n3. Headline 3\nSub 3\n\n\n"
              "Google Play/Phone\n1. Headline 1\nSub 1\n\n2. Headline 2\n\n\n\n"
              "Google Play/Feature graphic\n1. Headline 1\nSub 1");
    EXPECT_EQ(readText(report.folder / "export-notes.txt"), text::join(report.notes, "\n"));
    EXPECT_EQ(readText(report.folder / "posting notes.txt"), ScreenshotSetExporter::postingNote);

    const Json manifest = json::parse(readText(report.folder / "manifest.json"));
    ASSERT_EQ(manifest.size(), 1u);
    const Json& exports = manifest.at("exports");
    ASSERT_EQ(exports.size(), 3u);
    const std::vector<std::string> files{"App Store/iPhone small/01.png", "App Store/iPhone small/02.png",
                                         "App Store/iPhone small/03.png"};
    // Compares the whole key set rather than looking for single keys, so adding or removing a
    // field in the record fails the test until the expected set is changed too.
    const Json& first = exports.at(0);
    std::set<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"assetID", "assets", "credentials", "destination", "locale",
                                           "outputHashes", "schemaVersion", "sourceIDs", "store", "versionID"}));
    // Hashes the bytes read back from disk. The position in outputHashes must match the file's
    // number: entry 0 belongs to 01.png, entry 2 to 03.png.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string bytes = readText(report.folder / files[i]);
        EXPECT_EQ(first.at("outputHashes").at(i).get<std::string>(), hexLower(sha256(bytes)));
    }
    EXPECT_EQ(first.at("destination"), "iphone");
    EXPECT_EQ(first.at("locale"), "en-US");
    EXPECT_EQ(first.at("schemaVersion"), 1);
    // The destination's record names the product as its source, while each asset inside it names
    // the capture it was drawn from.
    EXPECT_EQ(first.at("sourceIDs"), Json::array({product.text()}));
    const Json& asset = first.at("assets").at(0);
    EXPECT_EQ(asset.size(), 5u);
    EXPECT_EQ(asset.at("sourceIDs"), Json::array({iPhoneScreen.id.text()}));
    // The fixture's slides never set a text origin, and the manifest says so instead of leaving
    // the field out.
    EXPECT_EQ(asset.at("textOrigin"), "unknown");
    // The slides name the iPhone capture, but the phone destination is drawn from the phone
    // capture. Screens are therefore matched to the destination's device and not simply taken from
    // the slide.
    EXPECT_EQ(exports.at(1).at("assets").at(0).at("sourceIDs"), Json::array({phoneScreen.id.text()}));
}

// Separates two empty inputs. A set without slides is an error and must not even create the output
// folder; a set with slides but no destinations is exported, with the text files and the manifest
// alone.
TEST_F(ScreenshotExportTest, NothingToExportCreatesNothing) {
    const ScreenshotSet empty = makeSet(0);
    EXPECT_THROW(ScreenshotSetExporter::exportScreenshotSet(empty, {}, screens, library, folder.path() / "Out", false, wording),
                 ScreenshotSetError);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Out"));

    const auto report =
        ScreenshotSetExporter::exportScreenshotSet(set, {}, screens, library, folder.path() / "Out", true, wording, newID);
    EXPECT_EQ(tree(report.folder),
              (std::set<std::string>{"captions.txt", "export-notes.txt", "manifest.json", "posting notes.txt"}));
    EXPECT_EQ(readText(report.folder / "captions.txt"), "");
    // The list of exports is present and empty, so a reader of the manifest can loop over it
    // without a special case.
    EXPECT_EQ(json::parse(readText(report.folder / "manifest.json")), json::parse(R"({"exports":[]})"));
}

TEST_F(ScreenshotExportTest, FailingDestinationsLeaveNoStagingFolder) {
    ScreenshotSet crowded = set;
    // Adds 7 characters 200 times, 1,400 in all, which can't fit the 52 × 112 output below.
    for (int i = 0; i < 200; ++i) crowded.slides[1].headline += " and on";
    // The first rule fails while its slides are drawn, the second because it asks for at least 4
    // screenshots.
    const std::vector<ScreenshotRule> destinations{
        destination("iphone", ScreenshotRules::appStore, "iPhone small", ScreenshotDevice::iPhone, {52, 112}, 1, 10),
        destination("phone", ScreenshotRules::googlePlay, "Phone", ScreenshotDevice::phone, {216, 384}, 4, 8),
    };
    const auto report = ScreenshotSetExporter::exportScreenshotSet(crowded, destinations, screens, library,
                                                                   folder.path() / "Out", false, wording, newID);
    EXPECT_TRUE(report.exported.empty());
    // The phone count is 1 of 4 although the set has three slides: it matches the single phone
    // capture in the fixture, not the number of slides.
    EXPECT_EQ(report.notes,
              (std::vector<std::string>{
                  "App Store/iPhone small: Slide 2 has text that is too long. Shorten its headline or subline.",
                  "Google Play/Phone: Add Android phone screenshots (1 of 4).",
              }));
    // The exact tree is what proves the clean-up: a half-written destination or a staging folder
    // under the export folder would appear as an extra entry.
    EXPECT_EQ(tree(report.folder),
              (std::set<std::string>{"captions.txt", "export-notes.txt", "manifest.json", "posting notes.txt"}));
}

// Files may grow no larger than `bytes` while it lives, as on a disk that is nearly full: a write beyond it
// fails with EFBIG (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, so no write can hit the limit while SIGXFSZ
    // still ends the process. Only the soft limit is lowered; the hard one stays, which lets the
    // destructor raise the soft limit again without privileges. Both settings belong to the whole
    // process, so keep the object's life short.
    explicit FileSizeLimit(rlim_t bytes) {
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the steps in reverse: the limit is lifted first, and only then does the signal get
    // its old handler back.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    // A copy would restore the limit when it died, while the first object still counted on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousSignal_)(int) = SIG_DFL;
};

// A disk that takes no more ends the export with why, and leaves nothing of it behind.
TEST_F(ScreenshotExportTest, ADiskThatTakesNoMoreFailsTheExportWithItsCauseAndLeavesNothing) {
    // Both destinations have readable screens and enough slides, so the file size limit is what
    // makes this export fail.
    const std::vector<ScreenshotRule> destinations{
        destination("iphone", ScreenshotRules::appStore, "iPhone small", ScreenshotDevice::iPhone, {258, 560}, 1, 10),
        destination("phone", ScreenshotRules::googlePlay, "Phone", ScreenshotDevice::phone, {216, 384}, 1, 2),
    };
    // Created before the export runs, because is_empty() throws on a path that doesn't exist. The
    // folder itself is expected to stay; its contents are not.
    const std::filesystem::path out = folder.path() / "Out";
    std::filesystem::create_directories(out);
    // Stays empty if nothing is thrown, so an export that wrongly succeeds fails the comparison
    // below.
    std::optional<std::string> failure;
    {
        // Room for the small text files, none for an image.
        const FileSizeLimit limit(1024);
        // The block ends before the expectations run, so the test's own output isn't written under
        // the limit. An exception of another type also lifts the limit as it unwinds.
        try {
            ScreenshotSetExporter::exportScreenshotSet(set, destinations, screens, library, out, false, wording, newID);
        } catch (const ScreenshotRenderError& error) {
            failure = error.what();
        }
    }
    // The second sentence is looked up from EFBIG, so the error number of the failed write has to
    // survive up to the message. Unlike a missing screen, which costs one destination, this
    // failure ends the whole export.
    EXPECT_EQ(failure, "The screenshot couldn't be written. " + fileSystemCause(EFBIG));
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

// A full disk and a used-up quota read the same to the owner. The second group separates
// conditions of the disk, such as being full or read-only, from those of one path, such as a
// refused permission or an existing file.
TEST(FileSystemCause, TheOwnersSentenceForAFailedWrite) {
    EXPECT_EQ(fileSystemCause(ENOSPC), "The disk is full.");
    EXPECT_EQ(fileSystemCause(EDQUOT), "The disk is full.");
    EXPECT_EQ(fileSystemCause(EACCES), "Permission denied.");
    EXPECT_TRUE(isDiskUnwritable(ENOSPC));
    EXPECT_TRUE(isDiskUnwritable(EROFS));
    EXPECT_FALSE(isDiskUnwritable(EACCES));
    EXPECT_FALSE(isDiskUnwritable(EEXIST));
}

TEST_F(ScreenshotExportTest, CheckSortsWhatItFinds) {
    // With no destinations nothing is ready, yet the check returns a normal result instead of
    // throwing, and its report asks for a destination.
    const ScreenshotExportCheck none = ScreenshotExportCheck::make(set, {}, screens, library, false, wording);
    EXPECT_TRUE(ScreenshotExportCheck::nothingReady(none));
    EXPECT_EQ(ScreenshotExportCheck::reportText(none),
              "Store requirements\n\nChoose a destination.\n\nExport changes\n\nNo slides or captions omitted.\n\n"
              "Editorial suggestions\n\nCheck claims against the current app and remove personal details from real "
              "screens.");

    ScreenshotSet crowded = set;
    // The overflow is put on slide 3 on purpose: the feature graphic shows one slide and never
    // reaches it, while the tiny destination has to draw it.
    for (int i = 0; i < 200; ++i) crowded.slides[2].headline += " and on";
    const std::vector<ScreenshotRule> destinations{
        destination("feature", ScreenshotRules::googlePlay, "Feature graphic", ScreenshotDevice::phone, {512, 250}, 1,
                    1, true),
        destination("tiny", ScreenshotRules::appStore, "Tiny", ScreenshotDevice::iPhone, {52, 112}, 1, 10),
    };
    const ScreenshotExportCheck check = ScreenshotExportCheck::make(crowded, destinations, screens, library, true, wording);
    EXPECT_EQ(check.readyDestinationIDs, std::vector<std::string>{"feature"});
    EXPECT_FALSE(ScreenshotExportCheck::nothingReady(check));
    // Outputs are counted from 1, so slides[2] is reported as output 3.
    EXPECT_EQ(check.requirements,
              std::vector<std::string>{"App Store, Tiny, output 3: text overflows. Shorten the headline or subline."});
    // Omitted slides are listed with their number and full headline, however long. The blocked
    // destination appears here as well as under the requirements.
    EXPECT_EQ(check.changes, (std::vector<std::string>{
                                 "Google Play, Feature graphic omits: 2. Headline 2; 3. " + crowded.slides[2].headline,
                                 "App Store, Tiny: this destination will be omitted until its requirements are fixed.",
                             }));
    // Suggestions about single destinations come first and the general advice closes the list. The
    // listing capture is the phone screen, which the feature graphic uses because its rule is for
    // the phone device.
    EXPECT_EQ(check.suggestions, (std::vector<std::string>{
                                     "Google Play, Feature graphic: check the shortened story still includes the "
                                     "essential points.",
                                     "Google Play, Feature graphic, output 1: replace the listing capture with an "
                                     "original screen when available.",
                                     std::string(ScreenshotExportCheck::generalAdvice),
                                 }));
}

// Words the owner typed are held to the same rules as drafted ones: an output that shows them is not ready
// and the export leaves its destination out; a plain-screen destination shows no words and stays ready.
TEST_F(ScreenshotExportTest, ClaimsTheOwnerTypedBlockEveryDestinationThatShowsThem) {
    // The facts passed in are "Tracks 1, 2 or 3 trails", so 5 and 10000 aren't among their
    // numbers, while the digits in the other headlines are.
    ScreenshotSet claimed = set;
    claimed.slides[1].headline = "The best hiking app, rated 5 stars by 10000 users";
    claimed.slides[1].textOrigin = "human";
    ScreenshotRule plain =
        destination("plain", ScreenshotRules::appStore, "Plain", ScreenshotDevice::iPhone, {258, 560}, 1, 10);
    // Same store, device and size as the other rule, so the difference in outcome comes from this
    // flag alone.
    plain.plainScreen = true;
    const std::vector<ScreenshotRule> destinations{
        destination("iphone", ScreenshotRules::appStore, "iPhone small", ScreenshotDevice::iPhone, {258, 560}, 1, 10),
        plain,
    };
    // The check and the export share these sentences. The check lists claims and numbers as two
    // requirements; the export joins them with a space into one note behind the slide's number.
    const std::string claims = "Remove the unsupported claims \u201Cbest\u201D, \u201Crated\u201D and \u201Cstars\u201D.";
    const std::string numbers =
        "Remove the numbers \u201C5\u201D and \u201C10000\u201D; the product's facts don't hold them.";

    const ScreenshotExportCheck check = ScreenshotExportCheck::make(claimed, destinations, screens, library, false, wording);
    EXPECT_EQ(check.requirements, (std::vector<std::string>{
                                      "App Store, iPhone small, output 2: " + claims,
                                      "App Store, iPhone small, output 2: " + numbers,
                                  }));
    EXPECT_EQ(check.readyDestinationIDs, std::vector<std::string>{"plain"});
    // The report opens with the requirements, and a blocked destination must keep that section
    // from beginning with "Ready."
    EXPECT_FALSE(ScreenshotExportCheck::reportText(check).starts_with("Store requirements\n\nReady."));

    const auto report = ScreenshotSetExporter::exportScreenshotSet(claimed, destinations, screens, library,
                                                                   folder.path() / "Out", false, wording, newID);
    EXPECT_EQ(report.exported, std::vector<std::string>{"App Store/Plain"});
    EXPECT_EQ(report.notes, std::vector<std::string>{"App Store/iPhone small: Slide 2 makes an unsupported claim. " +
                                                     claims + " " + numbers});
    EXPECT_FALSE(std::filesystem::exists(report.folder / "App Store" / "iPhone small"));
    // With a single note the file is that note alone, without a closing line break.
    EXPECT_EQ(readText(report.folder / "export-notes.txt"), report.notes.front());

    // The same set with words the facts hold is ready everywhere.
    const ScreenshotExportCheck clean = ScreenshotExportCheck::make(set, destinations, screens, library, false, wording);
    EXPECT_TRUE(clean.requirements.empty());
    EXPECT_EQ(clean.readyDestinationIDs, (std::vector<std::string>{"iphone", "plain"}));
}

TEST(ScreenshotExportCheckImages, ValidationAndIcons) {
    const ScreenshotRule play{"p", "Google Play", "Phone", ScreenshotDevice::phone, {{20, 30}}, 1, 8, false, false};
    QImage opaque(20, 30, QImage::Format_RGB32);
    opaque.fill(Qt::blue);
    opaque.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // The encoder returns an optional, and the test dereferences it directly; a failed encoding
    // has no value to read here.
    const auto png = *SlideRenderer::pngData(opaque);
    EXPECT_EQ(ScreenshotExportCheck::validateImage(png, play, 20, 30), std::nullopt);
    // The picture really is 20 × 30. Asking for 20 × 29 shows that a difference of one pixel is
    // refused, even though the rule itself lists 20 × 30.
    EXPECT_EQ(ScreenshotExportCheck::validateImage(png, play, 20, 29), "Image dimensions do not match the destination.");
    EXPECT_EQ(ScreenshotExportCheck::validateImage({1, 2, 3}, play, 20, 30), "Use a readable PNG or JPEG.");

    // Varies the pixel format and nothing else: ARGB32 is written with an alpha channel, RGB32
    // without one.
    const auto iconOf = [](QImage::Format format) {
        QImage icon(512, 512, format);
        icon.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "png");
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };
    // The fill is fully opaque red, so it is the presence of the channel that counts, not any
    // transparent pixel.
    EXPECT_EQ(ScreenshotExportCheck::checkPlayIcon(iconOf(QImage::Format_ARGB32)), std::nullopt);
    const std::string problem = "Use a 512 × 512 PNG with an alpha channel, under 1 MB, in Play Console.";
    EXPECT_EQ(ScreenshotExportCheck::checkPlayIcon(iconOf(QImage::Format_RGB32)), problem);
    // No icon at all is answered with the same sentence as a wrong one.
    EXPECT_EQ(ScreenshotExportCheck::checkPlayIcon(std::nullopt), problem);
    std::vector<std::uint8_t> padded = iconOf(QImage::Format_ARGB32);
    padded.resize(1'048'577, 0); // trailing bytes after the image end: still a PNG, one byte over the limit
    EXPECT_EQ(ScreenshotExportCheck::checkPlayIcon(padded), problem);
    // One byte less, 1,048,576 or 1024 × 1024, is accepted, so the limit is inclusive.
    padded.resize(1'048'576);
    EXPECT_EQ(ScreenshotExportCheck::checkPlayIcon(padded), std::nullopt);
}

TEST(ScreenshotProvenance, VersionFollowsContentNotOrder) {
    ScreenshotSet first = ScreenshotSet::make(Uuid::random(), Uuid::random(), Uuid::random(), at("2026-03-02 09:00:00.000"));
    first.slides.push_back(ScreenshotSlide::make(Uuid::random(), "Plan", "", Uuid::random(), "Why"));
    // Copied before the chosen sets are assigned, so both share every identifier and differ in the
    // order of that list alone.
    ScreenshotSet second = first;
    first.chosenSets = {"b", "a"};
    second.chosenSets = {"a", "b"};
    EXPECT_EQ(ScreenshotProvenance::canonicalForm(first), ScreenshotProvenance::canonicalForm(second));

    const ScreenshotRule rule{"r", "App Store", "R", ScreenshotDevice::iPhone, {{10, 20}}, 1, 10, false, false};
    // Keeps the rule and the two empty lists constant, so a changed version can come from the set
    // or the output hashes only.
    const auto versionOf = [&](const ScreenshotSet& set, std::vector<std::string> hashes) {
        return json::parse(ScreenshotProvenance::record(set, rule, {}, {}, hashes)).at("versionID").get<std::string>();
    };
    const std::string version = versionOf(first, {"aa"});
    EXPECT_EQ(version.size(), 64u);
    // Either change is enough for a new version: another output hash with the same set, or another
    // headline with the same hash.
    EXPECT_NE(versionOf(first, {"ab"}), version);
    ScreenshotSet renamed = first;
    renamed.slides[0].headline = "Plan more";
    EXPECT_NE(versionOf(renamed, {"aa"}), version);

    // A locale that isn't well formed becomes "und", the language tag for undetermined: an
    // underscore instead of a hyphen, a single letter, or none at all. The record always has a
    // locale to read.
    for (const auto& [locale, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"en-US", "en-US"}, {"en_US", "und"}, {"e", "und"}, {std::nullopt, "und"}}) {
        first.locale = locale;
        EXPECT_EQ(json::parse(ScreenshotProvenance::record(first, rule, {}, {}, {})).at("locale"), expected);
    }
}

} // namespace
} // namespace bw
