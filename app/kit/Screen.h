#pragma once

// The containers every full screen is built from: the scrolling page with its dotted background, the large
// screen title, and the rounded column of a board.

#include <QScrollArea>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace bw::kit {

// How far a board column's header moves down to stay visible while the page scrolls: the column's top
// `columnTop` in the page's visible area, its height, the header's height and the column's inset.
double boardHeaderOffset(double columnTop, double columnHeight, double headerHeight, double inset);

// The page of a full screen: a vertical scroll area whose content is a column at most 1180 wide, centred,
// padded 28 left and right, 22 on top and 64 below, over the faint dot grid.
class ScreenScaffold final : public QWidget {
public:
    explicit ScreenScaffold(QWidget* parent = nullptr);
    // The screen's content goes into this layout, top to bottom.
    QVBoxLayout* contentLayout() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scroll_;
    QVBoxLayout* content_;
};

// The large heading of a screen and its subtitle.
class ScreenTitle final : public QWidget {
public:
    ScreenTitle(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
};

// One rounded column of a board: a header over its content.
class BoardColumn final : public QWidget {
public:
    BoardColumn(QWidget* header, int minHeight, int inset, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return content_; }
    void setHighlighted(bool highlighted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
    bool highlighted_ = false;
};

} // namespace bw::kit
