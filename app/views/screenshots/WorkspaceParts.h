#pragma once

// The rows a screenshot-set workspace is made of: one store destination with its toggle and status, one
// device box that takes screens for its device, and the slide editor with the preview.

#include "app/views/screenshots/WorkspaceValues.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class ScreenshotSetWorkspace;

namespace kit {
class KitButton;
class TextButton;
class Toggle;
} // namespace kit

namespace screenshot_workspace {

// One destination: "<name> (Required|Recommended|Optional)" as a toggle, and what it still lacks or how many
// screens it has.
class DestinationRow final : public QWidget {
public:
    DestinationRow(const std::string& ruleID, std::function<void(const std::string&, bool)> choose, QWidget* parent);
    const std::string& ruleID() const { return ruleID_; }
    // The toggle's text, whether it is on and locked, and the status: a shortfall, else the screen count.
    void show(const QString& title, bool on, bool locked, const std::optional<std::string>& shortfall, qlonglong count);
    kit::Toggle* toggle() const { return toggle_; }
    QString status() const;

private:
    std::string ruleID_;
    kit::Toggle* toggle_;
    QLabel* tick_;
    QLabel* status_;
};

// The box of one device: drop files on it, add them with "Add Screens", or count a stored screen as this
// device with "Use Saved Screens"; a note when only store-listing captures stand in for the device.
class DeviceBox final : public QWidget {
public:
    DeviceBox(ScreenshotSetWorkspace& workspace, ScreenshotDevice device, QWidget* parent);
    ScreenshotDevice device() const { return device_; }
    void show(const std::vector<ScreenCapture>& screens);
    QPushButton* savedScreens() const { return saved_; }
    QMenu* savedMenu() const { return menu_; }
    bool showsFallbackNote() const;
    // Gives the menu's entries the pictures of their screens (done when the menu opens).
    void showThumbnails();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ScreenshotSetWorkspace& workspace_;
    ScreenshotDevice device_;
    QPushButton* saved_;
    QMenu* menu_;
    std::vector<ScreenCapture> menuScreens_;
    bool thumbnailsShown_ = false;
    QLabel* fallback_;
};

// "<caption> · <width>×<height>", with " · Listing fallback" for a store-listing capture when asked.
QString screenLabel(const ScreenCapture& screen, bool markListing);

// The preview image scaled to fit, at most 440 high, or the note that no screen can be drawn.
class PreviewArea final : public QWidget {
public:
    explicit PreviewArea(QWidget* parent);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QLabel* fallback_;
};

class SlideStripButton;
class ColourButton;

class SlideEditor final : public QWidget {
public:
    SlideEditor(ScreenshotSetWorkspace& workspace, QWidget* parent);
    // Brings the controls to the workspace's state; a field being typed in keeps its text.
    void refresh();
    void showPreview();
    void showWarnings();

    std::vector<SlideStripButton*> stripButtons() const { return strip_; }
    QString stripText(std::size_t position) const;
    QString stripWarning(std::size_t position) const;
    QLineEdit* headline() const { return headline_; }
    QLineEdit* subline() const { return subline_; }
    QLineEdit* language() const { return language_; }
    QComboBox* devicePicker() const { return device_; }
    QComboBox* screenPicker() const { return screen_; }
    QLabel* sizeLine() const { return size_; }
    QLabel* plainNote() const { return plainNote_; }
    PreviewArea* previewArea() const { return previewArea_; }
    QWidget* details() const { return details_; }
    kit::Toggle* gradient() const { return gradient_; }
    QWidget* gradientPicker() const;
    kit::KitButton* moveLeft() const { return moveLeft_; }
    kit::KitButton* moveRight() const { return moveRight_; }
    kit::KitButton* removeSlide() const { return remove_; }
    kit::KitButton* addSlide() const { return add_; }

private:
    void refreshStrip();
    void refreshDevicePicker();
    void refreshScreenPicker();
    void refreshSizeLine();
    void fitStripHeight();

    ScreenshotSetWorkspace& workspace_;
    QScrollArea* stripArea_;
    QHBoxLayout* stripLayout_;
    std::vector<SlideStripButton*> strip_;
    QWidget* details_;
    kit::KitButton* moveLeft_;
    kit::KitButton* moveRight_;
    kit::KitButton* remove_;
    kit::KitButton* add_;
    QLineEdit* headline_;
    QLineEdit* subline_;
    kit::TextButton* languageDisclosure_;
    QWidget* languageBox_;
    QLineEdit* language_;
    std::vector<ColourButton*> colours_;
    kit::Toggle* gradient_;
    QComboBox* device_;
    std::vector<std::string> deviceIDs_;
    QComboBox* screen_;
    std::vector<std::optional<Uuid>> screenIDs_;
    QLabel* plainNote_;
    QLabel* size_;
    PreviewArea* previewArea_;
    bool updating_ = false;
};

} // namespace screenshot_workspace
} // namespace bw
