#pragma once

// One stored screen image at its capture's proportions: a raised-surface rectangle until the image is read,
// and for good when it cannot be. The file is read and decoded on a worker thread, only as one of the
// bitmap formats screens come in (decided from its bytes), at no more pixels than the view shows; an image
// that arrives for a screen the view no longer shows is dropped.

#include "base/Uuid.h"
#include "core/ScreenCapture.h"
#include "store/ScreenLibrary.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace bw {

// The image format of the bytes ("png", "jpeg", "webp", "gif" or "ico"); nothing for anything else.
std::optional<QByteArray> screenImageFormat(const std::vector<std::uint8_t>& bytes);
// The file decoded to fit within `bound` device pixels, keeping its proportions (never larger than stored);
// a null image when the file is missing, too large to be a screen, or not one of the formats above.
QImage decodeScreenImage(const std::filesystem::path& file, QSize bound);

// The screen's width over its height; a height below 1 counts as 1.
double screenAspectRatio(const ScreenCapture& screen);

class ScreenImageView : public QWidget {
public:
    // Shown at `displaySize` logical pixels; the caller keeps that at the capture's proportions.
    ScreenImageView(ScreenLibrary library, const ScreenCapture& screen, QSize displaySize, QWidget* parent = nullptr);
    ~ScreenImageView() override;

    // Shows another capture. The image shown stays until the new one is read; the placeholder only when
    // the new file can't be.
    void setScreen(const ScreenCapture& screen);
    void setDisplaySize(QSize displaySize);
    // Rounded corners (clipping whatever lies on the view) and a 1 px outline inside them.
    void setFrame(int cornerRadius, const QColor& outline);

    const Uuid& screenID() const { return screen_.id; }
    const ScreenCapture& screen() const { return screen_; }
    const QImage& image() const { return image_; }
    // How many reads finished for the screen shown (whatever they found).
    int finishedLoads() const { return finished_; }

    // A read's result: shown when it is for the screen shown now, else dropped.
    void deliverImage(const Uuid& screenID, const QImage& image);

    QSize sizeHint() const override { return displaySize_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void applyMask();

    ScreenLibrary library_;
    ScreenCapture screen_;
    QSize displaySize_;
    QImage image_;
    std::optional<Uuid> requested_;
    int finished_ = 0;
    int radius_ = 0;
    QColor outline_;
};

} // namespace bw
