#pragma once

// The recommendation inspector's frame over the main window: a scrim that closes it on a click anywhere
// outside the panel (the click goes no further), the panel at the size the window allows, and the grip in
// its bottom corner that resizes it.

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace bw {

// The corner grip: a drag of at least 10 pixels reports sizes while it moves and once when it ends.
class SheetResizeGrip final : public QWidget {
public:
    explicit SheetResizeGrip(QWidget* parent = nullptr);
    void setSizes(QSizeF size, QSizeF limit) {
        size_ = size;
        limit_ = limit;
    }
    std::function<void(QSizeF)> onChange;
    std::function<void(QSizeF)> onEnd;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QSizeF size_;
    QSizeF limit_;
    std::optional<QPointF> pressedAt_;
    std::optional<QSizeF> start_;
};

class InspectorOverlay final : public QWidget {
public:
    explicit InspectorOverlay(QWidget* window);

    // Replaces the panel's content (the overlay owns it).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QWidget* panel() const { return panel_; }
    SheetResizeGrip* grip() const { return grip_; }
    // Covers the window and places the panel at `size`, centred.
    void place(QSizeF size, QSizeF limit);

    std::function<void()> onClickOutside;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* panel_;
    QVBoxLayout* panelLayout_;
    QPointer<QWidget> content_;
    SheetResizeGrip* grip_;
};

} // namespace bw
