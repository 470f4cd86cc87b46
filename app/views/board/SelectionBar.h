#pragma once

// The bar the window shows while recommendations are ticked: how many, from which product, and what can be
// done with them together; and, while a brief is being written, how far it has got (also with nothing ticked).

#include <QWidget>

class QLabel;

namespace bw {

class AppModel;
class BriefProgressStatus;

namespace kit {
class KitButton;
}

class SelectionBar final : public QWidget {
public:
    explicit SelectionBar(AppModel& model, QWidget* parent = nullptr);
    QString countLine() const;
    // Whether the window shows the bar: something is ticked or a brief is being written.
    static bool isWanted(const AppModel& model);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    QWidget* actions_;
    QLabel* count_;
    kit::KitButton* clear_;
    kit::KitButton* decline_;
    kit::KitButton* accept_;
    kit::KitButton* brief_;
    BriefProgressStatus* progress_ = nullptr;
};

} // namespace bw
