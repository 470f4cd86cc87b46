#pragma once

// The batches a screen makes its long lists in, one per turn of the event loop, with none in the turn that brings
// the screen to the owner: once the screen shows (made, or shown again), the next batch waits for the screen's
// first frame to be painted, so that frame holds only what the screen made at once, and comes a turn after the
// frame's own; the batches after it come a turn apart. Where nothing is painted (a screen never put in a window),
// they wait a frame's time at most.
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
    bool isActive() const { return timer_.isActive(); }

    // The longest a batch waits for the screen's frame, in ms.
    static constexpr int frameWait = 20;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& screen_;
    std::function<void()> batch_;
    QTimer timer_;
    bool painted_ = false; // since the screen last showed, as of the turn after its frame
    int shows_ = 0;        // the times the screen showed
};

} // namespace bw::kit
