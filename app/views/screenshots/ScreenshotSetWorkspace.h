#pragma once

// The workspace of one store surface (iPhone, Mac or Android) of a product, in which the owner builds a store
// screenshot set: the store destinations and extra devices it is made for, the real screens per device, the
// slides drafted with AI and edited here, a preview drawn by the slide renderer with text-fit warnings, and
// the export. The set lives in the store; the workspace saves it by itself a moment after each change, when
// it goes, and before it switches to another set.

#include "app/views/screenshots/SlidePreview.h"
#include "app/views/screenshots/WorkspaceValues.h"
#include "core/PortfolioEntry.h"

#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace bw {

class AppModel;
struct ScreenshotExportCheck;

namespace kit {
class KitButton;
class Spinner;
class TextButton;
class Toggle;
} // namespace kit

namespace screenshot_workspace {
class DestinationRow;
class DeviceBox;
class SlideEditor;
} // namespace screenshot_workspace

class ScreenshotSetWorkspace final : public QWidget {
public:
    // What the workspace asks of the desktop; tests give their own.
    struct Desktop {
        std::function<QCoro::Task<std::optional<std::filesystem::path>>(QWidget*, QString)> chooseFolder;
        std::function<QCoro::Task<std::vector<std::filesystem::path>>(QWidget*)> chooseScreenshots;
        // Shows the folder selected in the file manager.
        std::function<void(const std::filesystem::path&)> reveal;
        screenshot_workspace::DelayTimerMaker timers;
    };
    static Desktop systemDesktop();

    enum class Channel { background, foreground, gradientEnd };
    enum class TextField { headline, subline };

    static constexpr std::chrono::milliseconds autosaveDelay{400};
    static constexpr std::chrono::milliseconds previewDelay{250};

    ScreenshotSetWorkspace(AppModel& model, const PortfolioEntry& entry, const Surface& surface,
                           QWidget* parent = nullptr);
    ScreenshotSetWorkspace(AppModel& model, const PortfolioEntry& entry, const Surface& surface, Desktop desktop,
                           QWidget* parent = nullptr);
    // Saves the open set when it was loaded.
    ~ScreenshotSetWorkspace() override;

    void setEntry(const PortfolioEntry& entry);
    const Surface& surface() const { return surface_; }

    // The view state.
    const ScreenshotSet& set() const { return set_; }
    const std::vector<ScreenshotSet>& saved() const { return saved_; }
    const std::optional<Uuid>& selectedSlide() const { return selectedSlide_; }
    const std::string& previewRuleID() const { return previewRuleID_; }
    const QImage& preview() const { return preview_; }
    const screenshot_workspace::SlideWarnings& warnings() const { return warnings_; }
    bool isLoaded() const { return loaded_; }
    bool isBusy() const { return busy_; }
    bool isExporting() const { return exporting_; }
    const QString& message() const { return message_; }
    bool jpeg() const { return jpeg_; }
    // The preview renderer is drawing, or its results are on their way.
    bool isRendering() const { return renderer_->isBusy(); }
    void waitForRenderer() { renderer_->waitForWorkers(); }

    // Derived values.
    std::vector<ScreenCapture> screens() const;
    std::vector<ScreenshotRule> storeRules() const;
    std::vector<ScreenshotRule> chosenRules() const;
    std::vector<ScreenshotDevice> devices() const;
    std::optional<ScreenshotRequirement> requirement(const ScreenshotRule& rule) const;
    std::optional<std::size_t> selectedIndex() const;
    std::optional<ScreenshotRule> previewRule() const;
    std::optional<StorefrontReview> latestStorefrontReview() const;
    screenshot_workspace::PreviewKey previewKey() const;

    // Operations (the controls call these).
    void load();
    void newSet();
    void openSavedSet(const ScreenshotSet& chosen);
    void makeOrRefresh();
    void draftStory();
    void saveChanges();
    void exportSet();
    void setJpeg(bool jpeg);
    void setSupportsIPad(bool on);
    void setDuoSDK(bool on);
    void setDeviceEnabled(ScreenshotDevice device, bool on);
    void setRuleChosen(const std::string& ruleID, bool on);
    void selectSlide(const Uuid& slideID);
    void setSlideText(TextField field, const std::string& text, std::size_t position);
    void moveSlide(std::size_t position, int by);
    void removeSlide(std::size_t position);
    void addSlide(const ScreenshotRule& rule);
    void chooseScreen(const std::optional<Uuid>& captureID, std::size_t position, const ScreenshotRule& rule);
    void setLocale(const std::string& text);
    void setGradient(bool on);
    QColor styleColour(Channel channel) const;
    void setStyleColour(Channel channel, const QColor& colour);
    void setPreviewRuleID(const std::string& ruleID);
    void addScreens(ScreenshotDevice device);
    // Imports the files one after the other for the device; the status line says how it went.
    void importScreens(std::vector<std::filesystem::path> files, ScreenshotDevice device);
    // Counts the screen as the device from now on; the status line says so.
    void useSavedScreen(const ScreenCapture& screen, ScreenshotDevice device);
    // A small picture of the screen that tells it from others of its size; read once per screen file.
    static constexpr int thumbnailSize = 40;
    QIcon thumbnail(const ScreenCapture& screen);

    // The pieces the tests look at.
    QWidget* content() const { return content_; }
    screenshot_workspace::SlideEditor* editor() const { return editor_; }
    QWidget* refreshDialog() const;
    QWidget* exportCheckDialog() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    // Brings every control to the state; called after each change.
    void refresh();
    // The set changed: marks the autosave and the preview key.
    void changed();
    void keyChanged();
    void setSet(ScreenshotSet set);
    // Opens the set (its first slide selected).
    void switchTo(ScreenshotSet set);
    void setMessage(QString message);
    void setBusy(bool busy);
    void setExporting(bool exporting);
    void applyIconBackground();
    void chooseRecommendedRules();
    // Saves the set, then reads this surface's stored sets into `saved`; then `then`.
    void reloadSaved(std::function<void()> then);
    void autosave();
    void refreshPreview();
    void showExportCheck(const ScreenshotExportCheck& check);
    void exportTo(const std::filesystem::path& folder);
    void importNext(std::shared_ptr<std::vector<std::filesystem::path>> files, std::size_t next,
                    ScreenshotDevice device, std::shared_ptr<std::vector<std::string>> problems);
    void refreshHeader();
    void refreshIconLine();
    void refreshDevices();
    void refreshDestinations();
    void refreshBoxes();
    void refreshActions();

    AppModel& model_;
    PortfolioEntry entry_;
    Surface surface_;
    Desktop desktop_;

    ScreenshotSet set_;
    std::vector<ScreenshotSet> saved_;
    std::optional<Uuid> selectedSlide_;
    std::string previewRuleID_;
    QImage preview_;
    screenshot_workspace::SlideWarnings warnings_;
    bool loaded_ = false;
    bool loading_ = false;
    bool appeared_ = false;
    bool busy_ = false;
    bool exporting_ = false;
    QString message_;
    bool jpeg_ = false;

    std::optional<screenshot_workspace::PreviewKey> lastKey_;
    std::unique_ptr<screenshot_workspace::DelayTimer> autosaveTimer_;
    std::unique_ptr<screenshot_workspace::DelayTimer> previewTimer_;
    screenshot_workspace::PreviewRenderer* renderer_;

    QWidget* content_ = nullptr;
    QPushButton* savedSets_ = nullptr;
    QMenu* savedMenu_ = nullptr;
    std::vector<ScreenshotSet> menuSets_;
    kit::Toggle* iPad_ = nullptr;
    kit::Toggle* duo_ = nullptr;
    kit::TextButton* otherDisclosure_ = nullptr;
    QWidget* otherDevices_ = nullptr;
    std::vector<std::pair<ScreenshotDevice, kit::Toggle*>> deviceToggles_;
    QLabel* iconLine_ = nullptr;
    QVBoxLayout* destinationsLayout_ = nullptr;
    std::vector<screenshot_workspace::DestinationRow*> destinationRows_;
    QVBoxLayout* boxesLayout_ = nullptr;
    std::vector<screenshot_workspace::DeviceBox*> boxes_;
    QLabel* storefrontNote_ = nullptr;
    kit::KitButton* makeButton_ = nullptr;
    kit::Spinner* busySpinner_ = nullptr;
    kit::KitButton* saveButton_ = nullptr;
    QCheckBox* jpegBox_ = nullptr;
    kit::KitButton* exportButton_ = nullptr;
    kit::Spinner* exportSpinner_ = nullptr;
    QLabel* newerReviewNote_ = nullptr;
    screenshot_workspace::SlideEditor* editor_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPointer<QWidget> refreshDialog_;
    QPointer<QWidget> exportDialog_;
    std::map<Uuid, std::pair<std::string, QIcon>> thumbnails_; // by screen id: the file read and its picture
};

} // namespace bw
