// Product icon discovery: the icon a project ships, copied once and again only when it changes, and the
// store or web icon when the project has none.

#include "app/tests/BackgroundFixture.h"
#include "core/CodeLocation.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;

std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> pngOf(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

struct ProductIcons : ::testing::Test {
    ModelHarness harness;
    std::filesystem::path project;
    Uuid productID;

    void SetUp() override {
        project = harness.path("project");
        std::filesystem::create_directories(project / "public");
        productID = addProduct(*harness.store, "Trailmark", {.surfaces = {}});
        harness.store->saveCodeLocations({CodeLocation{.id = Uuid::random(),
                                                       .productID = productID,
                                                       .path = project.string(),
                                                       .bookmark = {},
                                                       .surfaces = {SurfaceKind::webApp},
                                                       .note = "",
                                                       .createdAt = testNow}},
                                         std::nullopt);
    }

    std::filesystem::path iconFile() const {
        return ScreenLibrary(std::filesystem::path(harness.path("Screens"))).iconURL(productID);
    }
    std::filesystem::path sourceRecord() const { return iconFile().parent_path() / "icon-source"; }

    void writeProjectIcon(int side, std::filesystem::file_time_type modified) {
        const std::vector<std::uint8_t> png = pngOf(side);
        const std::filesystem::path file = project / "public" / "icon-512.png";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
        std::filesystem::last_write_time(file, modified);
    }

    void writeProjectIconBytes(const std::string& bytes, std::filesystem::file_time_type modified) {
        const std::filesystem::path file = project / "public" / "icon-512.png";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        std::filesystem::last_write_time(file, modified);
    }
};

// An SVG image that draws another file into itself.
std::string svgDrawing(const std::filesystem::path& file) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" )"
           R"(height="64"><image x="0" y="0" width="64" height="64" xlink:href=")" +
           file.string() + R"("/></svg>)";
}

TEST_F(ProductIcons, AnIconThatIsNoPixelImageIsNeverDrawn) {
    const std::filesystem::path local = harness.path("private.png");
    const std::vector<std::uint8_t> png = pngOf(64);
    std::ofstream(local, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                 static_cast<std::streamsize>(png.size()));
    const std::filesystem::path fifo = harness.path("pipe.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    AppModel& model = harness.makeModel();
    await(model.reload());
    auto modified = std::filesystem::file_time_type::clock::now() - 1h;
    for (const std::filesystem::path& target : {local, fifo}) {
        modified += 10s;
        writeProjectIconBytes(svgDrawing(target), modified);
        await(model.refreshProductIcons());
        EXPECT_FALSE(model.icons().contains(productID)) << target;
        EXPECT_FALSE(std::filesystem::exists(sourceRecord())) << target;
    }
}

TEST_F(ProductIcons, AnOversizedIconIsNotRead) {
    const std::filesystem::path file = project / "public" / "icon-512.png";
    writeProjectIcon(64, std::filesystem::file_time_type::clock::now() - 1h);
    // A sparse gibibyte: a valid image at its start, nothing but holes after it.
    std::filesystem::resize_file(file, std::uintmax_t{1} << 30);
    AppModel& model = harness.makeModel();
    await(model.reload());
    await(model.refreshProductIcons());
    EXPECT_FALSE(model.icons().contains(productID));
    EXPECT_FALSE(std::filesystem::exists(sourceRecord()));
}

TEST_F(ProductIcons, AFileThatGaveNoIconIsReadAgainOnlyWhenItChanges) {
    const std::vector<std::uint8_t> png = pngOf(64);
    const auto modified = std::filesystem::file_time_type::clock::now() - 1h;
    writeProjectIconBytes(std::string(png.size(), 'x'), modified);
    AppModel& model = harness.makeModel();
    await(model.reload());
    await(model.refreshProductIcons());
    EXPECT_FALSE(model.icons().contains(productID));

    // The same size and time: taken for the same file, not read again.
    writeProjectIconBytes(std::string(png.begin(), png.end()), modified);
    await(model.refreshProductIcons());
    EXPECT_FALSE(model.icons().contains(productID));

    // Changed: read, and this time it is an icon.
    writeProjectIconBytes(std::string(png.begin(), png.end()), modified + 10s);
    await(model.refreshProductIcons());
    EXPECT_TRUE(model.icons().contains(productID));
}

TEST_F(ProductIcons, AProjectIconIsCopiedOnceAndAgainWhenItChanges) {
    const auto modified = std::filesystem::file_time_type::clock::now() - 1h;
    writeProjectIcon(1024, modified);
    AppModel& model = harness.makeModel();
    await(model.reload());

    await(model.refreshProductIcons());
    const std::string source = readText(sourceRecord());
    EXPECT_TRUE(source.starts_with((project / "public" / "icon-512.png").string() + "|")) << source;
    ASSERT_TRUE(model.icons().contains(productID));
    EXPECT_EQ(model.icons().at(productID).width(), 512);
    EXPECT_THAT(harness.engines->noted(), ::testing::IsEmpty()); // no store or web lookup

    // Unchanged: the file is not written again.
    const auto copied = std::filesystem::last_write_time(iconFile());
    std::filesystem::last_write_time(iconFile(), copied - 1h);
    await(model.refreshProductIcons());
    EXPECT_EQ(std::filesystem::last_write_time(iconFile()), copied - 1h);

    // Touched: copied again under the new signature.
    writeProjectIcon(1024, modified + 10s);
    await(model.refreshProductIcons());
    EXPECT_NE(readText(sourceRecord()), source);
    EXPECT_NE(std::filesystem::last_write_time(iconFile()), copied - 1h);
}

TEST_F(ProductIcons, AProjectIconThatGoesAwayForcesALookupAndIsForgottenWhenNothingIsFound) {
    writeProjectIcon(64, std::filesystem::file_time_type::clock::now() - 1h);
    AppModel& model = harness.makeModel();
    await(model.reload());
    await(model.refreshProductIcons());
    ASSERT_TRUE(std::filesystem::exists(iconFile()));

    std::filesystem::remove(project / "public" / "icon-512.png");
    await(model.refreshProductIcons());
    EXPECT_THAT(harness.engines->noted(), ::testing::ElementsAre("findIcon:Trailmark"));
    EXPECT_FALSE(std::filesystem::exists(iconFile()));
    EXPECT_FALSE(std::filesystem::exists(sourceRecord()));
    EXPECT_FALSE(model.icons().contains(productID));
}

TEST_F(ProductIcons, AStoreIconIsSavedAndLookedUpAtMostOnceADay) {
    std::filesystem::remove_all(project);
    AppModel& model = harness.makeModel();
    await(model.reload());
    harness.engines->icon = [](const PortfolioEntry&) { return pngOf(128); };

    await(model.refreshProductIcons());
    EXPECT_EQ(readText(sourceRecord()), "web");
    EXPECT_TRUE(model.icons().contains(productID));

    // Half a day later no lookup is made, and the saved icon stays.
    harness.engines->icon = nullptr;
    *harness.clock = testNow + 12h;
    await(model.refreshProductIcons());
    EXPECT_EQ(harness.engines->noted().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(iconFile()));
}

TEST_F(ProductIcons, SampleProductsGetNoIconWork) {
    harness.store->deleteProduct(productID);
    harness.store->addSampleProducts(testNow);
    AppModel& model = harness.makeModel();
    await(model.reload());
    await(model.refreshProductIcons());
    EXPECT_TRUE(harness.engines->noted().empty());
    EXPECT_TRUE(model.icons().empty());
    EXPECT_TRUE(model.iconAttempts().empty());
}

// Icons saved by earlier passes for many products: the start's pass puts them all into the model in one change,
// and a later pass with nothing due changes nothing.
TEST(ProductIconPass, SavedIconsReachTheModelInOneChangeAndAPassWithNothingDueChangesNothing) {
    ModelHarness harness;
    const ScreenLibrary screens(std::filesystem::path(harness.path("Screens")));
    const std::vector<std::uint8_t> png = pngOf(16);
    const auto written = std::chrono::file_clock::from_sys(testNow - 1h);
    constexpr int productCount = 12;
    for (int index = 0; index < productCount; ++index) {
        const Uuid productID = addProduct(*harness.store, "Product " + std::to_string(index), {.surfaces = {}});
        screens.saveIcon(png, productID);
        std::ofstream(screens.iconURL(productID).parent_path() / "icon-source") << "web";
        std::filesystem::last_write_time(screens.iconURL(productID), written);
    }
    AppModel& model = harness.makeModel();
    await(model.reload());

    QSignalSpy icons(&model, &AppModel::iconsChanged);
    QSignalSpy attempts(&model, &AppModel::iconAttemptsChanged);
    await(model.refreshProductIcons());
    EXPECT_EQ(model.icons().size(), static_cast<std::size_t>(productCount));
    EXPECT_EQ(model.iconAttempts().size(), static_cast<std::size_t>(productCount));
    EXPECT_EQ(icons.count(), 1);
    EXPECT_EQ(attempts.count(), 1);

    icons.clear();
    attempts.clear();
    *harness.clock = testNow + 2h;
    await(model.refreshProductIcons());
    EXPECT_EQ(icons.count(), 0);
    EXPECT_EQ(attempts.count(), 0);
    EXPECT_TRUE(harness.engines->noted().empty());
    EXPECT_EQ(model.icons().size(), static_cast<std::size_t>(productCount));
}

// Store lookups that come in a row are recorded as attempted in one change before the first begins, and lookups
// that fail at once are made together (behind a name server found silent, every lookup after the first fails at
// once: one change and one wake of the GUI thread each made that part of the pass cost what the portfolio
// holds, per product). A lookup that finds an icon still ends the trip, so the icon shows before the next
// lookup begins, and every product is looked up once, in the portfolio's order.
TEST(ProductIconPass, LookupsInARowAreRecordedInOneChangeAndAFoundIconShowsBeforeTheNextLookup) {
    ModelHarness harness;
    constexpr int productCount = 12;
    for (int index = 0; index < productCount; ++index) {
        addProduct(*harness.store, "Product " + std::to_string(index), {.surfaces = {}});
    }
    AppModel& model = harness.makeModel();
    await(model.reload());
    std::vector<std::string> walk;
    for (const PortfolioEntry& entry : model.entries()) walk.push_back(entry.product.name);
    ASSERT_EQ(walk.size(), static_cast<std::size_t>(productCount));
    const std::string finds = walk[3];

    std::mutex mutex;
    std::vector<std::string> events;
    const auto happened = [&](std::string event) {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    harness.engines->icon = [&](const PortfolioEntry& entry) -> std::optional<std::vector<std::uint8_t>> {
        happened("lookup " + entry.product.name);
        if (entry.product.name == finds) return pngOf(64);
        return std::nullopt;
    };
    QObject::connect(&model, &AppModel::iconsChanged, [&] { happened("icons"); });
    QSignalSpy attempts(&model, &AppModel::iconAttemptsChanged);
    await(model.refreshProductIcons());

    std::vector<std::string> expected;
    for (std::size_t index = 0; index < walk.size(); ++index) {
        if (index == 4) expected.push_back("icons");
        expected.push_back("lookup " + walk[index]);
    }
    EXPECT_EQ(events, expected);
    EXPECT_EQ(attempts.count(), 1);
    EXPECT_EQ(model.iconAttempts().size(), static_cast<std::size_t>(productCount));
    for (const auto& [productID, attempt] : model.iconAttempts()) EXPECT_EQ(attempt.date, testNow);
    EXPECT_EQ(model.icons().size(), 1u);
}

// What a pass found goes into the model over what the model holds: the products the change names are changed,
// every other product's icon and attempt stays as it is, and an icon put back unchanged tells nobody.
TEST(ProductIconPass, AChangeOfSomeProductsKeepsEveryOtherProductsIconAndAttempt) {
    ModelHarness harness;
    AppModel& model = harness.makeModel();
    const Uuid kept = Uuid::random();
    const Uuid dropped = Uuid::random();
    const Uuid added = Uuid::random();
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(QColor(20, 120, 60));
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(QColor(20, 60, 120));
    model.setIcons({{kept, green}, {dropped, green}});
    model.setIconAttempts({{kept, {"a", testNow - 1h}}, {dropped, {"b", testNow - 1h}}});

    QSignalSpy icons(&model, &AppModel::iconsChanged);
    QSignalSpy attempts(&model, &AppModel::iconAttemptsChanged);
    model.updateIcons({{dropped, QImage()}, {added, blue}});
    model.updateIconAttempts({{added, {"c", testNow}}, {dropped, {"b2", testNow}}});
    EXPECT_EQ(icons.count(), 1);
    EXPECT_EQ(attempts.count(), 1);
    ASSERT_EQ(model.icons().size(), 2u);
    EXPECT_EQ(model.icons().at(kept), green);
    EXPECT_EQ(model.icons().at(added), blue);
    const AppModel::IconAttemptMap expected{
        {kept, {"a", testNow - 1h}}, {dropped, {"b2", testNow}}, {added, {"c", testNow}}};
    EXPECT_EQ(model.iconAttempts(), expected);

    // The same image again, and taking away an icon no product has: nothing changed, nobody is told.
    icons.clear();
    model.updateIcons({{kept, green}, {Uuid::random(), QImage()}});
    EXPECT_EQ(icons.count(), 0);
    EXPECT_EQ(model.icons().size(), 2u);
}

} // namespace
} // namespace bw::testsupport
