#pragma once

// "Update Available: <version>…" in the sidebar's quiet style, shown while the update check holds a newer
// version to announce; pressing it checks again and shows the answer.

#include <QWidget>

namespace bw {

class Updates;

namespace kit {
class TextButton;
}

class UpdateAvailableButton final : public QWidget {
public:
    explicit UpdateAvailableButton(QWidget* parent = nullptr);
    // Over another update check than the application's own (for tests).
    UpdateAvailableButton(Updates& updates, QWidget* parent);
    // The button while shown; none while nothing waits.
    kit::TextButton* button() const { return button_; }

private:
    void refresh();

    Updates& updates_;
    kit::TextButton* button_ = nullptr;
};

} // namespace bw
