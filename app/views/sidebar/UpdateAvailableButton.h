#pragma once

// "Update Available: <version>…" in the sidebar's quiet style, shown while the update check holds a newer
// version to announce; pressing it checks again and shows the answer.

#include <QWidget>

namespace bw {

class UpdateNotice;

namespace kit {
class TextButton;
}

class UpdateAvailableButton final : public QWidget {
public:
    explicit UpdateAvailableButton(QWidget* parent = nullptr);
    // Over another notice than the application's own (for tests).
    UpdateAvailableButton(UpdateNotice& notice, QWidget* parent);
    // The button while shown; none while nothing waits.
    kit::TextButton* button() const;

private:
    void refresh();

    UpdateNotice& notice_;
    kit::TextButton* button_;
};

} // namespace bw
