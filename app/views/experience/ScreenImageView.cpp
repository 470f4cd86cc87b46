/*
 * Shows one stored screen at a fixed size, reading and decoding its file on a small thread pool. A
 * read starts when the view is first shown, or at once if the screen or size changes while it is
 * visible; requested_ remembers which screen was asked for, and resetting it makes the next show
 * read again. load() passes the path and a pixel bound to decodeScreenImage(), and the result
 * returns to the GUI thread through deliverImage(), which drops it if the view has moved on to
 * another screen. Until an image arrives, paintEvent() draws a plain plate.
 */
#include "app/views/experience/ScreenImageView.h"

#include "app/kit/Palette.h"
#include "app/model/BackgroundPools.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QFutureWatcher>
#include <QRegion>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace bw {

namespace {

// Screen images are phone and desktop captures; a file beyond this is not one.
constexpr qint64 largestScreenFile = 64 * 1024 * 1024;
// The longest side a screen is ever decoded to, whatever size it is shown at.
constexpr int largestDecodedSide = 4096;

bool startsWith(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::string_view magic) {
    // The length test comes first, so a file shorter than the magic doesn't match and nothing past
    // its end is read.
    if (bytes.size() < offset + magic.size()) return false;
    // The cast matters where char is signed: 0x89 would be -119 there and would not equal the byte
    // 137.
    return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Reads off the GUI thread, two at a time so a tab full of screens doesn't take every core.
QThreadPool& screenImagePool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        // The pool lives as long as the process: its two threads wait for work rather than ending at an
        // arbitrary moment, which could be while the process is shutting down.
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

} // namespace

// Goes by the leading bytes, not the file name, and returns the format name QImageReader expects.
// Nothing is returned for other content, which decodeScreenImage() then refuses.
std::optional<QByteArray> screenImageFormat(const std::vector<std::uint8_t>& bytes) {
    using namespace std::string_view_literals;
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n"sv)) return QByteArray("png");
    if (startsWith(bytes, 0, "\xFF\xD8\xFF"sv)) return QByteArray("jpeg");
    if (startsWith(bytes, 0, "GIF87a"sv) || startsWith(bytes, 0, "GIF89a"sv)) return QByteArray("gif");
    // Bytes 4 to 7 hold the length of the RIFF data and differ from file to file, so they are
    // skipped.
    if (startsWith(bytes, 0, "RIFF"sv) && startsWith(bytes, 8, "WEBP"sv)) return QByteArray("webp");
    // The sv suffix keeps the zero bytes in the magic; as a plain C string it would end at the
    // first one.
    if (startsWith(bytes, 0, "\x00\x00\x01\x00"sv) && bytes.size() > 6) return QByteArray("ico");
    return std::nullopt;
}

// Returns a null image on failure, whether the bound is empty, the file can't be opened, is too
// large or has an unknown format, or decoding fails. `bound` is in device pixels, and a smaller
// image is not enlarged.
QImage decodeScreenImage(const std::filesystem::path& file, QSize bound) {
    if (bound.width() < 1 || bound.height() < 1) return {};
    QFile source(QFile::decodeName(file.c_str()));
    if (!source.open(QIODevice::ReadOnly) || source.size() > largestScreenFile) return {};
    // Asks for one byte more than the limit, so a file that grew after the size check is still
    // noticed.
    const QByteArray data = source.read(largestScreenFile + 1);
    if (data.size() > largestScreenFile) return {};
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    const auto format = screenImageFormat(bytes);
    if (!format) return {};
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, *format);
    // Holds the reader to the format found above instead of letting it try others.
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    const QSize limit = bound.boundedTo(QSize(largestDecodedSide, largestDecodedSide));
    const QSize stored = reader.size();
    if (stored.isValid() && (stored.width() > limit.width() || stored.height() > limit.height())) {
        // Scaling while decoding avoids holding the full image. A very flat one could round to
        // nothing: 4000 by 2 within 300 by 600 gives a height of 0, raised here to 1.
        reader.setScaledSize(stored.scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Still needed after the scaled read, since the stored size is the one before rotation: 1000
    // by 3000 within 300 by 600 is read as 200 by 600, and a quarter turn makes it 600 by 200, too
    // wide.
    if (image.width() > limit.width() || image.height() > limit.height()) {
        image = image.scaled(limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

double screenAspectRatio(const ScreenCapture& screen) {
    return static_cast<double>(screen.pixelWidth) / static_cast<double>(std::max<std::int64_t>(1, screen.pixelHeight));
}

ScreenImageView::ScreenImageView(ScreenLibrary library, const ScreenCapture& screen, QSize displaySize, QWidget* parent)
    : QWidget(parent), library_(std::move(library)), screen_(screen), displaySize_(displaySize) {
    setObjectName(QStringLiteral("screenImage"));
    setFixedSize(displaySize_);
}

ScreenImageView::~ScreenImageView() = default;

void ScreenImageView::setScreen(const ScreenCapture& screen) {
    // A change to other fields of the same screen is stored without reading the file again.
    const bool other = screen.id != screen_.id || screen.fileName != screen_.fileName;
    screen_ = screen;
    if (!other) return;
    requested_.reset();
    if (isVisible()) load();
}

void ScreenImageView::setDisplaySize(QSize displaySize) {
    if (displaySize == displaySize_) return;
    displaySize_ = displaySize;
    setFixedSize(displaySize_);
    // A larger size reads the image again at that size.
    requested_.reset();
    if (isVisible()) load();
}

void ScreenImageView::setFrame(int cornerRadius, const QColor& outline) {
    radius_ = cornerRadius;
    outline_ = outline;
    applyMask();
    update();
}

void ScreenImageView::deliverImage(const Uuid& screenID, const QImage& image) {
    // A read for the previous screen can end after setScreen(), and its image must not appear
    // under the new one.
    if (screenID != screen_.id) return;
    ++finished_;
    image_ = image;
    update();
}

void ScreenImageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Hiding and showing the view again doesn't repeat a read, not even one that failed.
    if (requested_ != screen_.id) load();
}

void ScreenImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyMask();
}

void ScreenImageView::load() {
    requested_ = screen_.id;
    const auto file = library_.fileURL(screen_.fileName);
    const Uuid id = screen_.id;
    if (!file) {
        deliverImage(id, QImage());
        return;
    }
    const double ratio = devicePixelRatioF();
    // Rounded up so the image isn't decoded short of the device's pixels: a width of 301 at a
    // ratio of 1.5 gives 452.
    const QSize bound(static_cast<int>(std::ceil(displaySize_.width() * ratio)),
                      static_cast<int>(std::ceil(displaySize_.height() * ratio)));
    // The watcher goes with the view, so a read that ends after the view has gone finds nothing to touch.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        deliverImage(id, watcher->result());
        // Deferred because the watcher is still emitting its signal at this point.
        watcher->deleteLater();
    });
    // Set after connecting, so a read that finishes quickly is not missed. The worker gets copies
    // of the path and bound and doesn't touch the widget.
    watcher->setFuture(runOn(screenImagePool(), [path = *file, bound] { return decodeScreenImage(path, bound); }));
}

// Built from the current rectangle, so resizeEvent() has to renew it as well as setFrame().
void ScreenImageView::applyMask() {
    if (radius_ <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void ScreenImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.setClipPath(shape);
    painter.fillRect(rect(), kit::Palette::surfaceRaised());
    if (!image_.isNull()) painter.drawImage(QRectF(rect()), image_);
    if (outline_.isValid()) {
        // The clip would shave the outline at the corners. The half pixel inset centres the 1 wide
        // pen within the outermost pixels, so it isn't cut off at the widget's edge.
        painter.setClipping(false);
        painter.setPen(QPen(outline_, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    }
}

} // namespace bw
