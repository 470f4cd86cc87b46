#pragma once

// A row of an "earlier …" list that picks its record when clicked: the shown record's main label in
// semibold and the primary colour, the others in the secondary colour. Subclasses fill the row's layout and
// name the label that carries the emphasis.

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "base/Uuid.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <utility>

namespace bw::kit {

class PickRow : public QWidget {
public:
    PickRow(const Uuid& id, std::function<void(const Uuid&)> pick, QWidget* parent)
        : QWidget(parent), id_(id), pick_(std::move(pick)), row_(new QHBoxLayout(this)) {
        setCursor(Qt::PointingHandCursor);
        row_->setContentsMargins(0, 2, 0, 2);
        row_->setSpacing(10);
    }

    void setShown(bool shown) {
        if (shown == shown_) return;
        shown_ = shown;
        if (!emphasis_) return;
        emphasis_->setFont(kitFont(13, shown ? QFont::DemiBold : QFont::Normal));
        setLabelColour(emphasis_, shown ? Palette::textPrimary() : Palette::textSecondary());
    }
    bool isShown() const { return shown_; }
    const Uuid& recordID() const { return id_; }

protected:
    QHBoxLayout* rowLayout() const { return row_; }
    // The label that turns semibold for the shown record; made with kitFont(13) in the secondary colour.
    void setEmphasis(QLabel* label) { emphasis_ = label; }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) pick_(id_);
    }

private:
    Uuid id_;
    std::function<void(const Uuid&)> pick_;
    QHBoxLayout* row_;
    QLabel* emphasis_ = nullptr;
    bool shown_ = false;
};

} // namespace bw::kit
