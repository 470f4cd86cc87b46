#pragma once

// The batches a screen makes its long lists in, one per turn of the event loop, with none in the turn that brings
// the screen to the owner: once the screen shows (made, or shown again), the next batch waits for the screen's
// first frame to be painted (the screen's own paint, or that of a page right inside it that paints all its pixels
// and so is painted in its place), so that frame holds only what the screen made at once; the batches after it
// come a turn apart. Where nothing is painted (a screen never put in a window), they wait a frame's time at most.
//
//     building_ = new kit::FrameBatches(*this, [this] { buildBatch(); });
//     building_->start(); // the next batch

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace bw::kit {

class FrameBatches final : public QObject {
public:
    FrameBatches(QWidget& screen, std::function<void()> batch);

    // The next batch, on a later turn; nothing more when one is due already.
    void start();
    void stop();
    // True while a batch is due.
    bool isActive() const { return timer_.isActive() || nextTurn_; }

    // The longest a batch waits for the screen's frame, in ms.
    static constexpr int frameWait = 20;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& screen_;
    std::function<void()> batch_;
    QTimer timer_;
    bool painted_ = false;  // since the screen last showed
    bool nextTurn_ = false; // the batch waits for the turn after the one that painted the screen's frame
};

} // namespace bw::kit
