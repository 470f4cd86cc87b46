#pragma once

// The containers every full screen is built from: the scrolling page with its dotted background, the large
// screen title, and the rounded column of a board.

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <vector>

class QBoxLayout;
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

// One rounded column of a board: a header over its content. While the page scrolls the column's top out of
// sight, the header stays pinned near the visible top on a raised plate, until the column's end takes it
// away.
class BoardColumn final : public QWidget {
public:
    BoardColumn(QWidget* header, int minHeight, int inset, QWidget* parent = nullptr);
    QVBoxLayout* contentLayout() const { return content_; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    // How far the header is moved down now.
    double headerOffset() const { return offset_; }
    QWidget* headerPlate() const { return plate_; }
    // At least the column's minimum height, and never less than its content needs.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeHeader();

    QWidget* plate_;
    QWidget* slot_; // keeps the header's room in the column
    QVBoxLayout* content_;
    int minHeight_;
    int inset_;
    double offset_ = 0;
    bool highlighted_ = false;
    bool watching_ = false;
};

// A header row that stacks when narrow: the lead (ideally `leadWidth` wide) with the actions beside it, or,
// when that does not fit, the lead above the actions wrapped into rows.
class AdaptiveHeader final : public QWidget {
public:
    AdaptiveHeader(QWidget* lead, double leadWidth, const std::vector<QWidget*>& actions, int spacing,
                   QWidget* parent = nullptr);
    bool isStacked() const { return stacked_; }
    // A title of the lead that sits beside the actions only where it fits there on one line: a title that
    // would wrap into a narrow column beside them takes the lead's own row above them instead, whatever
    // its text becomes.
    void keepOnOneLineBeside(QLabel& title);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange(int width);
    // The width the lead wants beside the actions.
    double wantedLeadWidth() const;

    QWidget* lead_;
    QPointer<QLabel> title_;
    QWidget* actions_;
    QBoxLayout* layout_;
    double leadWidth_;
    int spacing_;
    bool stacked_ = false;
};

} // namespace bw::kit
